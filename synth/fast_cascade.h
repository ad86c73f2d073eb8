#pragma once
// The cascade of the fast renderer, the one part that depends on the filter state: a
// prepared block (fast_block.h) through F5, F4, F3, F2 and F1 in order, times the gain.
// The common frame (F1 to F4 filtering, F5 switched off) runs with its stages held in
// registers; any other frame takes the general path, bypasses included.
#include "synth/fast_block.h"
#include "synth/synthesizer.h"

namespace varnelo {

// Writes the block's samples to out (its first sample at out[0]) and leaves the
// resonators as the plain renderer would.
void fastCascadeBlock(Synthesizer& synthesizer, const Block& block, float* out);

}  // namespace varnelo
