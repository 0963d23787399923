// Figures of the browser page in headless Chromium: page open to the start
// page, Start to the first card, the file's size, the card drawn against the
// heard return tick, and the processor time of a page waiting for a key
// beside an empty page.
//   node bench/web_page.mjs [--runs N]        (from tests/web's node_modules; run by scripts/bench.sh)
//
// Headless Chromium here plays into no device: its output timestamps come
// from the audio service's own clock, so what is "heard" is where that clock
// says the sample leaves, not a loudspeaker's delay.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = await import(path.join(here, '../tests/web/browser.mjs'));
const { rendererCpu } = await import(path.join(here, '../tests/web/renderer_cpu.mjs'));
// --runs N: the page opens and the cards measured (quick: 3, full: 15).
const runsAt = process.argv.indexOf('--runs');
const runs = runsAt > 0 ? Math.max(1, Number(process.argv[runsAt + 1])) : 5;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => x.toFixed(1) + ' ms';
const tickMs = 2048 / 1193182 * 1000;

const list = web.wordList('wordlist.txt', 'cat\r\ndog\r\nbird\r\n');
console.log(`mirodane.html: ${fs.statSync(web.pagePath).size} bytes (goal: under 1 MB)`);

// Page open to the start page ready, and Start to the first card (silent:
// no tune before it).
{
  const browser = await web.launch('chromium');
  const opens = [], starts = [];
  for (let i = 0; i < runs; i++) {
    const page = await browser.newPage();
    const t0 = Date.now();
    await page.goto(web.pageUrl('?args=S'));
    await page.waitForSelector('body[data-state="start"]');
    opens.push(Date.now() - t0);
    await page.evaluate(() => Module.page.forTestsTapSound());
    await web.chooseList(page, list);
    const clickAt = await page.evaluate(() => { const t = performance.now(); document.getElementById('start-button').click(); return t; });
    await page.waitForFunction(() => Module.page.forTestsShows().some((x) => x.card), { polling: 20 });
    const card = await page.evaluate(() => Module.page.forTestsShows().find((x) => x.card).at);
    starts.push(card - clickAt);
    await page.keyboard.press('Escape');
    await page.close();
  }
  console.log(`page open -> start page ready: median ${ms(median(opens))}, worst ${ms(Math.max(...opens))} (${runs} runs, wall clock)`);
  console.log(`Start -> first card (S, no tune): median ${ms(median(starts))}, worst ${ms(Math.max(...starts))}`);
  await browser.close();
}

// The card drawn against the heard return tick of its cue: the play call
// returns 31 ticks before the cue's last note starts, heard by the page's
// estimate from its readings of the context's clock when it drew the card.
{
  const browser = await web.launch('chromium');
  const page = await web.openPage(browser, '?args=1');
  await page.evaluate(() => Module.page.forTestsTapSound());
  await web.chooseList(page, list);
  await web.start(page);
  const cards = Math.max(2, runs);
  for (let n = 1; n <= cards; n++) {
    await page.waitForFunction((n) => {
      const shows = Module.page.forTestsShows();
      return shows.filter((x) => x.card).length >= n && !shows[shows.length - 1].card;
    }, { timeout: 30000, polling: 100 }, n);
    if (n < cards) await page.keyboard.press('Space');
  }
  const s = await page.evaluate(() => Module.page.forTestsSound());
  await page.keyboard.press('Escape');
  // Onsets, grouped into cues by the clock reading each start took.
  const onsets = [];
  let last = -2;
  for (const { at, samples } of s.tap) {
    samples.forEach((v, i) => { if (v !== 0) { if (at + i !== last + 1) onsets.push(at + i); last = at + i; } });
  }
  // From the show call, and from the start of the frame that draws the card.
  const late = [], lateFrame = [];
  const cardShows = s.shows.filter((x) => x.card);
  cardShows.forEach((card) => {
    const before = onsets.filter((x) => web.heardMs(s, x, card.at) < card.at + 600);
    const lastNote = before[before.length - 1];
    const returnTick = web.heardMs(s, lastNote, card.at) - 31 * tickMs;
    late.push(card.at - returnTick);
    if (card.frame !== undefined) lateFrame.push(card.frame - returnTick);
  });
  const quantum = ms(128 / s.rate * 1000);
  console.log(`card shown after its heard return tick: median ${ms(median(late))}, worst ${ms(Math.max(...late))}` +
              ` (${late.length} cards at ${s.rate} Hz; goal: within a render quantum, ${quantum}, plus a frame)`);
  if (lateFrame.length) {
    console.log(`card's frame begun after its heard return tick: median ${ms(median(lateFrame))},` +
                ` worst ${ms(Math.max(...lateFrame))} (the same cards; headless frames on the compositor's clock, no display)`);
  }
  await browser.close();
}

// Processor time while the drill waits for a key, beside an empty page.
{
  const empty = await web.launch('chromium');
  const blankPage = await empty.newPage();
  await blankPage.goto('data:text/html,<title>empty</title>');
  const drill = await web.launch('chromium');
  const page = await web.openPage(drill, '?args=S');
  await web.chooseList(page, list);
  await web.start(page);
  await web.waitForScreen(page, (t) => t[9].includes('╔'));
  await web.waitForScreen(page, web.blank);  // the answer wait
  const [idle, base] = await Promise.all([rendererCpu(drill, 10), rendererCpu(empty, 10)]);
  console.log(`renderer CPU over 10 s: waiting for a key ${idle.toFixed(3)}% of a core, empty page ${base.toFixed(3)}%` +
              ` (goal: within 2x; /proc schedstat of each renderer thread, in ns)`);
  await page.keyboard.press('Escape');
  await drill.close();
  await empty.close();
}
