// Linked before every program of the WebAssembly build: under node the program sees node's
// environment, as a native one sees its own (emscripten gives it a fixed one of its own):
// ESPEAK_DATA_PATH names the folder of espeak-ng's data, VARNELO_KERNELS the kernels.
Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  if (typeof ENV === 'object' && typeof process === 'object' && process.env) Object.assign(ENV, process.env);
});
