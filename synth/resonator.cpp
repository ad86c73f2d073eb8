#include "synth/resonator.h"

#include <cmath>

namespace varnelo {

void resonatorSet(Resonator& resonator, float frequency, float bandwidth) {
    resonator.frequency = frequency;
    resonator.bandwidth = bandwidth;
    // A bypassed resonator keeps its coefficients, so switching it back on at the same
    // bandwidth behaves as before.
    if (bandwidth == RESONATOR_BYPASS) return;
    const double t = resonator.samplePeriod;
    const double b = bandwidth;
    const double f = frequency;
    resonator.c = static_cast<float>(-std::exp(b * (-TWO_PI_APPROX) * t));
    const double e = 2.0 * std::exp(b * (-PI_APPROX) * t);
    resonator.b = static_cast<float>(std::cos(f * TWO_PI_APPROX * t) * e);
    resonator.a = static_cast<float>((1.0 - static_cast<double>(resonator.b)) - static_cast<double>(resonator.c));
}

}  // namespace varnelo
