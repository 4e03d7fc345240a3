// The start page comes built into the page and is hydrated by its script, or, when the stored
// settings differ from those it was built with, rendered afresh. Either way the user sees the same
// page: every element's computed style alike in both styles, light and dark, the stored settings
// shown, and the page working. VELQ_BASELINE=/path/to/an/earlier/build compares with that one too.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { AppSession } from './driver.mjs';

// Every element of the page (the root element and the body included) with its computed style, in
// each style and scheme, set as the page sets them.
const COLLECT = `
  const out = {};
  for (const [style, scheme] of [['gnome', 'light'], ['gnome', 'dark'], ['mac', 'light'], ['mac', 'dark']]) {
    const html = document.documentElement;
    html.setAttribute('data-style', style);
    html.setAttribute('data-scheme', scheme);
    html.setAttribute('data-theme', scheme);
    out[style + ' ' + scheme] = [html, document.body, ...document.querySelectorAll('#root *')].map((el) => {
      const cs = getComputedStyle(el);
      const props = [];
      for (let i = 0; i < cs.length; i++) props.push(cs[i] + ':' + cs.getPropertyValue(cs[i]));
      // In order of name: custom properties come in no fixed order.
      return el.localName + (el.className && typeof el.className === 'string' ? '.' + el.className : '') + ' {' + props.sort().join(';') + '}';
    });
  }
  return out;`;

// The page once its script has run: the update row shows the version it asked the back end for.
async function started(s) {
  await s.waitFor(() => s.execute(`return document.querySelector('.sidebar-footer .row-subtitle')?.textContent ?? '';`));
}

async function launch(home, app) {
  const s = await AppSession.start({ home, app });
  await started(s);
  return s;
}

function sameStyles(a, b, what) {
  for (const key of Object.keys(a)) {
    assert.equal(a[key].length, b[key].length, `${what}, ${key}: element count`);
    const i = a[key].findIndex((el, n) => el !== b[key][n]);
    if (i === -1) continue;
    const props = (el) => new Set(el.slice(el.indexOf('{') + 1, -1).split(';'));
    const [pa, pb] = [props(a[key][i]), props(b[key][i])];
    const only = (x, y) => [...x].filter((p) => !y.has(p)).join('; ');
    assert.fail(`${what}, ${key}: ${a[key][i].slice(0, a[key][i].indexOf(' {'))} (element ${i}) differs: ${only(pa, pb)} against ${only(pb, pa)}`);
  }
}

describe('the start page', () => {
  const homes = [];
  const home = () => {
    const h = mkdtempSync(join(tmpdir(), 'velq-start-'));
    homes.push(h);
    return h;
  };
  after(() => homes.forEach((h) => rmSync(h, { recursive: true, force: true })));

  test('hydrated or rendered afresh, it looks the same and shows the stored settings', async () => {
    // A later launch with the defaults stored: the built page, hydrated.
    const plain = home();
    await (await launch(plain)).close();
    let s = await launch(plain);
    let hydrated;
    try {
      assert.equal(await s.execute(`return document.documentElement.hasAttribute('data-start-stale');`), false);
      hydrated = await s.execute(COLLECT);
    } finally {
      await s.close();
    }

    // A stored value the page keeps but the built page was not made with (a further member):
    // rendered afresh, and it must look exactly the same.
    const other = home();
    s = await launch(other);
    await s.execute(`localStorage.setItem('velquarion.saveTo', '{"kind":"source","since":1}');`);
    await s.close();
    s = await launch(other);
    try {
      assert.equal(await s.execute(`return document.documentElement.hasAttribute('data-start-stale');`), false);
      sameStyles(hydrated, await s.execute(COLLECT), 'hydrated against rendered afresh');
    } finally {
      await s.close();
    }

    if (process.env.VELQ_BASELINE) {
      const base = home();
      await (await launch(base, process.env.VELQ_BASELINE)).close();
      s = await launch(base, process.env.VELQ_BASELINE);
      try {
        sameStyles(hydrated, await s.execute(COLLECT), 'against the earlier build');
      } finally {
        await s.close();
      }
    }
  });

  test('a later launch shows the stored folder and name pattern, and the page works', async () => {
    const h = home();
    let s = await launch(h);
    await s.execute(`localStorage.setItem('velquarion.saveTo', JSON.stringify({ kind: 'folder', path: '/tmp/Mixes' }));
      localStorage.setItem('velquarion.recentDirs', JSON.stringify(['/tmp/Mixes']));
      localStorage.setItem('velquarion.namePattern', JSON.stringify('{name}-take'));`);
    await s.close();
    s = await launch(h);
    try {
      const shown = await s.execute(`return [document.querySelector('.outputbar .select-label').textContent,
        document.getElementById('name-pattern').value, document.documentElement.hasAttribute('data-start-stale'),
        getComputedStyle(document.querySelector('.outputbar')).visibility];`);
      assert.deepEqual(shown, ['Mixes', '{name}-take', false, 'visible']);
      await s.click(await s.find('.sidebar-nav button.row:nth-of-type(2)'));
      await s.waitFor(async () => (await s.execute(`return document.querySelector('.content .headerbar .title').textContent;`)) === 'Enhance');
    } finally {
      await s.close();
    }
  });
});
