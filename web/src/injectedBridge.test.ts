// The script the shell injects into the window before the page's own (src/shell/bridge.js), run
// here in jsdom with a fetch that converts its options the way the web view's native fetch does:
// with ordinary property lookups that page script can intercept through the prototypes.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const KEY = 'k3y-5f0e8c1d2b3a49687766554433221100';
const FILE_BASE = 'http://127.0.0.1:4000/t0ken';
const source = readFileSync(resolve(__dirname, '../../src/shell/bridge.js'), 'utf8')
  .replace('__KEY__', JSON.stringify(KEY))
  .replace('__ORIGIN__', JSON.stringify('velq://localhost'))
  .replace('__FILE_BASE__', JSON.stringify(FILE_BASE))
  .replace('__LISTEN__', JSON.stringify('plugin:event|listen'))
  .replace('__UNLISTEN__', JSON.stringify('plugin:event|unlisten'))
  .replace('__OPEN_URL__', JSON.stringify('plugin:opener|open_url'));

// Taken before any test changes a prototype. The fetch classes are Node's (jsdom has a Headers of
// its own that Node's Response does not use), given to the script in place of the globals.
const { apply, ownKeys, getOwnPropertyDescriptor, defineProperty } = Reflect;
const FetchHeaders = new Response('').headers.constructor as typeof Headers;
const headersGet = FetchHeaders.prototype.get;
const iteratorSymbol = Symbol.iterator;

interface Shell {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (message: { event: string; id: number; payload: unknown }) => void): Promise<number>;
  convertFileSrc(path: string): string;
}
interface Sent {
  url: string;
  key: unknown;
  body: unknown;
}
type Answer = () => Response;

const REQUEST_INIT_MEMBERS = [
  'body', 'cache', 'credentials', 'headers', 'integrity', 'keepalive', 'method', 'mode', 'priority', 'redirect',
  'referrer', 'referrerPolicy', 'signal', 'window',
];

// Reads a fetch call's options as WebIDL converts a RequestInit and its HeadersInit: each member
// looked up by name, the headers as a sequence when they have an iterator, else as a record.
function readInit(init: unknown): { key: unknown; body: unknown } {
  if (init === undefined || init === null) return { key: undefined, body: undefined };
  const o = init as Record<string, unknown>;
  const members: Record<string, unknown> = Object.create(null);
  for (let i = 0; i < REQUEST_INIT_MEMBERS.length; i++) members[REQUEST_INIT_MEMBERS[i]] = o[REQUEST_INIT_MEMBERS[i]];
  let key: unknown;
  const h = members.headers as Record<string | symbol, unknown> | undefined;
  if (h !== null && typeof h === 'object') {
    const iteratorOf = h[iteratorSymbol] as (() => Iterator<unknown>) | undefined;
    if (typeof iteratorOf === 'function') {
      const it = apply(iteratorOf, h, []) as Iterator<unknown>;
      for (let step = it.next(); !step.done; step = it.next()) {
        const pair = step.value as Record<string | symbol, unknown>;
        const pairIterator = apply(pair[iteratorSymbol] as () => Iterator<unknown>, pair, []) as Iterator<unknown>;
        const name = pairIterator.next().value;
        const value = pairIterator.next().value;
        if (String(name).toLowerCase() === 'x-velq-key') key = value;
      }
    } else {
      const names = ownKeys(h);
      for (let i = 0; i < names.length; i++) {
        const name = names[i];
        if (typeof name === 'string' && getOwnPropertyDescriptor(h, name)?.enumerable && name.toLowerCase() === 'x-velq-key')
          key = h[name];
      }
    }
  }
  return { key, body: members.body };
}

