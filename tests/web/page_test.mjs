// The drill's page in Chromium over file://: the start page, the screen read
// back from the canvas, the answer keys, the end page, the error stop.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import * as b from './browser.mjs';

let browser;
before(async () => { browser = await b.launch(); });
after(async () => { await browser?.close(); });

const threeWords = 'cat\r\ndog\r\nbird\r\n';
const cardRows = [
  '      ╔════════════════════════╗        ',
  '      ║                        ║        ',
  null,  // the word row
  '      ║                        ║        ',
  '      ╚════════════════════════╝        ',
];
const hasCard = (text) => text[9] === cardRows[0];
const wordOn = (text) => text[11].slice(7, 31).trim();

// Keys typed while the key prompt comes up are thrown away; one typed after
// its pause answers it.
async function answerKeyPrompt(page) {
  await b.waitForScreen(page, (t) => t.some((row) => row.includes('Hit any key to return to system')));
  await new Promise((r) => setTimeout(r, 600));
  await page.keyboard.press('KeyQ');
}

async function endedStatus(page) {
  await page.waitForSelector('body[data-state="ended"]', { timeout: 15000 });
  return page.$eval('body', (e) => Number(e.dataset.status));
}

test('the start page takes the list and the command line, and remembers both', async () => {
  const page = await b.openPage(browser, '?args=3+S');
  assert.equal(await page.$eval('#args', (e) => e.value), '3 S');
  await b.chooseList(page, b.wordList('words.txt', 'one\ntwo\r\nthree,"four"\r\n'));
  const summary = await page.$eval('#check', (e) => e.textContent);
  assert.match(summary, /3 words can be drawn; line ends: .*LF/);
  assert.match(summary, /one\s*two/, 'the LF joins the first two lines into one word');
  assert.match(await page.$eval('#check-problem', (e) => e.textContent), /LF alone.*CR LF/);
  await page.$eval('#args', (e) => { e.value = ''; });
  await page.type('#args', '2');
  // A later visit without ?args finds both where they were left.
  await page.goto(b.pageUrl());
  await page.waitForSelector('body[data-state="start"]');
  assert.equal(await page.$eval('#args', (e) => e.value), '2');
  assert.match(await page.$eval('#file-name', (e) => e.textContent), /words\.txt/);
  assert.match(await page.$eval('#check', (e) => e.textContent), /3 words can be drawn/);
  await page.evaluate(() => localStorage.clear());
  await page.close();
});

test('files that are no word list get a clear answer before the start, UTF-16 lists none', async () => {
  const page = await b.openPage(browser);
  const cases = [
    { name: 'an image', bytes: Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d]),
      says: /does not look like a word list/ },
    { name: 'a very large file', bytes: Buffer.alloc(3 << 20, 'cat\r\n'), says: /3\.0 MB/ },
  ];
  for (const c of cases) {
    await b.chooseList(page, b.wordList('wordlist.txt', c.bytes));
    assert.match(await page.$eval('#check-problem', (e) => e.textContent), c.says, c.name);
  }
  // UTF-16 with its byte-order mark holds NUL bytes, yet is a word list.
  await b.chooseList(page, b.wordList('wordlist.txt', Buffer.from('\ufeffcat\r\ndog\r\n', 'utf16le')));
  assert.equal(await page.$eval('#check-problem', (e) => e.hidden), true);
  assert.match(await page.$eval('#check', (e) => e.textContent), /2 words can be drawn.*UTF-16/);
  await page.evaluate(() => localStorage.clear());
  await page.close();
});

