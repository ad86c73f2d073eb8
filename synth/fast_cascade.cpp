/*
 * Filters a prepared block's excitation through five resonators and applies the gain, one frame
 * plan after another. Each plan first sets up resonators 3 and 4; then either cascadeFrame runs
 * the frame on local copies of the filter state, or the per-sample loop works on the resonators
 * themselves. The past outputs pass from frame to frame and from block to block inside the
 * synthesizer, so blocks have to come in song order.
 */
#include "synth/fast_cascade.h"

#include "synth/formulas.h"

namespace varnelo {

namespace {

// Takes the coefficients from the caller and changes only the two past outputs; the resonator's
// own a, b and c are neither read nor written.
inline float resonatorPass(Resonator& r, float a, float b, float c, float x) { return resonatorFilter(a, b, c, x, r.y1, r.y2); }

// One stage of the cascade held in registers for a steady frame: the coefficients and the
// two previous outputs as doubles (exact copies of the floats the resonator keeps).
struct SteadyStage {
    double a, b, c;
    double y1, y2;
};

inline float steadyPass(SteadyStage& r, float x) { return resonatorFilter(r.a, r.b, r.c, x, r.y1, r.y2); }

// The common frame: F1 to F4 filter on every sample, F5 is switched off (bandwidth -1).
// F1..F3 hold their coefficients over the frame or take them sample by sample.
template <bool Glide, bool GainGlides>
void cascadeFrame(Synthesizer& synthesizer, const Block& block, const FramePlan& plan, float* out) {
    Resonator* resonator = synthesizer.resonator;
    SteadyStage stage[4];
    for (int k = 0; k < 4; ++k) {
        const Resonator& r = resonator[k];
        // Stage 3 keeps the a, b and c loaded here, which the caller has just set from the plan;
        // those of stages 0 to 2 are replaced before any sample is filtered.
        stage[k] = {r.a, r.b, r.c, r.y1, r.y2};
    }
    if constexpr (!Glide) {
        for (int k = 0; k < 3; ++k) {
            stage[k].a = plan.steadyCoefficients[k].a;
            stage[k].b = plan.steadyCoefficients[k].b;
            stage[k].c = plan.steadyCoefficients[k].c;
        }
    }
    const float* excitation = block.excitation.data();
    const float* gain = block.gain.data();
    const float heldGain = plan.gain;
    const int64_t end = plan.offset + plan.count;
    for (int64_t s = plan.offset; s < end; ++s) {
        const size_t i = static_cast<size_t>(s);
        if constexpr (Glide) {
            // s counts within the block and j within the frame: with offset 100, block sample 103
            // takes glide coefficient 3 but excitation and gain 103.
            const size_t j = static_cast<size_t>(s - plan.offset);
            for (int k = 0; k < 3; ++k) {
                stage[k].a = plan.a[k][j];
                stage[k].b = plan.b[k][j];
                stage[k].c = plan.c[k][j];
            }
        }
        float y = excitation[i];
        y = steadyPass(stage[3], y);
        y = steadyPass(stage[2], y);
        y = steadyPass(stage[1], y);
        y = steadyPass(stage[0], y);
        out[s] = synthApplyGain(y, GainGlides ? gain[i] : heldGain);
    }
    // F5 is bypassed, so its past outputs become 0. Once a frame is enough because the loop never
    // reads them; a frame without samples has to leave them as they were.
    if (plan.count > 0) {
        resonator[4].y1 = 0.0f;
        resonator[4].y2 = 0.0f;
    }
    // The casts lose nothing: the filter rounds every output to float before it is stored. Only
    // the outputs go back here; the coefficients of F1 to F3 are written at the end of the block.
    for (int k = 0; k < 4; ++k) {
        resonator[k].y1 = static_cast<float>(stage[k].y1);
        resonator[k].y2 = static_cast<float>(stage[k].y2);
    }
}

}  // namespace

void fastCascadeBlock(Synthesizer& synthesizer, const Block& block, float* out) {
    Resonator* resonator = synthesizer.resonator;
    for (const FramePlan& plan : block.plans) {
        for (int k = 0; k < 2; ++k) {
            Resonator& r = resonator[3 + k];
            r.frequency = plan.frequency[k];
            r.bandwidth = plan.bandwidth[k];
            // A bypassed resonator takes the new frequency and bandwidth but keeps its older
            // coefficients.
            if (r.bandwidth != RESONATOR_BYPASS) {
                r.a = plan.coefficients[k].a;
                r.b = plan.coefficients[k].b;
                r.c = plan.coefficients[k].c;
            }
        }
        // cascadeFrame never reads block.bypass, so for a gliding frame a plan.bypass of 0 has to
        // mean that F1 to F3 filter on every one of its samples.
        if (plan.bypass == 0 && plan.bandwidth[0] != RESONATOR_BYPASS && plan.bandwidth[1] == RESONATOR_BYPASS) {
            if (plan.steady) {
                if (plan.gainGlides) {
                    cascadeFrame<false, true>(synthesizer, block, plan, out);
                } else {
                    cascadeFrame<false, false>(synthesizer, block, plan, out);
                }
            } else if (plan.gainGlides) {
                cascadeFrame<true, true>(synthesizer, block, plan, out);
            } else {
                cascadeFrame<true, false>(synthesizer, block, plan, out);
            }
            continue;
        }
        const ResonatorCoefficients k0 = plan.steadyCoefficients[0];
        const ResonatorCoefficients k1 = plan.steadyCoefficients[1];
        const ResonatorCoefficients k2 = plan.steadyCoefficients[2];
        const int64_t end = plan.offset + plan.count;
        for (int64_t s = plan.offset; s < end; ++s) {
            const size_t i = static_cast<size_t>(s);
            float y = resonatorStep(resonator[4], block.excitation[i]);
            y = resonatorStep(resonator[3], y);
            // Bit k stands for resonator k. With a mask of 5 (binary 101), resonators 2 and 0 let
            // y through unchanged and only resonator 1 filters it. A steady frame has one mask, a
            // gliding one a mask for each sample.
            const uint8_t bypass = plan.steady ? plan.bypass : block.bypass[i];
            if (bypass == 0) {
                if (plan.steady) {
                    y = resonatorPass(resonator[2], k2.a, k2.b, k2.c, y);
                    y = resonatorPass(resonator[1], k1.a, k1.b, k1.c, y);
                    y = resonatorPass(resonator[0], k0.a, k0.b, k0.c, y);
                } else {
                    const size_t j = static_cast<size_t>(s - plan.offset);
                    y = resonatorPass(resonator[2], plan.a[2][j], plan.b[2][j], plan.c[2][j], y);
                    y = resonatorPass(resonator[1], plan.a[1][j], plan.b[1][j], plan.c[1][j], y);
                    y = resonatorPass(resonator[0], plan.a[0][j], plan.b[0][j], plan.c[0][j], y);
                }
            } else {
                for (int k = 2; k >= 0; --k) {
                    Resonator& r = resonator[k];
                    // Clearing the past outputs makes the resonator start from silence when its
                    // bypass ends, rather than ring on with old values.
                    if (bypass & (1u << k)) {
                        r.y1 = 0.0f;
                        r.y2 = 0.0f;
                    } else if (plan.steady) {
                        const ResonatorCoefficients& kk = plan.steadyCoefficients[k];
                        y = resonatorPass(r, kk.a, kk.b, kk.c, y);
                    } else {
                        const size_t j = static_cast<size_t>(s - plan.offset);
                        y = resonatorPass(r, plan.a[k][j], plan.b[k][j], plan.c[k][j], y);
                    }
                }
            }
            out[s] = synthApplyGain(y, plan.gainGlides ? block.gain[i] : plan.gain);
        }
    }
    for (int k = 0; k < 3; ++k) {
        // A block can consist of empty frames alone; it then leaves F1 to F3 untouched.
        if (block.range.sampleCount == 0) break;
        Resonator& r = resonator[k];
        r.frequency = block.lastFrequency[k];
        r.bandwidth = block.lastBandwidth[k];
        // Without coefficients from this block the resonator keeps those it had, just as F4 and F5
        // do when bypassed.
        if (block.hasCoefficients[k]) {
            r.a = block.lastCoefficients[k].a;
            r.b = block.lastCoefficients[k].b;
            r.c = block.lastCoefficients[k].c;
        }
    }
}

}  // namespace varnelo
