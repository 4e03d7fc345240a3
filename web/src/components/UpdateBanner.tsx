import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { backEnd, inShell, type DownloadEvent, type UpdateRecord } from '../commands';
import { rejectionText } from '../lib/queue';
import { PRODUCT_WEBSITE } from '../lib/site';
import { AUTO_CHECK_DELAY, registerUpdateChecker, releaseNotesUrl, type CheckResult } from '../lib/updates';
import { openInBrowser } from '../opener';
import '../styles/update.css';
import { Banner } from './Banner';

/** A link that opens in the user's browser instead of leaving the page. */
function BrowserLink({ url, className, children }: { url: string; className?: string; children: string }) {
  const open = (event: MouseEvent) => {
    event.preventDefault();
    openInBrowser(url);
  };
  return (
    <a className={className} href={url} onClick={open}>
      {children}
    </a>
  );
}

/** The update check: one at a time, automatic once after the banner first renders, manual when
 * the sidebar's update row asks. */
function useUpdateCheck() {
  const [update, setUpdate] = useState<UpdateRecord | null>(null);
  const checkStarted = useRef(false);
  const inFlight = useRef<Promise<CheckResult> | null>(null);

  // One check at a time: a second request shares the running one, whose kind decides.
  const runCheck = useCallback((manual: boolean): Promise<CheckResult> => {
    if (!inShell) return Promise.resolve('error');
    if (inFlight.current) return inFlight.current;
    checkStarted.current = true;
    // Started inside a promise so that even a call that throws becomes a failed check.
    const check: Promise<CheckResult> = Promise.resolve()
      .then(() => backEnd.checkUpdate())
      .then(
        (record) => {
          if (record) {
            setUpdate(record);
            return 'available';
          }
          if (manual) setUpdate(null);
          return 'current';
        },
        (err: unknown) => {
          // The manual check's failure is shown by the update row; the automatic one has no
          // place on screen.
          if (!manual) console.warn('Update check failed:', err);
          return 'error';
        },
      );
    inFlight.current = check;
    void check.finally(() => {
      if (inFlight.current === check) inFlight.current = null;
    });
    return check;
  }, []);

  useEffect(() => registerUpdateChecker(() => runCheck(true)), [runCheck]);

  // The automatic check, unless a manual one came first.
  useEffect(() => {
    const timer = setTimeout(() => {
      if (!checkStarted.current) void runCheck(false);
    }, AUTO_CHECK_DELAY);
    return () => clearTimeout(timer);
  }, [runCheck]);

  const forget = useCallback(() => setUpdate(null), []);
  return { update, forget };
}

/** Downloads and installs the update, then restarts the program; a failure keeps its text. */
function useUpdateInstall(update: UpdateRecord | null) {
  const [installing, setInstalling] = useState(false);
  const [finished, setFinished] = useState(false);
  const [received, setReceived] = useState(0);
  const [total, setTotal] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const installingRef = useRef(false);

  // A failure belongs to the update it was for: every update a check finds starts without one.
  const [errorFor, setErrorFor] = useState(update);
  if (errorFor !== update) {
    setErrorFor(update);
    setError(null);
  }

  const onDownload = useCallback((e: DownloadEvent) => {
    switch (e.event) {
      case 'Started':
        setTotal(e.data?.contentLength ?? null);
        setReceived(0);
        break;
      case 'Progress':
        setReceived((r) => r + e.data.chunkLength);
        break;
      case 'Finished':
        setFinished(true);
        break;
    }
  }, []);

  const install = useCallback(async () => {
    if (!update || installingRef.current) return;
    installingRef.current = true;
    setInstalling(true);
    setFinished(false);
    setReceived(0);
    setTotal(null);
    setError(null);
    try {
      await backEnd.downloadAndInstall(onDownload, update.version);
      await backEnd.restart();
      // The page ends with the process.
    } catch (err) {
      setError(rejectionText(err));
      installingRef.current = false;
      setInstalling(false);
    }
  }, [update, onDownload]);

  return { installing, finished, received, total, error, install };
}

function DownloadProgress({ finished, received, total }: { finished: boolean; received: number; total: number | null }) {
  if (finished) return <progress className="update-progress" max={1} value={1} />;
  if (total !== null && total !== 0) return <progress className="update-progress" max={total} value={Math.min(received, total)} />;
  return <progress className="update-progress" />;
}

/** Offers a newer version once a check finds one, and installs it; an installation that the
 * system's package manager owns is pointed to the website instead. */
export function UpdateBanner() {
  const { update, forget } = useUpdateCheck();
  const installer = useUpdateInstall(update);
  const { installing, finished, error } = installer;

  if (!update) return null;
  const { version } = update;
  const managed = update.packageManaged === true;
  const downloadLink = (className?: string) => (
    <BrowserLink className={className} url={`${PRODUCT_WEBSITE}/`}>
      Download it from the website
    </BrowserLink>
  );

  return (
    <Banner
      role="status"
      actions={
        !installing && (
          <span className="update-actions">
            {!managed && (
              <button type="button" className="suggested" onClick={() => void installer.install()}>
                Install and restart
              </button>
            )}
            <button type="button" onClick={forget}>
              Later
            </button>
          </span>
        )
      }
    >
      <span className="row-text update-text">
        <strong>{managed ? `Version ${version} is available` : `Version ${version} is ready`}</strong>
        <BrowserLink className="row-subtitle" url={releaseNotesUrl(version)}>{`What's new in ${version}`}</BrowserLink>
        {managed && downloadLink('row-subtitle')}
        {installing && (
          <>
            <span className="row-subtitle">{finished ? 'Installing...' : 'Downloading...'}</span>
            <DownloadProgress finished={finished} received={installer.received} total={installer.total} />
          </>
        )}
        {error !== null && (
          <span className="update-error">
            <span className="status-error">{error}</span> {downloadLink()}
          </span>
        )}
      </span>
    </Banner>
  );
}
