import type { ToolStatus } from '../lib/queue';
import type { ToolKind } from '../lib/tools';
import { Banner } from './Banner';

/** The two warnings that follow from the tool check. */
export function ToolBanners({ tools, kind }: { tools: ToolStatus | null; kind: ToolKind }) {
  if (!tools) return null;
  return (
    <>
      {tools.ffmpeg === null && (
        <Banner>
          <span className="banner-message">
            ffmpeg is missing from the app, so files cannot be read. Reinstall Velquarion Audio from the website.
          </span>
        </Banner>
      )}
      {!tools.deep_filter && kind === 'denoise' && (
        <Banner>
          <span className="banner-message">
            The noise removal tool is missing. Run <code>scripts/fetch-sidecars.sh</code> and restart.
          </span>
        </Banner>
      )}
    </>
  );
}
