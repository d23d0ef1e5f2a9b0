// What the browser test and the measurements share: a local server with the
// isolation headers the page's threads need, one headless Chromium, pages
// whose console is watched, frames read back from the canvas, and waiting for
// conditions (never for a guessed time).
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';

export const CHROMIUM = process.env.KIVO_CHROMIUM || '/usr/bin/chromium';

// A reason to skip (exit 77 for ctest) when something the test needs is not
// on this machine; null when everything is there.
export function missingPrerequisite(webDir) {
  if (!fs.existsSync(CHROMIUM)) return `no browser at ${CHROMIUM} (script/setup installs Debian's chromium)`;
  if (!fs.existsSync(path.join(webDir, 'quolt.html'))) return `no ${path.join(webDir, 'quolt.html')} (script/web builds it)`;
  const probe = spawnSync('convert', ['-version']);
  if (probe.status !== 0) return 'ImageMagick (convert) is not installed';
  return null;
}

export async function loadPuppeteer() {
  try {
    return (await import('puppeteer-core')).default;
  } catch (e) {
    return null;
  }
}

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.png': 'image/png',
};

// Serves a folder on 127.0.0.1 at a free port. Counts the bytes sent per
// file, so the measurements can say what a visit downloads.
export function serve(folder) {
  const sent = new Map();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const headers = {
      'Cross-Origin-Opener-Policy': 'same-origin',
      'Cross-Origin-Embedder-Policy': 'require-corp',
      'Cross-Origin-Resource-Policy': 'same-origin',
      'Cache-Control': 'no-cache',
    };
    // The browser asks for an icon the page does not name; no error for it.
    if (url.pathname === '/favicon.ico') { res.writeHead(204, headers); res.end(); return; }
    const file = path.join(folder, path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[\/\\])+/, ''));
    fs.readFile(file, (err, body) => {
      if (err) { res.writeHead(404, headers); res.end(); return; }
      headers['Content-Type'] = TYPES[path.extname(file)] || 'application/octet-stream';
      res.writeHead(200, headers);
      res.end(body);
      sent.set(path.basename(file), (sent.get(path.basename(file)) || 0) + body.length);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}`, sent, close: () => server.close() });
    });
  });
}

export async function launch(puppeteer) {
  const args = [
    '--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--force-color-profile=srgb', '--force-device-scale-factor=1', '--hide-scrollbars',
    '--window-size=1024,768',
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: CHROMIUM, headless: true, args,
    defaultViewport: { width: 1024, height: 768, deviceScaleFactor: 1 },
    protocolTimeout: 600000,
  });
}

// A page whose console and errors are kept: `log` has every line (type and
// text), `errors` every console error and page error.
export async function openPage(browser) {
  const page = await browser.newPage();
  const watched = { page, log: [], errors: [] };
  page.on('console', (m) => {
    watched.log.push({ type: m.type(), text: m.text() });
    if (m.type() === 'error') watched.errors.push(`console error: ${m.text()}`);
    if (process.env.WEBTEST_VERBOSE) console.log(`  [page ${m.type()}] ${m.text()}`);
  });
  page.on('pageerror', (e) => watched.errors.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => watched.errors.push(`request failed: ${r.url()} ${r.failure()?.errorText}`));
  return watched;
}

// Calls fn until it returns something truthy; fails with `what` after
// `limit` ms. The limit is generous: a shared machine can be slow, and only
// a condition that never comes should fail.
export async function waitFor(what, fn, limit = 120000, every = 100) {
  const start = Date.now();
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() - start > limit) throw new Error(`timed out after ${limit / 1000} s waiting for ${what}${last instanceof Error ? ` (${last.message})` : ''}`);
    await new Promise((r) => setTimeout(r, every));
  }
}

export function waitForConsole(watched, pattern, what, limit) {
  return waitFor(what || `a console line matching ${pattern}`, () => watched.log.find((l) => pattern.test(l.text)), limit);
}

// A frame: width, height and RGB bytes.
export function decodePng(png) {
  const run = spawnSync('convert', ['png:-', '-alpha', 'off', '-depth', '8', '-format', '%w %h\n', 'info:-'], { input: png });
  const [w, h] = run.stdout.toString().trim().split(' ').map(Number);
  const raw = spawnSync('convert', ['png:-', '-alpha', 'off', '-depth', '8', 'rgb:-'], { input: png, maxBuffer: 64 << 20 });
  if (raw.status !== 0 || !w) throw new Error(`cannot decode a PNG: ${raw.stderr}`);
  return { width: w, height: h, rgb: raw.stdout };
}

export function readPngFile(file) {
  return decodePng(fs.readFileSync(file));
}

// The canvas as the player sees it: a screenshot of the element, one canvas
// pixel per screen pixel (the page gives it no other size).
export async function readCanvas(page) {
  const box = await page.evaluate(() => {
    const c = document.getElementById('canvas');
    const r = c.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height, w: c.width, h: c.height };
  });
  if (box.width !== box.w || box.height !== box.h)
    throw new Error(`the canvas is shown at ${box.width}x${box.height}, its frame is ${box.w}x${box.h}`);
  const png = await page.screenshot({ clip: { x: box.x, y: box.y, width: box.width, height: box.height }, type: 'png' });
  const frame = decodePng(png);
  frame.png = png;
  return frame;
}

export function pixel(frame, x, y) {
  const i = (y * frame.width + x) * 3;
  return [frame.rgb[i], frame.rgb[i + 1], frame.rgb[i + 2]];
}

// Pixels that differ between two frames inside a rectangle.
export function differ(a, b, [x0, y0, w, h] = [0, 0, a.width, a.height]) {
  let n = 0;
  for (let y = y0; y < y0 + h; y++) {
    for (let x = x0; x < x0 + w; x++) {
      const i = (y * a.width + x) * 3;
      if (a.rgb[i] !== b.rgb[i] || a.rgb[i + 1] !== b.rgb[i + 1] || a.rgb[i + 2] !== b.rgb[i + 2]) n++;
    }
  }
  return n;
}

// Peak signal-to-noise ratio over the RGB channels, in dB (Infinity when equal).
export function psnr(a, b) {
  if (a.width !== b.width || a.height !== b.height) throw new Error(`frames of ${a.width}x${a.height} and ${b.width}x${b.height}`);
  let sum = 0;
  for (let i = 0; i < a.rgb.length; i++) {
    const d = a.rgb[i] - b.rgb[i];
    sum += d * d;
  }
  if (sum === 0) return Infinity;
  return 10 * Math.log10((255 * 255) / (sum / a.rgb.length));
}

// Mouse and keys go to the canvas at game coordinates.
export async function clickAt(page, x, y) {
  const box = await page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return { x: r.left, y: r.top };
  });
  await page.mouse.click(box.x + x, box.y + y);
}

export async function moveTo(page, x, y) {
  const box = await page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return { x: r.left, y: r.top };
  });
  await page.mouse.move(box.x + x, box.y + y);
}

// Waits for the page's program to have shown its title after loading.
export async function waitTitleShown(watched, limit = 180000) {
  await waitForConsole(watched, /^kivo-title-shown/, "the page's 'kivo-title-shown' line", limit);
}

// A file of the program, from the page (null when there is none).
export async function pageFile(page, file) {
  const data = await page.evaluate((p) => {
    const bytes = window.kivoReadFile(p);
    return bytes ? Array.from(bytes) : null;
  }, file);
  return data && Buffer.from(data);
}

export function median(values) {
  const v = [...values].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
}
