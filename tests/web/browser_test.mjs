// Quolt played in headless Chromium, checked against the native build:
//   node tests/web/browser_test.mjs NATIVE_QUOLT WEB_DIR OUT_DIR [CHECK...]
// NATIVE_QUOLT is build/bin/quolt, WEB_DIR holds quolt.html (build-web),
// OUT_DIR receives the frames read (kept for a look after a failure).
// CHECKs (default: all, in this order): title play options replay
//   title    the page loads without a console or page error; the loaded
//            title read back from the canvas equals the native one
//   play     a game recorded in the page: a click starts it, the board
//            moves, a click turns an arrow, Escapes leave; the demo read
//            from the page replays natively to every checksum
//   options  an option changed, the page reloaded, the option kept
//   replay   the native replay-test demo replays in the page to the same
//            checksums as natively
// One browser for all; exit 77 when the browser or the page is not there.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn, spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import * as k from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [quolt, webDir, outDir, ...only] = process.argv.slice(2);
if (!quolt || !webDir || !outDir) {
  console.error('usage: browser_test.mjs NATIVE_QUOLT WEB_DIR OUT_DIR [title|play|options|replay...]');
  process.exit(2);
}
const skip = k.missingPrerequisite(webDir);
const puppeteer = skip ? null : await k.loadPuppeteer();
if (skip || !puppeteer) {
  console.log(`SKIP: ${skip || 'puppeteer-core is not in tests/web/node_modules (script/setup runs npm ci there)'}`);
  process.exit(77);
}
fs.mkdirSync(outDir, { recursive: true });
const wanted = (name) => only.length === 0 || only.includes(name);

const USER = '/home/web_user/.local/share/Quolt/Game';
const SETTINGS = '/home/web_user/.config/Quolt/Game/registry.reg';
const GOLD = [250, 200, 80];
const BOARD = [12, 12, 576, 576];
const MOVES = [600, 37, 190, 14];
const cellCentre = (n) => 12 + 32 * n + 16;
const same = (a, b) => a.every((v, i) => v === b[i]);

