// The loopback file server and the page bridge, probed from outside as a local process and from
// inside as page script would: neither can use up the app, freeze it, or read what it must not.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerDialog } from './dialog.mjs';
import { AppSession } from './driver.mjs';
import { openDescriptors } from './process-watch.mjs';
import { projectVersion } from './project-version.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function tone(path, seconds) {
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
    `sine=frequency=440:sample_rate=44100:duration=${seconds}`, path]);
  return path;
}

// Another local process that opens `count` connections to the server and sends each a request
// head one byte at a time, every `every` ms, never finishing it.
async function slowDrip(port, count, every) {
  const socks = await Promise.all(Array.from({ length: count }, () => new Promise((resolve, reject) => {
    const sock = connect(port, '127.0.0.1', () => resolve(sock));
    sock.on('error', (e) => (sock.connecting ? reject(e) : undefined));
    sock.resume(); // reads, so that the server's closing is seen
  })));
  const head = 'GET /x.wav HTTP/1.1\r\nX-Slow: ';
  let at = 0;
  const drip = () => {
    for (const sock of socks) if (!sock.destroyed) sock.write(at < head.length ? head[at] : 'a');
    at++;
  };
  drip();
  const timer = setInterval(drip, every);
  return {
    open: () => socks.filter((s) => !s.destroyed).length,
    stop: () => {
      clearInterval(timer);
      for (const sock of socks) sock.destroy();
    },
  };
}

// One raw HTTP exchange. `keepAlive`: the request asks to keep the connection, and the client
// closes it after reading the answer (the case that used to leave connections half-closed).
function exchange(port, request, { keepAlive = false, timeout = 5000 } = {}) {
  return new Promise((resolve, reject) => {
    const sock = connect(port, '127.0.0.1');
    let data = Buffer.alloc(0);
    const timer = setTimeout(() => {
      sock.destroy();
      reject(new Error(`no answer to ${request.split('\r\n')[0]}`));
    }, timeout);
    const done = () => {
      clearTimeout(timer);
      const text = data.toString('latin1');
      resolve({ status: Number(text.slice(9, 12)), head: text.split('\r\n\r\n')[0], body: data.subarray(text.indexOf('\r\n\r\n') + 4) });
    };
    sock.on('data', (chunk) => {
      data = Buffer.concat([data, chunk]);
      if (!keepAlive) return;
      const text = data.toString('latin1');
      const end = text.indexOf('\r\n\r\n');
      const length = /content-length: (\d+)/i.exec(text);
      if (end >= 0 && length && data.length >= end + 4 + Number(length[1])) {
        sock.destroy();
        done();
      }
    });
    sock.on('end', () => {
      if (!keepAlive) done();
    });
    sock.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    sock.write(request.replace('@CONN@', keepAlive ? 'keep-alive' : 'close'));
  });
}

