// Fails when a package that the page's build or tests load declares that it needs a newer Node
// than the oldest one a supported release ships (web/package.json's engines.node).
// Usage: node scripts/check-node-engines.mjs [web folder]
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = resolve(process.argv[2] ?? fileURLToPath(new URL('../web', import.meta.url)));
const require = createRequire(join(web, 'package.json'));
const semver = require('semver');

const own = JSON.parse(readFileSync(join(web, 'package.json'), 'utf8'));
const oldest = semver.minVersion(own.engines?.node ?? '');
if (!own.engines?.node || !oldest) {
  console.error(`${web}/package.json names no oldest Node in engines.node`);
  process.exit(1);
}

// npm's record of what it installed: every package of the tree, nested ones included.
const installed = join(web, 'node_modules/.package-lock.json');
if (!existsSync(installed)) {
  console.error(`${installed} is missing: run npm ci in ${web}`);
  process.exit(1);
}
const tree = JSON.parse(readFileSync(installed, 'utf8')).packages;

const refused = [];
let checked = 0;
for (const [path, entry] of Object.entries(tree)) {
  if (!path || entry.link) continue;
  const manifest = join(web, path, 'package.json');
  // Optional packages for other systems are listed but not installed.
  if (!existsSync(manifest)) continue;
  const { name, version, engines } = JSON.parse(readFileSync(manifest, 'utf8'));
  checked++;
  const wanted = engines?.node;
  if (typeof wanted !== 'string' || !semver.validRange(wanted)) continue;
  if (!semver.satisfies(oldest, wanted)) refused.push(`${name ?? path}@${version} needs Node ${wanted} (${path})`);
}

if (refused.length) {
  console.error(`These packages refuse Node ${oldest}, the oldest that the page must build on:`);
  for (const line of refused) console.error(`  ${line}`);
  process.exit(1);
}
console.log(`All ${checked} installed packages of the page accept Node ${oldest}.`);
