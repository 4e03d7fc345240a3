// The only module that touches the shell's script interface. Outside the shell (an ordinary
// browser, or unit tests) every call rejects and the page still renders.

export type EventHandler<T> = (payload: T) => void;

interface ShellInterface {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (message: { event: string; payload: unknown }) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  convertFileSrc(path: string): string;
}

declare global {
  interface Window {
    __VELQUARION__?: ShellInterface;
  }
}

function shellInterface(): ShellInterface | undefined {
  return typeof window === 'undefined' ? undefined : window.__VELQUARION__;
}

/** Decided once, when the script loads. */
export const inShell: boolean = shellInterface() !== undefined;

const NOT_IN_SHELL = 'Not running inside the application window';

/** Calls a back-end command (or "plugin:<facility>|<command>"); rejects with the error text. */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = shellInterface();
  if (!shell) return Promise.reject(NOT_IN_SHELL);
  return shell.invoke(cmd, args) as Promise<T>;
}

/** Subscribes to a named event; resolves to a function that unsubscribes. */
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<() => void> {
  const shell = shellInterface();
  if (!shell) throw NOT_IN_SHELL;
  const id = await shell.listen(event, (message) => handler(message.payload as T));
  return () => {
    void shell.unlisten(event, id).catch(() => undefined);
  };
}

/** A URL through which the web view reads a local file itself (any path). */
export function convertFileSrc(path: string): string {
  const shell = shellInterface();
  if (!shell) return `file://${encodeURI(path)}`;
  return shell.convertFileSrc(path);
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface DragDropPayload {
  paths: string[];
  position: { x: number; y: number };
}

/** The window's drag-and-drop events. */
export const DRAG_EVENTS = {
  enter: 'drag-enter',
  over: 'drag-over',
  leave: 'drag-leave',
  drop: 'drag-drop',
} as const;

/** What the updater's check answers when a newer version exists. */
export interface UpdateRecord {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

/** Progress of an update's download, in this order: one Started, any Progress, one Finished. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

let downloadChannels = 0;

/** Downloads and installs the update the last check found; events arrive on a channel of its own. */
async function downloadAndInstall(onEvent: (event: DownloadEvent) => void, version?: string): Promise<void> {
  const channel = `updater-progress-${++downloadChannels}`;
  const unlisten = await listen<DownloadEvent>(channel, onEvent);
  try {
    await invoke<null>('plugin:updater|download_and_install', version === undefined ? { channel } : { channel, version });
  } finally {
    unlisten();
  }
}

/** The shell's facilities the page uses. */
export const shell = {
  openFiles: (filters: DialogFilter[], title?: string) =>
    invoke<string[] | string | null>('plugin:dialog|open', { multiple: true, directory: false, filters, title }),
  openFolder: (defaultPath?: string, title?: string) =>
    invoke<string | null>('plugin:dialog|open', { multiple: false, directory: true, defaultPath, title }),
  openUrl: (url: string) => invoke<null>('plugin:opener|open_url', { url }),
  revealItemInDir: (path: string) => invoke<null>('plugin:opener|reveal_item_in_dir', { path }),
  setTheme: (theme: 'light' | 'dark' | null) => invoke<null>('plugin:window|set_theme', { theme }),
  version: () => invoke<string>('plugin:app|version'),
  restart: () => invoke<null>('plugin:process|restart'),
  /** Null when there is no newer version. */
  checkUpdate: () => invoke<UpdateRecord | null>('plugin:updater|check'),
  downloadAndInstall,
};
