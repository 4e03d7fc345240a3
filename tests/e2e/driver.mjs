// Drives the real application window through WebKitWebDriver (plain WebDriver over HTTP).
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const APP = process.env.VELQ_APP;

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class AppSession {
  /**
   * Starts WebKitWebDriver and the application under it. `home` keeps settings between runs;
   * `app` runs another copy of the executable (one with its own programs beside it).
   */
  static async start({ home, env = {}, app = APP } = {}) {
    if (!app) throw new Error('VELQ_APP is not set');
    const ownHome = !home;
    home = home ?? mkdtempSync(join(tmpdir(), 'velq-e2e-'));
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      stdio: ['ignore', 'ignore', 'inherit'],
      env: {
        ...process.env,
        XDG_DATA_HOME: join(home, 'data'),
        XDG_CACHE_HOME: join(home, 'cache'),
        XDG_CONFIG_HOME: join(home, 'config'),
        ...env,
      },
    });
    const base = `http://127.0.0.1:${port}`;
    for (let i = 0; ; i++) {
      try {
        const res = await fetch(`${base}/status`);
        if (res.ok) break;
      } catch {
        /* not up yet */
      }
      if (i > 100) throw new Error('WebKitWebDriver did not start');
      await sleep(100);
    }
    const s = new AppSession(driver, base, home, ownHome, app);
    const created = await s.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: app, args: ['--automation'] } } },
    });
    s.id = created.sessionId;
    // The start page is painted from built markup before its script runs: a test's first click
    // waits until the script has taken the page over (React marks each node it owns).
    await s.waitFor(() => s.execute(`return document.readyState === "complete" && !!window.__VELQUARION__ &&
      Object.keys(document.querySelector(".sidebar") ?? {}).some((k) => k.startsWith("__reactFiber"))`));
    return s;
  }

  constructor(driver, base, home, ownHome, app = APP) {
    this.app = app;
    this.driver = driver;
    this.base = base;
    this.home = home;
    this.ownHome = ownHome;
  }

  async request(method, path, body) {
    const res = await fetch(this.base + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  session(path) {
    return `/session/${this.id}${path}`;
  }

  execute(script, args = []) {
    return this.request('POST', this.session('/execute/sync'), { script, args });
  }

  /** Runs `body` (an async function's text taking `bridge` = window.__VELQUARION__) in the page. */
  async page(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      const bridge = window.__VELQUARION__;
      (async (...__args) => { const a = __args; ${body} })(...Array.from(arguments).slice(0, -1))
        .then((v) => done({ ok: true, value: v === undefined ? null : v }),
              (e) => done({ ok: false, error: typeof e === 'string' ? e : String(e && e.message || e) }));`;
    return this.request('POST', this.session('/execute/async'), { script, args });
  }

  /** invoke() through the page; gives {ok, value} or {ok: false, error}. */
  invoke(cmd, args = {}) {
    return this.page('return await bridge.invoke(a[0], a[1]);', cmd, args);
  }

  async waitFor(fn, { timeout = 20000, interval = 100 } = {}) {
    const end = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        last = await fn();
        if (last) return last;
      } catch (e) {
        last = e;
      }
      if (Date.now() > end) throw new Error(`timed out waiting: ${last}`);
      await sleep(interval);
    }
  }

  title() {
    return this.request('GET', this.session('/title'));
  }

  async screenshot(path) {
    // The window paints without the GL compositor, and then WebKit answers a screenshot only
    // after the page's next paint: an invisible spot repaints every frame until it has one.
    await this.execute(`const spot = document.createElement('div');
      spot.id = '__shot_spot';
      spot.setAttribute('aria-hidden', 'true');
      spot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.001;pointer-events:none';
      document.body.append(spot);
      let odd = false;
      (function repaint() {
        if (!spot.isConnected) return;
        spot.style.background = (odd = !odd) ? '#000' : '#fff';
        requestAnimationFrame(repaint);
      })();`);
    let png;
    try {
      png = await this.request('GET', this.session('/screenshot'));
    } finally {
      await this.execute(`document.getElementById('__shot_spot')?.remove();`);
    }
    const { writeFileSync } = await import('node:fs');
    writeFileSync(path, Buffer.from(png, 'base64'));
  }

  async find(css) {
    const el = await this.request('POST', this.session('/element'), { using: 'css selector', value: css });
    return Object.values(el)[0];
  }

  click(elementId) {
    return this.request('POST', this.session(`/element/${elementId}/click`), {});
  }

  async close() {
    try {
      if (this.id) await this.request('DELETE', this.session(''));
    } catch {
      /* the window may be gone already */
    }
    this.driver.kill('SIGTERM');
    await new Promise((r) => (this.driver.exitCode !== null ? r() : this.driver.once('exit', r)));
    // The application and its web processes wind down after the session; wait for them so the
    // next test starts clean and the home folder can be removed.
    for (let i = 0; i < 100; i++) {
      try {
        execFileSync('pgrep', ['-f', `${this.app}|WebKitWebProcess|WebKitNetworkProcess|WebKitGPUProcess`]);
      } catch {
        break;
      }
      await sleep(100);
    }
    if (this.ownHome) rmSync(this.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}
