#include "synth/natural_render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <exception>
#include <random>
#include <system_error>
#include <thread>

#include "driver/portable_math.h"
#include "driver/diagnostics.h"
#include "phonemes/phonemes.h"
#include "spans/natural.h"
#include "synth/formulas.h"
#include "synth/noise_block.h"
#include "synth/resonator.h"

namespace varnelo {

namespace {

constexpr float SAMPLE_PERIOD = 1.0f / 44100.0f;
constexpr double CENTS_TO_LOG = 0.000577622650466621;  // ln 2 / 1200
constexpr double TWO_PI = 6.283185307179586;

// One resonator of the fricative branch: its resonance and its gain at the resonance.
struct BranchResonator {
    float frequency = 0.0f;
    float bandwidth = 0.0f;
    double peakGain = 0.0;
};

struct FricationShape {
    BranchResonator first;
    BranchResonator second;
    double bypass = 0.0;
};

// The noise's level in the branch against the voice's in the cascade.
constexpr double FRICATION_LEVEL = 1.0;

constexpr std::array<FricationShape, FRICATION_SHAPES> FRICATION_TABLE = {{
    {{3000.0f, 500.0f, 1.0}, {4500.0f, 1000.0f, 0.7}, 0.0},      // none: the voice's ring
    {{5500.0f, 1000.0f, 1.0}, {8000.0f, 2500.0f, 0.6}, 0.02},    // sibilant
    {{2700.0f, 400.0f, 1.0}, {4300.0f, 1200.0f, 0.5}, 0.02},     // postalveolar
    {{6000.0f, 4000.0f, 0.3}, {10000.0f, 6000.0f, 0.3}, 0.15},   // labiodental
    {{5000.0f, 3000.0f, 0.35}, {8500.0f, 4000.0f, 0.3}, 0.1},    // dental
    {{4200.0f, 1200.0f, 0.8}, {7000.0f, 2500.0f, 0.5}, 0.05},    // alveolar
    {{2300.0f, 500.0f, 0.8}, {4000.0f, 1500.0f, 0.4}, 0.05},     // velar
    {{1200.0f, 2000.0f, 0.3}, {5000.0f, 4000.0f, 0.2}, 0.15},    // labial
}};

// A branch resonator's coefficients and the gain that gives it its peak gain.
struct BranchCoefficients {
    ResonatorCoefficients k;
    double gain = 0.0;
};

BranchCoefficients branchCoefficients(const BranchResonator& r) {
    BranchCoefficients out;
    out.k = resonatorCoefficients(SAMPLE_PERIOD, r.frequency, r.bandwidth);
    const double w = TWO_PI * static_cast<double>(r.frequency) / 44100.0;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> denominator =
        1.0 - static_cast<double>(out.k.b) * z1 - static_cast<double>(out.k.c) * z1 * z1;
    const double response = std::abs(static_cast<double>(out.k.a) / denominator);
    out.gain = response > 0.0 ? r.peakGain * FRICATION_LEVEL / response : 0.0;
    return out;
}

struct ShapeCoefficients {
    BranchCoefficients first;
    BranchCoefficients second;
    double bypass = 0.0;
};

const std::array<ShapeCoefficients, FRICATION_SHAPES>& shapeCoefficients() {
    static const std::array<ShapeCoefficients, FRICATION_SHAPES> table = [] {
        std::array<ShapeCoefficients, FRICATION_SHAPES> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            t[i].first = branchCoefficients(FRICATION_TABLE[i].first);
            t[i].second = branchCoefficients(FRICATION_TABLE[i].second);
            t[i].bypass = FRICATION_TABLE[i].bypass * FRICATION_LEVEL;
        }
        return t;
    }();
    return table;
}

// Everything the voice carries from one sample to the next.
struct NaturalState {
    uint32_t phase = 0;
    float tilt = 0.0f;
    float noisePrevious = 0.0f;
    float cascade1[5] = {};
    float cascade2[5] = {};
    float branch1[2] = {};
    float branch2[2] = {};
    float dcIn = 0.0f;
    float dcOut = 0.0f;
};

// The targets a frame glides from: those of the frame before it.
struct GlideFrom {
    float formant[5] = {};
    float bandwidth[5] = {};
    float voicingAmp = 0.0f;
    float noiseAmp = 0.0f;
    float aspirationAmp = 0.0f;
    float outputGain = 0.0f;
    float pitch = 0.0f;
    float vibratoCents = 0.0f;
};

GlideFrom glideFrom(const Frame* before, const Frame& frame) {
    GlideFrom from;
    const Frame& source = before ? *before : frame;
    for (int k = 0; k < 5; ++k) {
        from.formant[k] = source.formant[k];
        from.bandwidth[k] = source.bandwidth[k];
    }
    from.pitch = source.pitch;
    if (before) {
        from.voicingAmp = before->voicingAmp;
        from.noiseAmp = before->noiseAmp;
        from.aspirationAmp = before->aspirationAmp;
        from.outputGain = before->outputGain;
        from.vibratoCents = before->vibratoCents;
    }
    return from;
}

void checkShape(int32_t shape) {
    if (shape < 0 || shape >= FRICATION_SHAPES) internalError("natural", "frame->frication < FRICATION_SHAPES");
}

void renderFrame(const Frame& frame, const Frame* before, const NaturalVoice& voice, NaturalState& state,
                 std::minstd_rand& noise, float* out) {
    if (frame.span == nullptr) internalError("natural", "frame->span != NULL");
    checkShape(frame.frication);
    GlideFrom from = glideFrom(before, frame);
    // A stop starts at its own targets; only the gain still glides into it.
    if (frame.span->flags & PH_STOP) {
        for (int k = 0; k < 5; ++k) {
            from.formant[k] = frame.formant[k];
            from.bandwidth[k] = frame.bandwidth[k];
        }
        from.voicingAmp = frame.voicingAmp;
        from.noiseAmp = frame.noiseAmp;
        from.aspirationAmp = frame.aspirationAmp;
    }
    // A voice that starts or stops keeps the pitch it has on the other side.
    const float pitchFrom = from.pitch != 0.0f ? from.pitch : frame.pitch;
    const float pitchTo = frame.pitch != 0.0f ? frame.pitch : from.pitch;
    bool steady = true;
    for (int k = 0; k < 5; ++k) {
        steady = steady && from.formant[k] == frame.formant[k] && from.bandwidth[k] == frame.bandwidth[k];
    }
    const bool vibrato = from.vibratoCents != 0.0f || frame.vibratoCents != 0.0f;

    const ShapeCoefficients& shape = shapeCoefficients()[static_cast<size_t>(frame.frication)];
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
    float p1a = state.branch1[0], p2a = state.branch2[0];
    float p1b = state.branch1[1], p2b = state.branch2[1];
    float dcIn = state.dcIn, dcOut = state.dcOut;

    ResonatorCoefficients cascade[5];
    uint32_t step = 0;
    const int32_t n = frame.sampleCount;
    for (int32_t i = 0; i < n; ++i) {
        // t never reaches 1: the targets are reached at the next frame's first sample.
        const float t = static_cast<float>(static_cast<double>(i) / static_cast<double>(n));
        if (i % NATURAL_SUBSTEP == 0) {
            if (i == 0 || !steady) {
                for (int k = 0; k < 5; ++k) {
                    cascade[k] = resonatorCoefficients(SAMPLE_PERIOD, synthGlide(from.formant[k], t, frame.formant[k]),
                                                       synthGlide(from.bandwidth[k], t, frame.bandwidth[k]));
                }
            }
            double hz = static_cast<double>(synthGlide(pitchFrom, t, pitchTo));
            if (vibrato) {
                const double depth = static_cast<double>(synthGlide(from.vibratoCents, t, frame.vibratoCents));
                const double cycle = static_cast<double>(frame.vibratoPhase) +
                                     static_cast<double>(i) * static_cast<double>(frame.vibratoRate) / 44100.0;
                hz *= mathExp(depth * mathSin(TWO_PI * cycle) * CENTS_TO_LOG);
            }
            step = naturalPhaseStep(hz);
        }
        const float va = synthGlide(from.voicingAmp, t, frame.voicingAmp);
        const float fa = synthGlide(from.noiseAmp, t, frame.noiseAmp);
        const float aa = synthGlide(from.aspirationAmp, t, frame.aspirationAmp);
        const float gain = synthGlide(from.outputGain, t, frame.outputGain);

        // Source.
        const float pulse = naturalPulse(phase, step, closure, perClosure);
        phase += step;  // wraps at the period's end
        tilt = naturalTilt(tilt, pulse, tiltPole);
        const float value = noiseDrawValue(static_cast<uint32_t>(noise()) >> 16);

        // Cascade, F5 first and F1 last.
        float y = naturalExcitation(tilt, va, value, aa);
        y = resonatorFilter(cascade[4].a, cascade[4].b, cascade[4].c, y, c1[4], c2[4]);
        y = resonatorFilter(cascade[3].a, cascade[3].b, cascade[3].c, y, c1[3], c2[3]);
        y = resonatorFilter(cascade[2].a, cascade[2].b, cascade[2].c, y, c1[2], c2[2]);
        y = resonatorFilter(cascade[1].a, cascade[1].b, cascade[1].c, y, c1[1], c2[1]);
        y = resonatorFilter(cascade[0].a, cascade[0].b, cascade[0].c, y, c1[0], c2[0]);

        // The fricative branch.
        const float fx = naturalBranchInput(value, noisePrevious, fa, tilt, va, ring);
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
        if (frame->sampleCount < 0) internalError("natural", "frame->sampleCount >= 0");
        renderFrame(*frame, j > 0 ? growGet(frames, j - 1) : nullptr, voice, state, noise, out);
        out += frame->sampleCount;
    }
}

bool frameAsksForSound(const Frame& frame) {
    return frame.voicingAmp != 0.0f || frame.noiseAmp != 0.0f || frame.aspirationAmp != 0.0f;
}

std::vector<int64_t> frameOffsets(const FrameList& frames) {
    std::vector<int64_t> offsets(static_cast<size_t>(frames.size) + 1, 0);
    for (int32_t j = 0; j < frames.size; ++j) {
        offsets[static_cast<size_t>(j) + 1] =
            offsets[static_cast<size_t>(j)] + std::max<int64_t>(0, growGet(frames, j)->sampleCount);
    }
    return offsets;
}

std::minstd_rand noiseAt(int64_t sample) {
    const uint64_t draws = static_cast<uint64_t>(sample) % (NOISE_MODULUS - 1) * NATURAL_NOISE_DRAWS % (NOISE_MODULUS - 1);
    return std::minstd_rand(noisePowMod(NOISE_MULTIPLIER, draws));
}

}  // namespace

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
    voice.tiltPole = mathExp(-TWO_PI * tiltHz / 44100.0);
    return voice;
}

