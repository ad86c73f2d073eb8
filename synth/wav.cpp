#include "synth/wav.h"

namespace varnelo {

void wavWrite(const std::string&, int64_t, const float*) {}

}  // namespace varnelo