describe('the loopback file server', () => {
  let app;
  let dir;
  let pid;
  let port;
  let base; // "/TOKEN"
  let song;
  const bytes = Buffer.from(Array.from({ length: 2000 }, (_, i) => i % 251));

  const encoded = (path) => path.split('/').map(encodeURIComponent).join('/');
  const get = (target, extra = '') =>
    `GET ${target} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: @CONN@\r\n${extra}\r\n`;
  const fds = () => openDescriptors(pid);

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'velq-loop-'));
    song = join(dir, 'take one é.wav');
    writeFileSync(song, bytes);
    app = await AppSession.start();
    pid = Number(execFileSync('pgrep', ['-P', String(app.driver.pid), '-f', 'velquarion-audio'], { encoding: 'utf8' }).trim());
    const url = new URL((await app.page('return bridge.convertFileSrc(a[0]);', song)).value);
    port = Number(url.port);
    base = url.pathname.slice(0, url.pathname.indexOf('/', 1));
  });
  after(async () => {
    await app?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('10,000 closed connections leave the open descriptors where they were', async () => {
    const level = fds();
    const kinds = [
      { target: base + encoded(song), keepAlive: true, status: 200 },
      { target: base + encoded(song), keepAlive: false, status: 200 },
      { target: '/no-token/x.wav', keepAlive: true, status: 404 },
      { target: '/no-token/x.wav', keepAlive: false, status: 404 },
    ];
    let next = 0;
    const statuses = new Map();
    const worker = async () => {
      while (next < 10000) {
        const kind = kinds[next++ % kinds.length];
        const r = await exchange(port, get(kind.target), { keepAlive: kind.keepAlive });
        const key = `${kind.status}->${r.status}`;
        statuses.set(key, (statuses.get(key) ?? 0) + 1);
      }
    };
    await Promise.all(Array.from({ length: 16 }, worker));
    assert.deepEqual(Object.fromEntries(statuses), { '200->200': 5000, '404->404': 5000 });
    await app.waitFor(() => fds() <= level, { timeout: 10000 });
    // And the app still works: a binary answer travels through the same server.
    const read = await app.page('return new Uint8Array(await bridge.invoke("read_audio", { path: a[0] })).length;', song);
    assert.deepEqual(read, { ok: true, value: bytes.length });
  });

  test('a FIFO is refused at once, and the window goes on answering', async () => {
    const fifo = join(dir, 'pipe.wav');
    execFileSync('mkfifo', [fifo]);
    const started = Date.now();
    const r = await exchange(port, get(base + encoded(fifo)));
    assert.equal(r.status, 404);
    assert.ok(Date.now() - started < 3000);
    // The page asks for it too, and the bridge answers alongside.
    const both = await app.page(`
      const res = await fetch(bridge.convertFileSrc(a[0]));
      return [res.status, await bridge.invoke('is_audio_file', { path: a[0] })];`, fifo);
    assert.deepEqual(both, { ok: true, value: [404, true] });
  });

  test('serves byte ranges as RFC 9110 says', async () => {
    const target = base + encoded(song);
    const cases = [
      ['bytes=-500', 206, bytes.subarray(1500), 'bytes 1500-1999/2000'],
      ['bytes=100-50', 200, bytes, null],
      ['bytes=5-abc', 200, bytes, null],
      ['bytes=0-1,10-11', 200, bytes, null],
      ['bytes=2000-', 416, Buffer.alloc(0), 'bytes */2000'],
    ];
    for (const [range, status, body, contentRange] of cases) {
      const r = await exchange(port, get(target, `Range: ${range}\r\n`));
      assert.equal(r.status, status, range);
      assert.ok(r.body.equals(body), range);
      if (contentRange) assert.match(r.head, new RegExp(`Content-Range: ${contentRange.replace('*', '\\*')}`), range);
    }
  });

  test('refuses what the page may not read and hosts that are not the loopback address', async () => {
    assert.equal((await exchange(port, get(`${base}/etc/passwd`))).status, 404);
    assert.equal((await exchange(port, get(`${base}${encoded(dir)}`))).status, 404);
    const rebound = `GET ${base + encoded(song)} HTTP/1.1\r\nHost: attacker.example:${port}\r\nConnection: close\r\n\r\n`;
    const r = await exchange(port, rebound);
    assert.equal(r.status, 421);
    assert.equal(r.body.length, 0);
  });
});

