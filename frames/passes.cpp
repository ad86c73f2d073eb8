#include "frames/passes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "phonemes/phonemes.h"
#include "driver/portable_math.h"

namespace varnelo {

namespace {

inline constexpr double TWO_PI = 6.283185307179586;
inline constexpr int32_t GLIDE_FRAMES = 20;          // the glide spans 10 frames either side of a change
inline constexpr double SHIMMER_PI = 3.1415926;      // the value the shimmer's sines were tuned with
inline constexpr int64_t FADE_RUN_SAMPLES = 13230;   // 300 ms: shorter voiced runs are left alone
inline constexpr int64_t FADE_RAMP_SAMPLES = 3528;   // 80 ms of fade at either end
inline constexpr double FADE_FLOOR = static_cast<double>(0.001f);

// (value - floor) x w + floor, rounded to float.
float frameFadeValue(float value, float w) {
    return static_cast<float>((static_cast<double>(value) - FADE_FLOOR) * static_cast<double>(w) + FADE_FLOOR);
}

}  // namespace

void frameSmoothPitch(FrameList& frames) {
    const Frame* previous = frames.size > 0 ? growGet(frames, 0) : nullptr;
    int32_t i = 1;
    while (i < frames.size) {
        Frame* current = growGet(frames, i);
        if (previous->pitch != 0.0f && current->pitch != 0.0f && previous->pitch != current->pitch) {
            // A change this close to the end is not smoothed, nor is any after it (i only
            // grows); stopping here also keeps the resumption point inside the list.
            if (i + GLIDE_FRAMES >= frames.size) return;
            const double p0 = static_cast<double>(previous->pitch);
            const double p1 = static_cast<double>(current->pitch);
            float h = 0.0f;
            for (int32_t k = i - GLIDE_FRAMES / 2; k < i + GLIDE_FRAMES / 2; ++k) {
                // Near the start of the list the window is cut at frame 0; the frames left
                // keep the h of their place in the whole window.
                if (k >= 0) {
                    Frame* frame = growGet(frames, k);
                    if (h <= 0.0f) {
                        frame->pitch = static_cast<float>(p0);
                    } else if (h >= 1.0f) {
                        frame->pitch = static_cast<float>(p1);
                    } else {
                        const double hd = static_cast<double>(h);
                        const double s = static_cast<double>(static_cast<float>(hd * hd * (3.0 - 2.0 * hd)));
                        frame->pitch = static_cast<float>(p0 + s * (p1 - p0));
                    }
                }
                h = static_cast<float>(static_cast<double>(h) + 0.05);
            }
            previous = growGet(frames, i + GLIDE_FRAMES / 2);
            i += GLIDE_FRAMES / 2 + 1;
        } else {
            previous = current;
            ++i;
        }
    }
}

void frameAddShimmer(const SpanList& spans, FrameList& frames) {
    int64_t pos = 0;  // samples from the start of the song to the frame being looked at
    for (int32_t j = 0; j < spans.size; ++j) {
        const Span* span = growGet(spans, j);
        if ((span->flags & PH_VOWEL) == 0 || span->phoneme == PHONEME_SILENCE) {
            pos += span->sampleCount;
            continue;
        }
        if (span->firstFrame < 0) internalError("frame", "span->firstFrame >= 0");
        for (int32_t k = span->firstFrame; k <= span->lastFrame; ++k) {
            Frame* frame = growGet(frames, k);
            if (frame->outputGain >= 1.0f) {
                const float ms = static_cast<float>(static_cast<double>(pos) / 44100.0 * 1000.0);
                const double a = static_cast<double>(ms) * SHIMMER_PI;
                const double s1 = static_cast<double>(static_cast<float>(mathSin(a / 71)));
                const double s2 = static_cast<double>(static_cast<float>(mathSin(a / 127)));
                const double s3 = static_cast<double>(static_cast<float>(mathSin(a / 47)));
                frame->outputGain = static_cast<float>(static_cast<double>(frame->outputGain) + (s3 + (s2 + s1)) * 0.05);
            }
            pos += frame->sampleCount;
        }
    }
}

void frameFadeVoicing(FrameList& frames) {
    int32_t start = -1;
    int64_t run = 0;  // samples of the open voiced run
    for (int32_t i = 0; i < frames.size; ++i) {
        const Frame* frame = growGet(frames, i);
        if (start == -1) {
            if (frame->voicingAmp > 0.0f) {
                start = i;
                run += frame->sampleCount;
            }
        } else if (frame->voicingAmp == 0.0f) {
            if (run > FADE_RUN_SAMPLES) frameFadeVoicedRun(frames, run, start, i - 1);
            start = -1;
            run = 0;
        } else {
            run += frame->sampleCount;
        }
    }
    // A run still open at the end of the list is not faded.
}

void frameFadeVoicedRun(FrameList& frames, int64_t run, int32_t first, int32_t last) {
    (void)run;  // the caller chose the run by its length; the ramps are fixed
    // Fade in: the run's first frame drops to the floor, the next ones rise as 1 - (1 - q)^3.
    int64_t acc = 0;
    for (int32_t k = first; k < last; ++k) {
        Frame* frame = growGet(frames, k);
        const float q = static_cast<float>(static_cast<double>(acc) / static_cast<double>(FADE_RAMP_SAMPLES));
        acc += frame->sampleCount;
        const double u = static_cast<double>(static_cast<float>(1.0 - static_cast<double>(q)));
        const float w = static_cast<float>(1.0 - u * u * u);
        frame->voicingAmp = frameFadeValue(frame->voicingAmp, w);
        if (acc >= FADE_RAMP_SAMPLES) break;
    }
    // Fade out, counted back from the run's end: q^3, down to the floor on the last frame.
    acc = 0;
    for (int32_t k = last; k > first; --k) {
        Frame* frame = growGet(frames, k);
        const double q = static_cast<double>(
            static_cast<float>(static_cast<double>(acc) / static_cast<double>(FADE_RAMP_SAMPLES)));
        acc += frame->sampleCount;
        const float w = static_cast<float>(q * q * q);
        frame->voicingAmp = frameFadeValue(frame->voicingAmp, w);
        if (acc >= FADE_RAMP_SAMPLES) break;
    }
}

namespace {

inline constexpr double VIBRATO_RATE = 5.5;
inline constexpr double VIBRATO_RATE_SPREAD = 0.35;
inline constexpr double VIBRATO_DEPTH = 30.0;  // cents, half of peak to peak
inline constexpr double VIBRATO_DEPTH_SPREAD = 0.15;
inline constexpr double VIBRATO_ONSET_SECONDS = 0.3;
inline constexpr double VIBRATO_RELEASE_SECONDS = 0.15;
inline constexpr double VIBRATO_WOBBLE_HZ = 0.9;
inline constexpr double VIBRATO_WOBBLE = 0.08;

// A fixed function of a note and a draw: -1 to 1 (the mixer of SplitMix64), the same on
// every machine.
double vibratoUniform(int64_t noteIndex, uint64_t draw) {
    uint64_t x = static_cast<uint64_t>(noteIndex) * 0x9E3779B97F4A7C15u + draw * 0xD1B54A32D192ED03u + 1u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    x ^= x >> 31;
    return static_cast<double>(x >> 11) / 9007199254740992.0 * 2.0 - 1.0;
}

}  // namespace

VibratoShape frameVibratoShape(int64_t noteIndex) {
    VibratoShape shape;
    shape.rate = VIBRATO_RATE + VIBRATO_RATE_SPREAD * vibratoUniform(noteIndex, 0);
    shape.depth = VIBRATO_DEPTH * (1.0 + VIBRATO_DEPTH_SPREAD * vibratoUniform(noteIndex, 1));
    shape.wobblePhase = vibratoUniform(noteIndex, 2);
    return shape;
}

void frameAddVibrato(FrameList& frames, const std::vector<FrameNoteTime>& notes) {
    constexpr double RATE = 44100.0;
    size_t j = 0;
    int64_t pos = 0;
    for (int32_t i = 0; i < frames.size; ++i) {
        Frame& frame = *growGet(frames, i);
        const int64_t start = pos;
        pos += frame.sampleCount;
        while (j < notes.size() && notes[j].start + notes[j].length <= start) ++j;
        frame.vibratoCents = 0.0f;
        frame.vibratoRate = 0.0f;
        frame.vibratoPhase = 0.0f;
        if (j >= notes.size() || notes[j].start > start) continue;
        const FrameNoteTime& note = notes[j];
        if (note.rest || note.length < VIBRATO_MIN_SAMPLES || frame.pitch == 0.0f) continue;
        const VibratoShape shape = frameVibratoShape(static_cast<int64_t>(j));
        // Whole cycles, ending within the note's last cycle.
        const double seconds = static_cast<double>(note.length) / RATE;
        const double cycles = std::floor(seconds * shape.rate);
        const double active = cycles / shape.rate;
        const double into = static_cast<double>(start - note.start) / RATE;
        const double end = static_cast<double>(pos - note.start) / RATE;
        const double cycle = into * shape.rate;
        frame.vibratoRate = static_cast<float>(shape.rate);
        frame.vibratoPhase = static_cast<float>(cycle - std::floor(cycle));
        const double onset = std::min(1.0, end / VIBRATO_ONSET_SECONDS);
        const double release = std::clamp((active - end) / VIBRATO_RELEASE_SECONDS, 0.0, 1.0);
        const double wobble =
            1.0 + VIBRATO_WOBBLE * mathSin(TWO_PI * (VIBRATO_WOBBLE_HZ * end + shape.wobblePhase));
        frame.vibratoCents = static_cast<float>(shape.depth * onset * release * wobble);
    }
}

}  // namespace varnelo
