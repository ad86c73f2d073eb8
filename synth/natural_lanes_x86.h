#pragma once
// The natural filters of up to NATURAL_LANES parts in the lanes of vectors of doubles
// (synth/natural_lanes.h), built on x86 only and run where the AVX2 kernels are.
#include "synth/natural_lanes.h"

namespace varnelo::avx2 {

// Filters every lane's samples from rest, lanes [count, NATURAL_LANES) idle.
void naturalFilterLanes(const NaturalLane* lanes, int count, const NaturalLaneBlocks& blocks);

}  // namespace varnelo::avx2
