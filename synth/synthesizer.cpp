#include "synth/synthesizer.h"

namespace varnelo {

std::unique_ptr<Synthesizer> synthCreate() { return std::make_unique<Synthesizer>(); }

}  // namespace varnelo
