/*
 * Renders a song one sample at a time on the calling thread, the reference path from frames to
 * float samples. The song is first cut into phrases and each frame given its sample offset; then
 * every phrase is sung frame by frame with one state handed along, so filters and glottis run on
 * across frame borders. The noise generator is the one thing shared between phrases and moves one
 * draw per sample, so phrases must be rendered in song order.
 */
#include "synth/natural_render.h"

#include <algorithm>
#include <random>

#include "driver/portable_math.h"
#include "synth/formulas.h"
#include "synth/natural_frame.h"
#include "synth/noise_block.h"
#include "synth/resonator.h"

namespace varnelo {

namespace {

constexpr double TWO_PI = 6.283185307179586;

// Everything the voice carries from one sample to the next.
struct NaturalState {
    // A full turn of 32 bits is one glottal period, so unsigned overflow does the wrapping.
    uint32_t phase = 0;
    float tilt = 0.0f;
    // Zero at a phrase start even though the generator runs on: the first noise difference of a
    // phrase is taken against 0, not against the draw before it.
    float noisePrevious = 0.0f;
    // Index 0 is F1 and 4 is F5; cascade1 holds each resonator's last output, cascade2 the one
    // before that.
    float cascade1[5] = {};
    float cascade2[5] = {};
    float branch1[2] = {};
    float branch2[2] = {};
    float dcIn = 0.0f;
    float dcOut = 0.0f;
};

void renderFrame(const Frame& frame, const Frame* before, const NaturalVoice& voice, NaturalState& state,
                 std::minstd_rand& noise, float* out) {
    const NaturalFrameSetup setup = naturalFrameSetup(frame, before);
    const GlideFrom& from = setup.from;
    const ShapeCoefficients& shape = *setup.shape;
    const uint32_t closure = naturalClosure(voice.openQuotient);
    const double perClosure = 1.0 / static_cast<double>(closure);
    const double tiltPole = voice.tiltPole;
    const double ring = voice.ring;
    // The state in locals, so that the filters run in registers.
    uint32_t phase = state.phase;
    float tilt = state.tilt;
    float noisePrevious = state.noisePrevious;
    float c1[5], c2[5];
    for (int k = 0; k < 5; ++k) {
        c1[k] = state.cascade1[k];
        c2[k] = state.cascade2[k];
    }
    // In these names the digit is the delay and the letter the resonator, unlike p1 and p2 in the
    // loop, which are the two resonators' new outputs.
    float p1a = state.branch1[0], p2a = state.branch2[0];
    float p1b = state.branch1[1], p2b = state.branch2[1];
    float dcIn = state.dcIn, dcOut = state.dcOut;

    ResonatorCoefficients cascade[5];
    uint32_t step = 0;
    const int32_t n = frame.sampleCount;
    for (int32_t i = 0; i < n; ++i) {
        const float t = naturalFrameTime(i, n);
        if (i % NATURAL_SUBSTEP == 0) {
            // Updates are counted from the frame's own start: 150 samples update at 0, 64 and 128,
            // the last set serving 22 samples. A steady frame keeps the coefficients of its first
            // sample, while the phase step is still renewed each time.
            if (i == 0 || !setup.steady) {
                for (int k = 0; k < 5; ++k) {
                    cascade[k] = naturalCascadeCoefficients(naturalFormantAt(frame, setup, k, t),
                                                            naturalBandwidthAt(frame, setup, k, t));
                }
            }
            step = naturalStepAt(frame, setup, i, t);
        }
        const float va = synthGlide(from.voicingAmp, t, frame.voicingAmp);
        const float fa = synthGlide(from.noiseAmp, t, frame.noiseAmp);
        const float aa = synthGlide(from.aspirationAmp, t, frame.aspirationAmp);
        const float gain = synthGlide(from.outputGain, t, frame.outputGain);

        // Source.
        const float pulse = naturalPulse(phase, step, closure, perClosure);
        phase += step;  // wraps at the period's end
        tilt = naturalTilt(tilt, pulse, tiltPole);
        // Drawn even when both noise amplitudes are zero, since naturalNoiseBefore counts on one
        // draw per sample. The shift leaves 15 bits, 0 to 32767.
        const float value = noiseDrawValue(static_cast<uint32_t>(noise()) >> 16);

        // Cascade, F5 first and F1 last.
        float y = naturalExcitation(tilt, va, value, aa);
        // Each stage filters the output of the one before and rounds to float, so reordering the
        // stages would change the samples.
        y = resonatorFilter(cascade[4].a, cascade[4].b, cascade[4].c, y, c1[4], c2[4]);
        y = resonatorFilter(cascade[3].a, cascade[3].b, cascade[3].c, y, c1[3], c2[3]);
        y = resonatorFilter(cascade[2].a, cascade[2].b, cascade[2].c, y, c1[2], c2[2]);
        y = resonatorFilter(cascade[1].a, cascade[1].b, cascade[1].c, y, c1[1], c2[1]);
        y = resonatorFilter(cascade[0].a, cascade[0].b, cascade[0].c, y, c1[0], c2[0]);

        // The fricative branch.
        const float fx = naturalBranchInput(value, noisePrevious, fa, tilt, va, ring);
        // Stored only after the branch input has used the older draw.
        noisePrevious = value;
        const float p1 = resonatorFilter(shape.first.k.a, shape.first.k.b, shape.first.k.c, fx, p1a, p2a);
        const float p2 = resonatorFilter(shape.second.k.a, shape.second.k.b, shape.second.k.c, fx, p1b, p2b);
        const float branch = naturalBranch(p1, shape.first.gain, p2, shape.second.gain, fx, shape.bypass);

        out[i] = naturalBlockDc(naturalOutput(y, branch, gain), dcIn, dcOut);
    }

    state.phase = phase;
    state.tilt = tilt;
    state.noisePrevious = noisePrevious;
    for (int k = 0; k < 5; ++k) {
        state.cascade1[k] = c1[k];
        state.cascade2[k] = c2[k];
    }
    state.branch1[0] = p1a;
    state.branch2[0] = p2a;
    state.branch1[1] = p1b;
    state.branch2[1] = p2b;
    state.dcIn = dcIn;
    state.dcOut = dcOut;
}

// Frames [first, end), starting from a fresh state, sample firstSample of the song.
void renderPhrase(const FrameList& frames, int32_t first, int32_t end, const NaturalVoice& voice,
                  std::minstd_rand& noise, float* out) {
    NaturalState state;
    for (int32_t j = first; j < end; ++j) {
        const Frame* frame = growGet(frames, j);
        // The glide starts from the preceding frame even at a phrase start, where the filter state
        // is fresh; only the song's first frame has none before it.
        renderFrame(*frame, j > 0 ? growGet(frames, j - 1) : nullptr, voice, state, noise, out);
        out += frame->sampleCount;
    }
}

// Looks at the frame's own targets alone: a quiet frame after a loud one still fades out audibly,
// and the output gain plays no part.
bool frameAsksForSound(const Frame& frame) {
    return frame.voicingAmp != 0.0f || frame.noiseAmp != 0.0f || frame.aspirationAmp != 0.0f;
}

// One entry more than there are frames, the last being the total: counts 100, 0, 50 give 0, 100,
// 100, 150. Negative counts add nothing.
std::vector<int64_t> frameOffsets(const FrameList& frames) {
    std::vector<int64_t> offsets(static_cast<size_t>(frames.size) + 1, 0);
    for (int32_t j = 0; j < frames.size; ++j) {
        offsets[static_cast<size_t>(j) + 1] =
            offsets[static_cast<size_t>(j)] + std::max<int64_t>(0, growGet(frames, j)->sampleCount);
    }
    return offsets;
}

}  // namespace

uint32_t naturalNoiseBefore(int64_t sample) {
    // The modulus is prime, so powers of the multiplier repeat every NOISE_MODULUS - 1 and the
    // exponent may be reduced by that. Sample 0 gives 1, the default seed; sample must not be
    // negative.
    const uint64_t draws = static_cast<uint64_t>(sample) % (NOISE_MODULUS - 1) * NATURAL_NOISE_DRAWS % (NOISE_MODULUS - 1);
    return noisePowMod(NOISE_MULTIPLIER, draws);
}

NaturalVoice naturalVoiceFor(Singer singer) {
    double openQuotient = 0.6;
    double tiltHz = 6000.0;
    double ring = 4.0;
    switch (singer) {
        case Singer::soprano: openQuotient = 0.70; tiltHz = 7000.0; ring = 1.0; break;
        case Singer::alto: openQuotient = 0.65; tiltHz = 6500.0; ring = 2.0; break;
        case Singer::bass: openQuotient = 0.55; tiltHz = 5500.0; ring = 5.0; break;
        case Singer::tenor:
        case Singer::automatic: break;
    }
    NaturalVoice voice;
    voice.openQuotient = openQuotient;
    voice.ring = ring;
    // The one-pole coefficient for a corner at 44100 samples a second: 6000 Hz gives about 0.425,
    // and a lower corner a pole nearer 1, hence a duller voice.
    voice.tiltPole = mathExp(-TWO_PI * tiltHz / 44100.0);
    return voice;
}

std::vector<int32_t> naturalPhraseStarts(const FrameList& frames) {
    // Frame 0 is entered unconditionally, so the list is never empty; with no frames the single
    // phrase is [0, 0) and renders nothing.
    std::vector<int32_t> starts{0};
    int64_t quiet = 0;  // samples of the frames before that ask for no sound
    for (int32_t j = 0; j < frames.size; ++j) {
        const Frame& frame = *growGet(frames, j);
        if (frameAsksForSound(frame)) {
            // Quiet frames add up: 5000 and 4000 samples make 9000, enough for the next sounding
            // frame to open a phrase. The quiet frames stay with the phrase before, whose filters
            // ring out in them.
            if (quiet >= NATURAL_PHRASE_GAP && j > 0 && starts.back() != j) starts.push_back(j);
            quiet = 0;
        } else {
            quiet += std::max(0, frame.sampleCount);
        }
    }
    return starts;
}

void naturalRenderPlain(const FrameList& frames, const NaturalVoice& voice, float* out) {
    const std::vector<int32_t> starts = naturalPhraseStarts(frames);
    const std::vector<int64_t> offsets = frameOffsets(frames);
    std::minstd_rand noise;  // default-seeded, drawn on through every phrase
    for (size_t p = 0; p < starts.size(); ++p) {
        const int32_t first = starts[p];
        const int32_t end = p + 1 < starts.size() ? starts[p + 1] : frames.size;
        renderPhrase(frames, first, end, voice, noise, out + offsets[static_cast<size_t>(first)]);
    }
}

}  // namespace varnelo
