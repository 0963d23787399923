// Esc in a real full screen: Chromium with a window on an X server of the
// test's own, the Esc typed as a real key (xdotool), so it goes the way a
// tutor's does, through the browser's own full-screen handling (a key sent
// over DevTools goes straight to the page and shows nothing of it). With the
// Keyboard Lock the first Esc ends the drill; without it (as in Firefox) the
// first only leaves full screen and the drill goes on, and the next ends it.
// Skipped without Xvfb or xdotool, and in the Firefox pass (Firefox has no
// Keyboard Lock; firefox_test.mjs has its two Escs).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import puppeteer from 'puppeteer-core';
import * as b from './browser.mjs';

const have = (tool) => fs.existsSync('/usr/bin/' + tool);
const skip = (b.engine !== 'chromium' && 'runs in the chromium pass') ||
             (!(have('Xvfb') && have('xdotool')) && 'no Xvfb or xdotool');

let xvfb, display, browser;

// An X server on a free display, which it names on a pipe.
function startX() {
  return new Promise((resolve, reject) => {
    xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
                 { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(':' + text.trim());
    });
    xvfb.once('exit', () => reject(new Error('Xvfb ended')));
    setTimeout(() => reject(new Error('Xvfb named no display')), 10000);
  });
}

before(async () => {
  if (skip) return;
  display = await startX();
  browser = await puppeteer.launch({
    executablePath: b.chromiumPath,
    headless: false,
    env: { ...process.env, DISPLAY: display },
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio', '--window-size=1024,768'],
  });
});
after(async () => {
  await browser?.close();
  xvfb?.kill();
});

// Esc as the X server's keyboard types it, into the browser's window.
function typeEsc() {
  const env = { ...process.env, DISPLAY: display };
  const windows = execFileSync('xdotool', ['search', '--onlyvisible', '--class', 'chromium'], { env })
    .toString().trim().split('\n');
  execFileSync('xdotool', ['windowfocus', '--sync', windows[windows.length - 1]], { env });
  execFileSync('xdotool', ['key', 'Escape'], { env });
}

const state = (page) => page.$eval('body', (e) => e.dataset.state);

for (const lock of [true, false]) {
  test(lock ? 'with the Keyboard Lock one Esc in full screen ends the drill'
            : 'without it the first Esc leaves full screen, the drill goes on, the next Esc ends it',
  { skip }, async () => {
    const page = (await browser.pages())[0];
    await page.goto(b.pageUrl('?args=1+S'));
    await page.waitForSelector('body[data-state="start"]', { timeout: 20000 });
    await b.chooseList(page, b.wordList('wordlist.txt', 'cat\r\n'));
    if (!lock) await page.evaluate(() => { navigator.keyboard.lock = undefined; });
    await b.start(page);
    await b.waitForScreen(page, (t) => t[9].includes('╔'));
    await b.waitForScreen(page, b.blank);
    assert.ok(await page.evaluate(() => !!document.fullscreenElement), 'in full screen');

    typeEsc();
    if (!lock) {
      await page.waitForFunction(() => !document.fullscreenElement, { timeout: 5000 });
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await state(page), 'running', 'the drill goes on after leaving full screen');
      typeEsc();
    }
    await page.waitForSelector('body[data-state="ended"]', { timeout: 5000 });
    assert.equal(await page.$eval('body', (e) => Number(e.dataset.status)), 0);
    assert.equal(await page.evaluate(() => !!document.fullscreenElement), false, 'full screen left at the end');
    await page.evaluate(() => localStorage.clear());
  });
}