describe('the page bridge', () => {
  let app;
  before(async () => {
    app = await AppSession.start();
  });
  after(async () => {
    await app?.close();
  });

  test('page script that wraps fetch and its helpers later never sees a call or the key', async () => {
    const r = await app.page(`
      const seen = [];
      const saved = [window.fetch, Headers.prototype.get, Headers.prototype.set, Headers.prototype.append,
        Response.prototype.json, Response.prototype.text, JSON.stringify];
      const spy = (name, fn) => function (...args) { seen.push(name + ' ' + saved[6].call(JSON, args)); return fn.apply(this, args); };
      window.fetch = spy('fetch', saved[0]);
      Headers.prototype.get = spy('get', saved[1]);
      Headers.prototype.set = spy('set', saved[2]);
      Headers.prototype.append = spy('append', saved[3]);
      Response.prototype.json = spy('json', saved[4]);
      Response.prototype.text = spy('text', saved[5]);
      let version;
      try {
        version = await bridge.invoke('plugin:app|version');
      } finally {
        [window.fetch, Headers.prototype.get, Headers.prototype.set, Headers.prototype.append,
          Response.prototype.json, Response.prototype.text] = saved;
      }
      return [version, seen];`);
    assert.deepEqual(r, { ok: true, value: [projectVersion, []] });
  });

  test('getters that page script puts on shared prototypes are never handed the key', async () => {
    // Each getter records what it was asked about and answers as the property did before.
    const r = await app.page(`
      const { apply, defineProperty, getOwnPropertyDescriptor, ownKeys } = Reflect;
      const headersHas = Headers.prototype.has;
      const seen = new Set();
      const names = ['body', 'cache', 'credentials', 'headers', 'integrity', 'keepalive', 'method', 'mode',
        'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window', 'then', 'toJSON', 'bytes'];
      const traps = [...names.map((n) => [Object.prototype, n]), [Object.prototype, Symbol.iterator],
        [Array.prototype, Symbol.iterator], [Array.prototype, '0'], [Array.prototype, '1'],
        [Promise.prototype, 'then'], [Promise.prototype, 'constructor']];
      const saved = traps.map(([o, p]) => getOwnPropertyDescriptor(o, p));
      traps.forEach(([o, p], i) => defineProperty(o, p, { __proto__: null, configurable: true,
        get() {
          seen.add(this);
          const b = saved[i];
          return b ? ('value' in b ? b.value : apply(b.get, this, [])) : undefined;
        },
        set(v) {
          seen.add(this);
          defineProperty(this, p, { __proto__: null, value: v, writable: true, enumerable: true, configurable: true });
        } }));
      let version;
      try {
        version = await bridge.invoke('plugin:app|version');
      } finally {
        traps.forEach(([o, p], i) => (saved[i] ? defineProperty(o, p, saved[i]) : delete o[p]));
      }
      // Page script does not know the key; it would look for the header that carries it.
      const keyed = (v, depth) => {
        if (v === null || (typeof v !== 'object' && typeof v !== 'function') || depth < 0) return false;
        if (v === window || v instanceof Node) return false;
        if (v instanceof Headers) return apply(headersHas, v, ['x-velq-key']);
        return ownKeys(v).some((k) => {
          const d = getOwnPropertyDescriptor(v, k);
          if (typeof k === 'string' && k.toLowerCase() === 'x-velq-key') return true;
          if (!d || !('value' in d)) return false;
          return (typeof d.value === 'string' && d.value.toLowerCase() === 'x-velq-key') || keyed(d.value, depth - 1);
        });
      };
      return [version, [...seen].filter((v) => keyed(v, 3)).length];`);
    assert.deepEqual(r, { ok: true, value: ['1.1.0', 0] });
  });
});

describe('a local process that holds every connection of the server', () => {
  let app;
  let dir;
  let drippers;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'velq-drip-'));
    app = await AppSession.start();
  });
  after(async () => {
    drippers?.stop();
    await app?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('does not keep a row from playing', async () => {
    const song = tone(join(dir, 'tone.wav'), 6);
    await app.click(await app.find('.status-page button.suggested'));
    await answerDialog('Open files', song);
    await app.waitFor(async () => (await app.execute('return document.querySelectorAll(".file-list .row-item").length')) === 1);

    // Every place of the server taken by connections that drip a header byte every 20 s.
    const port = Number(new URL((await app.page('return bridge.convertFileSrc(a[0]);', song)).value).port);
    drippers = await slowDrip(port, 64, 20000);
    await sleep(500);
    assert.equal(drippers.open(), 64);

    await app.click(await app.find('.file-list .row-item .row-player button'));
    const s = await app.waitFor(async () => {
      const now = (await app.page(`
        const audio = document.querySelector('.file-list audio');
        return { time: audio.currentTime, error: audio.error ? audio.error.code : null,
          label: document.querySelector('.file-list .row-player button').getAttribute('aria-label') };`)).value;
      return now.time > 0.3 || now.error !== null ? now : null;
    }, { timeout: 10000 });
    assert.equal(s.error, null);
    assert.equal(s.label, 'Pause');
    // And a binary answer, which travels through the same server, still arrives.
    const read = await app.page('return new Uint8Array(await bridge.invoke("read_audio", { path: a[0] })).length;', song);
    assert.deepEqual(read, { ok: true, value: statSync(song).size });
    // Only as many made room as the page opened connections.
    const left = drippers.open();
    assert.ok(left >= 56 && left < 64, `${left} drippers left`);
  });
});

describe('the command endpoint as a document', () => {
  let app;
  before(async () => {
    app = await AppSession.start();
  });
  after(async () => {
    await app?.close();
  });

  test('page script that sends the window to it leaves the page in place', async () => {
    const before = await app.execute('return location.href;');
    await app.execute(`setTimeout(() => { location.href = 'velq://localhost/ipc/check_tools'; }, 0); return true;`);
    await sleep(1500);
    const after = await app.page(`return { href: location.href, text: document.body.innerText,
      sidebar: document.querySelector('.sidebar') !== null, version: await bridge.invoke('plugin:app|version') };`);
    assert.equal(after.ok, true, after.error);
    assert.equal(after.value.href, before);
    assert.equal(after.value.sidebar, true);
    assert.doesNotMatch(after.value.text, /Refused/);
    assert.equal(after.value.version, '1.1.0');
  });
});
