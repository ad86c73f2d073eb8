// The page in a real browser: Debian's Chromium, headless, driven through puppeteer-core
// against the built site (build-web/site/, tools/build-web.sh) served from a static server
// of this test's own on a free port of 127.0.0.1. Every WAV the page offers for download is
// compared byte for byte with the native command line's (build/varnelo) for the same score
// and options, and the picture's syllables with the command line's notes table.
//   VARNELO_ROOT     the checkout (default: two folders up)
//   CHROMIUM         the browser (default /usr/bin/chromium)
//   VARNELO_SCREENSHOT  where the picture of the page is saved after singing the demo and
//                       moving its audio to 20 s (default build-web/web_page.png)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const root = process.env.VARNELO_ROOT || path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const site = path.join(root, 'build-web', 'site');
const native = path.join(root, 'build', 'varnelo');
const screenshot = process.env.VARNELO_SCREENSHOT || path.join(root, 'build-web', 'web_page.png');
const demo = path.join(root, 'examples', 'demo.musicxml');
const hymn = path.join(root, 'examples', 'hymn.musicxml');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'varnelo-web-'));
const downloads = path.join(work, 'downloads');

let server;
let browser;
let page;
let origin;
const pageErrors = [];

// --- The command line -------------------------------------------------------------------

// Runs the native program on a copy of score in a folder of its own, named as the page
// names it (its file name), with args: {status, message, wav, sungSyllables}.
function runNative(score, args) {
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  const name = path.basename(score);
  fs.copyFileSync(score, path.join(dir, name));
  const run = spawnSync(native, [name, '-o', 'out.wav', '--notes', 'notes.tsv', '--no-pause', '-q', ...args],
                        { cwd: dir, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  const wavPath = path.join(dir, 'out.wav');
  const notesPath = path.join(dir, 'notes.tsv');
  return {
    status: run.status,
    message: run.stderr.replace(/^VarneloError: /, '').trim(),
    wav: fs.existsSync(wavPath) ? fs.readFileSync(wavPath) : null,
    sungSyllables: fs.existsSync(notesPath) ? sungSyllables(fs.readFileSync(notesPath, 'utf8')) : -1,
  };
}

// The notes table's sung syllables: the rows of notes (not rests) that carry a lyric.
function sungSyllables(table) {
  const [head, ...rows] = table.split('\n').filter((line) => line && !line.startsWith('#'));
  const columns = head.split('\t');
  const rest = columns.indexOf('rest');
  const lyric = columns.indexOf('lyric');
  assert.ok(rest >= 0 && lyric >= 0, `the notes table has rest and lyric columns: ${head}`);
  return rows.map((row) => row.split('\t')).filter((cells) => cells[rest] === '0' && cells[lyric] !== '').length;
}

// --- The site and the browser -----------------------------------------------------------

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };

function serve() {
  return new Promise((resolve) => {
    const files = createServer((request, response) => {
      const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
      const file = path.join(site, name === '/' ? 'index.html' : name);
      if (!file.startsWith(site + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
        response.writeHead(404).end('not found');
        return;
      }
      response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
      fs.createReadStream(file).pipe(response);
    });
    files.listen(0, '127.0.0.1', () => resolve(files));
  });
}

// Opens a score through the file input, or by dropping it on the page; resolves when its
// parts are listed or its error is shown.
async function openScore(file, { drop = false } = {}) {
  if (drop) {
    const bytes = fs.readFileSync(file).toString('base64');
    await page.evaluate((name, data) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, path.basename(file), bytes);
  } else {
    const input = await page.$('#score');
    await input.uploadFile(file);
  }
  await page.waitForFunction(() => !document.getElementById('error').hidden || !document.getElementById('sing').disabled);
}

// Sings with the choices made and resolves when the song is offered.
async function singNow() {
  await page.click('#sing');
  await page.waitForFunction(() => !document.getElementById('result').hidden && !document.getElementById('sing').disabled);
}

// Clicks the Download link and reads the file the browser saved: {name, bytes}.
async function downloadSong() {
  const name = await page.$eval('#download', (link) => link.getAttribute('download'));
  const file = path.join(downloads, name);
  fs.rmSync(file, { force: true });
  await page.click('#download');
  const started = Date.now();
  while (!fs.existsSync(file) || fs.existsSync(`${file}.crdownload`)) {
    assert.ok(Date.now() - started < 20000, `the download of ${name} ends`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return { name, bytes: fs.readFileSync(file) };
}

// Sings the score open now with choices ({part, verse, language, sound}; the others as the
// page starts) and checks the downloaded file against the command line run with args: its
// name, its bytes and, unless lyrics is false, a lyric in the picture per sung syllable.
async function singLikeTheCommandLine(score, choices, args, { lyrics = true } = {}) {
  const chosen = { verse: '', language: '', sound: 'classic', ...choices };
  for (const [id, value] of Object.entries(chosen)) await page.select(`#${id}`, value);
  await singNow();
  const song = await downloadSong();
  const expected = runNative(score, args);
  assert.equal(expected.status, 0, expected.message);
  assert.equal(song.name, path.basename(score).replace(/\.[a-z]+$/, '.wav'));
  assert.ok(song.bytes.equals(expected.wav),
            `the page's ${song.name} with ${JSON.stringify(chosen)} (${song.bytes.length} bytes) is the command line's with ${args.join(' ')} (${expected.wav.length})`);
  if (lyrics) assert.equal(await lyricTexts(), expected.sungSyllables);
  return song;
}

const lyricTexts = () => page.$$eval('#roll svg text.lyric', (texts) => texts.length);
const errorText = () => page.$eval('#error', (area) => (area.hidden ? '' : area.textContent));

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'index.html')), `the site is built (${site}: tools/build-web.sh)`);
  assert.ok(fs.existsSync(native), `the native program is built (${native})`);
  fs.mkdirSync(downloads, { recursive: true });
  server = await serve();
  origin = `http://127.0.0.1:${server.address().port}`;
  const args = ['--disable-dev-shm-usage', '--mute-audio'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // root has no sandbox
  browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args });
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 760 });
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Open a score'));
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(work, { recursive: true, force: true });
  assert.deepEqual(pageErrors, [], 'the page threw nothing');
});

