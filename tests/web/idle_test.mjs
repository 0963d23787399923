// A page left on the answer wait costs about what an empty page costs: the
// drill's wait is suspended until a key comes, with no polling loop, no
// animation frame and no running audio context behind it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import * as b from './browser.mjs';
import { rendererCpu } from './renderer_cpu.mjs';

let drill, empty;
before(async () => { [drill, empty] = await Promise.all([b.launch(), b.launch()]); });
after(async () => { await drill?.close(); await empty?.close(); });

// Percent of one core, both browsers measured at once under the same load.
// Here the answer wait costs 0.2-0.3% and the empty page 0.01-0.9% (Firefox's
// own housekeeping comes and goes), while an animation frame loop adds 2-5%
// and a 10 ms poll 1.7-3.2% (Chromium 156, Firefox 153, over 5 s): the margin
// is a quarter of the smallest of those.
const allowed = (emptyPage) => emptyPage + 0.5;
const seconds = 5;

test('the answer wait costs the renderer about what an empty page costs', async () => {
  const blankPage = await empty.newPage();
  await blankPage.goto('data:text/html,<title>empty</title>');
  const page = await b.openPage(drill, '?args=1+S');
  await b.chooseList(page, b.wordList('wordlist.txt', 'cat\r\ndog\r\n'));
  await b.start(page);
  await b.waitForScreen(page, (t) => t[9].includes('╔'));
  await b.waitForScreen(page, b.blank);
  // Past the second of silence after which the sound is let go.
  await new Promise((r) => setTimeout(r, 1500));

  // A second look before failing: a busy machine can lend either browser a
  // passing spike, where a loop in the page costs the same every time.
  const seen = [];
  let idle = false;
  for (let look = 0; look < 2 && !idle; look++) {
    const [waiting, emptyPage] = await Promise.all([rendererCpu(drill, seconds), rendererCpu(empty, seconds)]);
    seen.push(`waiting ${waiting.toFixed(3)}%, empty page ${emptyPage.toFixed(3)}%`);
    idle = waiting <= allowed(emptyPage);
  }
  assert.ok(idle, `renderer CPU over ${seconds} s while the drill waits for a key: ${seen.join('; then ')}`);
  assert.equal(await page.$eval('body', (e) => e.dataset.state), 'running', 'still waiting');
  await page.keyboard.press('Escape');
  await page.waitForSelector('body[data-state="ended"]', { timeout: 15000 });
  await page.evaluate(() => localStorage.clear());
  await page.close();
});
