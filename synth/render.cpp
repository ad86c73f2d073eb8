#include "synth/render.h"

namespace varnelo {

void synthRenderFrame(Synthesizer&, const Frame&) {}

}  // namespace varnelo
