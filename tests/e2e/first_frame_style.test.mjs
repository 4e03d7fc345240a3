// The window's first frame is styled by only part of the style sheet (the rest waits until it is
// painted): in the real engine, every element of the built start page must come out exactly as
// under the whole sheet, in both styles, every scheme, and with the output bar held back.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { AppSession } from './driver.mjs';

// The built start page put back in place of the running one, and styled in turn by each sheet:
// every element's computed style compared (the window's own frames cannot load a document).
const COMPARE = `
  const html = await (await fetch(location.href)).text();
  const first = /<style data-first-frame>([\\s\\S]*?)<\\/style>/.exec(html)?.[1];
  const whole = /<script type="text\\/css" id="whole-style">([\\s\\S]*?)<\\/script>/.exec(html)?.[1];
  const markup = /<div id="root">([\\s\\S]*)<\\/div>\\s*<script type="text\\/css"/.exec(html)?.[1];
  if (!first || !whole || !markup) return 'the built page holds no split style sheet';
  // The running page's sheet is the whole one (put there after the first frame).
  const sheet = [...document.querySelectorAll('style')].sort((x, y) => y.textContent.length - x.textContent.length)[0];
  if (sheet.textContent !== whole) return 'the running page does not hold the whole sheet';
  const root = document.createElement('div');
  root.id = 'root';
  root.innerHTML = markup;
  document.getElementById('root').replaceWith(root);
  const html0 = document.documentElement;
  const kept = [...html0.attributes].filter((a) => !a.name.startsWith('data-')).map((a) => [a.name, a.value]);
  const collect = (text) => {
    sheet.textContent = text;
    return [html0, document.body, ...document.querySelectorAll('#root *')].map((el) => {
      const cs = getComputedStyle(el);
      const props = [];
      for (let i = 0; i < cs.length; i++) props.push(cs[i] + ':' + cs.getPropertyValue(cs[i]));
      return el.localName + (typeof el.className === 'string' && el.className ? '.' + el.className : '') + ' {' + props.sort().join(';') + '}';
    });
  };
  const problems = [];
  for (const style of ['gnome', 'mac'])
    for (const [scheme, theme] of [['light', 'light'], ['dim', 'dark'], ['dark', 'dark']])
      for (const stale of [false, true]) {
        for (const a of [...html0.attributes]) html0.removeAttribute(a.name);
        for (const [n, v] of kept) html0.setAttribute(n, v);
        const attributes = { 'data-style': style, 'data-scheme': scheme, 'data-theme': theme, 'data-accent': 'blue' };
        if (stale) attributes['data-start-stale'] = '';
        for (const [n, v] of Object.entries(attributes)) html0.setAttribute(n, v);
        const what = JSON.stringify(attributes);
        const [a, b] = [collect(first), collect(whole)];
        if (a.length !== b.length) problems.push(what + ': element count ' + a.length + ' against ' + b.length);
        const i = a.findIndex((el, n) => el !== b[n]);
        if (i >= 0) {
          const props = (el) => new Set(el.slice(el.indexOf('{') + 1, -1).split(';'));
          const [pa, pb] = [props(a[i]), props(b[i])];
          const only = (x, y) => [...x].filter((p) => !y.has(p)).join('; ').slice(0, 300);
          problems.push(what + ': ' + a[i].slice(0, a[i].indexOf(' {')) + ' differs: ' + only(pa, pb) + ' against ' + only(pb, pa));
        }
      }
  return problems.join('\\n');`;

const homes = [];
after(() => homes.forEach((h) => rmSync(h, { recursive: true, force: true })));

test('the first frame part of the style sheet styles the start page as the whole sheet does', async () => {
  const home = mkdtempSync(join(tmpdir(), 'velq-first-frame-'));
  homes.push(home);
  const s = await AppSession.start({ home });
  try {
    await s.waitFor(() => s.execute(`return document.querySelector('.sidebar-footer .row-subtitle')?.textContent ?? '';`));
    const result = await s.page(COMPARE);
    assert.ok(result.ok, result.error);
    assert.equal(result.value, '');
  } finally {
    await s.close();
  }
});
