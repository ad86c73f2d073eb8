#pragma once
// Frame passes: S-shaped pitch glides across note changes, a slow shimmer of the output
// gain in vowels, and fades of the voicing at both ends of long voiced runs.
#include <cstdint>

#include "frames/frame.h"

namespace varnelo {

void frameSmoothPitch(FrameList& frames);
void frameAddShimmer(const SpanList& spans, FrameList& frames);
void frameFadeVoicing(FrameList& frames);
void frameFadeVoicedRun(FrameList& frames, int64_t run, int32_t first, int32_t last);

}  // namespace varnelo
