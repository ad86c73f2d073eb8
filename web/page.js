// The page: reads the score the user opens (or drops), lists its parts and verses, has the
// worker sing it with the choices made, and plays the WAV file, offers it for download and
// shows the picture of what is sung, its playhead following the audio.
'use strict';

const $ = (id) => document.getElementById(id);
const form = $('controls');
const scoreInput = $('score');
const partSelect = $('part');
const verseSelect = $('verse');
const languageSelect = $('language');
const soundSelect = $('sound');
const singButton = $('sing');
const statusLine = $('status');
const errorArea = $('error');
const result = $('result');
const audio = $('audio');
const download = $('download');
const roll = $('roll');

const worker = new Worker('worker.js');
let ready = false;
let score = null;   // {name, bytes, parts} of the score open now
let latest = 0;     // the id of the request whose answer counts; older answers are dropped
let songUrl = null;
let busy = false;
let singStarted = 0;

function ask(request) {
  latest += 1;
  request.id = latest;
  worker.postMessage(request);
  return latest;
}

function showError(message) {
  errorArea.textContent = message;
  errorArea.hidden = !message;
}

function updateSing() {
  singButton.disabled = !ready || busy || !score || !score.parts;
}

// The score's name as the command line would have it: its file name; the song's file name
// is that without its extension, and .wav.
function songFileName(name) {
  return `${name.replace(/\.(musicxml|xml|mxl)$/i, '') || 'song'}.wav`;
}

function clearSong() {
  result.hidden = true;
  audio.removeAttribute('src');
  audio.load();
  if (songUrl) URL.revokeObjectURL(songUrl);
  songUrl = null;
  roll.replaceChildren();
}

function option(value, text) {
  const element = document.createElement('option');
  element.value = value;
  element.textContent = text;
  return element;
}

// The part chosen: of the mix, its first part with lyrics, whose verses the picture shows.
function chosenPart() {
  if (!score || !score.parts) return null;
  if (partSelect.value === 'all') return score.parts.find((part) => part.lyrics);
  return score.parts[partSelect.selectedIndex];
}

function fillVerses() {
  const part = chosenPart();
  const verses = part ? part.verses : [];
  verseSelect.replaceChildren(option('', verses.length > 1 ? 'As written: verse N on pass N' : 'As written'));
  for (const verse of verses) verseSelect.append(option(verse, `Verse ${verse}`));
  verseSelect.disabled = verses.length === 0;
}

function fillParts(parts) {
  partSelect.replaceChildren();
  for (const part of parts) {
    const label = part.name && part.name !== part.id ? `${part.name} (${part.id})` : part.id;
    partSelect.append(option(part.id, part.lyrics ? label : `${label}, no lyrics`));
  }
  // As the command line chooses without --part: the first part with lyrics, else the first.
  const sung = parts.findIndex((part) => part.lyrics);
  partSelect.selectedIndex = sung >= 0 ? sung : 0;
  if (parts.filter((part) => part.lyrics).length > 1) partSelect.append(option('all', 'Every part with lyrics, in one mix'));
  partSelect.disabled = parts.length === 0;
  fillVerses();
}

async function openScore(file) {
  if (!file) return;
  showError('');
  clearSong();
  partSelect.replaceChildren();
  partSelect.disabled = true;
  fillVerses();
  const bytes = await file.arrayBuffer();
  score = { name: file.name, bytes, parts: null };
  statusLine.textContent = `Reading ${file.name}…`;
  updateSing();
  ask({ kind: 'parts', bytes, name: file.name });
}

function sing() {
  if (singButton.disabled) return;
  showError('');
  busy = true;
  updateSing();
  statusLine.textContent = `Singing ${score.name}…`;
  singStarted = performance.now();
  const choices = {
    name: score.name,
    part: partSelect.value,
    verse: verseSelect.value,
    language: languageSelect.value,
    sound: soundSelect.value,
  };
  ask({ kind: 'sing', bytes: score.bytes, choices });
}

