#pragma once
// Frame passes: S-shaped pitch glides across note changes, a slow shimmer of the output
// gain in vowels, and fades of the voicing at both ends of long voiced runs.
#include <cstdint>

#include "frames/frame.h"

namespace varnelo {

void frameSmoothPitch(FrameList& frames);
void frameAddShimmer(const SpanList& spans, FrameList& frames);
void frameFadeVoicing(FrameList& frames);
void frameFadeVoicedRun(FrameList& frames, int64_t run, int32_t first, int32_t last);

// The natural sound's vibrato: on every sung note of VIBRATO_MIN_SAMPLES and longer, a
// whole number of cycles at about 5.5 Hz (each note its own rate, 5.15 to 5.85 Hz, and
// depth, 51 to 69 cents peak to peak, with a slow wobble of the depth), growing in over
// the first 0.3 s and fading over the last 0.15 s of its cycles; none on shorter notes.
inline constexpr int64_t VIBRATO_MIN_SAMPLES = 35280;  // 0.8 s
void frameAddVibrato(FrameList& frames, const std::vector<FrameNoteTime>& notes);
// The vibrato of one note: its rate in Hz and peak depth in cents (half of peak to peak).
struct VibratoShape {
    double rate = 0.0;
    double depth = 0.0;
    double wobblePhase = 0.0;
};
VibratoShape frameVibratoShape(int64_t noteIndex);

}  // namespace varnelo
