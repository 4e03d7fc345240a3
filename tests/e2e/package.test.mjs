// The Debian package, unpacked into a throw-away root (never installed on this machine): its files,
// its desktop entry and metadata, lintian's and hardening-check's verdicts, its copyright file
// against the page's bundle, and the unpacked program opening its window with the theme's icon.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { projectVersion } from './project-version.mjs';

const packageDir = process.env.VELQ_PACKAGE_DIR ?? resolve(dirname(process.env.VELQ_APP ?? '.'), '../package');
const deb = join(packageDir, `velquarion-audio_${projectVersion}_amd64.deb`);
const program = '/usr/lib/velquarion-audio';
// The build's bin/ folder, before a test points VELQ_APP at the unpacked program.
const buildBin = dirname(process.env.VELQ_APP ?? '.');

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
    const sizes = [16, 24, 32, 48, 64, 128, 256];
    assert.deepEqual(listing(root), [
      '/usr/bin/velquarion-audio -> ../lib/velquarion-audio/velquarion-audio',
      `${program}/deep-filter`,
      `${program}/velquarion-audio`,
      `${program}/velquarion-ffmpeg -> ../../bin/ffmpeg`,
      '/usr/share/applications/com.velquarion.audio.desktop',
      '/usr/share/doc/velquarion-audio/changelog.gz',
      '/usr/share/doc/velquarion-audio/copyright',
      ...sizes.map((n) => icon(`${n}x${n}`)).sort(),
      '/usr/share/icons/hicolor/scalable/apps/com.velquarion.audio.svg',
      '/usr/share/icons/hicolor/symbolic/apps/com.velquarion.audio-symbolic.svg',
      '/usr/share/lintian/overrides/velquarion-audio',
      '/usr/share/man/man1/velquarion-audio.1.gz',
      '/usr/share/metainfo/com.velquarion.audio.metainfo.xml',
    ]);
    for (const exe of ['velquarion-audio', 'deep-filter'])
      assert.equal(lstatSync(join(root, program, exe)).mode & 0o777, 0o755, exe);
    for (const n of sizes) assert.deepEqual(pngSize(join(root, icon(`${n}x${n}`))), [n, n]);

    const field = (name) => execFileSync('dpkg-deb', ['-f', deb, name], { encoding: 'utf8' }).trim();
    assert.equal(field('Package'), 'velquarion-audio');
    assert.equal(field('Version'), projectVersion);
    assert.equal(field('Architecture'), 'amd64');
    // Computed from the linked libraries, with the converter and the web view's media plugins
    // (the formats the page plays) added by hand.
    const depends = field('Depends').split(/,\s*/).map((d) => d.split(' ')[0]);
    for (const lib of ['ffmpeg', 'gstreamer1.0-plugins-base', 'gstreamer1.0-plugins-good', 'gstreamer1.0-plugins-ugly', 'gstreamer1.0-libav',
      'libc6', 'libgtk-3-0', 'libwebkit2gtk-4.1-0', 'libsodium23', 'libfftw3-single3'])
      assert.ok(depends.includes(lib), `Depends lacks ${lib}: ${field('Depends')}`);
    // Installed-Size is the payload's, counted as dpkg counts it: KiB per file, rounded up, and one
    // per link.
    const entries = execFileSync('dpkg-deb', ['-c', deb], { encoding: 'utf8' }).trim().split('\n');
    let kib = 0;
    for (const line of entries) {
      const [mode, , size] = line.split(/\s+/);
      if (mode.startsWith('-')) kib += Math.ceil(Number(size) / 1024);
      else if (mode.startsWith('l')) kib += 1;
    }
    assert.ok(Math.abs(Number(field('Installed-Size')) - kib) <= entries.length, `Installed-Size ${field('Installed-Size')} for ${kib} KiB`);
  });

  test('its desktop entry and AppStream metadata validate, pedantically', () => {
    const entry = join(root, 'usr/share/applications/com.velquarion.audio.desktop');
    const desktop = run('desktop-file-validate', [entry]);
    assert.equal(desktop.status, 0, desktop.stdout + desktop.stderr);
    assert.equal(desktop.stdout + desktop.stderr, '');
    assert.match(readFileSync(entry, 'utf8'), /^Categories=.*\bAudioVideoEditing;/m);
    const metainfo = join(root, 'usr/share/metainfo/com.velquarion.audio.metainfo.xml');
    const appstream = run('appstreamcli', ['validate', '--pedantic', '--no-net', metainfo]);
    assert.equal(appstream.status, 0, appstream.stdout + appstream.stderr);
    assert.doesNotMatch(appstream.stdout, /^[EW]: /m);
    const xml = readFileSync(metainfo, 'utf8');
    assert.match(xml, new RegExp(`<release version="${projectVersion.replaceAll('.', '\\.')}" date="\\d{4}-\\d{2}-\\d{2}">\\s*<description>`));
    for (const part of ['<project_license>', '<url type="homepage">', '<url type="bugtracker">', '<launchable type="desktop-id">',
      '<provides>', '<content_rating', '<developer ', '<caption>'])
      assert.ok(xml.includes(part), `the metadata lacks ${part}`);
  });

  test('lintian, pedantic and with its information tags, finds nothing that is not explained', () => {
    const lint = run('lintian', ['--pedantic', '-I', '--tag-display-limit', '0', deb]);
    assert.equal(lint.status, 0, lint.stdout + lint.stderr);
    // Overridden tags are not shown; whatever shows is a fault of the package.
    assert.equal(lint.stdout.trim(), '', lint.stdout);
  });

  test("both programs carry the distribution's hardening", () => {
    // What this distribution's dpkg-buildflags asks for: control-flow protection only where it
    // has that feature (Debian 13), so hardening-check is told not to require it elsewhere.
    const flags = execFileSync('dpkg-buildflags', ['--get', 'CXXFLAGS'], {
      encoding: 'utf8',
      env: { ...process.env, DEB_BUILD_MAINT_OPTIONS: 'hardening=+all' },
    });
    const options = flags.includes('-fcf-protection') ? [] : ['--nocfprotection'];
    // deep-filter has no libc call that fortifying can check (the lintian override says why):
    // that its sources were compiled with fortifying is read from the build's compile commands.
    const commands = JSON.parse(readFileSync(join(buildBin, '../compile_commands.json'), 'utf8'));
    const denoiser = commands.filter((c) => c.file.includes('/denoiser/'));
    assert.ok(denoiser.length > 0);
    for (const c of denoiser) assert.match(c.command, /-D_FORTIFY_SOURCE=\d/, c.file);
    for (const [exe, extra] of [['velquarion-audio', []], ['deep-filter', ['--nofortify']]]) {
      const check = run('hardening-check', [...options, ...extra, join(root, program, exe)]);
      assert.equal(check.status, 0, check.stdout + check.stderr);
      for (const line of ['Position Independent Executable: yes', 'Stack protected: yes', 'Read-only relocations: yes', 'Immediate binding: yes'])
        assert.ok(check.stdout.includes(line), `${exe}: ${check.stdout}`);
    }
  });

  test('its copyright file names every component the page bundle holds, with its licence', () => {
    const copyright = readFileSync(join(root, 'usr/share/doc/velquarion-audio/copyright'), 'utf8');
    assert.match(copyright, /^Format: https:\/\/www\.debian\.org\/doc\/packaging-manuals\/copyright-format\/1\.0\/$/m);
    // The list the page's build made of what it bundled.
    const bundled = JSON.parse(readFileSync(new URL('../../web/bundle-components.json', import.meta.url), 'utf8')).components;
    const names = bundled.map((c) => c.name);
    // Held against the page's runtime dependency tree, as the lock file records it: every package
    // that is not only a build or test tool is in the bundle, and so in the list.
    const lock = JSON.parse(readFileSync(new URL('../../web/package-lock.json', import.meta.url), 'utf8'));
    const runtime = Object.entries(lock.packages)
      .filter(([path, p]) => path && !p.dev && !p.devOptional)
      .map(([path]) => path.replace(/^.*node_modules\//, ''));
    assert.ok(runtime.includes('scheduler'), 'react-dom brings scheduler');
    for (const name of runtime) assert.ok(names.includes(name), `the bundle list lacks ${name}`);
    const paragraphs = copyright.split('\n\n');
    for (const c of bundled) {
      const own = paragraphs.find((p) => p.startsWith(`Files: web/node_modules/${c.name}/*\n`));
      assert.ok(own, `the copyright file does not name ${c.name}`);
      assert.match(own, new RegExp(`^License: ${c.license.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\n `, 'm'));
      assert.ok(own.includes('Permission is hereby granted') || own.split('\n').length > 8, `${c.name}: no licence text`);
    }
    // The header-only C++ library compiled in.
    assert.match(copyright, /^Files: \/usr\/include\/nlohmann\/\*\nCopyright: .*Niels Lohmann/m);
  });

  test("the unpacked program opens its window with the theme's icon and finds the programs it ships", async () => {
    // The converter link leads to the machine's ffmpeg, as installing the package's dependency
    // puts it there; the throw-away root stands in for the machine.
    mkdirSync(join(root, 'usr/bin'), { recursive: true });
    symlinkSync('/usr/bin/ffmpeg', join(root, 'usr/bin/ffmpeg'));
    // Started through the launcher link, as the desktop entry starts it, with the package's icon
    // theme folder among the system's data folders.
    process.env.VELQ_APP = join(root, 'usr/bin/velquarion-audio');
    const { AppSession } = await import('./driver.mjs');
    const app = await AppSession.start({ env: { XDG_DATA_DIRS: `${join(root, 'usr/share')}:/usr/share` } });
    try {
      assert.equal(await app.title(), 'Velquarion Audio');
      const tools = await app.invoke('check_tools');
      assert.deepEqual(tools, { ok: true, value: { deep_filter: true, ffmpeg: join(root, program, 'velquarion-ffmpeg') } });
      // From the theme the window has the icon at the theme's sizes, not only the compiled-in 32.
      const id = execFileSync('xdotool', ['search', '--name', '^Velquarion Audio$'], { encoding: 'utf8' }).trim().split('\n')[0];
      const icons = execFileSync('xprop', ['-id', id, '_NET_WM_ICON'], { encoding: 'utf8', maxBuffer: 64 << 20 });
      const sizes = [...icons.matchAll(/Icon \((\d+) x \d+\)/g)].map((m) => Number(m[1]));
      assert.ok(sizes.includes(16) && sizes.includes(128), `window icon sizes: ${sizes}`);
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
