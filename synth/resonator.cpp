#include "synth/resonator.h"

#include <cmath>

namespace varnelo {

void resonatorSet(Resonator& resonator, float frequency, float bandwidth) {
    resonator.frequency = frequency;
    resonator.bandwidth = bandwidth;
    // A bypassed resonator keeps its coefficients, so switching it back on at the same
    // bandwidth behaves as before.
    if (bandwidth == RESONATOR_BYPASS) return;
    const ResonatorCoefficients k = resonatorCoefficients(resonator.samplePeriod, frequency, bandwidth);
    resonator.a = k.a;
    resonator.b = k.b;
    resonator.c = k.c;
}

}  // namespace varnelo
