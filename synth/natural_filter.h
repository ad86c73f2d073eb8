#pragma once
// The natural voice's filters over a stretch of prepared samples: the tilt, the cascade
// F5 to F1, the fricative branch, the output gain and the DC blocker, each sample through
// the very formulas of the plain renderer (synth/formulas.h). The stages of one sample
// depend on one another, those of neighbouring samples much less: every pass of the loop
// takes each stage one sample further, stage k on the sample k before the newest, so that
// the processor runs the stages side by side.
#include <cstdint>

#include "synth/natural_block.h"

namespace varnelo {

// What the filters read, sample i at index i: the pulse, the voicing amplitude, the
// aspiration and frication terms, the output gain, and the update whose coefficients hold.
struct NaturalFilterInput {
    const float* pulse = nullptr;
    const float* voicing = nullptr;
    const double* aspiration = nullptr;
    const double* frication = nullptr;
    const float* gain = nullptr;
    const int32_t* update = nullptr;
    const NaturalUpdate* updates = nullptr;
};

// Filters count samples into out from the state in filters, and leaves the state after them.
void naturalFilterRun(const NaturalFilterInput& in, int64_t count, const NaturalVoice& voice, NaturalFilters& filters,
                      float* out);

}  // namespace varnelo
