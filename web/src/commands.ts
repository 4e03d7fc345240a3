// Every back-end command with its arguments and its answer, and the events the back end sends.
// The page calls the back end only through this module; shellInterface.ts stays the transport.

import { convertFileSrc, inShell, invoke, listen } from './shellInterface';
import type { Analysis, JobProgress, ToolStatus } from './lib/queue';
import type { Action } from './lib/tools';

export { convertFileSrc, inShell };

export interface RunJobArgs {
  id: string;
  input: string;
  outputDir: string;
  /** With its date tokens already filled in; the back end renders the rest. */
  namePattern: string;
  action: Action;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface DialogOpenArgs {
  multiple: boolean;
  directory: boolean;
  defaultPath?: string;
  title?: string;
  filters?: DialogFilter[];
}

/** What the updater's check answers when a newer version exists. */
export interface UpdateRecord {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
  /** The system's package manager owns this installation: it cannot update itself. */
  packageManaged?: boolean;
}

/** Progress of an update's download, in this order: one Started, any Progress, one Finished. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

type NoArgs = Record<string, never>;
type WindowFlag =
  | 'is_fullscreen'
  | 'is_minimized'
  | 'is_maximized'
  | 'is_focused'
  | 'is_decorated'
  | 'is_resizable'
  | 'is_maximizable'
  | 'is_minimizable'
  | 'is_enabled'
  | 'is_closable'
  | 'is_visible'
  | 'is_always_on_top';
interface UpdaterTransfer {
  /** The event name progress goes to; none, no progress. */
  channel?: string;
  /** Must be the version the last check found. */
  version?: string;
}

/**
 * Command name → [arguments, answer]. The application's own commands, then the shell's plugin
 * calls the allowed list grants and the shell answers. The event plugin is the bridge's own
 * transport and is reached through `listen` alone.
 */
export interface CommandTable {
  run_job: [RunJobArgs, string[]];
  stop_job: [{ id: string }, null];
  /** A fresh page's starting state; the page does not ask for it today. */
  dev_start: [NoArgs, { files: string[]; action: null; look: null; marks: unknown[] }];
  /** The file's bytes, for files too small to stream. */
  read_audio: [{ path: string }, ArrayBuffer];
  check_tools: [NoArgs, ToolStatus];
  /** True for each path that names a regular file. */
  files_exist: [{ paths: string[] }, boolean[]];
  is_audio_file: [{ path: string }, boolean];
  analyze_audio: [{ path: string }, Analysis];

  'plugin:app|version': [NoArgs, string];
  'plugin:app|name': [NoArgs, string];
  'plugin:app|identifier': [NoArgs, string];
  'plugin:app|shell_version': [NoArgs, string];
  'plugin:app|bundle_type': [NoArgs, null];
  'plugin:app|supports_multiple_windows': [NoArgs, boolean];
  /** Null follows the desktop. */
  'plugin:window|set_theme': [{ theme: 'light' | 'dark' | null }, null];
  'plugin:window|theme': [NoArgs, 'light' | 'dark'];
  'plugin:window|title': [NoArgs, string];
  'plugin:window|inner_size': [NoArgs, { width: number; height: number }];
  'plugin:window|outer_size': [NoArgs, { width: number; height: number }];
  'plugin:window|scale_factor': [NoArgs, number];
  'plugin:window|internal_toggle_maximize': [NoArgs, null];
  /** Null when cancelled, one path, or a list of paths when `multiple`. */
  'plugin:dialog|open': [DialogOpenArgs, string[] | string | null];
  'plugin:dialog|message': [{ message: string; title?: string }, null];
  /** Only web, mail and telephone addresses. */
  'plugin:opener|open_url': [{ url: string }, null];
  'plugin:opener|reveal_item_in_dir': [{ path: string }, null];
  /** The program starts anew; the page ends with this one. */
  'plugin:process|restart': [NoArgs, null];
  /** Null when no newer version is offered. */
  'plugin:updater|check': [NoArgs, UpdateRecord | null];
  'plugin:updater|download_and_install': [UpdaterTransfer, null];
  'plugin:updater|download': [UpdaterTransfer, null];
  'plugin:updater|install': [NoArgs, null];
}
type WindowFlags = { [K in WindowFlag as `plugin:window|${K}`]: [NoArgs, boolean] };

export type CommandName = keyof CommandTable | keyof WindowFlags;
type Entry<K extends CommandName> = K extends keyof CommandTable ? CommandTable[K] : K extends keyof WindowFlags ? WindowFlags[K] : never;
export type CommandArgs<K extends CommandName> = Entry<K>[0];
export type CommandAnswer<K extends CommandName> = Entry<K>[1];

/** Calls a command; rejects with the back end's failure text (or shellInterface.ts's, outside the shell). */
export function call<K extends CommandName>(name: K, args: CommandArgs<K>): Promise<CommandAnswer<K>> {
  return invoke<CommandAnswer<K>>(name, args);
}

/** Event name → payload. */
export interface EventTable {
  'job-progress': JobProgress;
  'drag-enter': DragPayload;
  'drag-over': Omit<DragPayload, 'paths'>;
  'drag-leave': null;
  'drag-drop': DragPayload;
}

export interface DragPayload {
  paths: string[];
  position: { x: number; y: number };
}

/** Subscribes to a back-end event; resolves to a function that unsubscribes. */
export function subscribe<E extends keyof EventTable>(event: E, handler: (payload: EventTable[E]) => void): Promise<() => void> {
  return listen<EventTable[E]>(event, handler);
}

let downloadChannels = 0;

/** Downloads and installs the update the last check found; events arrive on a channel of its own. */
async function downloadAndInstall(onEvent: (event: DownloadEvent) => void, version?: string): Promise<void> {
  const channel = `updater-progress-${++downloadChannels}`;
  const unlisten = await listen<DownloadEvent>(channel, onEvent);
  try {
    await call('plugin:updater|download_and_install', version === undefined ? { channel } : { channel, version });
  } finally {
    unlisten();
  }
}

/** The calls the page makes, by what they do. */
export const backEnd = {
  runJob: (args: RunJobArgs) => call('run_job', args),
  stopJob: (id: string) => call('stop_job', { id }),
  readAudio: (path: string) => call('read_audio', { path }),
  checkTools: () => call('check_tools', {}),
  filesExist: (paths: string[]) => call('files_exist', { paths }),
  isAudioFile: (path: string) => call('is_audio_file', { path }),
  analyzeAudio: (path: string) => call('analyze_audio', { path }),
  openFiles: (filters: DialogFilter[], title?: string) =>
    call('plugin:dialog|open', { multiple: true, directory: false, filters, title }),
  openFolder: (defaultPath?: string, title?: string) =>
    call('plugin:dialog|open', { multiple: false, directory: true, defaultPath, title }),
  openUrl: (url: string) => call('plugin:opener|open_url', { url }),
  revealItemInDir: (path: string) => call('plugin:opener|reveal_item_in_dir', { path }),
  setTheme: (theme: 'light' | 'dark' | null) => call('plugin:window|set_theme', { theme }),
  version: () => call('plugin:app|version', {}),
  restart: () => call('plugin:process|restart', {}),
  checkUpdate: () => call('plugin:updater|check', {}),
  downloadAndInstall,
};