test('the card, its colours and the answer keys: -, +, any key, Esc', async () => {
  const page = await b.openPage(browser, '?args=1+S');
  await b.chooseList(page, b.wordList('wordlist.txt', threeWords));
  await b.start(page);

  let screen = await b.waitForScreen(page, hasCard);
  assert.equal(screen.columns, 40);
  assert.equal(screen.rows, 25);
  cardRows.forEach((row, i) => { if (row) assert.equal(screen.text[9 + i], row, `row ${10 + i}`); });
  const word = wordOn(screen.text);
  assert.ok(['cat', 'dog', 'bird'].includes(word), word);
  assert.equal(screen.text[11].indexOf(word), 17, 'centred: column 18 for 3 and 4 letters');
  for (const [r, c] of [[9, 6], [11, 6], [11, 18], [13, 31]]) {
    assert.equal(screen.cells[r][c].fg, 14, `yellow at row ${r + 1} column ${c + 1}`);
    assert.equal(screen.cells[r][c].bg, 1, `on blue at row ${r + 1} column ${c + 1}`);
  }
  assert.equal(screen.cells[0][0].bg, 1, 'the whole screen blue');

  // Turned to portrait: the screen scaled to the new width, the border above
  // and below it, and the drill goes on.
  await page.setViewport({ width: 600, height: 960 });
  const view = await page.waitForFunction(() => {
    const v = document.getElementById('view');
    if (v.width !== 600) return null;
    const g = v.getContext('2d');
    const px = (x, y) => Array.from(g.getImageData(x, y, 1, 1).data.slice(0, 3)).join(',');
    return { top: px(300, 5), middle: px(5, 480) };
  });
  assert.deepEqual(await view.jsonValue(), { top: '0,0,0', middle: '0,0,170' }, 'border black, screen blue');
  await page.setViewport({ width: 1280, height: 800 });

  // "-": the same word again.
  await b.waitForScreen(page, b.blank);
  await page.keyboard.press('Minus');
  screen = await b.waitForScreen(page, hasCard);
  assert.equal(wordOn(screen.text), word);

  // "+": the praise screen, then any key moves on to a card.
  await b.waitForScreen(page, b.blank);
  await page.keyboard.press('NumpadAdd');
  screen = await b.waitForScreen(page, (t) => t[11].includes('VERY GOOD!!!'));
  assert.equal(screen.text[11].indexOf('VERY GOOD!!!'), 13, 'row 12, column 14');
  await page.keyboard.press('KeyX');
  await b.waitForScreen(page, hasCard);

  // Any other key: a new card.
  await b.waitForScreen(page, b.blank);
  await page.keyboard.press(' ');  // Space: by its character, which both protocols know
  await b.waitForScreen(page, hasCard);

  await b.waitForScreen(page, b.blank);
  await page.keyboard.press('Escape');
  assert.equal(await endedStatus(page), 0);
  assert.match(await page.$eval('#end-status', (e) => e.textContent), /status 0/);
  assert.equal(await page.$eval('#end-report', (e) => e.hidden), true);

  // And once more from the end page.
  await page.click('#again');
  await b.start(page);
  await b.waitForScreen(page, hasCard);
  await page.keyboard.press('Escape');
  assert.equal(await endedStatus(page), 0);
  await page.close();
});

test('no list chosen: the error report, the key prompt, then the end page with the report', async () => {
  const page = await b.openPage(browser, '?args=S');
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.waitForSelector('body[data-state="start"]');
  assert.match(await page.$eval('#check-problem', (e) => e.textContent), /No word list chosen/);
  await b.start(page);
  const screen = await b.waitForScreen(page, (t) => t.some((row) => row.includes('Hit any key')));
  assert.match(screen.text.join('\n'), /File not found/);
  await answerKeyPrompt(page);
  const status = await endedStatus(page);
  assert.notEqual(status, 0);
  assert.match(await page.$eval('#end-report', (e) => e.textContent), /File not found/);
  await page.close();
});

test('a list the browser cannot read any more stops the drill with its error', async () => {
  const page = await b.openPage(browser, '?args=S');
  await b.chooseList(page, b.wordList('wordlist.txt', threeWords));
  // As when the file was moved or deleted after it was chosen.
  await page.evaluate(() => Module.page.forTestsLoseFile());
  await b.start(page);
  await answerKeyPrompt(page);
  assert.notEqual(await endedStatus(page), 0);
  assert.match(await page.$eval('#end-report', (e) => e.textContent), /error/i);
  await page.evaluate(() => localStorage.clear());
  await page.close();
});

