#include "synth/resonator.h"

namespace varnelo {

void resonatorSet(Resonator&, float, float) {}

}  // namespace varnelo
