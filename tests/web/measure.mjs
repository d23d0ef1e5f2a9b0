// The browser build measured beside the native one (not a test):
//   node tests/web/measure.mjs NATIVE_QUOLT WEB_DIR [SCREENSHOT.png]
// - download size of a visit: quolt.html, .js, .worker.js, .wasm, .data,
//   raw and gzipped (gzip -9);
// - time to the first title frame in headless Chromium: five fresh visits
//   (a new browser profile context each, so nothing is cached or saved), the
//   page's own 'title-shown' mark (performance.now() from the navigation);
// - a game played for PLAY_SECONDS (default 10): the browser's frame
//   intervals (requestAnimationFrame deltas) and the game's own statistics
//   (-stats: draws, milliseconds drawing and presenting), beside the native
//   game's statistics over the same play (tests/web/native_play_stats.sh)
//   and its time to the first frame (tests/web/native_first_frame.sh).
// With SCREENSHOT, the page during that game is saved there.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import * as k from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [quolt, webDir, screenshot] = process.argv.slice(2);
const playSeconds = Number(process.env.PLAY_SECONDS || 10);
const skip = k.missingPrerequisite(webDir || '');
const puppeteer = skip ? null : await k.loadPuppeteer();
if (!quolt || skip || !puppeteer) {
  console.error(skip || (!quolt ? 'usage: measure.mjs NATIVE_QUOLT WEB_DIR [SCREENSHOT.png]' : 'npm ci in tests/web first'));
  process.exit(1);
}

console.log(`machine: ${os.cpus().length} cores (${os.cpus()[0].model}), load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')} at the start`);
console.log(`browser: ${spawnSync(k.CHROMIUM, ['--version']).stdout.toString().trim()}`);

// ---- download size ----
let raw = 0, packed = 0;
for (const f of ['quolt.html', 'quolt.js', 'quolt.worker.js', 'quolt.wasm', 'quolt.data']) {
  const file = path.join(webDir, f);
  if (!fs.existsSync(file)) continue;
  const bytes = fs.readFileSync(file);
  const gz = zlib.gzipSync(bytes, { level: 9 }).length;
  raw += bytes.length; packed += gz;
  console.log(`size ${f.padEnd(16)} ${String(bytes.length).padStart(9)} bytes, gzipped ${String(gz).padStart(9)}`);
}
console.log(`size total: ${(raw / 1048576).toFixed(2)} MiB, gzipped ${(packed / 1048576).toFixed(2)} MiB`);

const server = await k.serve(webDir);
const browser = await k.launch(puppeteer);
try {
  // ---- time to the first title frame ----
  const times = [];
  for (let i = 0; i < 5; i++) {
    const context = await browser.createBrowserContext();
    const w = await k.openPage(context);
    await w.page.goto(`${server.url}/quolt.html`, { waitUntil: 'load', timeout: 300000 });
    await k.waitTitleShown(w);
    const t = await w.page.evaluate(() => Module.kivoEvents['title-shown']);
    times.push(t);
    console.log(`visit ${i + 1}: title shown ${t.toFixed(0)} ms after the navigation`);
    await context.close();
  }
  console.log(`first title frame, fresh visit: median ${k.median(times).toFixed(0)} ms (${Math.min(...times).toFixed(0)}-${Math.max(...times).toFixed(0)})`);

  // ---- a game played ----
  const context = await browser.createBrowserContext();
  const w = await k.openPage(context);
  await w.page.goto(`${server.url}/quolt.html?seed=784&stats`, { waitUntil: 'load', timeout: 300000 });
  await k.waitTitleShown(w);
  const title = await k.readCanvas(w.page);
  await k.clickAt(w.page, 400, 200);
  await k.waitFor('the board', async () => k.differ(title, await k.readCanvas(w.page), [0, 0, 800, 270]) > 100000);
  await k.moveTo(w.page, 700, 300);
  const deltas = await w.page.evaluate((ms) => new Promise((resolve) => {
    const out = [];
    let last = performance.now();
    const end = last + ms;
    function step(now) {
      out.push(now - last);
      last = now;
      if (now < end) requestAnimationFrame(step); else resolve(out);
    }
    requestAnimationFrame(step);
  }), playSeconds * 1000);
  if (screenshot) {
    fs.mkdirSync(path.dirname(screenshot), { recursive: true });
    await w.page.screenshot({ path: screenshot, clip: { x: 0, y: 0, width: 1024, height: 680 } });
    console.log(`screenshot: ${screenshot}`);
  }
  const stats = [];
  for (let i = 0; i < 6 && !w.log.some((l) => /Avg FPS/.test(l.text)); i++) {
    await w.page.keyboard.press('Escape');
    await new Promise((r) => setTimeout(r, 700));
  }
  await k.waitForConsole(w, /Avg FPS/, 'the statistics at the end of the run', 60000);
  for (const l of w.log) for (const line of l.text.split('\n')) if (/^(Seconds|Update Count|Draw Count|Draw Time|Screen Blt|Avg FPS) /.test(line)) stats.push(line);
  console.log(`browser, ${deltas.length} animation frames in ${playSeconds} s of play: interval median ${k.median(deltas).toFixed(1)} ms, mean ${(deltas.reduce((a, b) => a + b, 0) / deltas.length).toFixed(1)} ms, worst ${Math.max(...deltas).toFixed(1)} ms`);
  report('browser', stats);
  await context.close();
} finally {
  await browser.close();
  server.close();
}

const firsts = spawnSync(path.join(here, 'native_first_frame.sh'), [quolt], { encoding: 'utf8' });
const nativeFirst = firsts.stdout.trim().split('\n').map(Number).filter((n) => n > 0);
if (firsts.status !== 0 || nativeFirst.length === 0) console.log(`native first frames failed: ${firsts.stdout}${firsts.stderr}`);
else console.log(`native first frame (the loading bar), fresh start: median ${k.median(nativeFirst)} ms (${Math.min(...nativeFirst)}-${Math.max(...nativeFirst)})`);
const native = spawnSync(path.join(here, 'native_play_stats.sh'), [quolt, String(playSeconds)], { encoding: 'utf8' });
if (native.status !== 0) console.log(`native run failed: ${native.stdout}${native.stderr}`);
else report('native', native.stdout.split('\n'));
console.log(`load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')} at the end`);

// The game's statistics of a run: milliseconds of drawing and presenting per frame drawn.
function report(where, lines) {
  const v = (name) => Number((lines.find((l) => l.startsWith(name)) || '').replace(/^.*=\s*/, ''));
  const draws = v('Draw Count'), ms = v('Draw Time') + v('Screen Blt');
  console.log(`${where} game statistics: ${v('Seconds')} s run, ${v('Update Count')} updates, ${draws} frames drawn, ` +
    `${v('Avg FPS')} frames a second on average, ${(ms / draws).toFixed(2)} ms drawing and presenting a frame`);
}
