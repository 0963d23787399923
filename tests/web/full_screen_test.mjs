// Esc in full screen. Chromium keeps Esc for the page (the keyboard lock):
// one Esc ends the drill. Firefox takes the first Esc itself to leave full
// screen and never hands it to the page: the run must go on as it was, and
// the next Esc ends it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import * as b from './browser.mjs';

let browser;
before(async () => { browser = await b.launch({ fullScreen: true }); });
after(async () => { await browser?.close(); });

const hasCard = (text) => text[9].includes('╔');
const fullScreen = (page) => page.evaluate(() => !!document.fullscreenElement);
const state = (page) => page.$eval('body', (e) => e.dataset.state);

test('Esc in full screen ends the drill, and leaving full screen alone does not', async () => {
  const page = await b.openPage(browser, '?args=1+S');
  await b.chooseList(page, b.wordList('wordlist.txt', 'cat\r\ndog\r\n'));
  await b.start(page);
  await b.waitForScreen(page, hasCard);
  await b.waitForScreen(page, b.blank);
  assert.equal(await fullScreen(page), true, 'Start took the page to full screen');

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.fullscreenElement, { timeout: 5000 });
  await new Promise((r) => setTimeout(r, 500));
  if (b.engine === 'firefox') {
    assert.equal(await state(page), 'running', 'the Esc that left full screen did not end the drill');
    // Still waiting for its answer: a key moves on to the next card.
    await page.keyboard.press('KeyX');
    await b.waitForScreen(page, hasCard);
    await b.waitForScreen(page, b.blank);
    await page.keyboard.press('Escape');
  }
  await page.waitForSelector('body[data-state="ended"]', { timeout: 15000 });
  assert.equal(await page.$eval('body', (e) => Number(e.dataset.status)), 0);
  await page.close();
});
