// The page in Firefox ESR, the second engine: the start page, the card read
// back, the answer keys, and Esc where the browser keeps the first one to
// leave full screen. Skipped where Firefox is not installed.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import * as b from './browser.mjs';

// Run in the Firefox pass of run.sh, in full screen as a tutor's Firefox is.
const skip = (b.engine !== 'firefox' && 'runs in the firefox pass') ||
             (!fs.existsSync(b.firefoxPath) && 'no Firefox ESR installed');
let browser;
before(async () => { if (!skip) browser = await b.launch('firefox', { fullScreen: true }); });
after(async () => { await browser?.close(); });

const hasCard = (text) => text[9] === '      ╔════════════════════════╗        ';

test('the drill in Firefox: card, -, +, and Esc after leaving full screen', { skip }, async () => {
  const page = await browser.newPage();
  await page.goto(b.pageUrl('?args=1+S'));
  await page.waitForSelector('body[data-state="start"]', { timeout: 20000 });
  await b.chooseList(page, b.wordList('wordlist.txt', 'cat\r\n'));
  assert.match(await page.$eval('#check', (e) => e.textContent), /1 word can be drawn; line ends: CR LF/);
  await b.start(page);

  let screen = await b.waitForScreen(page, hasCard);
  assert.equal(screen.text[11].trim(), '║          cat           ║');
  assert.deepEqual([screen.cells[11][17].fg, screen.cells[11][17].bg], [14, 1]);
  await b.waitForScreen(page, b.blank);
  await page.keyboard.press('Minus');
  await b.waitForScreen(page, hasCard);
  await b.waitForScreen(page, b.blank);
  await page.keyboard.press('NumpadAdd');
  await b.waitForScreen(page, (t) => t[11].includes('VERY GOOD!!!'));
  await page.keyboard.press('KeyX');
  await b.waitForScreen(page, hasCard);
  await b.waitForScreen(page, b.blank);

  // In full screen the first Esc only leaves it: the drill goes on.
  const full = await page.evaluate(() => !!document.fullscreenElement);
  if (full) {
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.fullscreenElement);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await page.$eval('body', (e) => e.dataset.state), 'running');
  }
  await page.keyboard.press('Escape');
  await page.waitForSelector('body[data-state="ended"]', { timeout: 15000 });
  assert.equal(await page.$eval('body', (e) => Number(e.dataset.status)), 0);
  await page.evaluate(() => localStorage.clear());
  await page.close();
});
