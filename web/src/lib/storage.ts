// The user's settings in the web view's local storage, under "velquarion." keys.
// Reading and writing never throw: storage may be disabled, full or hold anything.

import rules from '../../../shared/rules.json';

export const STORAGE_PREFIX = 'velquarion.';

export type Accept<T> = (value: unknown) => value is T;

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    // The web view refuses access when storage is disabled: the page runs on its defaults.
    return null;
  }
}

/** The stored value when present, valid JSON and accepted; otherwise the fallback. */
export function readSetting<T>(name: string, fallback: T, accept: Accept<T>): T {
  try {
    const text = storage()?.getItem(STORAGE_PREFIX + name);
    if (text === null || text === undefined) return fallback;
    const value: unknown = JSON.parse(text);
    return accept(value) ? value : fallback;
  } catch {
    // Unreadable storage or text that is not JSON: the default, written back at start.
    return fallback;
  }
}

/** Stores the JSON text of the value; failures are swallowed. */
export function writeSetting(name: string, value: unknown): void {
  try {
    storage()?.setItem(STORAGE_PREFIX + name, JSON.stringify(value));
  } catch {
    // Not writable: the setting lives for this page only.
  }
}

export const DEFAULT_NAME_PATTERN: string = rules.naming.defaultPattern;

export type SaveTo = { kind: 'source' } | { kind: 'folder'; path: string };

export const DEFAULT_SAVE_TO: SaveTo = { kind: 'source' };

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function isSaveTo(value: unknown): value is SaveTo {
  if (!isObject(value)) return false;
  if (value.kind === 'source') return true;
  return value.kind === 'folder' && typeof value.path === 'string' && value.path !== '';
}

export function isRecentDirs(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((v) => typeof v === 'string');
}

export function isNamePattern(value: unknown): value is string {
  return typeof value === 'string';
}

export const RECENT_DIRS_LIMIT = 5;

/** A folder chosen through the dialog goes first; its older copy goes; the list keeps five. */
export function addRecentDir(recent: readonly string[], path: string): string[] {
  return [path, ...recent.filter((p) => p !== path)].slice(0, RECENT_DIRS_LIMIT);
}
