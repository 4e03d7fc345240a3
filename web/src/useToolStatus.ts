// Whether the external programs are there: asked once when the page starts.

import { useEffect, useState } from 'react';
import { backEnd } from './commands';
import type { ToolStatus } from './lib/queue';

const NO_TOOLS: ToolStatus = { deep_filter: false, ffmpeg: null };

/** None until the back end answers; until then both programs count as present. */
export function useToolStatus(): ToolStatus | null {
  const [tools, setTools] = useState<ToolStatus | null>(null);
  useEffect(() => {
    let live = true;
    backEnd
      .checkTools()
      .then((t) => live && setTools(t))
      // A check that fails counts both programs as missing: their banners say so.
      .catch(() => live && setTools(NO_TOOLS));
    return () => {
      live = false;
    };
  }, []);
  return tools;
}
