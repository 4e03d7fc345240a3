// The shell's opener: web pages in the user's browser, files and folders in the file manager.
// Neither call is awaited by the page, and a failure is not shown on screen: the browser or the
// file manager is where the user looks next, so a warning in the console is all that is left to say.

import { backEnd } from './commands';

export function openInBrowser(url: string): void {
  backEnd.openUrl(url).catch((err: unknown) => console.warn('Could not open the link:', err));
}

/** Shows the file or folder in the desktop's file manager. */
export function revealInFileManager(path: string): void {
  backEnd.revealItemInDir(path).catch((err: unknown) => console.warn('Could not show it in the file manager:', err));
}
