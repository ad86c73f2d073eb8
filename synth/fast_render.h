#pragma once
// Fast renderer: the same samples as synthRenderFrame, frame after frame, bit for bit, made
// with less work and on several threads. It is a schedule of the plain renderer's
// formulas, cut by concern:
// - fast_plan.h: blocks of whole frames, glide starts, the glottis at each block start,
//   the glides the song repeats;
// - fast_block.h: a block prepared ahead of the cascade (noise, gains, coefficients,
//   voiced source, excitation), on any thread;
// - fast_cascade.h: the resonator cascade, in order, on the calling thread;
// - block_pipeline.h: the threads that hand blocks from the one to the other.
#include "frames/frame.h"
#include "synth/noise_share.h"
#include "synth/synthesizer.h"

namespace varnelo {

// Renders every frame into synthesizer.samples from renderedSamples on, leaving the
// synthesizer as synthRenderFrame would. Every frame's sampleCount must be 0 or more and
// the buffer must have room for them all. threads counts the threads that work on it,
// the calling one included; noiseShare, when given, shares the noise with songs rendering
// beside this one (synth/noise_share.h).
void synthRenderFramesFast(Synthesizer& synthesizer, const FrameList& frames, int threads,
                           NoiseShare* noiseShare = nullptr);

}  // namespace varnelo
