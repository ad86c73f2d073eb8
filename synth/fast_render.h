#pragma once
// Fast renderer: the same samples as synthRenderFrame, frame after frame, bit for bit, made
// with less work. Everything but the resonator cascade and the glottis position depends
// only on the frames, not on the filter state: the glided gain and amplitudes, the
// resonator coefficients (computed once for steady stretches, and only where an input
// changed) and the noise (a pure function of the sample index) are prepared block by block,
// on worker threads when there are several, while one thread runs the glottis and the
// cascade in order. Glottal periods of equal length give equal pulses, taken from a table.
#include <cstdint>

#include "frames/frame.h"
#include "synth/synthesizer.h"

namespace varnelo {

// Renders every frame into synthesizer.samples from renderedSamples on, leaving the
// synthesizer as synthRenderFrame would. Every frame's sampleCount must be 0 or more and
// the buffer must have room for them all. threads counts the threads that work on it,
// the calling one included. When noiseMade is above 0, the buffer's first noiseMade
// samples from renderedSamples on hold the noise averages of a fresh generator
// (NoiseAhead), taken as the noise of the render if the synthesizer's generator is fresh.
void synthRenderFramesFast(Synthesizer& synthesizer, const FrameList& frames, int threads, int64_t noiseMade = 0);

}  // namespace varnelo
