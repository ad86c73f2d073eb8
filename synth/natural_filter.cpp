#include "synth/natural_filter.h"

#include "synth/formulas.h"

namespace varnelo {

namespace {

// One resonator; its output as the exact double of the float it rounds to, as the next
// stage takes it.
inline double pass(const NaturalCoefficients& k, double x, double& y1, double& y2) {
    return resonatorFilter(k.a, k.b, k.c, x, y1, y2);
}

}  // namespace

void naturalFilterRun(const NaturalFilterInput& in, int64_t count, const NaturalVoice& voice, NaturalFilters& filters,
                      float* out) {
    if (count <= 0) return;
    constexpr int64_t DEPTH = 6;  // the output stage's distance behind the newest sample
    const double pole = voice.tiltPole;
    const double ring = voice.ring;
    const float* pulse = in.pulse;
    const float* voicing = in.voicing;
    const double* aspiration = in.aspiration;
    const double* frication = in.frication;
    const float* gain = in.gain;
    const int32_t* update = in.update;
    const NaturalUpdate* updates = in.updates;
    // The state in locals, so that the filters run in registers.
    double tilt = filters.tilt;
    double c10 = filters.cascade1[0], c11 = filters.cascade1[1], c12 = filters.cascade1[2], c13 = filters.cascade1[3],
           c14 = filters.cascade1[4];
    double c20 = filters.cascade2[0], c21 = filters.cascade2[1], c22 = filters.cascade2[2], c23 = filters.cascade2[3],
           c24 = filters.cascade2[4];
    double b10 = filters.branch1[0], b11 = filters.branch1[1], b20 = filters.branch2[0], b21 = filters.branch2[1];
    double dcIn = filters.dcIn, dcOut = filters.dcOut;
    // What each stage has made for the next: the newest sample's excitation and branch
    // input, each resonator's output. The branch's output waits in out until the output
    // stage reaches its sample.
    double excitation = 0.0, branchInput = 0.0, f5 = 0.0, f4 = 0.0, f3 = 0.0, f2 = 0.0, f1 = 0.0;

    // Pass m: stage k works on sample m - k, when that is one of the stretch's; the first
    // passes fill the stages, the last ones empty them. A steady pass has every stage on
    // a sample of the stretch and the resonators' stages all within the update held.
    const auto length = static_cast<uint64_t>(count);
    auto step = [&]<bool Steady>(int64_t m, const NaturalUpdate* held) __attribute__((always_inline)) {
        auto active = [&](int64_t k) { return Steady || static_cast<uint64_t>(m - k) < length; };
        auto coefficients = [&](int64_t k) -> const NaturalUpdate& { return Steady ? *held : updates[update[m - k]]; };
        if (active(6)) {
            const int64_t i = m - 6;
            out[i] = naturalBlockDc(naturalOutput(f1, out[i], gain[i]), dcIn, dcOut);
        }
        if (active(5)) f1 = pass(coefficients(5).cascade[0], f2, c10, c20);
        if (active(4)) f2 = pass(coefficients(4).cascade[1], f3, c11, c21);
        if (active(3)) f3 = pass(coefficients(3).cascade[2], f4, c12, c22);
        if (active(2)) f4 = pass(coefficients(2).cascade[3], f5, c13, c23);
        if (active(1)) {
            const NaturalUpdate& u = coefficients(1);
            f5 = pass(u.cascade[4], excitation, c14, c24);
            const auto p1 = static_cast<float>(pass(u.branch[0], branchInput, b10, b20));
            const auto p2 = static_cast<float>(pass(u.branch[1], branchInput, b11, b21));
            out[m - 1] = naturalBranch(p1, u.branchGain[0], p2, u.branchGain[1], branchInput, u.bypass);
        }
        if (Steady || m < count) {
            tilt = naturalTilt(tilt, pulse[m], pole);
            const double voiced = naturalVoiced(tilt, voicing[m]);
            excitation = naturalExcitationOf(voiced, aspiration[m]);
            branchInput = naturalBranchInputOf(frication[m], voiced, ring);
        }
    };
    int64_t m = 0;
    while (m < count + DEPTH) {
        if (m >= DEPTH && m < count && update[m - 5] == update[m - 1]) {
            const int32_t held = update[m - 1];
            int64_t end = m + 1;
            while (end < count && update[end - 1] == held) ++end;
            for (; m < end; ++m) step.template operator()<true>(m, &updates[held]);
            continue;
        }
        step.template operator()<false>(m, nullptr);
        ++m;
    }

    filters.tilt = static_cast<float>(tilt);
    filters.cascade1[0] = c10, filters.cascade1[1] = c11, filters.cascade1[2] = c12, filters.cascade1[3] = c13,
    filters.cascade1[4] = c14;
    filters.cascade2[0] = c20, filters.cascade2[1] = c21, filters.cascade2[2] = c22, filters.cascade2[3] = c23,
    filters.cascade2[4] = c24;
    filters.branch1[0] = b10, filters.branch1[1] = b11, filters.branch2[0] = b20, filters.branch2[1] = b21;
    filters.dcIn = static_cast<float>(dcIn);
    filters.dcOut = static_cast<float>(dcOut);
}

}  // namespace varnelo
