import { useEffect, useState } from 'react';
import { backEnd, inShell } from '../commands';
import { checkForUpdates } from '../lib/updates';

const CHECKING = 'Checking...';

export function UpdateRow() {
  const [status, setStatus] = useState('');
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    if (!inShell) return;
    let live = true;
    backEnd
      .version()
      .then((v) => live && setVersion(v))
      .catch((err: unknown) => console.warn('Could not read the version:', err));
    return () => {
      live = false;
    };
  }, []);

  const check = async () => {
    setStatus(CHECKING);
    const result = await checkForUpdates().catch(() => 'error' as const);
    setStatus(result === 'current' ? 'You are up to date' : result === 'error' ? 'Could not check for updates' : '');
  };

  return (
    <button type="button" className="row" disabled={!inShell || status === CHECKING} onClick={() => void check()}>
      <span className="row-text">
        <span className="row-title">{status || 'Check for updates'}</span>
        {version !== null && <span className="row-subtitle">Version {version}</span>}
      </span>
    </button>
  );
}