// Injects the script into a window of its own whose fetch answers from `answers`, in order.
function inject(answers: Answer[]) {
  // Not an array: the test's own record must not be what the traps on Array.prototype see.
  const calls = new Set<Sent>();
  const win: Record<string, unknown> = {
    addEventListener: () => undefined,
    fetch: (url: string, init?: unknown) => {
      const { key, body } = readInit(init);
      calls.add({ url, key, body });
      const answer = answers.shift();
      return answer ? Promise.resolve(answer()) : Promise.reject(new TypeError('Load failed'));
    },
  };
  new Function('window', 'Headers', 'Response', source)(win, FetchHeaders, Response);
  return {
    shell: win['__VELQUARION__'] as Shell,
    deliver: win['__velqDeliver'] as (...a: unknown[]) => void,
    get sent() {
      return [...calls];
    },
  };
}

const json = (value: unknown, status = 200): Answer => () =>
  new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });

// Whether `value`, or anything reachable from it through own data properties, is the key.
function holdsKey(value: unknown, depth = 4): boolean {
  if (value === KEY) return true;
  if (typeof value === 'string') return value.includes(KEY);
  if (value === null || (typeof value !== 'object' && typeof value !== 'function') || depth === 0) return false;
  if (value instanceof FetchHeaders) return apply(headersGet, value, ['x-velq-key']) === KEY;
  const names = ownKeys(value);
  for (let i = 0; i < names.length; i++) {
    const d = getOwnPropertyDescriptor(value, names[i]);
    if (d && 'value' in d && holdsKey(d.value, depth - 1)) return true;
  }
  return false;
}

// Accessors that page script could put on shared prototypes: each records the object it was
// asked about (and any value stored through it), and then behaves as the property did before, so
// everything keeps working.
interface Trap {
  name: string;
  target: object;
  props: PropertyKey[];
}
const TRAPS: Trap[] = [
  {
    name: 'Object.prototype: the fetch options and answers',
    target: Object.prototype,
    props: [...REQUEST_INIT_MEMBERS, 'then', 'toJSON', 'bytes', 'message', 'event', 'handler', 'url', 'constructor'],
  },
  { name: 'Object.prototype[Symbol.iterator]', target: Object.prototype, props: [Symbol.iterator] },
  { name: 'Array.prototype', target: Array.prototype, props: [Symbol.iterator, '0', '1', '2'] },
  { name: 'Promise.prototype', target: Promise.prototype, props: ['then', 'constructor'] },
];

async function withTrap<T>(trap: Trap, run: () => Promise<T>): Promise<{ result: T; seen: unknown[] }> {
  // A Set, not an array: storing into an array would itself run the traps on Array.prototype.
  const seen = new Set<unknown>();
  const saved = trap.props.map((p) => getOwnPropertyDescriptor(trap.target, p));
  trap.props.forEach((p, i) => {
    const before = saved[i];
    defineProperty(trap.target, p, {
      __proto__: null,
      configurable: true,
      get() {
        seen.add(this);
        return before ? ('value' in before ? before.value : before.get?.call(this)) : undefined;
      },
      set(value: unknown) {
        seen.add(this).add(value);
        defineProperty(this, p, { __proto__: null, value, writable: true, enumerable: true, configurable: true } as PropertyDescriptor);
      },
    } as PropertyDescriptor);
  });
  let result: T;
  try {
    result = await run();
  } finally {
    trap.props.forEach((p, i) => {
      const before = saved[i];
      if (before) defineProperty(trap.target, p, before);
      else delete (trap.target as Record<PropertyKey, unknown>)[p];
    });
  }
  return { result, seen: [...seen] };
}

