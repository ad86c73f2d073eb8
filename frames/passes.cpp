#include "frames/passes.h"

namespace varnelo {

void frameSmoothPitch(FrameList&) {}
void frameAddShimmer(const SpanList&, FrameList&) {}
void frameFadeVoicing(FrameList&) {}
void frameFadeVoicedRun(FrameList&, int64_t, int32_t, int32_t) {}

}  // namespace varnelo
