// What the page tests share: the installed Chromium driven over its DevTools
// protocol, the page opened over file://, and the screen's cells read back
// from the canvas against the program's own glyph table.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const pagePath = process.env.MIRODANE_PAGE || path.join(here, '../../build-web/mirodane.html');
export const chromiumPath = process.env.MIRODANE_CHROMIUM || '/usr/bin/chromium';

export function pageUrl(query = '') {
  return pathToFileURL(pagePath).href + query;
}

// The engine the tests drive: chromium (over its DevTools protocol) or
// firefox (Firefox ESR over WebDriver BiDi), from MIRODANE_ENGINE.
export const engine = process.env.MIRODANE_ENGINE || 'chromium';
export const firefoxPath = process.env.MIRODANE_FIREFOX || '/usr/bin/firefox-esr';

// Chromium as driven here keeps a hidden tab's timers at full speed, unless
// asked for a browser that slows them as a tutor's does (throttled); Firefox
// always slows them.
export async function launch(which = engine, options = {}) {
  if (which === 'firefox') return launchFirefox(options);
  return puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    ignoreDefaultArgs: options.throttled
      ? ['--disable-background-timer-throttling', '--disable-renderer-backgrounding',
         '--disable-backgrounding-occluded-windows']
      : [],
    // As root in a container; sound may start without a gesture in tests.
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
  });
}

// Firefox takes an Esc pressed in full screen to leave full screen and never
// hands it to the page (the drill takes the next one). The tests written for
// one Esc run with full screen off unless they ask for it with fullScreen.
async function launchFirefox({ fullScreen = false } = {}) {
  // With no sound device an audio context in Firefox stays suspended (its
  // resume never settles): a private sound server with a null sink gives it one.
  const server = await startSoundServer();
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: firefoxPath,
    headless: true,
    env: server ? { ...process.env, ...server.env } : process.env,
    extraPrefsFirefox: {
      // Sound may start without a gesture in tests.
      'media.autoplay.default': 0,
      'media.autoplay.blocking_policy': 0,
      'full-screen-api.enabled': fullScreen,
    },
  });
  if (server) {
    const close = browser.close.bind(browser);
    browser.close = async () => { try { await close(); } finally { server.stop(); } };
  }
  return browser;
}

// A sound server of the test's own in a private runtime folder, or null
// where there is none to start: PipeWire with its pulse layer where it is
// installed, as on a current desktop, else pulseaudio. Firefox's context on
// pulseaudio's null sink takes 1 to 1.8 s to start after each resume (the
// page waits for it, so every tune after an idle pause comes that late); on
// PipeWire's it takes 30 ms, as Chromium's does on its own output.
async function startSoundServer() {
  const have = (tool) => ['/usr/bin', '/bin'].some((d) => fs.existsSync(path.join(d, tool)));
  const pipewire = ['pipewire', 'wireplumber', 'pipewire-pulse', 'dbus-run-session', 'pactl'].every(have);
  // MIRODANE_WEB_SOUND_SERVER=pulseaudio asks for that one, to compare.
  const kinds = process.env.MIRODANE_WEB_SOUND_SERVER === 'pulseaudio' || !pipewire ? ['pulseaudio'] : ['pipewire', 'pulseaudio'];
  for (const kind of kinds) {
    const server = await startServer(kind);
    if (server) return server;
  }
  return null;
}

const run = (command, args, env) => new Promise((resolve) => {
  const child = spawn(command, args, { env, stdio: 'ignore' });
  child.once('error', () => resolve(false));
  child.once('exit', (code) => resolve(code === 0));
});
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

async function startServer(kind) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mirodane-web-pulse-'));
  const socket = path.join(dir, 'pulse', 'native');
  const env = { ...process.env, XDG_RUNTIME_DIR: dir, PULSE_SERVER: '' };
  const args = kind === 'pipewire'
    // The session manager, which links streams to the sink, needs a session bus.
    ? ['dbus-run-session', ['--', 'sh', '-c', 'pipewire & sleep 0.3; wireplumber & pipewire-pulse & wait']]
    : ['pulseaudio', ['--daemonize=no', '--exit-idle-time=-1', '-n', '--system=no', '--disallow-exit',
                      '--disable-shm=yes', '--log-target=stderr',
                      '--load=module-null-sink sink_name=drill rate=48000 channels=1',
                      '--load=module-native-protocol-unix']];
  let child;
  try {
    child = spawn(args[0], args[1], { env, stdio: 'ignore', detached: true });
  } catch (e) { return null; }
  const stop = () => {
    try { process.kill(-child.pid, 'SIGKILL'); } catch (e) { /* gone already */ }
    fs.rmSync(dir, { recursive: true, force: true });
  };
  process.once('exit', stop);
  let exited = false;
  child.once('error', () => { exited = true; });
  child.once('exit', () => { exited = true; });
  let up = false;
  for (const until = Date.now() + 10000; !up && !exited && Date.now() < until; await pause(50)) {
    up = fs.existsSync(socket);
  }
  const serverEnv = { XDG_RUNTIME_DIR: dir, PULSE_SERVER: 'unix:' + socket };
  if (up && kind === 'pipewire') {
    // The pulse layer may take connections before the session manager is
    // ready for the module: a few tries of each step.
    for (const step of [['load-module', 'module-null-sink', 'sink_name=drill', 'rate=48000', 'channels=1'],
                        ['set-default-sink', 'drill']]) {
      up = false;
      for (let attempt = 0; attempt < 5 && !up; attempt++) {
        up = await run('pactl', step, { ...process.env, ...serverEnv });
        if (!up) await pause(500);
      }
      if (!up) break;
    }
  }
  if (up) return { env: serverEnv, stop };
  stop();
  return null;
}

