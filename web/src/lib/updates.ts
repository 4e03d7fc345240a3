// The manual update check the sidebar's update row asks for. The update banner answers it
// while it is mounted; without one the check cannot run and answers "error".

export type CheckResult = 'available' | 'current' | 'error';

let checker: (() => Promise<CheckResult>) | null = null;

/** Called by the update banner when it mounts; the returned function unregisters it. */
export function registerUpdateChecker(check: () => Promise<CheckResult>): () => void {
  checker = check;
  return () => {
    if (checker === check) checker = null;
  };
}

export function checkForUpdates(): Promise<CheckResult> {
  return checker ? checker() : Promise.resolve('error');
}
