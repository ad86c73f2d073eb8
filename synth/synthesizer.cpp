/*
 * Makes a synthesizer on the heap, giving each resonator the 44,100 Hz sample period and zeroed
 * state before calling resonatorSet on it.
 */
#include "synth/synthesizer.h"

namespace varnelo {

std::unique_ptr<Synthesizer> synthCreate() {
    auto synthesizer = std::make_unique<Synthesizer>();
    for (Resonator& resonator : synthesizer->resonator) {
        resonator.samplePeriod = 1.0f / 44100.0f;
        resonator.y1 = 0.0f;
        resonator.y2 = 0.0f;
        resonatorSet(resonator, 0.0f, 0.0f);
    }
    return synthesizer;
}

}  // namespace varnelo