test('keys typed during a tune answer in order', async () => {
  const page = await b.openPage(browser, '?args=1');
  await b.chooseList(page, b.wordList('wordlist.txt', threeWords));
  await b.start(page);
  // The screen is blank while the cue plays; "+" then Esc go into the
  // type-ahead buffer: "+" answers the card, Esc the praise screen's key.
  await new Promise((r) => setTimeout(r, 100));
  assert.ok(b.blank((await b.readScreen(page)).text), 'typed during the cue');
  await page.keyboard.down('Shift');
  await page.keyboard.press('Equal');
  await page.keyboard.up('Shift');
  await page.keyboard.press('Escape');
  await b.waitForScreen(page, hasCard);
  await b.waitForScreen(page, (t) => t[11].includes('VERY GOOD!!!'));
  await b.waitForScreen(page, hasCard, 20000);
  assert.equal(await page.$eval('body', (e) => e.dataset.state), 'running', 'Esc at the praise screen only moves on');
  await page.keyboard.press('Escape');
  assert.equal(await endedStatus(page), 0);
  await page.evaluate(() => localStorage.clear());
  await page.close();
});

test('a browser without AudioWorklet runs the drill silently with the same timing, and says so', async () => {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => { delete window.AudioWorkletNode; });
  await page.goto(b.pageUrl('?args=1'));
  await page.waitForSelector('body[data-state="start"]', { timeout: 20000 });
  assert.match(await page.$eval('#sound-note', (e) => e.textContent), /no AudioWorklet/);
  await b.chooseList(page, b.wordList('wordlist.txt', threeWords));
  const startedAt = Date.now();
  await b.start(page);
  await b.waitForScreen(page, hasCard);
  // The cue's play call returns near its last note: three quarter notes at
  // the least, 2 x 247 ticks (0.85 s), go by before the card.
  assert.ok(Date.now() - startedAt > 800, `card after ${Date.now() - startedAt} ms`);
  await page.keyboard.press('Escape');
  assert.equal(await endedStatus(page), 0);
  assert.match(await page.$eval('#end-status', (e) => e.textContent), /No sound: this browser has no AudioWorklet/);
  await page.evaluate(() => localStorage.clear());
  await page.close();
});

test('a sound that never starts (its worklet never loads) holds the start 3 s at most, then the drill runs silent', async () => {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => { AudioWorklet.prototype.addModule = () => new Promise(() => {}); });
  await page.goto(b.pageUrl('?args=1+S'));
  await page.waitForSelector('body[data-state="start"]', { timeout: 20000 });
  await b.chooseList(page, b.wordList('wordlist.txt', threeWords));
  const startedAt = Date.now();
  await b.start(page);
  const held = Date.now() - startedAt;
  assert.ok(held >= 2900 && held < 6000, `the drill started after ${held} ms`);
  await b.waitForScreen(page, hasCard);
  await page.keyboard.press('Escape');
  assert.equal(await endedStatus(page), 0);
  assert.match(await page.$eval('#end-status', (e) => e.textContent), /No sound: the browser blocked the sound/);
  await page.evaluate(() => localStorage.clear());
  await page.close();
});

test('the same page from a web server', async () => {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(fs.readFileSync(b.pagePath));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/mirodane.html?args=1`);
    await page.waitForSelector('body[data-state="start"]', { timeout: 20000 });
    await b.chooseList(page, b.wordList('wordlist.txt', threeWords));
    await b.start(page);
    await b.waitForScreen(page, hasCard);
    await page.keyboard.press('Escape');
    assert.equal(await endedStatus(page), 0);
    assert.match(await page.$eval('#end-status', (e) => e.textContent), /status 0 \(a normal end\)\.$/, 'with sound');
    await page.evaluate(() => localStorage.clear());
    await page.close();
  } finally {
    server.close();
  }
});
