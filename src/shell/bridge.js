// The page's bridge to the back end, injected before any page script runs. The shell fills in the
// three upper-case placeholders below as JSON strings when it makes the window.
(() => {
  if (window.__VELQUARION__) return;
  const KEY = __KEY__;
  const ORIGIN = __ORIGIN__;
  const FILE_BASE = __FILE_BASE__;
  // Everything the calls use is taken now, before any page script runs: a page that later
  // wraps fetch, Headers, JSON or the Response methods sees neither the key nor the calls.
  const apply = Reflect.apply;
  const nativeFetch = window.fetch;
  const fetchOnce = (url, init) => apply(nativeFetch, window, [url, init]);
  const responseText = Response.prototype.text;
  const responseBuffer = Response.prototype.arrayBuffer;
  const okGetter = Object.getOwnPropertyDescriptor(Response.prototype, 'ok').get;
  const headersGetter = Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get;
  const headersGet = Headers.prototype.get;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const encode = encodeURIComponent;
  const isView = ArrayBuffer.isView;
  const startsWith = String.prototype.startsWith;
  const ArrayBufferType = ArrayBuffer;
  const toText = String;
  const listeners = new Map();
  let nextId = 1;

  async function invoke(cmd, args) {
    if (typeof cmd !== 'string') throw 'Command name must be a string';
    const binary = args instanceof ArrayBufferType || isView(args);
    const headers = { 'X-Velq-Key': KEY, 'Content-Type': binary ? 'application/octet-stream' : 'application/json' };
    const body = binary ? args : stringify(args === undefined ? {} : args);
    let res;
    try {
      res = await fetchOnce(ORIGIN + '/ipc/' + encode(cmd), { method: 'POST', headers, body });
    } catch (e) {
      throw toText((e && e.message) || e);
    }
    const ok = apply(okGetter, res, []);
    const type = apply(headersGet, apply(headersGetter, res, []), ['Content-Type']) || '';
    if (apply(startsWith, type, ['application/x-velq-bytes'])) {
      const { bytes } = parse(await apply(responseText, res, []));
      let data;
      try {
        data = await fetchOnce(bytes);
      } catch (e) {
        throw toText((e && e.message) || e);
      }
      if (!apply(okGetter, data, [])) throw 'The answer of ' + cmd + ' could not be read';
      return await apply(responseBuffer, data, []);
    }
    if (apply(startsWith, type, ['application/octet-stream'])) {
      if (ok) return await apply(responseBuffer, res, []);
      throw await apply(responseText, res, []);
    }
    const text = await apply(responseText, res, []);
    let value;
    try { value = parse(text); } catch (e) { value = text; }
    if (!ok) throw typeof value === 'string' ? value : stringify(value);
    return value;
  }

  async function listen(event, handler) {
    if (typeof handler !== 'function') throw 'listen needs a handler function';
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    try {
      await invoke('plugin:event|listen', { event, handler: id });
    } catch (e) {
      listeners.get(event).delete(id);
      throw e;
    }
    return id;
  }

  async function unlisten(event, id) {
    const set = listeners.get(event);
    if (set) set.delete(id);
    await invoke('plugin:event|unlisten', { event, eventId: id });
  }

  function deliver(key, event, payload) {
    if (key !== KEY) return;
    const set = listeners.get(event);
    if (!set) return;
    for (const [id, handler] of Array.from(set)) {
      try { handler({ event, id, payload }); } catch (e) { console.error(e); }
    }
  }

  function convertFileSrc(path) {
    const encoded = String(path).split('/').map(encodeURIComponent).join('/');
    return FILE_BASE ? FILE_BASE + encoded : 'file://' + encoded;
  }

  // Links to web, mail and telephone addresses that target a new window open in the desktop's
  // default application, never inside the app's own view.
  document.addEventListener('click', (e) => {
    const a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (!a || e.defaultPrevented) return;
    const url = a.href;
    if (a.target === '_blank' && /^(https?:|mailto:|tel:)/i.test(url)) {
      e.preventDefault();
      invoke('plugin:opener|open_url', { url }).catch((err) => console.warn(err));
    }
  }, true);

  // A file dropped on the page must not navigate the view away from it.
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => e.preventDefault());

  Object.defineProperty(window, '__velqDeliver', { value: deliver, writable: false, configurable: false });
  Object.defineProperty(window, '__VELQUARION__', {
    value: Object.freeze({ invoke, listen, unlisten, convertFileSrc }),
    writable: false,
    configurable: false,
  });
})();
