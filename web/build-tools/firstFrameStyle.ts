// The part of the style sheet that the window's first frame needs: the rules that can match an
// element of the prerendered start page, whatever appearance the pre-paint script gives the root
// element. The page's process parses and tries every rule of the sheet against every element before
// it paints; most of the sheet styles screens and states that the first frame cannot show. The
// whole sheet replaces this part once the first frame is painted (main.tsx), before the page's
// script renders anything.
//
// The part is the whole sheet with rules left out, never changed or reordered, so an element of the
// start page meets the same rules in the same order in both and gets the same computed style.
// Wherever a rule cannot be shown not to match, it stays.

import { JSDOM } from 'jsdom';
import postcss, { type AtRule, type ChildNode, type Container, type Rule } from 'postcss';

// States that the first frame may or may not be in (the pointer over an element, the focus, a
// field's contents): a selector is tried with them left out, which can only match more elements.
const STATE_PSEUDO_CLASSES = new Set([
  'hover',
  'active',
  'focus',
  'focus-visible',
  'focus-within',
  'visited',
  'target',
  'checked',
  'indeterminate',
  'default',
  'valid',
  'invalid',
  'user-valid',
  'user-invalid',
  'in-range',
  'out-of-range',
  'placeholder-shown',
  'autofill',
  '-webkit-autofill',
  'open',
  'popover-open',
  'modal',
  'fullscreen',
]);

// Functional pseudo-classes that match whenever one of their arguments does.
const WIDENING_PSEUDO_CLASSES = new Set(['is', 'where', 'has', 'matches', '-webkit-any']);

// Legacy pseudo-elements written with one colon.
const ONE_COLON_ELEMENTS = new Set(['before', 'after', 'first-line', 'first-letter']);

// At-rules whose contents are rules to sort; every other at-rule (@font-face, @keyframes,
// @property, @charset, @import, @page, ...) is kept whole.
const GROUPING_AT_RULES = new Set(['media', 'supports', 'layer', 'container', 'scope']);

/**
 * The selector to try against the markup: pseudo-elements and state pseudo-classes left out at the
 * top level (each part then matches at least the elements it did), or null when one appears inside
 * a functional pseudo-class such as :not(), where leaving it out could match fewer.
 */
export function staticSelector(written: string): string | null {
  const selector = written.trim();
  let out = '';
  let i = 0;
  // Whether the compound being written has anything of its own yet (else it needs a `*`).
  let compoundHasPart = false;
  const endCompound = () => {
    if (!compoundHasPart) out += '*';
    compoundHasPart = false;
  };
  while (i < selector.length) {
    const c = selector[i];
    if (c === '\\') {
      out += selector.slice(i, i + 2);
      i += 2;
      compoundHasPart = true;
    } else if (c === '"' || c === "'") {
      const end = selector.indexOf(c, i + 1);
      if (end < 0) return null;
      out += selector.slice(i, end + 1);
      i = end + 1;
      compoundHasPart = true;
    } else if (c === '[') {
      const end = selector.indexOf(']', i);
      if (end < 0) return null;
      out += selector.slice(i, end + 1);
      i = end + 1;
      compoundHasPart = true;
    } else if (c === ' ' || c === '>' || c === '+' || c === '~') {
      // A combinator, with any whitespace around it.
      let j = i;
      while (j < selector.length && /[\s>+~]/.test(selector[j])) j++;
      endCompound();
      out += selector.slice(i, j);
      i = j;
    } else if (c === ':') {
      const elementColons = selector[i + 1] === ':' ? 2 : 1;
      const name = /^[-\w]+/.exec(selector.slice(i + elementColons))?.[0] ?? '';
      let j = i + elementColons + name.length;
      let argument = '';
      if (selector[j] === '(') {
        const close = closingParenthesis(selector, j);
        if (close < 0) return null;
        argument = selector.slice(j + 1, close);
        j = close + 1;
      }
      const lower = name.toLowerCase();
      if (elementColons === 2 || ONE_COLON_ELEMENTS.has(lower)) {
        // A pseudo-element ends the compound: what follows it (its own states) goes with it.
        while (j < selector.length && !/[\s>+~]/.test(selector[j])) j++;
        i = j;
        continue;
      }
      if (STATE_PSEUDO_CLASSES.has(lower)) {
        i = j;
        continue;
      }
      if (argument) {
        // Matching more in :is(), :where() or :has() matches more; anywhere else (:not()), it may not.
        const list = staticSelectorList(argument);
        if (list === null) return null;
        if (WIDENING_PSEUDO_CLASSES.has(lower)) out += `:${name}(${list})`;
        else if (list === splitTopLevel(argument).map((p) => p.trimEnd()).join(',')) out += selector.slice(i, j);
        else return null;
      } else {
        out += selector.slice(i, j);
      }
      i = j;
      compoundHasPart = true;
    } else {
      out += c;
      i++;
      compoundHasPart = true;
    }
  }
  endCompound();
  return out.trim();
}