// A word list in a folder of its own, for the file chooser.
export function wordList(name, bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mirodane-web-'));
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

export async function openPage(browser, query = '') {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(pageUrl(query));
  await page.waitForSelector('body[data-state="start"]', { timeout: 20000 });
  return page;
}

export async function chooseList(page, file) {
  const checks = await page.$eval('body', (e) => Number(e.dataset.checks || 0));
  const input = await page.$('#file');
  await input.uploadFile(file);
  await page.waitForFunction((n) => Number(document.body.dataset.checks || 0) > n, {}, checks);
}

export async function start(page) {
  await page.click('#start-button');
  await page.waitForSelector('body[data-state="running"]', { timeout: 10000 });
}

// Code page 437 as the tests write their expected screens.
const cp437 = { 201: '╔', 205: '═', 187: '╗', 186: '║', 200: '╚', 188: '╝' };

// The screen as cells { ch, fg, bg } read back from the raster canvas: each
// cell's pixels matched against every glyph of the program's table, in two
// colours of the 16-colour palette.
export async function readScreen(page) {
  const screen = await page.evaluate(() => {
    const raster = document.getElementById('raster');
    const g = raster.getContext('2d');
    const data = g.getImageData(0, 0, raster.width, raster.height).data;
    const glyphs = new Uint16Array(Module.HEAPU16.buffer, Module._mirodane_glyphs(), 256 * 32);
    const palette = ['000000', '0000aa', '00aa00', '00aaaa', 'aa0000', 'aa00aa', 'aa5500', 'aaaaaa',
                     '555555', '5555ff', '55ff55', '55ffff', 'ff5555', 'ff55ff', 'ffff55', 'ffffff'];
    const columns = Module.page.screenWidth();
    const rows = raster.height / 32;
    const cellW = raster.width / columns;
    const order = [32];
    for (let i = 0; i < 256; i++) if (i !== 32) order.push(i);
    const cells = [];
    for (let r = 0; r < rows; r++) {
      const line = [];
      for (let c = 0; c < columns; c++) {
        const px = [];
        for (let y = 0; y < 32; y++) {
          for (let x = 0; x < 16; x++) {
            const i = ((r * 32 + y) * raster.width + c * cellW + Math.floor(x * cellW / 16)) * 4;
            const hex = [0, 1, 2].map((k) => data[i + k].toString(16).padStart(2, '0')).join('');
            px.push(palette.indexOf(hex));
          }
        }
        let found = { ch: -1, fg: -1, bg: -1 };
        for (const ch of order) {
          let fg = -1, bg = -1, ok = true;
          for (let y = 0; y < 32 && ok; y++) {
            const bits = glyphs[ch * 32 + y];
            for (let x = 0; x < 16; x++) {
              const p = px[y * 16 + x];
              if (bits & (0x8000 >> x)) { if (fg < 0) fg = p; else if (fg !== p) { ok = false; break; } }
              else if (bg < 0) bg = p; else if (bg !== p) { ok = false; break; }
            }
          }
          if (ok && (fg < 0 || fg !== bg)) { found = { ch, fg, bg }; break; }
        }
        line.push(found);
      }
      cells.push(line);
    }
    return { columns, rows, border: Module.page.screenBorder(), cells };
  });
  screen.text = screen.cells.map((line) =>
    line.map((cell) => (cell.ch < 0 ? '?' : cp437[cell.ch] || String.fromCharCode(cell.ch))).join(''));
  return screen;
}

// Waits until the screen's text satisfies test(text rows), reading it back
// every 50 ms.
export async function waitForScreen(page, test, timeout = 15000) {
  const until = Date.now() + timeout;
  let screen;
  for (;;) {
    screen = await readScreen(page);
    if (test(screen.text)) return screen;
    if (Date.now() > until) throw new Error('screen never showed what was waited for:\n' + screen.text.join('\n'));
    await new Promise((r) => setTimeout(r, 50));
  }
}

export const blank = (text) => text.every((row) => row.trim() === '');

// When worklet sample `sample` is heard, as the page had it at page time
// `at` (ms), from the sound's record (forTestsSound): the page's estimate
// from its readings of the context's clock up to then (each [rate, first
// frame, page ms at which context time 0 is heard, page ms of the reading,
// lead, the context's start]), kept 5 ms or more apart, the earliest of the
// first eight since the context last started, then a low rank of the last
// 31. The page's waits can be no better than that estimate.
export function heardMs(sound, sample, at) {
  const kept = [];
  for (const c of sound.clocks) {
    if (c[3] > at) break;
    const last = kept[kept.length - 1];
    if (!last || c[5] !== last[5] || c[3] - last[3] >= 5) kept.push(c);
  }
  const run = kept[kept.length - 1][5];
  const recent = kept.filter((c) => c[5] === run).slice(-31).map((c) => c[2]).sort((x, y) => x - y);
  return recent[Math.floor((recent.length - 1) / 8)] + (sound.firstFrame + sample) / sound.rate * 1000;
}
