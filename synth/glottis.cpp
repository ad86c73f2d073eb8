#include "synth/glottis.h"

namespace varnelo {

float glottisTick(Glottis&) { return 0.0f; }
float glottisNoise(Glottis&) { return 0.0f; }

}  // namespace varnelo
