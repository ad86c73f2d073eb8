#pragma once
// Frame renderer: glides gain, amplitudes, F1..F3 and B1..B3 from the previous frame's
// targets to this frame's across its samples, mixes the glottal pulse (its first difference
// for the smooth shape, the square over 45) with the noise, and filters the sum through
// the cascade F5, F4, F3, F2, F1.
#include <cstdint>

#include "frames/frame.h"
#include "synth/synthesizer.h"

namespace varnelo {

// Appends frame.sampleCount samples (none when the count is negative).
void synthRenderFrame(Synthesizer& synthesizer, const Frame& frame);

// The glottal shape a frame asks for: square for nasals and voiced fricatives.
int32_t synthFrameShape(const Frame& frame);
// A voiceless frame ticks no glottis. Tested on the target, so a frame fading to no
// voicing is voiceless from its start.
bool synthFrameVoiceless(const Frame& frame);

}  // namespace varnelo
