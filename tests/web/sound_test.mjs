// The page's sound, as its AudioWorklet rendered it (a tap inside the page),
// against the tick grid: every onset on an exact tick at 48 and 44.1 kHz,
// the play call's return heard where the return rule puts it, and the
// jingle followed by a cue leaving exactly the jingle's last gap.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import * as b from './browser.mjs';

let browser;
before(async () => { browser = await b.launch(); });
after(async () => { await browser?.close(); });

const timerHz = 1193182n, periods = 2048n;
// The first sample of tick k: ceil(k * 2048 * rate / 1193182).
const tickStart = (k, rate) => Number((BigInt(k) * periods * BigInt(rate) + timerHz - 1n) / timerHz);
// The tick that starts at sample s, or -1 when s is no tick's first sample.
function tickAt(s, rate) {
  const k = Math.floor(s * 1193182 / (2048 * rate));
  for (const c of [k - 1, k, k + 1]) if (c >= 0 && tickStart(c, rate) === s) return c;
  return -1;
}
const tickMs = 2048 / 1193182 * 1000;

// Sample positions where sound starts after silence.
function onsets(tap) {
  const found = [];
  let last = -2;  // the last sample with sound
  for (const { at, samples } of tap) {
    samples.forEach((v, i) => {
      if (v === 0) return;
      if (at + i !== last + 1) found.push(at + i);
      last = at + i;
    });
  }
  return found;
}

// The jingle's notes, each a separate onset (the staccato part has gaps too).
const jingleNotes = 18;

for (const rate of [48000, 44100]) {
  test(`at ${rate} Hz: onsets on the tick grid, the returns heard in time, the jingle's last gap kept`, async () => {
    const page = await b.openPage(browser, '?args=1');
    await page.evaluate((r) => Module.page.forTestsTapSound(r), rate);
    await b.chooseList(page, b.wordList('wordlist.txt', 'cat\r\n'));
    await b.start(page);
    // Waits on what the page showed, not on the canvas read back: reading
    // it takes the page's thread for longer than a tick.
    const shown = (n, what) => page.waitForFunction((n, what) => {
      const shows = Module.page.forTestsShows();
      return shows.filter((x) => x[what]).length >= n && !shows[shows.length - 1][what];
    }, { timeout: 20000, polling: 100 }, n, what);
    await shown(1, 'card');
    // "+" and then a key typed during the jingle: the next card's cue is
    // queued while the jingle's last note still sounds.
    await page.keyboard.press('NumpadAdd');
    await page.waitForFunction(() => Module.page.forTestsShows().some((x) => x.praise), { polling: 100 });
    await page.keyboard.press('KeyX');
    await page.waitForFunction(() => Module.page.forTestsShows().filter((x) => x.card).length >= 2,
                               { timeout: 20000, polling: 100 });
    await new Promise((r) => setTimeout(r, 800));  // the cue's last note heard out
    const s = await page.evaluate(() => Module.page.forTestsSound());
    await page.keyboard.press('Escape');
    await page.close();

    assert.equal(s.problem, '');
    assert.equal(s.rate, rate);
    const starts = onsets(s.tap);
    const ticks = starts.map((x) => tickAt(x, rate));
    starts.forEach((x, i) => assert.notEqual(ticks[i], -1, `onset ${i} at sample ${x} is on a tick`));

    // When a sample is heard, by the output timestamp the page read at the
    // start of that tune: the page's waits can be no better than that reading.
    // The context stands still while the page lets it go between tunes, so
    // each sample goes by the reading of the last start before it.
    const heardMs = (sample) => {
      const t = (s.firstFrame + sample) / rate;
      const [, , context, pageMs] = s.clocks.filter(([, , c]) => c <= t).pop();
      return pageMs + (t - context) * 1000;
    };
    // The first cue: the notes heard before the praise screen came up.
    const praiseAt = s.shows.find((x) => x.praise).at;
    const firstCue = starts.filter((x) => heardMs(x) < praiseAt).length;
    assert.ok(firstCue >= 3, 'a cue tune of three notes or more');
    // Quarter notes at tempo 144 (217 + 30 ticks): the call returns 278 ticks
    // before the last note's tail ends, 31 ticks before that note starts.
    const card = s.shows.find((x) => x.card);
    const lastCueNote = starts[firstCue - 1];
    // Drawn no earlier than that; late only by the page's timers (generous:
    // a loaded machine runs them late, a wrong return is a note off).
    const early = (heardMs(lastCueNote) - card.at) / tickMs;
    assert.ok(early <= 31.5 && early > 31 - 60, `card drawn ${early.toFixed(1)} ticks before the cue's last note is heard`);

    // The jingle: its last note (a staccato dotted whole note, 634 + 211
    // ticks), then the cue, whose first note comes right after that gap.
    const jingle = ticks.slice(firstCue, firstCue + jingleNotes);
    assert.equal(jingle.length, jingleNotes);
    const cueAfter = ticks[firstCue + jingleNotes];
    assert.equal(cueAfter - jingle[jingleNotes - 1], 634 + 211, 'the cue after exactly the jingle\'s gap');
    // The jingle's call returns 916 ticks before its end, 71 before its last
    // note starts; the screen is cleared for the next card right then.
    const praise = s.shows.findIndex((x) => x.praise);
    const cleared = s.shows.slice(praise).find((x) => !x.praise && !x.card);
    const jingleEarly = (heardMs(starts[firstCue + jingleNotes - 1]) - cleared.at) / tickMs;
    assert.ok(jingleEarly <= 71.5 && jingleEarly > 71 - 60,
              `screen cleared ${jingleEarly.toFixed(1)} ticks before the jingle's last note is heard`);
  });
}
