// The tab hidden while the drill runs: the browser then wakes the page at
// most once a second (both engines here, as on a tutor's computer). The drill
// goes on with its own time: the tune already handed to the worklet plays on
// its ticks, the card comes and goes up to a second late, and the tutor who
// comes back finds the drill waiting for the answer key.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import * as b from './browser.mjs';

let browser;
before(async () => { browser = await b.launch(b.engine, { throttled: true }); });
after(async () => { await browser?.close(); });

const hasCard = (text) => text[9] === '      ╔════════════════════════╗        ';

test('hidden from the cue to past its card, the drill is at the answer wait when the tab is back', async (t) => {
  // Another tab to put in front; the drill's tab first in front for the start.
  const other = await browser.newPage();
  await other.goto('data:text/html,<title>another tab</title>');
  const page = await b.openPage(browser, '?args=1');
  await page.evaluate(() => Module.page.forTestsTapSound(48000));
  await b.chooseList(page, b.wordList('wordlist.txt', 'cat\r\ndog\r\n'));
  await page.bringToFront();
  await b.start(page);
  // The screen cleared for the first cue: the tab goes behind the other.
  await page.waitForFunction(() => Module.page.forTestsShows().length >= 1, { polling: 20 });
  await other.bringToFront();
  const slow = await page.evaluate(async () => {
    const asked = performance.now();
    await new Promise((r) => setTimeout(r, 10));
    return { hidden: document.visibilityState === 'hidden', ms: performance.now() - asked };
  });
  assert.ok(slow.hidden, 'the drill\'s tab is hidden');
  t.diagnostic(`a 10 ms timer in the hidden tab took ${slow.ms.toFixed(0)} ms`);
  // The cue (under 2 s), the card's second and a second for each late wake:
  // looked at from here, since the hidden page's own timers are slow.
  let hidden;
  for (const until = Date.now() + 15000; Date.now() < until; await new Promise((r) => setTimeout(r, 200))) {
    hidden = await page.evaluate(() => Module.page.forTestsSound());
    if (hidden.shows.length >= 3) break;
  }
  // A little longer: nothing more comes before a key.
  await new Promise((r) => setTimeout(r, 1500));
  hidden = await page.evaluate(() => Module.page.forTestsSound());
  assert.equal(await page.evaluate(() => document.visibilityState), 'hidden', 'hidden all along');
  t.diagnostic(`hidden: the card ${(hidden.shows[1]?.at - hidden.shows[0].at).toFixed(0)} ms after the cue began,` +
               ` up for ${(hidden.shows[2]?.at - hidden.shows[1]?.at).toFixed(0)} ms (1 s asked)`);
  await page.bringToFront();

  const shows = hidden.shows.map((x) => (x.card ? 'card' : 'blank'));
  assert.deepEqual(shows, ['blank', 'card', 'blank'], 'the cue, the card and the answer wait came while hidden');
  assert.equal(hidden.problem, '');
  assert.deepEqual(hidden.late, [], 'every call reached the worklet before its tick');
  assert.ok(hidden.tap.length > 0, 'the cue was heard');

  // Back in front: the answer keys work at once, nothing piled up.
  let screen = await b.readScreen(page);
  assert.ok(b.blank(screen.text), 'the blank screen of the answer wait');
  await page.keyboard.press('Minus');
  screen = await b.waitForScreen(page, hasCard, 8000);
  const word = screen.text[11].slice(7, 31).trim();
  assert.ok(['cat', 'dog'].includes(word), `the card again: ${word}`);
  await b.waitForScreen(page, b.blank);
  await page.keyboard.press('Escape');
  await page.waitForSelector('body[data-state="ended"]', { timeout: 15000 });
  assert.equal(await page.$eval('body', (e) => Number(e.dataset.status)), 0);
  await page.evaluate(() => localStorage.clear());
  await page.close();
  await other.close();
});
