// The only module that touches the shell's script interface: the transport beneath commands.ts.
// Outside the shell (an ordinary browser, or unit tests) every call rejects and the page still renders.

export type EventHandler<T> = (payload: T) => void;

interface ShellInterface {
  invoke(cmd: string, args?: object): Promise<unknown>;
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

/** Calls a back-end command (or "plugin:<plugin>|<command>"); rejects with the error text. */
export function invoke<T>(cmd: string, args: object = {}): Promise<T> {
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
    // The handler is gone on this side already; a failed call only leaves the back end sending
    // events that nothing receives.
    void shell.unlisten(event, id).catch(() => undefined);
  };
}

/** A URL through which the web view reads a local file itself (any path). */
export function convertFileSrc(path: string): string {
  const shell = shellInterface();
  if (!shell) return `file://${encodeURI(path)}`;
  return shell.convertFileSrc(path);
}
