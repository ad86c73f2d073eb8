#include "synth/natural_lanes_x86.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "driver/diagnostics.h"

namespace varnelo::avx2 {

namespace {

constexpr int RING = 8;                // passes an event or a carried value is held for
constexpr int DEPTH = 6;               // the output stage's distance behind the newest sample
constexpr int64_t IDLE_SAMPLES = 4096;  // a finished lane's silence, a stretch at a time

// The rows of the coefficient table, each a value per lane: the cascade's resonators (F1
// first) as a, b, c, then the branch's two resonators, their gains and the bypass.
constexpr int CASCADE_ROW = 0;
constexpr int BRANCH_ROW = 15;
constexpr int GAIN_ROW = 21;
constexpr int BYPASS_ROW = 23;
constexpr int ROWS = 24;

// Where one lane stands: its block, the sample the block starts at and ends before, its
// phrase starts, the updates its samples entered the filters with (by sample, mod RING),
// and the next sample that needs a look.
struct LaneFeed {
    const NaturalBlock* block = nullptr;
    bool real = false;
    bool finished = false;
    bool fresh = true;
    int64_t first = 0;
    int64_t end = 0;
    int64_t length = 0;
    int32_t lastUpdate = -1;
    size_t phrase = 0;
    int64_t check = 0;
    NaturalUpdate ring[RING];
};

__attribute__((target("avx2"))) inline __m128d laneMask(unsigned bits) {
    return _mm_castsi128_pd(_mm_set_epi64x(bits & 2u ? -1 : 0, bits & 1u ? -1 : 0));
}

// The double of the float a value rounds to.
__attribute__((target("avx2"))) inline __m128d rounded(__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }

// resonatorFilter in every lane: y = a x + b y1 + c y2, rounded to float.
__attribute__((target("avx2"))) inline __m128d resonate(const double (*k)[NATURAL_LANES], __m128d x, __m128d& y1,
                                                         __m128d& y2) {
    const __m128d y = rounded(_mm_add_pd(
        _mm_add_pd(_mm_mul_pd(_mm_load_pd(k[0]), x), _mm_mul_pd(_mm_load_pd(k[1]), y1)),
        _mm_mul_pd(_mm_load_pd(k[2]), y2)));
    y2 = y1;
    y1 = y;
    return y;
}

void setCoefficients(double (*row)[NATURAL_LANES], int lane, const NaturalCoefficients& k) {
    row[0][lane] = k.a;
    row[1][lane] = k.b;
    row[2][lane] = k.c;
}

}  // namespace

__attribute__((target("avx2"))) void naturalFilterLanes(const NaturalLane* lanes, int count,
                                                        const NaturalLaneBlocks& blocks) {
    if (count < 1 || count > NATURAL_LANES) internalError("natural lanes", "1 <= count <= NATURAL_LANES");
    NaturalBlock idle;
    idle.reserve(static_cast<size_t>(IDLE_SAMPLES), 1, 0);
    idle.updates[0] = NaturalUpdate{};

    LaneFeed feed[NATURAL_LANES];
    alignas(16) double onePole[NATURAL_LANES] = {}, pole[NATURAL_LANES] = {}, ring[NATURAL_LANES] = {};
    int64_t longest = 0;
    for (int l = 0; l < NATURAL_LANES; ++l) {
        LaneFeed& lane = feed[l];
        if (l < count) {
            const NaturalVoice& voice = lanes[l].plan->voice;
            pole[l] = voice.tiltPole;
            onePole[l] = 1.0 - voice.tiltPole;
            ring[l] = voice.ring;
            lane.length = lanes[l].plan->offsets.back();
        } else {
            lane.finished = true;
        }
        longest = std::max(longest, lane.length);
    }
    if (longest == 0) return;
    int64_t shortest = longest;
    for (int l = 0; l < count; ++l) shortest = std::min(shortest, feed[l].length);

    alignas(16) double table[ROWS][NATURAL_LANES] = {};
    alignas(16) double gainRing[RING][NATURAL_LANES] = {};
    alignas(16) double branchRing[RING][NATURAL_LANES] = {};
    uint32_t coefficientEvents[RING] = {};  // bit 8 l + k: stage k of lane l takes new coefficients
    uint32_t restEvents[RING] = {};         // bit 8 l + k: stage k of lane l starts from rest

    // The filters' state and what each stage has made for the next, every lane at once.
    const __m128d zero = _mm_setzero_pd();
    __m128d tilt = zero, dcIn = zero, dcOut = zero;
    __m128d c10 = zero, c11 = zero, c12 = zero, c13 = zero, c14 = zero;
    __m128d c20 = zero, c21 = zero, c22 = zero, c23 = zero, c24 = zero;
    __m128d b10 = zero, b11 = zero, b20 = zero, b21 = zero;
    __m128d excitation = zero, branchInput = zero, f1 = zero, f2 = zero, f3 = zero, f4 = zero, f5 = zero;
    const __m128d onePoles = _mm_load_pd(onePole), poles = _mm_load_pd(pole), rings = _mm_load_pd(ring);
    const __m128d dcPole = _mm_set1_pd(0.995);

    // A lane's look at sample m: its next block, a phrase start, a new update.
    auto look = [&](int l, int64_t m) __attribute__((target("avx2"))) {
        LaneFeed& lane = feed[l];
        while (m == lane.end) {
            const NaturalBlock* next = lane.finished ? nullptr : blocks.next(l);
            if (next) {
                if (next->range.firstSample != m) internalError("natural lanes", "blocks follow one another");
                lane.block = next;
                lane.real = true;
                lane.first = m;
                lane.end = m + next->range.sampleCount;
            } else {
                lane.finished = true;
                lane.block = &idle;
                lane.real = false;
                lane.first = m;
                lane.end = m + IDLE_SAMPLES;
            }
            lane.fresh = true;
        }
        const std::vector<int64_t>* starts = l < count ? &lanes[l].phraseStarts : nullptr;
        if (starts && lane.phrase < starts->size() && (*starts)[lane.phrase] == m) {
            for (int k = 0; k <= DEPTH; ++k) restEvents[(m + k) % RING] |= 1u << (8 * l + k);
            while (lane.phrase < starts->size() && (*starts)[lane.phrase] == m) ++lane.phrase;
        }
        const int32_t* update = lane.block->update.data() - lane.first;
        const int32_t u = lane.finished ? 0 : update[m];
        if (lane.fresh || u != lane.lastUpdate) {
            lane.ring[m % RING] = lane.block->updates[static_cast<size_t>(u)];
            for (int k = 1; k <= 5; ++k) coefficientEvents[(m + k) % RING] |= 1u << (8 * l + k);
            lane.lastUpdate = u;
            lane.fresh = false;
        }
        int64_t check = m + 1;
        if (!lane.finished) {
            while (check < lane.end && update[check] == u) ++check;
        } else {
            check = lane.end;
        }
        if (starts && lane.phrase < starts->size()) check = std::min(check, (*starts)[lane.phrase]);
        lane.check = check;
    };

    auto applyEvents = [&](int64_t p) __attribute__((target("avx2"))) {
        const uint32_t rests = restEvents[p % RING];
        if (rests) {
            restEvents[p % RING] = 0;
            auto stage = [&](int k) __attribute__((target("avx2"))) {
                return laneMask(((rests >> k) & 1u) | ((rests >> (7 + k)) & 2u));
            };
            const __m128d s0 = stage(0), s1 = stage(1), s2 = stage(2), s3 = stage(3), s4 = stage(4), s5 = stage(5),
                          s6 = stage(6);
            tilt = _mm_andnot_pd(s0, tilt);
            c14 = _mm_andnot_pd(s1, c14), c24 = _mm_andnot_pd(s1, c24);
            b10 = _mm_andnot_pd(s1, b10), b20 = _mm_andnot_pd(s1, b20);
            b11 = _mm_andnot_pd(s1, b11), b21 = _mm_andnot_pd(s1, b21);
            c13 = _mm_andnot_pd(s2, c13), c23 = _mm_andnot_pd(s2, c23);
            c12 = _mm_andnot_pd(s3, c12), c22 = _mm_andnot_pd(s3, c22);
            c11 = _mm_andnot_pd(s4, c11), c21 = _mm_andnot_pd(s4, c21);
            c10 = _mm_andnot_pd(s5, c10), c20 = _mm_andnot_pd(s5, c20);
            dcIn = _mm_andnot_pd(s6, dcIn), dcOut = _mm_andnot_pd(s6, dcOut);
        }
        uint32_t changes = coefficientEvents[p % RING];
        if (!changes) return;
        coefficientEvents[p % RING] = 0;
        while (changes) {
            const int bit = __builtin_ctz(changes);
            changes &= changes - 1;
            const int l = bit / 8;
            const int k = bit % 8;
            const NaturalUpdate& u = feed[l].ring[(p - k) % RING];
            const int resonator = 5 - k;
            setCoefficients(table + CASCADE_ROW + 3 * resonator, l, u.cascade[resonator]);
            if (k == 1) {
                setCoefficients(table + BRANCH_ROW, l, u.branch[0]);
                setCoefficients(table + BRANCH_ROW + 3, l, u.branch[1]);
                table[GAIN_ROW][l] = u.branchGain[0];
                table[GAIN_ROW + 1][l] = u.branchGain[1];
                table[BYPASS_ROW][l] = u.bypass;
            }
        }
    };

    const int64_t finish = longest + DEPTH;
    int64_t m = 0;
    while (m < finish) {
        int64_t until = finish;
        for (int l = 0; l < NATURAL_LANES; ++l) {
            if (feed[l].check == m) look(l, m);
            until = std::min(until, feed[l].check);
        }
        const float* pulse[NATURAL_LANES];
        const float* voicing[NATURAL_LANES];
        const float* gain[NATURAL_LANES];
        const double* aspiration[NATURAL_LANES];
        const double* frication[NATURAL_LANES];
        for (int l = 0; l < NATURAL_LANES; ++l) {
            const NaturalBlock& block = *feed[l].block;
            const auto at = static_cast<std::ptrdiff_t>(m - feed[l].first);
            pulse[l] = block.pulse.data() + at;
            voicing[l] = block.voicing.data() + at;
            gain[l] = block.gain.data() + at;
            aspiration[l] = block.aspiration.data() + at;
            frication[l] = block.frication.data() + at;
        }
        for (int64_t p = m; p < until; ++p) {
            applyEvents(p);
            const auto i = static_cast<std::ptrdiff_t>(p - m);
            // The output stage on sample p - DEPTH: cascade and branch at the gain, the DC blocker.
            if (p >= DEPTH) {
                const int64_t slot = (p - DEPTH) % RING;
                const __m128d x = rounded(
                    _mm_mul_pd(_mm_add_pd(f1, _mm_load_pd(branchRing[slot])), _mm_load_pd(gainRing[slot])));
                const __m128d y = rounded(_mm_add_pd(_mm_sub_pd(x, dcIn), _mm_mul_pd(dcPole, dcOut)));
                dcIn = x;
                dcOut = y;
                alignas(16) float values[4];
                _mm_store_ps(values, _mm_cvtpd_ps(y));
                const int64_t sample = p - DEPTH;
                for (int l = 0; l < count; ++l) {
                    if (sample < shortest || sample < feed[l].length) lanes[l].out[sample] = values[l];
                }
            }
            // The cascade, F1 on the oldest sample and F5 on the newest but one.
            f1 = resonate(table + CASCADE_ROW, f2, c10, c20);
            f2 = resonate(table + CASCADE_ROW + 3, f3, c11, c21);
            f3 = resonate(table + CASCADE_ROW + 6, f4, c12, c22);
            f4 = resonate(table + CASCADE_ROW + 9, f5, c13, c23);
            f5 = resonate(table + CASCADE_ROW + 12, excitation, c14, c24);
            // The fricative branch on the newest sample but one.
            const __m128d p1 = resonate(table + BRANCH_ROW, branchInput, b10, b20);
            const __m128d p2 = resonate(table + BRANCH_ROW + 3, branchInput, b11, b21);
            const __m128d branch = rounded(_mm_add_pd(
                _mm_add_pd(_mm_mul_pd(p1, _mm_load_pd(table[GAIN_ROW])),
                              _mm_mul_pd(p2, _mm_load_pd(table[GAIN_ROW + 1]))),
                _mm_mul_pd(branchInput, _mm_load_pd(table[BYPASS_ROW]))));
            _mm_store_pd(branchRing[(p - 1 + RING) % RING], branch);
            // The source of the newest sample.
            const __m128d pulses = _mm_cvtps_pd(_mm_setr_ps(pulse[0][i], pulse[1][i], 0.0f, 0.0f));
            const __m128d voicings = _mm_cvtps_pd(_mm_setr_ps(voicing[0][i], voicing[1][i], 0.0f, 0.0f));
            const __m128d gains = _mm_cvtps_pd(_mm_setr_ps(gain[0][i], gain[1][i], 0.0f, 0.0f));
            const __m128d aspirations = _mm_setr_pd(aspiration[0][i], aspiration[1][i]);
            const __m128d frications = _mm_setr_pd(frication[0][i], frication[1][i]);
            tilt = rounded(_mm_add_pd(_mm_mul_pd(pulses, onePoles), _mm_mul_pd(tilt, poles)));
            const __m128d voiced = _mm_mul_pd(tilt, voicings);
            excitation = rounded(_mm_add_pd(voiced, aspirations));
            branchInput = rounded(_mm_add_pd(frications, _mm_mul_pd(voiced, rings)));
            _mm_store_pd(gainRing[p % RING], gains);
        }
        m = until;
    }
}

}  // namespace varnelo::avx2
