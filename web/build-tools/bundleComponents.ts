// Lists the third-party packages whose files went into the page's bundle, with their licences, for
// the Debian package's copyright file (the bundle itself keeps no licence comments). It reads what
// the build actually bundled: the modules of the emitted chunks, and the style sheets that the
// CSS pipeline pulled in, so that a new dependency is listed without anyone remembering it.
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, resolve, sep } from 'node:path';
import type { Plugin, ResolvedConfig } from 'vite';

export interface BundleComponent {
  name: string;
  version: string;
  license: string;
  homepage: string;
  /** The copyright lines of the licence text, else the package's author. */
  copyright: string[];
  licenseText: string;
}

/** Where the list goes: beside the build's output folder, never inside it (that is embedded). */
export const COMPONENTS_FILE = 'bundle-components.json';

const NODE_MODULES = `${sep}node_modules${sep}`;

/**
 * The folder of the package that holds a module, or null for a file of our own. The bundler's and
 * the build tool's own helpers are virtual modules ("\0rolldown/runtime.js",
 * "\0vite/modulepreload-polyfill.js"): they count as their package's when its name leads the id,
 * else as the build tool's.
 */
export function packageFolder(id: string, root: string): string | null {
  const clean = id.replace(/\?.*$/, '');
  if (clean.startsWith('\0')) {
    const name = /^\0((?:@[^/]+\/)?[^/.]+)\//.exec(clean)?.[1];
    const folder = join(root, 'node_modules', name ?? 'vite');
    return existsSync(join(folder, 'package.json')) ? folder : join(root, 'node_modules', 'vite');
  }
  const at = clean.lastIndexOf(NODE_MODULES);
  if (at < 0) return null;
  const parts = clean.slice(at + NODE_MODULES.length).split(sep);
  const depth = parts[0].startsWith('@') ? 2 : 1;
  return clean.slice(0, at + NODE_MODULES.length) + parts.slice(0, depth).join(sep);
}

function describe(folder: string): BundleComponent {
  const meta = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8')) as Record<string, unknown>;
  const licenceFile = readdirSync(folder).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
  if (!licenceFile) throw new Error(`${String(meta.name)} ships no licence file: its terms cannot be passed on`);
  // Build tools append the licences of what they bundle into themselves; those parts are not in
  // the page, only the tool's own helpers are.
  const licenseText = readFileSync(join(folder, licenceFile), 'utf8')
    .replace(/\r\n/g, '\n')
    .split(/^#+ Licenses of bundled dependencies/m)[0]
    .trim();
  let copyright = licenseText
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => /^copyright\s+(\(c\)|©|\d)/i.test(l))
    .map((l) => l.replace(/^copyright\s*(\(c\)|©)?\s*/i, ''));
  const author = meta.author as string | { name?: string } | undefined;
  const authorName = typeof author === 'string' ? author : author?.name;
  if (copyright.length === 0 && authorName) copyright = [authorName];
  const license = typeof meta.license === 'string' ? meta.license : '';
  if (!license) throw new Error(`${String(meta.name)} declares no licence`);
  return {
    name: String(meta.name),
    version: String(meta.version),
    license,
    homepage: typeof meta.homepage === 'string' ? meta.homepage : '',
    copyright,
    licenseText,
  };
}

/**
 * Style sheets that other style sheets import (the framework's Sass sources) are no modules of the
 * bundle: the CSS pipeline reports them only as files it read, through addWatchFile, and the
 * bundler keeps that list to itself. Every transform is made to report them here too.
 */
function recordFilesRead(config: ResolvedConfig, read: Set<string>) {
  for (const plugin of config.plugins) {
    const hook = plugin.transform;
    if (!hook) continue;
    const handler = typeof hook === 'function' ? hook : hook.handler;
    const wrapped = function (this: ThisParameterType<typeof handler>, ...args: Parameters<typeof handler>) {
      const context = new Proxy(this, {
        get(target, key) {
          if (key === 'addWatchFile')
            return (file: string) => {
              read.add(file);
              target.addWatchFile(file);
            };
          const value: unknown = Reflect.get(target, key, target);
          return typeof value === 'function' ? (value as (...a: unknown[]) => unknown).bind(target) : value;
        },
      });
      return handler.apply(context, args);
    };
    if (typeof hook === 'function') (plugin as { transform: unknown }).transform = wrapped;
    else hook.handler = wrapped;
  }
}

export function bundleComponents(): Plugin {
  const read = new Set<string>();
  let root = '.';
  return {
    name: 'bundle-components',
    apply: 'build',
    configResolved(config) {
      root = config.root;
      recordFilesRead(config, read);
    },
    writeBundle(options, bundle) {
      const files = new Set<string>(read);
      // Modules that left nothing in the output (tree-shaken away) are not in the bundle.
      for (const output of Object.values(bundle))
        if (output.type === 'chunk')
          for (const id of output.moduleIds) if ((output.modules[id]?.renderedLength ?? 1) > 0) files.add(id);
      const folders = new Set<string>();
      for (const file of files) {
        const folder = packageFolder(file, root);
        if (folder) folders.add(folder);
      }
      const components = [...folders].map(describe).sort((a, b) => a.name.localeCompare(b.name));
      const outDir = resolve(options.dir ?? 'dist');
      writeFileSync(resolve(outDir, '..', COMPONENTS_FILE), JSON.stringify({ components }, null, 2) + '\n');
    },
  };
}
