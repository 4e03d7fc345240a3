// The update check's registration point and the release-notes address. The update banner owns
// the check itself; the sidebar's update row asks for it through checkForUpdates.

import { PRODUCT_WEBSITE } from './site';

export type CheckResult = 'available' | 'current' | 'error';

/** From the banner's first render to the automatic check. */
export const AUTO_CHECK_DELAY = 4000;

let checker: (() => Promise<CheckResult>) | null = null;

/** Called by the update banner when it mounts; the returned function unregisters it. */
export function registerUpdateChecker(check: () => Promise<CheckResult>): () => void {
  checker = check;
  return () => {
    if (checker === check) checker = null;
  };
}

/** The manual check; without a mounted banner it cannot run and answers "error". */
export function checkForUpdates(): Promise<CheckResult> {
  return checker ? checker() : Promise.resolve('error');
}

/** Release notes of a plain x.y.z version, else the latest ones. */
export function releaseNotesUrl(version: string): string {
  const page = /^\d+\.\d+\.\d+$/.test(version) ? version.replaceAll('.', '-') : 'latest';
  return `${PRODUCT_WEBSITE}/docs/releases/${page}/`;
}
