// What the tests see of the running app from outside: its process id, its child processes and its
// open descriptors, read from /proc.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { dirname, join } from 'node:path';

/** The process id of the one process running `exe` (a path no other process uses). */
export function pidOf(exe) {
  const pids = execFileSync('pgrep', ['-f', `^${exe}( |$)`], { encoding: 'utf8' }).trim().split('\n');
  if (pids.length !== 1) throw new Error(`expected one ${exe}, found ${pids.join(', ')}`);
  return Number(pids[0]);
}

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = text.lastIndexOf(')');
    const rest = text.slice(close + 2).split(' ');
    return { pid: Number(pid), comm: text.slice(text.indexOf('(') + 1, close), state: rest[0], ppid: Number(rest[1]) };
  } catch {
    return null; // gone meanwhile
  }
}

/**
 * Every descendant of `pid` except WebKit's own helper processes, as "name (state)" texts, sorted.
 * A zombie counts: a child that ended but was never reaped is a child left behind.
 */
export function childrenOf(pid) {
  const all = readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(stat).filter(Boolean);
  const found = [];
  const parents = new Set([pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) {
      if (!parents.has(p.pid) && parents.has(p.ppid)) {
        parents.add(p.pid);
        grew = true;
        if (!p.comm.startsWith('WebKit')) found.push(`${p.comm} (${p.state})`);
      }
    }
  }
  return found.sort();
}

/** How many descriptors the process holds open. */
export function openDescriptors(pid) {
  return openDescriptorTargets(pid).length;
}

/**
 * What the process's descriptors point at, leaving out /proc and /sys: WebKit's memory monitor
 * opens those on its own schedule.
 */
export function openDescriptorTargets(pid) {
  const targets = [];
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const target = readlinkSync(`/proc/${pid}/fd/${fd}`);
      if (!/^\/(proc|sys)\//.test(target)) targets.push(target);
    } catch {
      // closed meanwhile
    }
  }
  return targets;
}

/**
 * Copies the program (and deep-filter, when it is beside it) into `dir`, so that a test can put
 * programs of its own beside it; the app looks for its converter in its own folder first.
 */
export function portableCopy(app, dir) {
  mkdirSync(dir, { recursive: true });
  for (const name of [app.split('/').pop(), 'deep-filter']) {
    const from = join(dirname(app), name);
    if (!existsSync(from)) continue;
    copyFileSync(from, join(dir, name));
    chmodSync(join(dir, name), 0o755);
  }
  return join(dir, app.split('/').pop());
}