describe('the injected bridge keeps its key from page script', () => {
  it.each(TRAPS)('a getter on $name never sees the key of a command', async (trap) => {
    const bridge = inject([json('1.1.0'), json('Not an audio file', 400)]);
    const { shell } = bridge;
    const { result, seen } = await withTrap(trap, async () => [
      await shell.invoke('plugin:app|version'),
      await shell.invoke('read_audio', { path: '/tmp/a.txt' }).catch((e: unknown) => `rejected: ${e}`),
    ]);
    expect(result).toEqual(['1.1.0', 'rejected: Not an audio file']);
    // The key did go out with both calls, and nothing the getters were handed holds it.
    expect(bridge.sent.map((s) => s.key)).toEqual([KEY, KEY]);
    expect(seen.filter((v) => holdsKey(v))).toEqual([]);
  });

  it.each(TRAPS)('a getter on $name never sees the key when events are delivered', async (trap) => {
    const bridge = inject([json(null)]);
    const { shell, deliver } = bridge;
    const payloads: unknown[] = [];
    const { seen } = await withTrap(trap, async () => {
      await shell.listen('job-progress', (m) => payloads.push(m));
      deliver(KEY, 'job-progress', { id: 'j', percent: 5 });
    });
    expect(payloads).toEqual([{ event: 'job-progress', id: 1, payload: { id: 'j', percent: 5 } }]);
    expect(bridge.sent.map((s) => s.url)).toEqual(['velq://localhost/ipc/plugin%3Aevent%7Clisten']);
    expect(seen.filter((v) => holdsKey(v))).toEqual([]);
  });

  it('a listener cannot reach the delivery\'s arguments through .caller', async () => {
    const { shell, deliver } = inject([json(null)]);
    const reached: unknown[] = [];
    // A handler in sloppy mode, as page script may be.
    const handler = new Function('reached', `return function handler() {
      const caller = handler.caller;
      reached.push(caller ? caller.arguments : null);
    };`)(reached);
    await shell.listen('job-progress', handler);
    deliver(KEY, 'job-progress', null);
    deliver('not the key', 'job-progress', null);
    expect(reached).toEqual([null]);
  });
});

describe('the injected bridge', () => {
  it('answers JSON, failure texts, raw bytes and byte offers', async () => {
    const bytes = new Uint8Array([1, 2, 0, 255]);
    const bridge = inject([
      json({ ok: [1, 2] }),
      json('Command nope not found', 400),
      () => new Response(bytes, { headers: { 'Content-Type': 'application/octet-stream' } }),
    ]);
    const { shell } = bridge;
    const buffer = (v: unknown) => Array.from(new Uint8Array(v as ArrayBuffer));
    expect(await shell.invoke('check_tools')).toEqual({ ok: [1, 2] });
    await expect(shell.invoke('nope', { a: 1 })).rejects.toBe('Command nope not found');
    expect(buffer(await shell.invoke('read_audio', new Uint8Array([9])))).toEqual([1, 2, 0, 255]);
    // A binary answer waiting on the loopback server: fetched from there, without the key.
    const offered = inject([
      () => new Response(JSON.stringify({ bytes: `${FILE_BASE}-bytes/1` }), {
        headers: { 'Content-Type': 'application/x-velq-bytes+json' },
      }),
      () => new Response(bytes),
    ]);
    expect(buffer(await offered.shell.invoke('read_audio', { path: '/a.wav' }))).toEqual([1, 2, 0, 255]);
    expect(offered.sent.map((s) => [s.url, s.key])).toEqual([
      ['velq://localhost/ipc/read_audio', KEY],
      [`${FILE_BASE}-bytes/1`, undefined],
    ]);
    const sent = bridge.sent;
    expect(sent.map((s) => s.url)).toEqual([
      'velq://localhost/ipc/check_tools',
      'velq://localhost/ipc/nope',
      'velq://localhost/ipc/read_audio',
    ]);
    expect(sent[1].body).toBe('{"a":1}');
    expect(sent[0].body).toBe('{}');
    const failing = inject([]);
    await expect(failing.shell.invoke('check_tools')).rejects.toBe('Load failed');
  });

  it('forms loopback addresses with each path component encoded', () => {
    const { shell } = inject([]);
    expect(shell.convertFileSrc('/tmp/a b/été #1.wav')).toBe(`${FILE_BASE}/tmp/a%20b/%C3%A9t%C3%A9%20%231.wav`);
    expect(shell.convertFileSrc('/x//y/')).toBe(`${FILE_BASE}/x//y/`);
  });
});
