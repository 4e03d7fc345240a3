// A real drag and drop from another program's window onto the app's, as a user drags files from a
// file manager: the tiny GTK drag source offers the paths, the X server's pointer carries them.
import { execFileSync, spawn } from 'node:child_process';
import { dirname, join } from 'node:path';

const DRAG_SOURCE = join(dirname(process.env.VELQ_APP ?? '.'), 'drag_source');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8' }).trim();

export function geometry(windowId) {
  const out = xdotool('getwindowgeometry', '--shell', windowId);
  return Object.fromEntries(out.split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
}

// Presses on a window offering `paths`, moves in steps onto the middle of `appWindow` and lets go;
// the pointer is then left at `rest`, where the test wants it.
export async function dragOnto(appWindow, paths, rest = [640, 512]) {
  const source = spawn(DRAG_SOURCE, ['10', '10', ...paths], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    await new Promise((resolve, reject) => {
      source.stdout.on('data', (d) => d.toString().includes('ready') && resolve());
      source.on('exit', (code) => reject(new Error(`drag source ended with ${code}`)));
    });
    await sleep(300);
    const to = geometry(appWindow);
    const [fromX, fromY] = [80, 60];
    const [toX, toY] = [to.X + to.WIDTH / 2, to.Y + to.HEIGHT / 2];
    xdotool('mousemove', fromX, fromY);
    xdotool('mousedown', 1);
    for (let i = 1; i <= 10; i++) {
      await sleep(100);
      xdotool('mousemove', Math.round(fromX + ((toX - fromX) * i) / 10), Math.round(fromY + ((toY - fromY) * i) / 10));
    }
    await sleep(200);
    xdotool('mouseup', 1);
    await sleep(300);
  } finally {
    source.kill();
    xdotool('mousemove', ...rest);
  }
}
