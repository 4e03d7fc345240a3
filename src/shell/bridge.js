// The page's bridge to the back end, injected before any page script runs. The shell fills in the
// upper-case placeholders below as JSON strings when it makes the window: its key, the addresses,
// and the names of the app's commands through which listeners are registered and links opened.
(() => {
  'use strict'; // also keeps a page handler from reaching this code's arguments through .caller
  if (window.__VELQUARION__) return;
  const KEY = __KEY__;
  const ORIGIN = __ORIGIN__;
  const FILE_BASE = __FILE_BASE__;
  const LISTEN = __LISTEN__;
  const UNLISTEN = __UNLISTEN__;
  const OPEN_URL = __OPEN_URL__;
  // Everything the script uses later is taken now, before any page script runs, and nothing it
  // hands to native code is reachable through a prototype: native fetch reads its options and the
  // headers with ordinary property lookups, and a getter that page script puts on
  // Object.prototype, Array.prototype or Symbol.iterator would otherwise be handed the object that
  // holds the key. So the objects given to fetch have no prototype, lists are not iterated with
  // the page's iterators, and each awaited promise answers `constructor` itself, so that `await`
  // asks Promise.prototype for nothing.
  const apply = Reflect.apply;
  const nativeFetch = window.fetch;
  const fetchOnce = (url, init) => apply(nativeFetch, window, [url, init]);
  const describe = Object.getOwnPropertyDescriptor;
  const define = Object.defineProperty;
  const freeze = Object.freeze;
  const getter = (proto, name) => describe(proto, name).get;
  const responseText = Response.prototype.text;
  const responseBuffer = Response.prototype.arrayBuffer;
  const okOf = getter(Response.prototype, 'ok');
  const headersOf = getter(Response.prototype, 'headers');
  const headersGet = Headers.prototype.get;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const encode = encodeURIComponent;
  const isView = ArrayBuffer.isView;
  const ArrayBufferType = ArrayBuffer;
  const NativePromise = Promise;
  const startsWith = String.prototype.startsWith;
  const slice = String.prototype.slice;
  const toLowerCase = String.prototype.toLowerCase;
  const toText = String;
  const hasOwn = Object.prototype.hasOwnProperty;
  const closest = Element.prototype.closest;
  const hrefOf = getter(HTMLAnchorElement.prototype, 'href');
  const targetOf = getter(HTMLAnchorElement.prototype, 'target');
  const eventTarget = getter(Event.prototype, 'target');
  const defaultPrevented = getter(Event.prototype, 'defaultPrevented');
  const preventDefault = Event.prototype.preventDefault;
  const logConsole = console;
  const logError = console.error;
  const logWarning = console.warn;
  // event name -> id -> { id, handler }, all without prototypes
  const listeners = { __proto__: null };
  let nextId = 1;

  const own = (promise) => {
    define(promise, 'constructor', { __proto__: null, value: NativePromise });
    return promise;
  };
  const errorText = (e) => {
    if (typeof e === 'string') return e;
    const message = e !== null && typeof e === 'object' ? describe(e, 'message') : undefined;
    return message && typeof message.value === 'string' ? message.value : 'The call failed';
  };

  async function invoke(cmd, args) {
    if (typeof cmd !== 'string') throw 'Command name must be a string';
    const binary = args instanceof ArrayBufferType || isView(args);
    const headers = {
      __proto__: null,
      'X-Velq-Key': KEY,
      'Content-Type': binary ? 'application/octet-stream' : 'application/json',
    };
    const body = binary ? args : args === undefined ? '{}' : stringify(args);
    let res;
    try {
      res = await own(fetchOnce(ORIGIN + '/ipc/' + encode(cmd), { __proto__: null, method: 'POST', headers, body }));
    } catch (e) {
      throw errorText(e);
    }
    const ok = apply(okOf, res, []);
    const type = apply(headersGet, apply(headersOf, res, []), ['Content-Type']) || '';
    if (apply(startsWith, type, ['application/x-velq-bytes'])) {
      const offer = parse(await own(apply(responseText, res, [])));
      const url = offer !== null && typeof offer === 'object' && apply(hasOwn, offer, ['bytes']) ? offer.bytes : null;
      if (typeof url !== 'string') throw 'The answer of ' + cmd + ' could not be read';
      let data;
      try {
        data = await own(fetchOnce(url, undefined));
      } catch (e) {
        throw errorText(e);
      }
      if (!apply(okOf, data, [])) throw 'The answer of ' + cmd + ' could not be read';
      return await own(apply(responseBuffer, data, []));
    }
    if (apply(startsWith, type, ['application/octet-stream'])) {
      if (ok) return await own(apply(responseBuffer, res, []));
      throw await own(apply(responseText, res, []));
    }
    const text = await own(apply(responseText, res, []));
    let value;
    try { value = parse(text); } catch (e) { value = text; }
    if (!ok) throw typeof value === 'string' ? value : text;
    return value;
  }

  async function listen(event, handler) {
    if (typeof event !== 'string') throw 'Event name must be a string';
    if (typeof handler !== 'function') throw 'listen needs a handler function';
    const id = nextId++;
    const set = listeners[event] || (listeners[event] = { __proto__: null });
    set[id] = { __proto__: null, id, handler };
    try {
      await own(invoke(LISTEN, { __proto__: null, event, handler: id }));
    } catch (e) {
      delete set[id];
      throw e;
    }
    return id;
  }

  async function unlisten(event, id) {
    if (typeof event !== 'string') throw 'Event name must be a string';
    const set = listeners[event];
    if (set) delete set[id];
    await own(invoke(UNLISTEN, { __proto__: null, event, eventId: id }));
  }

  function deliver(key, event, payload) {
    if (key !== KEY || typeof event !== 'string') return;
    const set = listeners[event];
    if (!set) return;
    // The listeners at the time of the event, even if a handler adds or removes some.
    const now = { __proto__: null };
    let count = 0;
    for (const id in set) now[count++] = set[id];
    for (let i = 0; i < count; i++) {
      const { id, handler } = now[i];
      try {
        handler({ event, id, payload });
      } catch (e) {
        apply(logError, logConsole, [e]);
      }
    }
  }

  function convertFileSrc(path) {
    const text = toText(path);
    let encoded = '';
    let start = 0;
    for (let i = 0; i <= text.length; i++) {
      if (i < text.length && text[i] !== '/') continue;
      encoded += encode(apply(slice, text, [start, i])) + (i < text.length ? '/' : '');
      start = i + 1;
    }
    return FILE_BASE ? FILE_BASE + encoded : 'file://' + encoded;
  }

  const external = (url) => {
    const lower = apply(toLowerCase, url, []);
    return apply(startsWith, lower, ['http:']) || apply(startsWith, lower, ['https:']) ||
      apply(startsWith, lower, ['mailto:']) || apply(startsWith, lower, ['tel:']);
  };

  // Links to web, mail and telephone addresses that target a new window open in the desktop's
  // default application, never inside the app's own view.
  document.addEventListener('click', (e) => {
    const target = apply(eventTarget, e, []);
    let a = null;
    try { a = apply(closest, target, ['a[href]']); } catch (err) { return; }
    if (!a || apply(defaultPrevented, e, [])) return;
    let url, opens;
    try {
      url = apply(hrefOf, a, []);
      opens = apply(targetOf, a, []) === '_blank';
    } catch (err) {
      return; // an <a> of another namespace
    }
    if (opens && external(url)) {
      apply(preventDefault, e, []);
      (async () => {
        try {
          await own(invoke(OPEN_URL, { __proto__: null, url }));
        } catch (err) {
          apply(logWarning, logConsole, [err]);
        }
      })();
    }
  }, true);

  // A file dropped on the page must not navigate the view away from it.
  window.addEventListener('dragover', (e) => apply(preventDefault, e, []));
  window.addEventListener('drop', (e) => apply(preventDefault, e, []));

  define(window, '__velqDeliver', { value: deliver, writable: false, configurable: false });
  define(window, '__VELQUARION__', {
    value: freeze({ invoke, listen, unlisten, convertFileSrc }),
    writable: false,
    configurable: false,
  });
})();
