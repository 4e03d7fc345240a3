// The Debian package, unpacked into a throw-away root (never installed on this machine): its files,
// its desktop entry and metadata, lintian's verdict, and the unpacked program opening its window.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, lstatSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { projectVersion } from './project-version.mjs';

const packageDir = process.env.VELQ_PACKAGE_DIR ?? resolve(dirname(process.env.VELQ_APP ?? '.'), '../package');
const deb = join(packageDir, `velquarion-audio_${projectVersion}_amd64.deb`);
const program = '/usr/lib/velquarion-audio';

/** Every file and link under `root`, as absolute paths of the installed system; links with their target. */
function listing(root, dir = '') {
  const out = [];
  for (const name of readdirSync(join(root, dir))) {
    const path = `${dir}/${name}`;
    const st = lstatSync(join(root, path));
    if (st.isDirectory()) out.push(...listing(root, path));
    else if (st.isSymbolicLink()) out.push(`${path} -> ${readlinkSync(join(root, path))}`);
    else out.push(path);
  }
  return out.sort();
}

/** Width and height from a PNG's header. */
function pngSize(file) {
  const bytes = readFileSync(file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

const run = (cmd, args) => spawnSync(cmd, args, { encoding: 'utf8' });

describe('the Debian package', () => {
  let root;
  before(() => {
    assert.ok(existsSync(deb), `${deb} is missing: "make package" builds it`);
    root = realpathSync(mkdtempSync(join(tmpdir(), 'velq-deb-')));
    execFileSync('dpkg-deb', ['-x', deb, root]);
  });
  after(() => rmSync(root, { recursive: true, force: true }));

  test('holds the program folder, the launcher, the desktop files and nothing else', () => {
    const icon = (size) => `/usr/share/icons/hicolor/${size}/apps/com.velquarion.audio.png`;
    assert.deepEqual(listing(root), [
      '/usr/bin/velquarion-audio -> ../lib/velquarion-audio/velquarion-audio',
      `${program}/deep-filter`,
      `${program}/velquarion-audio`,
      `${program}/velquarion-ffmpeg -> /usr/bin/ffmpeg`,
      '/usr/share/applications/com.velquarion.audio.desktop',
      '/usr/share/doc/velquarion-audio/changelog.gz',
      '/usr/share/doc/velquarion-audio/copyright',
      icon('128x128'),
      icon('256x256'),
      icon('32x32'),
      '/usr/share/metainfo/com.velquarion.audio.metainfo.xml',
    ]);
    for (const exe of ['velquarion-audio', 'deep-filter'])
      assert.equal(lstatSync(join(root, program, exe)).mode & 0o777, 0o755, exe);
    for (const size of [32, 128, 256]) assert.deepEqual(pngSize(join(root, icon(`${size}x${size}`))), [size, size]);

    const field = (name) => execFileSync('dpkg-deb', ['-f', deb, name], { encoding: 'utf8' }).trim();
    assert.equal(field('Package'), 'velquarion-audio');
    assert.equal(field('Version'), projectVersion);
    assert.equal(field('Architecture'), 'amd64');
    // Computed from the linked libraries, with the converter as the one added by hand.
    const depends = field('Depends').split(/,\s*/).map((d) => d.split(' ')[0]);
    for (const lib of ['ffmpeg', 'libc6', 'libgtk-3-0', 'libwebkit2gtk-4.1-0', 'libsodium23', 'libfftw3-single3'])
      assert.ok(depends.includes(lib), `Depends lacks ${lib}: ${field('Depends')}`);
  });

  test('its desktop entry and AppStream metadata validate', () => {
    const desktop = run('desktop-file-validate', [join(root, 'usr/share/applications/com.velquarion.audio.desktop')]);
    assert.equal(desktop.status, 0, desktop.stdout + desktop.stderr);
    assert.equal(desktop.stdout + desktop.stderr, '');
    const metainfo = join(root, 'usr/share/metainfo/com.velquarion.audio.metainfo.xml');
    const appstream = run('appstreamcli', ['validate', '--no-net', metainfo]);
    assert.equal(appstream.status, 0, appstream.stdout + appstream.stderr);
    assert.match(readFileSync(metainfo, 'utf8'), new RegExp(`<release version="${projectVersion}" date="\\d{4}-\\d{2}-\\d{2}"/>`));
  });

  test('lintian reports no error', () => {
    const lint = run('lintian', ['--fail-on', 'error', '--tag-display-limit', '0', deb]);
    assert.equal(lint.status, 0, lint.stdout + lint.stderr);
    assert.doesNotMatch(lint.stdout, /^E: /m);
  });

  test('the unpacked program opens its window and finds the programs it ships', async () => {
    // Started through the launcher link, as the desktop entry starts it.
    process.env.VELQ_APP = join(root, 'usr/bin/velquarion-audio');
    const { AppSession } = await import('./driver.mjs');
    const app = await AppSession.start();
    try {
      assert.equal(await app.title(), 'Velquarion Audio');
      // The converter link points at the machine's /usr/bin/ffmpeg; the program reports the path
      // beside itself, the one it runs.
      const tools = await app.invoke('check_tools');
      assert.deepEqual(tools, { ok: true, value: { deep_filter: true, ffmpeg: join(root, program, 'velquarion-ffmpeg') } });
    } finally {
      await app.close();
    }
  });
});

describe('the update package', () => {
  const folder = `velquarion-audio-${projectVersion}-linux-x86_64`;
  const name = `${folder}.tar.gz`;
  const tarball = join(packageDir, name);

  test('holds the program folder and carries a signature bound to its version and file', () => {
    assert.ok(existsSync(tarball), `${tarball} is missing: "make package" builds it`);
    const entries = execFileSync('tar', ['-tzvf', tarball], { encoding: 'utf8' }).trim().split('\n');
    assert.deepEqual(
      entries.map((e) => e.split(/\s+/)).map((f) => [f[0], f[1], f.at(-1)]),
      [
        ['drwxr-xr-x', '0/0', `${folder}/`],
        ['-rwxr-xr-x', '0/0', `${folder}/deep-filter`],
        ['-rwxr-xr-x', '0/0', `${folder}/velquarion-audio`],
      ],
    );

    const verified = run('minisign', ['-V', '-p', join(packageDir, 'throwaway-key/key.pub'), '-m', tarball]);
    assert.equal(verified.status, 0, verified.stdout + verified.stderr);
    assert.match(verified.stdout, new RegExp(`^Trusted comment: timestamp:\\d+\\tfile:${name}\\tversion:${projectVersion.replaceAll('.', '\\.')}$`, 'm'));

    // The manifest announces it with the signature text, whole, in base64.
    const manifest = JSON.parse(readFileSync(join(packageDir, 'latest.json'), 'utf8'));
    assert.equal(manifest.version, projectVersion);
    const entry = manifest.platforms['linux-x86_64'];
    assert.match(entry.url, new RegExp(`^https://[^/]+/.*/${name.replaceAll('.', '\\.')}$`));
    assert.equal(entry.signature, readFileSync(`${tarball}.minisig`).toString('base64'));
  });
});
