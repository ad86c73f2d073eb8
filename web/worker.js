// Sings in the background, so that the page stays responsive: loads the WebAssembly module
// once and answers the page's requests in the order they come, each with the id it came with.
//   {id, kind: 'parts', bytes, name}     -> {id, parts} or {id, error}
//   {id, kind: 'sing', bytes, choices}   -> {id, wav, plot} or {id, error}
// At the start it posts {kind: 'ready', languages} (or {kind: 'failed', error}).
importScripts('varnelo.js');

const loading = createVarnelo();

loading.then(
  (varnelo) => {
    const codes = varnelo.languages();
    self.postMessage({ kind: 'ready', languages: codes ? codes.split(',') : [] });
  },
  (error) => self.postMessage({ kind: 'failed', error: `The singer could not be loaded: ${error}` }));

self.onmessage = async ({ data }) => {
  let reply;
  try {
    const varnelo = await loading;
    const bytes = new Uint8Array(data.bytes);
    reply = data.kind === 'parts' ? varnelo.parts(bytes, data.name) : varnelo.sing(bytes, data.choices);
  } catch (error) {
    reply = { error: String(error && error.message ? error.message : error) };
  }
  reply.id = data.id;
  self.postMessage(reply, reply.wav ? [reply.wav.buffer] : []);
};