test('the demo sings the command line\'s bytes, with a lyric under every sung syllable', async () => {
  await openScore(demo);
  await singLikeTheCommandLine(demo, {}, []);
  assert.equal(await page.$eval('#audio', (audio) => audio.src.startsWith('blob:')), true);
});

test('the playhead follows the audio: x0 plus the seconds played times the pixels per second', async () => {
  const place = await page.evaluate(async () => {
    const audio = document.getElementById('audio');
    if (audio.readyState < 1) await new Promise((resolve) => audio.addEventListener('loadedmetadata', resolve, { once: true }));
    audio.currentTime = 20;
    await new Promise((resolve) => audio.addEventListener('seeked', resolve, { once: true }));
    const svg = document.querySelector('#roll svg');
    const line = svg.querySelector('line.playhead');
    return {
      expected: Number(svg.dataset.x0) + 20 * Number(svg.dataset.pixelsPerSecond),
      x1: Number(line.getAttribute('x1')),
      x2: Number(line.getAttribute('x2')),
      scrolled: document.getElementById('roll').scrollLeft,
    };
  });
  assert.ok(Math.abs(place.x1 - place.expected) < 1e-6 && place.x1 === place.x2, JSON.stringify(place));
  assert.ok(place.scrolled > 0, `the picture scrolled along (${place.scrolled})`);
  fs.mkdirSync(path.dirname(screenshot), { recursive: true });
  await page.screenshot({ path: screenshot, fullPage: true });
});

test('a part of a choir, dropped on the page, and the whole choir sing the command line\'s bytes', async () => {
  await openScore(hymn, { drop: true });
  const parts = await page.$$eval('#part option', (options) => options.map((option) => option.value));
  assert.deepEqual(parts, ['P1', 'P2', 'P3', 'P4', 'all']);
  const alto = await singLikeTheCommandLine(hymn, { part: 'P2', sound: 'natural' }, ['--part', 'P2', '--sound', 'natural']);
  // The mix's picture is its first part's: no count against the notes of four.
  const mix = await singLikeTheCommandLine(hymn, { part: 'all' }, ['--part', 'all', '--sound', 'classic'], { lyrics: false });
  assert.ok(!mix.bytes.equals(alto.bytes));
});

test('a second verse of a compressed .mxl sings the command line\'s bytes', async () => {
  const score = path.join(root, 'tests', 'fixtures', 'scores', 'musescore_song.mxl');
  await openScore(score);
  const verses = await page.$$eval('#verse option', (options) => options.map((option) => option.value));
  assert.deepEqual(verses, ['', '1', '2']);
  await singLikeTheCommandLine(score, { verse: '2' }, ['--verse', '2']);
});

test('lyrics in the language the score names, and in the one chosen, sing the command line\'s bytes', async () => {
  const offered = await page.$$eval('#language option', (options) => options.map((option) => option.value));
  assert.deepEqual(offered, ['', 'de', 'es', 'fr', 'it', 'la', 'nl', 'pt', 'sv', 'el', 'ja', 'ko', 'ru']);
  const german = path.join(root, 'tests', 'fixtures', 'languages', 'german.musicxml');
  await openScore(german);
  await singLikeTheCommandLine(german, { sound: 'natural' }, ['--sound', 'natural']);
  await openScore(demo);
  await singLikeTheCommandLine(demo, { language: 'it' }, ['--language', 'it']);
});

test('a score that cannot be read or sung shows the command line\'s message, and the next score sings', async () => {
  // Cut short: no XML. Unknown phonemes: read, but not sung.
  const broken = path.join(work, 'broken.musicxml');
  fs.writeFileSync(broken, fs.readFileSync(demo).subarray(0, 3000));
  const unsung = path.join(work, 'unsung.musicxml');
  fs.writeFileSync(unsung, fs.readFileSync(demo, 'utf8').replace('<text>Twin</text>', '<text>@QQ1</text>'));

  const unread = runNative(broken, []);
  assert.equal(unread.status, 1);
  await openScore(broken);
  assert.equal(await errorText(), unread.message);
  assert.equal(await page.$eval('#sing', (button) => button.disabled), true);
  assert.equal(await page.$eval('#result', (section) => section.hidden), true);

  const failed = runNative(unsung, []);
  assert.equal(failed.status, 1);
  await openScore(unsung);
  assert.equal(await errorText(), '');
  await page.click('#sing');
  await page.waitForFunction(() => !document.getElementById('error').hidden);
  assert.equal(await errorText(), failed.message);
  assert.equal(await page.$eval('#result', (section) => section.hidden), true);

  await openScore(demo);
  assert.equal(await errorText(), '');
  await singLikeTheCommandLine(demo, {}, []);
});