// A selector list inside a functional pseudo-class, each of its selectors made static (relative
// ones, as in :has(> a), keep their leading combinator); null if one cannot be.
function staticSelectorList(list: string): string | null {
  const parts: string[] = [];
  for (const part of splitTopLevel(list)) {
    const lead = /^\s*[>+~]?\s*/.exec(part)![0];
    const rest = part.slice(lead.length);
    // An+B arguments (:nth-child(2n+1)) and the like hold no selector to change.
    const made = /^[-+\d\sn]*$/i.test(rest) ? rest : staticSelector(rest);
    if (made === null) return null;
    parts.push(lead + made);
  }
  return parts.join(',');
}

function closingParenthesis(text: string, open: number): number {
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === '\\') i++;
    else if (text[i] === '(') depth++;
    else if (text[i] === ')' && --depth === 0) return i;
  }
  return -1;
}

function splitTopLevel(list: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < list.length; i++) {
    const c = list[i];
    if (c === '\\') i++;
    else if (c === '(' || c === '[') depth++;
    else if (c === ')' || c === ']') depth--;
    else if (c === ',' && depth === 0) {
      parts.push(list.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(list.slice(start));
  return parts;
}

/**
 * The rules of `css` that can match an element of `html` with any one of `rootVariants` as the
 * root element's attributes, in their order, inside the at-rules that held them. Grouping rules
 * left empty go, except @layer blocks, whose first appearance sets the layers' order.
 */
export function firstFrameStyle(css: string, html: string, rootVariants: readonly Record<string, string>[]): string {
  const sheet = postcss.parse(css);
  const document = new JSDOM(html).window.document;
  const root = document.documentElement;
  const original = Array.from(root.attributes, (a) => [a.name, a.value] as const);

  // Every selector of the sheet, each tried once per variant until one matches.
  const rules: Rule[] = [];
  sheet.walkRules((rule) => {
    rules.push(rule);
  });
  const keep = new Set<Rule>();
  const pending = new Map<Rule, string[]>();
  for (const rule of rules) {
    const tries: string[] = [];
    for (const selector of rule.selectors) {
      // Matches only in a shadow tree's host, which the page has none of.
      if (/^:host\b/i.test(selector.trim())) continue;
      const tried = staticSelector(selector);
      if (tried === null || !valid(document, tried)) {
        tries.length = 0;
        keep.add(rule);
        break;
      }
      tries.push(tried);
    }
    // A rule holding rules of its own (nesting) is kept whole.
    if (!keep.has(rule) && rule.nodes.some((n) => n.type === 'rule' || n.type === 'atrule')) keep.add(rule);
    if (!keep.has(rule)) pending.set(rule, tries);
  }
  for (const variant of rootVariants.length > 0 ? rootVariants : [{}]) {
    for (const a of Array.from(root.attributes)) root.removeAttribute(a.name);
    for (const [name, value] of original) root.setAttribute(name, value);
    for (const [name, value] of Object.entries(variant)) root.setAttribute(name, value);
    for (const [rule, tries] of pending) {
      if (tries.some((s) => document.querySelector(s) !== null)) {
        keep.add(rule);
        pending.delete(rule);
      }
    }
  }

  prune(sheet, keep);
  return sheet.toString();
}

function valid(document: Document, selector: string): boolean {
  try {
    document.querySelector(selector);
    return true;
  } catch {
    return false;
  }
}

// Removes the rules not kept, and the grouping rules that hold nothing any more.
function prune(container: Container, keep: ReadonlySet<Rule>): void {
  for (const node of [...(container.nodes ?? [])] as ChildNode[]) {
    if (node.type === 'rule') {
      if (!keep.has(node)) node.remove();
    } else if (node.type === 'atrule' && GROUPING_AT_RULES.has(node.name.toLowerCase()) && node.nodes) {
      prune(node, keep);
      if (node.nodes.length === 0 && !isLayerBlock(node)) node.remove();
    }
  }
}

function isLayerBlock(node: AtRule): boolean {
  return node.name.toLowerCase() === 'layer';
}
