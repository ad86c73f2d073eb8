#include "frames/passes.h"

#include <cmath>

#include "phonemes/phonemes.h"

namespace varnelo {

namespace {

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
                const double s1 = static_cast<double>(static_cast<float>(std::sin(a / 71)));
                const double s2 = static_cast<double>(static_cast<float>(std::sin(a / 127)));
                const double s3 = static_cast<double>(static_cast<float>(std::sin(a / 47)));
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

}  // namespace varnelo