let failures = 0;
const started = Date.now();
function check(ok, text) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${text} [${((Date.now() - started) / 1000).toFixed(1)} s]`);
  if (!ok) failures++;
  return ok;
}

// The native program with folders of its own, as the replay tests run it.
function runNative(args, name) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), `webtest-${name}-`));
  for (const d of ['config', 'data', 'cache', 'run']) fs.mkdirSync(path.join(work, d), { mode: 0o700 });
  const env = {
    ...process.env, SDL_VIDEODRIVER: 'dummy', SDL_AUDIODRIVER: 'dummy',
    XDG_CONFIG_HOME: `${work}/config`, XDG_DATA_HOME: `${work}/data`,
    XDG_CACHE_HOME: `${work}/cache`, XDG_RUNTIME_DIR: `${work}/run`,
  };
  const run = spawnSync(quolt, args, { env, encoding: 'utf8', timeout: 600000 });
  fs.rmSync(work, { recursive: true, force: true });
  return { status: run.status, err: run.stderr || '' };
}
const verifiedCount = (text) => Number((/Replay verified: (\d+) state checksums match/.exec(text) || [])[1] || NaN);

// The native title, taken in a private X server while the browser starts.
const nativeTitleFile = path.join(outDir, 'title_native.png');
const nativeTitle = !wanted('title') ? null : new Promise((resolve) => {
  const child = spawn(path.join(here, 'native_title.sh'), [quolt, nativeTitleFile], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (out += d));
  child.on('exit', (code) => resolve({ code, out }));
});

const server = await k.serve(webDir);
const browser = await k.launch(puppeteer);
const pages = [];
async function open(query) {
  const w = await k.openPage(browser);
  pages.push(w);
  await w.page.goto(`${server.url}/quolt.html${query}`, { waitUntil: 'load', timeout: 300000 });
  return w;
}
const goldAt = async (page, x, y) => same(k.pixel(await k.readCanvas(page), x, y), GOLD);

// Waits until the loading bar has given way to the prompt and two reads
// agree (the title does not move once loaded).
async function loadedTitle(page) {
  await k.waitFor('the loaded title screen', async () => {
    const a = await k.readCanvas(page);
    const b = await k.readCanvas(page);
    return k.differ(a, b) === 0;
  });
  return k.readCanvas(page);
}

try {
  // ---- title: loads cleanly, and its frame equals the native one ----
  let play;
  if (wanted('title') || wanted('play')) {
    const demo = `${USER}/webtest.dmo`;
    play = await open(`?seed=784&record&checksum=1&demofile=${encodeURIComponent(demo)}`);
    await k.waitTitleShown(play);
    const title = await loadedTitle(play.page);
    fs.writeFileSync(path.join(outDir, 'title_web.png'), title.png);
    if (wanted('title')) {
      check(play.errors.length === 0, `the page loads with no console error or page error${play.errors.length ? ': ' + play.errors.join('; ') : ''}`);
      const native = await nativeTitle;
      if (check(native.code === 0, `the native title frame was taken${native.code ? ': ' + native.out : ''}`)) {
        const db = k.psnr(title, k.readPngFile(nativeTitleFile));
        const differing = k.differ(title, k.readPngFile(nativeTitleFile));
        check(db >= 40, `the title read from the canvas matches the native title: PSNR ${db === Infinity ? 'infinite (identical)' : db.toFixed(2) + ' dB'}, ${differing} of 480000 pixels differ`);
      }
    }

    // ---- play: start, the board moves, an arrow turns, leave; the demo ----
    if (wanted('play')) {
      const { page } = play;
      await k.clickAt(page, 400, 200);
      await k.waitFor('the board in place of the title', async () =>
        k.differ(title, await k.readCanvas(page), [0, 0, 800, 270]) > 100000);
      check(true, 'a click on the title starts a game');
      const first = await k.readCanvas(page);
      await k.waitFor('the balls to roll', async () => k.differ(first, await k.readCanvas(page), BOARD) > 0);
      check(true, 'the board moves (two reads of the board differ)');

      // Seed 784's first level has an arrow at cell (11,12); a turn counts a move.
      const before = await k.readCanvas(page);
      await k.clickAt(page, cellCentre(11), cellCentre(12));
      await k.waitFor('the move counter to change after a click on an arrow', async () =>
        k.differ(before, await k.readCanvas(page), MOVES) > 0, 30000);
      check(true, 'a click on the arrow at (11,12) turns it (the move counter changes)');
      await k.moveTo(page, 700, 300);

      // Escape asks "Leave this game?", Escape again ends it, Escape on the
      // end screen goes to the title, Escape there ends the program.
      await page.keyboard.press('Escape');
      await k.waitFor("the question 'Leave this game?'", () => goldAt(page, 240, 235), 30000);
      await page.keyboard.press('Escape');
      // The end screen highlights this game's row of the table in gold.
      await k.waitFor('the end screen with the game highlighted', async () => {
        const [r, , b] = k.pixel(await k.readCanvas(page), 240, 268);
        return r > 80 && r > b + 20;
      }, 30000);
      const ended = await k.readCanvas(page);
      await page.keyboard.press('Escape');
      await k.waitFor('the title after the end screen', async () =>
        k.differ(title, await k.readCanvas(page), [0, 0, 800, 270]) < 500, 30000);
      await page.keyboard.press('Escape');
      const bytes = await k.waitFor(`the demo ${demo} written when the program ends`, () => k.pageFile(page, demo), 60000);
      await page.evaluate(() => window.kivoWhenSaved());
      const local = path.join(outDir, 'web.dmo');
      fs.writeFileSync(local, bytes);
      fs.writeFileSync(path.join(outDir, 'end_web.png'), ended.png);
      const native = runNative(['-fastplay', '-verify', `-demofile=${local}`], 'webdemo');
      const n = verifiedCount(native.err);
      check(native.status === 0 && n > 0,
        `the demo recorded in the browser (${bytes.length} bytes) replays natively: ${native.err.split('\n').filter((l) => /^Replay/.test(l)).join(' ') || `exit ${native.status}: ${native.err.slice(-800)}`}`);
      check(play.errors.length === 0, `the game played with no console error or page error${play.errors.length ? ': ' + play.errors.join('; ') : ''}`);
    }
    // Pages of one origin share IndexedDB, and a page that saves writes its
    // whole view of the folders: one running program at a time.
    await play.page.close();
  }

  // ---- options: Mute checked, the page reloaded, still checked ----
  if (wanted('options')) {
    const w = await open('');
    const { page } = w;
    const openOptions = async () => {
      await k.waitTitleShown(w);
      await loadedTitle(page);
      await k.clickAt(page, 725, 570); // the title's Options button
      await k.waitFor('the options dialog', () => goldAt(page, 200, 150), 30000);
      await k.moveTo(page, 560, 420); // off the dialog's controls
      return k.readCanvas(page);
    };
    // The box's inner mark (its border shows the focus, which a click moves).
    const MUTE = [236, 297, 8, 8];
    const unchecked = await openOptions();
    fs.writeFileSync(path.join(outDir, 'options_web.png'), unchecked.png);
    await k.clickAt(page, 241, 301);
    await k.moveTo(page, 560, 420);
    const checked = await k.waitFor('the Mute box to show checked', async () => {
      const f = await k.readCanvas(page);
      return k.differ(unchecked, f, MUTE) > 0 && f;
    }, 30000);
    await k.waitFor('"Muted"=dword:00000001 in the settings file', async () =>
      String(await k.pageFile(page, SETTINGS)).includes('"Muted"=dword:00000001'), 30000);
    await page.evaluate(() => window.kivoWhenSaved());
    w.log.length = 0;
    await page.reload({ waitUntil: 'load', timeout: 300000 });
    fs.writeFileSync(path.join(outDir, 'options_checked_web.png'), checked.png);
    const again = await openOptions();
    fs.writeFileSync(path.join(outDir, 'options_reloaded_web.png'), again.png);
    const settings = String(await k.pageFile(page, SETTINGS));
    check(settings.includes('"Muted"=dword:00000001'), `after a reload the settings file still says "Muted"=dword:00000001`);
    check(k.differ(again, checked, MUTE) === 0 && k.differ(again, unchecked, MUTE) > 0,
      'after a reload the options show Mute checked, as left');
    check(w.errors.length === 0, `options and reload with no console error or page error${w.errors.length ? ': ' + w.errors.join('; ') : ''}`);
    await page.close();
  }

  // ---- replay: the native demo, replayed in the page ----
  if (wanted('replay')) {
    const demo = path.join(here, '..', 'game', 'demos', 'game.dmo');
    const native = runNative(['-fastplay', '-verify', `-demofile=${demo}`], 'native');
    const nativeCount = verifiedCount(native.err);
    check(native.status === 0 && nativeCount > 0, `the native demo replays natively: ${native.err.split('\n').filter((l) => /^Replay/.test(l)).join(' ')}`);
    const w = await k.openPage(browser);
    pages.push(w);
    const target = `${USER}/game.dmo`;
    await w.page.evaluateOnNewDocument((p, data) => {
      window.kivoPendingFiles = [{ path: p, data: new Uint8Array(data) }];
    }, target, Array.from(fs.readFileSync(demo)));
    await w.page.goto(`${server.url}/quolt.html?fastplay&verify&demofile=${encodeURIComponent(target)}`, { waitUntil: 'load', timeout: 300000 });
    const line = await k.waitForConsole(w, /^Replay (verified|not verified|differs|ended)/, 'the end of the replay in the page', 600000);
    const webCount = verifiedCount(line.text);
    check(webCount === nativeCount, `the native demo replays in the page to the same checksums: "${line.text}" (natively ${nativeCount})`);
    check(w.errors.length === 0, `the replay ran with no console error or page error${w.errors.length ? ': ' + w.errors.join('; ') : ''}`);
  }
} catch (e) {
  check(false, e.stack || String(e));
  for (const [i, w] of pages.entries()) {
    try { fs.writeFileSync(path.join(outDir, `failed_page${i}.png`), (await k.readCanvas(w.page)).png); } catch {}
    console.log(`--- page ${i} console (last 30 lines)`);
    for (const l of w.log.slice(-30)) console.log(`  [${l.type}] ${l.text}`);
    if (w.errors.length) console.log(`  errors: ${w.errors.join('; ')}`);
  }
} finally {
  await browser.close();
  server.close();
}
console.log(failures ? `FAILED: ${failures} check(s)` : 'PASS');
process.exit(failures ? 1 : 0);
