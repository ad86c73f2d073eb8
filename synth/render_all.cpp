#include "synth/render_all.h"

namespace varnelo {

void synthRenderSamples(Synthesizer&, const FrameList&, const Console&) {}
void synthRenderAll(std::unique_ptr<Synthesizer>, const FrameList&, const std::string&, const Console&) {}
void normalizeSamples(float*, int64_t) {}

}  // namespace varnelo