function showSong(reply) {
  clearSong();
  songUrl = URL.createObjectURL(new Blob([reply.wav], { type: 'audio/wav' }));
  audio.src = songUrl;
  download.href = songUrl;
  download.download = songFileName(score.name);
  download.textContent = `Download ${download.download}`;
  result.hidden = false;
  roll.innerHTML = reply.plot;
  // The length from the WAV header: its channels and sample rate, 16 bits a sample.
  const header = new DataView(reply.wav.buffer, 0, 44);
  const seconds = (reply.wav.byteLength - 44) / (2 * header.getUint16(22, true) * header.getUint32(24, true));
  const took = (performance.now() - singStarted) / 1000;
  statusLine.textContent = `Sung: ${score.name}, ${seconds.toFixed(1)} s of song in ${took.toFixed(2)} s.`;
  follow();
}

worker.onmessage = ({ data }) => {
  if (data.kind === 'ready') {
    ready = true;
    const names = typeof Intl.DisplayNames === 'function' ? new Intl.DisplayNames(['en'], { type: 'language' }) : null;
    for (const code of data.languages) languageSelect.append(option(code, names ? `${names.of(code)} (${code})` : code));
    statusLine.textContent = score ? statusLine.textContent : 'Open a score to begin.';
    updateSing();
    return;
  }
  if (data.kind === 'failed') {
    showError(data.error);
    statusLine.textContent = '';
    return;
  }
  if (data.id !== latest) return;
  busy = false;
  if (data.error) {
    showError(data.error);
    if (score && !score.parts) {
      statusLine.textContent = `${score.name} could not be read.`;
      score = null;
    } else {
      statusLine.textContent = `${score.name} could not be sung.`;
    }
  } else if (data.parts) {
    score.parts = data.parts;
    fillParts(data.parts);
    statusLine.textContent = `${score.name}: ${data.parts.length} part${data.parts.length === 1 ? '' : 's'}. Choose and sing.`;
  } else {
    showSong(data);
  }
  updateSing();
};

worker.onerror = (event) => {
  showError(`The singer stopped: ${event.message || 'unknown failure'}`);
  busy = false;
  updateSing();
};

// The playhead: at x = data-x0 + t * data-pixels-per-second in the picture's own units,
// scrolled into view a third of the way across.
function follow() {
  const svg = roll.querySelector('svg');
  if (!svg) return;
  const x0 = Number(svg.dataset.x0);
  const perSecond = Number(svg.dataset.pixelsPerSecond);
  const x = x0 + audio.currentTime * perSecond;
  const line = svg.querySelector('line.playhead');
  if (line) {
    line.setAttribute('x1', x);
    line.setAttribute('x2', x);
  }
  const box = svg.viewBox && svg.viewBox.baseVal && svg.viewBox.baseVal.width ? svg.viewBox.baseVal : null;
  const scale = box ? svg.getBoundingClientRect().width / box.width : 1;
  const left = (x - (box ? box.x : 0)) * scale - roll.clientWidth / 3;
  roll.scrollLeft = Math.max(0, left);
}

function followWhilePlaying() {
  follow();
  if (!audio.paused && !audio.ended) requestAnimationFrame(followWhilePlaying);
}

audio.addEventListener('play', () => requestAnimationFrame(followWhilePlaying));
audio.addEventListener('seeked', follow);
audio.addEventListener('ended', follow);

scoreInput.addEventListener('change', () => openScore(scoreInput.files[0]));
partSelect.addEventListener('change', fillVerses);
form.addEventListener('submit', (event) => {
  event.preventDefault();
  sing();
});

// A score dropped anywhere on the page is opened as if chosen in the file input.
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', (event) => {
  if (!event.relatedTarget) document.body.classList.remove('dragging');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const files = event.dataTransfer && event.dataTransfer.files;
  if (!files || files.length === 0) return;
  scoreInput.files = files;
  openScore(files[0]);
});
