#pragma once
// The natural voice's renderer. Every frame glides its pitch, vibrato depth, amplitudes and
// all five formants and bandwidths from the previous frame's targets to its own; the
// phase-accumulator glottis (synth/formulas.h) makes the flow derivative, tilted by one
// pole, which with the aspiration noise goes through the cascade F5 to F1; the noise's
// first difference goes through the parallel fricative branch; their sum, at the output
// gain, through a DC blocker.
//
// The song falls into phrases, each starting after NATURAL_PHRASE_GAP samples of frames
// that ask for no sound, where the filters have long died away: every phrase starts from a
// fresh state (filters at rest, the glottis at the start of its period), and only the
// noise runs on (one draw a sample, so its state before sample s is 48271^s). The
// plain renderer sings the phrases one after the other; the fast one prepares blocks of
// them ahead of its filters (synth/natural_block.h) and writes the very same samples.
#include <cstdint>
#include <vector>

#include "frames/frame.h"
#include "spans/sound.h"

namespace varnelo {

inline constexpr int64_t NATURAL_PHRASE_GAP = 8820;  // 200 ms
inline constexpr int32_t NATURAL_SUBSTEP = 64;        // samples between coefficient updates
inline constexpr int NATURAL_NOISE_DRAWS = 1;

// The singer's glottis: its open quotient, the corner of its spectral tilt, and how much of
// the voice goes through the parallel branch's ring resonances (near 3 and 4.5 kHz).
struct NaturalVoice {
    double openQuotient = 0.6;
    double tiltPole = 0.0;
    double ring = 0.0;
};
NaturalVoice naturalVoiceFor(Singer singer);

// The noise generator's state before sample (48271^sample mod 2^31 - 1).
uint32_t naturalNoiseBefore(int64_t sample);

// The frames each phrase starts at, the first frame (0) included.
std::vector<int32_t> naturalPhraseStarts(const FrameList& frames);

// Renders every frame into out (room for all their samples), phrase after phrase.
void naturalRenderPlain(const FrameList& frames, const NaturalVoice& voice, float* out);
// The same samples, the blocks prepared on threads (the calling one included) and filtered
// in order.
void naturalRenderFast(const FrameList& frames, const NaturalVoice& voice, float* out, int threads);

}  // namespace varnelo
