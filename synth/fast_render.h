#pragma once
// Fast renderer: the same samples as synthRenderFrame, frame after frame, bit for bit, made
// with less work. Only the resonator cascade depends on the filter state; everything else
// depends on the frames alone: the glided gain and amplitudes, the resonator coefficients
// (computed once for steady stretches, only where an input changed, and once for a glide
// the song repeats), the noise (a pure function of the sample index) and the voiced source
// (the glottis moves a period at a time, so its state at any block start is found in a
// cheap pass first; equal periods give equal pulses, taken from a table). These are
// prepared block by block, on worker threads when there are several, while one thread runs
// the cascade in order.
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
