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
  test(`at ${rate} Hz: onsets on the tick grid, the returns heard in time, the jingle's last gap kept`, async (t) => {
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
    assert.deepEqual(s.late, [], 'every call reached the worklet before its tick');
    assert.equal(s.rate, rate);
    const starts = onsets(s.tap);
    const ticks = starts.map((x) => tickAt(x, rate));
    starts.forEach((x, i) => assert.notEqual(ticks[i], -1, `onset ${i} at sample ${x} is on a tick`));

    const heardMs = (sample, at) => b.heardMs(s, sample, at);
    // The first cue: the notes heard by the time its card was drawn (and a
    // little after: the card comes 31 ticks before the last note). The
    // jingle comes a card's second later at the least.
    const card = s.shows.find((x) => x.card);
    const firstCue = starts.filter((x) => heardMs(x, card.at) < card.at + 500).length;
    assert.ok(firstCue >= 3, 'a cue tune of three notes or more');
    // Quarter notes at tempo 144 (217 + 30 ticks): the call returns 278 ticks
    // before the last note's tail ends, 31 ticks before that note starts.
    const lastCueNote = starts[firstCue - 1];
    // Drawn no earlier than that, but for the estimate's own movement: the
    // page waits by its estimate when the wait began, and the readings that
    // come in before the draw move it by a millisecond or two (Firefox's
    // readings spread over 30 ms). Late only by the page's timers (generous:
    // a loaded machine runs them late, a wrong return is a note off).
    const moved = 2;
    const early = (heardMs(lastCueNote, card.at) - card.at) / tickMs;
    assert.ok(early <= 31 + moved && early > 31 - 60, `card drawn ${early.toFixed(1)} ticks before the cue's last note is heard`);

    // The jingle: its last note (a staccato dotted whole note, 634 + 211
    // ticks), then the cue, whose first note comes right after that gap.
    const jingle = ticks.slice(firstCue, firstCue + jingleNotes);
    assert.equal(jingle.length, jingleNotes);
    const cueAfter = ticks[firstCue + jingleNotes];
    assert.equal(cueAfter - jingle[jingleNotes - 1], 634 + 211, 'the cue after exactly the jingle\'s gap');
    // The praise screen comes up as its jingle is queued; the context, let
    // go after the cue, is back first (Chromium takes 5 ms, Firefox about a
    // second), so the jingle is heard the render lead after the context runs
    // again, not as late as that wait was long.
    const praise = s.shows.findIndex((x) => x.praise);
    const praiseAt = s.shows[praise].at;
    const woke = s.wakes.filter((w) => w.running).reduce((m, w) => Math.max(m, w.ms), 0);
    assert.ok(s.wakes.every((w) => w.running), `the context came back each time: ${JSON.stringify(s.wakes)}`);
    const cleared = s.shows.slice(praise).find((x) => !x.praise && !x.card);
    const jingleLate = heardMs(starts[firstCue], cleared.at) - praiseAt;
    assert.ok(jingleLate >= 0 && jingleLate <= woke + 150,
              `jingle heard ${jingleLate.toFixed(0)} ms after the praise screen, the context back after ${woke.toFixed(0)} ms`);
    t.diagnostic(`card ${early.toFixed(1)} ticks before the cue's last note, jingle heard ${jingleLate.toFixed(0)} ms` +
                 ` after the praise screen, context back after ${s.wakes.map((w) => w.ms.toFixed(0)).join(', ')} ms`);
    // The jingle's call returns 916 ticks before its end, 71 before its last
    // note starts; the screen is cleared for the next card right then.
    const jingleEarly = (heardMs(starts[firstCue + jingleNotes - 1], cleared.at) - cleared.at) / tickMs;
    assert.ok(jingleEarly <= 71 + moved && jingleEarly > 71 - 60,
              `screen cleared ${jingleEarly.toFixed(1)} ticks before the jingle's last note is heard`);
  });
}
