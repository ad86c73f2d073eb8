#pragma once
// Mixing sung parts into one song. Each part comes as it sings, balanced against the others
// (mixBalanceDivisor, in float); the mix is the sum of the parts, each times its gain, in mono, or panned across
// a stereo field at constant power (left cos, right sin of (pan + 1) pi / 4). Every sample
// of the mix is summed in double in part order and rounded once, so the mix is the same
// whichever threads make which stretch of it.
#include <cstdint>
#include <optional>
#include <vector>

#include "spans/sound.h"

namespace varnelo {

// The emphasized part stands this far above each of the others, which all have gain 1.
inline constexpr double MIX_EMPHASIS_DB = 6.0;
// The outermost parts of a stereo mix sit this far out (1 would be hard left and right).
inline constexpr double MIX_FIELD_WIDTH = 0.8;

struct MixPart {
    const float* samples = nullptr;
    int64_t count = 0;  // silent after its end
    double gain = 1.0;
    double pan = 0.0;  // -1 left .. 1 right; stereo only
};

// The gain of the emphasized part, 10^(6/20).
double mixEmphasisGain();
// Where each of count parts stands, in their order: without an emphasized part spread
// evenly from -MIX_FIELD_WIDTH to +MIX_FIELD_WIDTH (one alone in the centre); with one, it
// in the centre and the others in their order, the first half (rounded up) evenly to the
// left of it out to -MIX_FIELD_WIDTH, the rest to the right out to +MIX_FIELD_WIDTH.
std::vector<double> mixPanPositions(size_t count, std::optional<size_t> emphasized);
// The constant-power pan law: left^2 + right^2 = 1, both 1/sqrt 2 in the centre.
void mixPanGains(double pan, double& left, double& right);

// Sums frames [begin, end) of the parts into out (frames long in mono, 2 x frames
// interleaved left first in stereo): out[f] = float(sum of gain x sample).
void mixParts(const std::vector<MixPart>& parts, int channels, int64_t begin, int64_t end, float* out);
// The same over all frames, the stretches shared out among threads.
void mixPartsThreaded(const std::vector<MixPart>& parts, int channels, int64_t frames, float* out, int threads);

// What a part's own samples are divided by before they are mixed, so that the parts come in
// at equal loudness: natural: to LOUDNESS_TARGET_LUFS on the coarse reading that balances
// parts (synth/loudness.h); classic: to 1/1.1 of its peak, as a classic run of it alone;
// 0 (leave them) when they are silent.
float mixBalanceDivisor(const float* samples, int64_t count, Sound sound);

// What the mix (frames of channels interleaved) and every part's samples are divided by on
// the way out: the mix's normalisation in its sound (natural: -16 LUFS with a -1 dBFS true
// peak; classic: 1/1.1 of its peak), but never less than 1.1 times the largest sample of any
// part, so that no stem comes nearer full scale than a classic song does.
// partsPeak is that largest |sample|.
float mixDivisor(const float* mix, int64_t frames, int channels, float partsPeak, Sound sound, int threads);

}  // namespace varnelo