std::vector<int32_t> naturalPhraseStarts(const FrameList& frames) {
    std::vector<int32_t> starts{0};
    int64_t quiet = 0;  // samples of the frames before that ask for no sound
    for (int32_t j = 0; j < frames.size; ++j) {
        const Frame& frame = *growGet(frames, j);
        if (frameAsksForSound(frame)) {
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

void naturalRenderFast(const FrameList& frames, const NaturalVoice& voice, float* out, int threads) {
    const std::vector<int32_t> starts = naturalPhraseStarts(frames);
    const std::vector<int64_t> offsets = frameOffsets(frames);
    auto renderPhrases = [&](size_t begin, size_t end) {
        for (size_t p = begin; p < end; ++p) {
            const int32_t first = starts[p];
            const int32_t last = p + 1 < starts.size() ? starts[p + 1] : frames.size;
            const int64_t sample = offsets[static_cast<size_t>(first)];
            std::minstd_rand noise = noiseAt(sample);
            renderPhrase(frames, first, last, voice, noise, out + sample);
        }
    };
    if (threads < 2 || starts.size() < 2) {
        renderPhrases(0, starts.size());
        return;
    }
    // Two shares of about equal length, cut at the phrase start nearest the middle sample.
    const int64_t middle = offsets.back() / 2;
    auto distance = [&](size_t p) {
        const int64_t at = offsets[static_cast<size_t>(starts[p])];
        return at > middle ? at - middle : middle - at;
    };
    size_t split = 1;
    for (size_t p = 2; p < starts.size(); ++p) {
        if (distance(p) < distance(split)) split = p;
    }
    std::exception_ptr failure;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                renderPhrases(split, starts.size());
            } catch (...) {
                failure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        renderPhrases(0, starts.size());
        return;
    }
    try {
        renderPhrases(0, split);
    } catch (...) {
        worker.join();
        throw;
    }
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace varnelo
