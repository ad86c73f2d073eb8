/*
 * Turns a frame and the one before it into the values its samples glide between, and those into
 * pitch and phase step at a given sample. naturalFrameSetup comes first, and its result goes with
 * the same frame into naturalPitchAt and naturalStepAt. The fricative branch's coefficients are
 * worked out once from a constant table, and setups point into that shared result.
 */
#include "synth/natural_frame.h"

#include <array>
#include <complex>

#include "driver/diagnostics.h"
#include "driver/portable_math.h"
#include "phonemes/phonemes.h"
#include "spans/natural.h"
#include "synth/formulas.h"

namespace varnelo {

namespace {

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

// The row index is frame.frication, so the order of the rows must match the values frames carry.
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

// Evaluates the resonator's transfer function a / (1 - b/z - c/z²) at its own frequency and
// divides that response out, so the peak gain doesn't depend on the bandwidth. A response of 2
// with a peakGain of 0.7 gives a gain of 0.35.
BranchCoefficients branchCoefficients(const BranchResonator& r) {
    BranchCoefficients out;
    out.k = resonatorCoefficients(NATURAL_SAMPLE_PERIOD, r.frequency, r.bandwidth);
    const double w = TWO_PI * static_cast<double>(r.frequency) / 44100.0;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> denominator =
        1.0 - static_cast<double>(out.k.b) * z1 - static_cast<double>(out.k.c) * z1 * z1;
    const double response = std::abs(static_cast<double>(out.k.a) / denominator);
    // A response of zero silences the resonator instead of dividing by zero.
    out.gain = response > 0.0 ? r.peakGain * FRICATION_LEVEL / response : 0.0;
    return out;
}

// The static is initialised once, even when several threads come first together, and lives until
// the program ends, so pointers to its entries stay valid.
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

// With no frame before, formants, bandwidths and pitch start at the frame's own targets, while
// amplitudes, gain and vibrato depth start at zero, so the song's first frame fades in.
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

}  // namespace

void naturalCheckFrame(const Frame& frame) {
    if (frame.span == nullptr) internalError("natural", "frame->span != NULL");
    if (frame.frication < 0 || frame.frication >= FRICATION_SHAPES) {
        internalError("natural", "frame->frication < FRICATION_SHAPES");
    }
    if (frame.sampleCount < 0) internalError("natural", "frame->sampleCount >= 0");
}

NaturalFrameSetup naturalFrameSetup(const Frame& frame, const Frame* before) {
    // Must come before the rest: the code below dereferences span and uses frication as a table
    // index.
    naturalCheckFrame(frame);
    NaturalFrameSetup setup;
    GlideFrom& from = setup.from;
    from = glideFrom(before, frame);
    // A stop starts at its own targets; only the gain still glides into it.
    if (frame.span->flags & PH_STOP) {
        // With start and target equal, the formants and bandwidths also pass the steady test
        // below. Pitch and vibrato depth keep the previous frame's values.
        for (int k = 0; k < 5; ++k) {
            from.formant[k] = frame.formant[k];
            from.bandwidth[k] = frame.bandwidth[k];
        }
        from.voicingAmp = frame.voicingAmp;
        from.noiseAmp = frame.noiseAmp;
        from.aspirationAmp = frame.aspirationAmp;
    }
    // A voice that starts or stops keeps the pitch it has on the other side.
    setup.pitchFrom = from.pitch != 0.0f ? from.pitch : frame.pitch;
    // From pitch 0 to 220 both ends become 220, and from 220 to 0 both stay 220, so the glide
    // never sweeps through 0 Hz. Both ends are 0 only when neither side has a pitch.
    setup.pitchTo = frame.pitch != 0.0f ? frame.pitch : from.pitch;
    for (int k = 0; k < 5; ++k) {
        setup.steady = setup.steady && from.formant[k] == frame.formant[k] && from.bandwidth[k] == frame.bandwidth[k];
    }
    // One nonzero end is enough, since the depth glides between the two.
    setup.vibrato = from.vibratoCents != 0.0f || frame.vibratoCents != 0.0f;
    setup.shape = &shapeCoefficients()[static_cast<size_t>(frame.frication)];
    return setup;
}

// The vibrato phase counts in cycles and advances by rate / 44100 per sample. The depth in cents
// becomes a factor through exp: 1200 cents at the crest of the sine is exp(ln 2) = 2, taking 220
// Hz to 440.
double naturalPitchAt(const Frame& frame, const NaturalFrameSetup& setup, int32_t i, float t) {
    double hz = static_cast<double>(synthGlide(setup.pitchFrom, t, setup.pitchTo));
    if (setup.vibrato) {
        const double depth = static_cast<double>(synthGlide(setup.from.vibratoCents, t, frame.vibratoCents));
        const double cycle = static_cast<double>(frame.vibratoPhase) +
                             static_cast<double>(i) * static_cast<double>(frame.vibratoRate) / 44100.0;
        hz *= mathExp(depth * mathSin(TWO_PI * cycle) * CENTS_TO_LOG);
    }
    return hz;
}

uint32_t naturalStepAt(const Frame& frame, const NaturalFrameSetup& setup, int32_t i, float t) {
    return naturalPhaseStep(naturalPitchAt(frame, setup, i, t));
}

}  // namespace varnelo
