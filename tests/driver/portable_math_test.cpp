/*
 * Checks portableExp, portableCos, portableSin and portablePow for exact results rather than close
 * ones. Tables of worked and special values come first, compared bit for bit, then a sweep of huge
 * arguments in which sine and cosine are checked against each other. The later tests walk the
 * inputs of the resonator, the glottal pulse, the note pitches and the shimmer, and compare
 * results with the standard library's, as a rule after rounding both to float. Those sweeps report
 * through Mismatches objects, which list the first differences as they occur and give the total
 * when they leave scope.
 */
#include "driver/portable_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "synth/glottis.h"
#include "synth/resonator.h"

namespace varnelo {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// Stricter than == in one way and looser in another: 0.0 and -0.0 differ, as their sign bits do,
// while two NaNs match whatever their payloads. The first rule lets the tables tell Sin(-0.0) =
// -0.0 from a plain 0.0.
bool sameBits(double a, double b) {
    if (a != a && b != b) return true;  // any NaN is NaN
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Has no exception for NaN: two float NaNs match only when all their bits do.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The correctly rounded values, worked out to 80 digits: near multiples of pi/2, the edges
// of exp's range and its subnormal results, arguments as large as doubles go.
struct Worked {
    // Exp, Cos or Sin, as callNamed reads it.
    const char* function;
    double x;
    double expected;
};

// Hexadecimal literals name the exact bits, with no decimal rounding in between. For example
// 0x1.921fb54442d18p+0 is the double just below pi/2, so its cosine is not 0 but the gap between
// the two, 0x1.1a62633145c07p-54 or about 6.1e-17. A reduction that carries too few digits of pi
// gets such rows wrong.
constexpr Worked WORKED[] = {
        {"Exp", 0x1p-30, 0x1.0000000400000p+0},
        {"Exp", 0x1.62e42fefa39efp-1, 0x1.0000000000000p+1},
        {"Exp", -0x1.62e42fefa39efp-1, 0x1.0000000000000p-1},
        {"Exp", 0x1.0p+0, 0x1.5bf0a8b145769p+1},
        {"Exp", -0x1.6a09e667f3bcdp+0, 0x1.f1e72fbc0ac97p-3},
        {"Exp", 0x1.2p+3, 0x1.fa7157c470f82p+12},
        {"Exp", -0x1.4p+5, 0x1.39792499b1a24p-58},
        {"Exp", 0x1.62e42fefa39e0p+9, 0x1.fffffffffc32ap+1023},
        {"Exp", -0x1.6232bdd7abcd2p+9, 0x1.000000000007cp-1022},
        {"Exp", -0x1.c9c882af43f1bp-1, 0x1.a2c9a12a2004fp-2},
        {"Exp", -0x1.45f306dc9c883p-2, 0x1.746acdce25f38p-1},
        {"Cos", 0x1p-30, 0x1.0000000000000p+0},
        {"Sin", 0x1p-30, 0x1.0000000000000p-30},
        {"Cos", 0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54},
        {"Sin", 0x1.921fb54442d18p+0, 0x1.0000000000000p+0},
        {"Cos", 0x1.921fb54442d18p+1, -0x1.0000000000000p+0},
        {"Sin", 0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53},
        {"Cos", 0x1.921fb54442d18p-1, 0x1.6a09e667f3bcdp-1},
        {"Sin", 0x1.921fb54442d18p-1, 0x1.6a09e667f3bccp-1},
        {"Cos", 0x1.2d97c7f3321d2p+1, -0x1.6a09e667f3bccp-1},
        {"Sin", 0x1.2d97c7f3321d2p+1, 0x1.6a09e667f3bcdp-1},
        {"Cos", 0x1p+0, 0x1.14a280fb5068cp-1},
        {"Sin", 0x1p+0, 0x1.aed548f090ceep-1},
        {"Cos", -0x1.8p+1, -0x1.fae04be85e5d2p-1},
        {"Sin", -0x1.8p+1, -0x1.210386db6d55bp-3},
        {"Cos", 0x1.b6b5c5d1a5ab7p+10, -0x1.07f1eac6b5557p-2},
        {"Sin", 0x1.b6b5c5d1a5ab7p+10, 0x1.eeb2fc457c711p-1},
        {"Cos", 0x1.0f4240p+19, -0x1.77eaed7aff592p-1},
        {"Sin", 0x1.0f4240p+19, -0x1.5b9b1f3bb0914p-1},
        {"Cos", 0x1.43a0e6b4c6a73p+22, 0x1.fb15202349fe7p-1},
        {"Sin", 0x1.43a0e6b4c6a73p+22, -0x1.1b29a062ae4c6p-3},
        {"Cos", 0x1.0f0cf064dd592p+73, 0x1.0be2cef01c8f4p-1},
        {"Sin", 0x1.0f0cf064dd592p+73, -0x1.b453ab76bf397p-1},
        {"Cos", 0x1p+1023, -0x1.a719f26c232bfp-1},
        {"Sin", 0x1p+1023, 0x1.205248cbdb760p-1},
        {"Cos", -0x1.c463abeccb2bbp+1022, 0x1.8d253fd29597ep-1},
        {"Sin", -0x1.c463abeccb2bbp+1022, 0x1.4323d5d740e56p-1},
        {"Cos", 0x1.5f52a0b1a1eb8p+3, -0x1.12388d07e9959p-6},
        {"Sin", 0x1.5f52a0b1a1eb8p+3, -0x1.ffeda3da1430dp-1},
        {"Exp", -0x1.62c380fcfc738p+9, 0x0.529e176f9ec4dp-1022},
        {"Exp", -0x1.6234bfedd40ffp+9, 0x0.fc03d9a8104b1p-1022},
        {"Exp", -0x1.74910d52d3052p+9, 0x0.0p+0},
        {"Exp", -0x1.7p+9, 0x0.0000000001215p-1022},
};

// Takes every name but Exp and Cos for the sine, so a table row for a further function needs its
// own line here first.
double callNamed(const std::string& name, double x) {
    if (name == "Exp") return portableExp(x);
    if (name == "Cos") return portableCos(x);
    return portableSin(x);
}

TEST(PortableMath, GivesTheCorrectlyRoundedWorkedValues) {
    for (const Worked& w : WORKED) {
        // There is no tolerance: a result one unit in the last place off fails. The message calls
        // the function a second time, but only after a failure.
        EXPECT_TRUE(sameBits(callNamed(w.function, w.x), w.expected))
            << w.function << "(" << std::hexfloat << w.x << ") = " << callNamed(w.function, w.x) << ", not "
            << w.expected;
    }
}

struct WorkedPow {
    double x;
    double y;
    double expected;
};

// Mixes rows whose result is exact with rows that need rounding. 0x1.8p+1 to the power 0x1.4p+2 is
// 3^5 = 243, or 0x1.e6p+7, and the same row with -3 must give -243 because 5 is odd. 2^-1074 is
// the smallest subnormal double.
constexpr WorkedPow WORKED_POW[] = {
        {0x1p+1, 0x1.5555555555555p-4, 0x1.0f38f92d97963p+0},
        {0x1.0f38fc9b1e8f1p+0, -0x1.9p+6, 0x1.965de8bc97dc0p-9},
        {0x1.0f38fc9b1e8f1p+0, 0x1.9p+6, 0x1.428bc73dfff49p+8},
        {0x1.8p+1, 0x1.4p+2, 0x1.e600000000000p+7},
        {0x1.4p+3, -0x1.3333333333333p+0, 0x1.0270ac3f8a9fap-4},
        {0x1.fffffffffffffp-1, 0x1p+52, 0x1.368b2fc6f960ap-1},
        {-0x1.8p+1, 0x1.4p+2, -0x1.e600000000000p+7},
        {2.0, 10.0, 1024.0},
        {2.0, -1074.0, 0x0.0000000000001p-1022},
        {10.0, -3.0, 0x1.0624dd2f1a9fcp-10},
};

TEST(PortableMath, PowGivesTheCorrectlyRoundedWorkedValues) {
    for (const WorkedPow& w : WORKED_POW) {
        EXPECT_TRUE(sameBits(portablePow(w.x, w.y), w.expected))
            << "pow(" << std::hexfloat << w.x << ", " << w.y << ") = " << portablePow(w.x, w.y) << ", not " << w.expected;
    }
}

TEST(PortableMath, EveryArgumentHasItsDefinedValue) {
    struct Case {
        const char* function;
        double x;
        double expected;
    };
    // The finite limits sit close to the edges. The largest double has a logarithm of about
    // 709.783, so Exp(709.79) overflows to INF; 2^-1075 has one of about -745.133, so Exp(-745.14)
    // is below half the smallest subnormal and rounds to 0.
    const Case cases[] = {
        {"Exp", 0.0, 1.0},          {"Exp", -0.0, 1.0},          {"Exp", INF, INF},
        {"Exp", -INF, 0.0},         {"Exp", NOT_A_NUMBER, NOT_A_NUMBER},
        {"Exp", 709.79, INF},       {"Exp", 1e308, INF},         {"Exp", -745.14, 0.0},
        {"Exp", -1e308, 0.0},       {"Exp", 0x1p-1074, 1.0},     {"Cos", 0.0, 1.0},
        {"Cos", -0.0, 1.0},         {"Cos", INF, NOT_A_NUMBER},  {"Cos", -INF, NOT_A_NUMBER},
        {"Cos", NOT_A_NUMBER, NOT_A_NUMBER}, {"Cos", 0x1p-1074, 1.0},
        {"Sin", 0.0, 0.0},          {"Sin", -0.0, -0.0},         {"Sin", INF, NOT_A_NUMBER},
        {"Sin", -INF, NOT_A_NUMBER}, {"Sin", NOT_A_NUMBER, NOT_A_NUMBER},
        {"Sin", 0x1p-1074, 0x1p-1074}, {"Sin", -0x1p-1022, -0x1p-1022},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameBits(callNamed(c.function, c.x), c.expected))
            << c.function << "(" << c.x << ") = " << callNamed(c.function, c.x);
    }
    // C's special cases of pow.
    const double nan = NOT_A_NUMBER;
    // A negative base passes its sign on only for an odd integer exponent: pow(-0.0, -3.0) is
    // -INF, pow(-0.0, -2.0) is INF. 2^-1075 lies exactly halfway between 0 and the smallest
    // subnormal and goes to the even neighbour, 0.
    const WorkedPow pows[] = {
        {nan, 0.0, 1.0},       {nan, -0.0, 1.0},    {1.0, nan, 1.0},      {1.0, INF, 1.0},
        {-1.0, INF, 1.0},      {-1.0, -INF, 1.0},   {nan, 2.0, nan},      {2.0, nan, nan},
        {0.5, INF, 0.0},       {0.5, -INF, INF},    {2.0, INF, INF},      {2.0, -INF, 0.0},
        {0.0, -3.0, INF},      {-0.0, -3.0, -INF},  {-0.0, -2.0, INF},    {-0.0, -0.5, INF},
        {0.0, 3.0, 0.0},       {-0.0, 3.0, -0.0},   {-0.0, 2.0, 0.0},     {-0.0, 0.5, 0.0},
        {INF, -1.0, 0.0},      {INF, 0.5, INF},     {-INF, -3.0, -0.0},   {-INF, -2.0, 0.0},
        {-INF, 3.0, -INF},     {-INF, 2.0, INF},    {-2.0, 0.5, nan},     {-2.0, 3.0, -8.0},
        {-2.0, 2.0, 4.0},      {2.0, 1025.0, INF},  {-2.0, 1025.0, -INF}, {2.0, -1075.0, 0.0},
        {-2.0, -1075.0, -0.0}, {10.0, 1e300, INF},  {10.0, -1e300, 0.0},  {0x1p-1074, 0.5, 0x1p-537},
        {1e-310, 1.0, 1e-310},
    };
    for (const WorkedPow& w : pows) {
        EXPECT_TRUE(sameBits(portablePow(w.x, w.y), w.expected)) << "pow(" << w.x << ", " << w.y << ") = " << portablePow(w.x, w.y);
    }
}

TEST(PortableMath, StaysWithinRangeOnHugeArguments) {
    // Every double above 2^20 up to the largest, a million of them spread over the exponents.
    uint64_t state = 12345;
    for (int i = 0; i < 1000000; ++i) {
        // Unsigned arithmetic wraps modulo 2^64, and the start value is fixed, so each run tests
        // the same million arguments and a failure can be repeated.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The upper 52 bits of the state become the fraction and its top 10 bits choose the
        // exponent field, 1043 + (0 to 979). With the bias of 1023 that gives x from 2^20 to just
        // under 2^1000; the field 2047 of infinities and NaNs is not reached.
        const uint64_t bits = (state >> 12) | (static_cast<uint64_t>(1043 + (state >> 54) % 980) << 52);
        double x;
        std::memcpy(&x, &bits, sizeof x);
        const double c = portableCos(x), s = portableSin(x);
        // Comparisons with NaN are false, so a NaN fails here as well. ASSERT ends the test at the
        // first bad x instead of reporting one failure after another.
        ASSERT_TRUE(c >= -1.0 && c <= 1.0 && s >= -1.0 && s <= 1.0) << std::hexfloat << x;
        // sin^2 + cos^2 = 1 to a few ulps: the two share one reduction of x.
        ASSERT_NEAR(c * c + s * s, 1.0, 1e-15) << std::hexfloat << x;
    }
}

// Where our function and the platform's disagree on a value the program stores.
class Mismatches {
public:
    // Keeps the pointer, not the text, so what must outlive the object; the tests pass string
    // literals.
    explicit Mismatches(const char* what) : what_(what) {}
    // The verdict falls when the object leaves scope, so it has to be a local of the test it
    // reports for. The total is the listed differences plus those only counted.
    ~Mismatches() {
        std::printf("%s: %lld values, %lld differ from the platform's\n", what_, static_cast<long long>(count_),
                    static_cast<long long>(listed_.size() + more_));
        EXPECT_EQ(listed_.size() + more_, 0u) << what_;
    }
    // describe is called only for a difference, so the sweeps build no strings for the millions of
    // values that match.
    template <typename Describe>
    void check(bool same, const Describe& describe) {
        ++count_;
        if (same) return;
        // Limits the output of a sweep that goes wrong throughout: with 25 differences, 20 are
        // listed as failures, more_ ends at 5 and the destructor reports 25.
        if (listed_.size() < 20) {
            listed_.push_back(describe());
            ADD_FAILURE() << what_ << ": " << listed_.back();
        } else {
            ++more_;
        }
    }

private:
    const char* what_;
    int64_t count_ = 0;
    std::vector<std::string> listed_;
    size_t more_ = 0;
};

// %a prints every bit of the double, so a reported argument can be put back into a test exactly.
std::string hex(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", x);
    return text;
}

// The bandwidths 0 to 10000 Hz and the frequencies 0 to 22050 Hz every 0.01 Hz, as the
// frames hold them (floats), against the platform's exp and cos; b for their products.
TEST(PortableMath, ResonatorCoefficientsEqualThePlatformFunctions) {
    // Taken from a default Resonator, so the sweep follows that default if it changes.
    const float samplePeriod = Resonator{}.samplePeriod;
    const double t = samplePeriod;
    Mismatches c("float(-exp(-2 pi' B T))"), e("float(2 exp(-pi' B T))");
    std::vector<double> oursE, platformE;
    for (int32_t i = 0; i <= 1000000; ++i) {
        // The product is formed in double and then rounded to float; the platform's side starts
        // from this same float, so both work on one argument.
        const float bandwidth = static_cast<float>(i * 0.01);
        const double bw = bandwidth;
        const ResonatorBandwidthTerms ours = resonatorBandwidthTerms(samplePeriod, bandwidth);
        const float platformC = static_cast<float>(-std::exp(bw * (-TWO_PI_APPROX) * t));
        const double platformTwiceE = 2.0 * std::exp(bw * (-PI_APPROX) * t);
        c.check(sameBits(ours.c, platformC), [&] { return "B = " + hex(bw); });
        e.check(sameBits(static_cast<float>(ours.e), static_cast<float>(platformTwiceE)), [&] { return "B = " + hex(bw); });
        // Keeps every 1000th bandwidth, one every 10 Hz, for the products below: 1001 values. They
        // stay unrounded doubles, as a product of rounded factors could hide or create a
        // difference.
        if (i % 1000 == 0) {
            oursE.push_back(ours.e);
            platformE.push_back(platformTwiceE);
        }
    }
    Mismatches cosine("float(cos(2 pi' F T))");
    std::vector<double> oursCos, platformCos;
    for (int32_t i = 0; i <= 2205000; ++i) {
        const float frequency = static_cast<float>(i * 0.01);
        const double f = frequency;
        const double ours = resonatorCosTerm(samplePeriod, frequency);
        const double platform = std::cos(f * TWO_PI_APPROX * t);
        cosine.check(sameBits(static_cast<float>(ours), static_cast<float>(platform)), [&] { return "F = " + hex(f); });
        // One value every 1 Hz, 22051 in all; with the 1001 bandwidths that makes about 22 million
        // products.
        if (i % 100 == 0) {
            oursCos.push_back(ours);
            platformCos.push_back(platform);
        }
    }
    // b = float(cos E) for every 1 Hz of frequency and every 10 Hz of bandwidth.
    Mismatches b("float(cos(2 pi' F T) 2 exp(-pi' B T))");
    for (size_t i = 0; i < oursCos.size(); ++i) {
        for (size_t j = 0; j < oursE.size(); ++j) {
            // Rounds once, after the multiplication in double.
            const float ours = static_cast<float>(oursCos[i] * oursE[j]);
            const float platform = static_cast<float>(platformCos[i] * platformE[j]);
            // The indices are the arguments: i is the frequency in Hz, and j counts steps of 10
            // Hz.
            b.check(sameBits(ours, platform), [&] { return "F = " + hex(static_cast<double>(i)) + ", B = " + hex(static_cast<double>(j) * 10.0); });
        }
    }
}

// Every pulse value of every period length up to 16384 samples: the rising half depends on
// the position and the rise alone, the falling half on the position past the rise and the
// fall alone, so each rise and each fall those periods have is checked once, through all
// its positions.
TEST(PortableMath, GlottalPulseValuesEqualThePlatformFunctions) {
    std::set<int32_t> rises, falls;
    for (int32_t n = 1; n <= 16384; ++n) {
        Glottis g;
        // The casts cut fractions off, and each second part is what the first leaves: open is n
        // less closed, the fall is open less the rise. The parts therefore add up to n for every
        // period.
        const int32_t closed = static_cast<int32_t>(static_cast<double>(g.closedFraction) * n);
        const int32_t open = n - closed;
        const int32_t rise = static_cast<int32_t>(open * static_cast<double>(g.riseFraction));
        rises.insert(rise);
        falls.insert(open - rise);
    }
    Mismatches rising("float(0.5 (1 - cos(p pi' / rise)))"), falling("float(cos((p - rise) pi' / (2 fall)))");
    for (int32_t rise : rises) {
        // A rise of 0 has no positions to check and would divide by zero in the platform's
        // formula.
        if (rise <= 0) continue;
        for (int32_t p = 0; p <= rise; ++p) {
            const float platform = static_cast<float>(0.5 * (1.0 - std::cos(p * PI_APPROX / rise)));
            // The fall is passed as 1 because the rising half does not depend on it.
            rising.check(sameBits(glottisPulseValue(p, rise, 1), platform),
                         [&] { return "p = " + std::to_string(p) + ", rise = " + std::to_string(rise); });
        }
    }
    for (int32_t fall : falls) {
        if (fall <= 0) continue;
        for (int32_t q = 1; q <= fall; ++q) {
            const float platform = static_cast<float>(std::cos(q * PI_APPROX / (2.0 * fall)));
            // With a rise of 1 the position 1 + q lies q samples past the rise, so one call serves
            // every period with this fall.
            falling.check(sameBits(glottisPulseValue(1 + q, 1, fall), platform),
                          [&] { return "p - rise = " + std::to_string(q) + ", fall = " + std::to_string(fall); });
        }
    }
}

// The pitch of every note from 100 semitones below A3 to 100 above, as spanNotePitch
// computes it.
TEST(PortableMath, NotePitchesEqualThePlatformPow) {
    EXPECT_TRUE(sameBits(portablePow(2.0, 1.0 / 12.0), std::pow(2.0, 1.0 / 12.0)));
    // Both sides raise the same platform base, so a difference below comes from the power and not
    // from the twelfth root.
    const double base = std::pow(2.0, 1.0 / 12.0);
    Mismatches pitch("float(220 pow(2^(1/12), n))");
    for (int32_t n = -100; n <= 100; ++n) {
        const float ours = static_cast<float>(220.0 * portablePow(base, n));
        const float platform = static_cast<float>(220.0 * std::pow(base, n));
        pitch.check(sameBits(ours, platform), [&] { return "n = " + std::to_string(n); });
    }
}

// The shimmer's sines at every frame start of ten hours of song, a/71, a/127 and a/47 with
// a = ms pi', as frameAddShimmer computes them.
TEST(PortableMath, ShimmerSinesEqualThePlatformSin) {
    // Shorter than the PI_APPROX of the other tests is not assumed: the sine arguments are built
    // from this literal alone, and another value would test other arguments.
    constexpr double SHIMMER_PI = 3.1415926;
    Mismatches shimmer("float(sin(ms pi' / k))");
    // 441 samples are 10 ms at 44100 Hz, so the ten hours give 3600001 frame starts.
    for (int64_t pos = 0; pos <= int64_t{44100} * 36000; pos += 441) {
        // The rounding to float matters late in the song: near 36000000 ms floats are 4 apart, so
        // neighbouring frame starts can share one value.
        const float ms = static_cast<float>(static_cast<double>(pos) / 44100.0 * 1000.0);
        const double a = static_cast<double>(ms) * SHIMMER_PI;
        for (int32_t k : {71, 127, 47}) {
            shimmer.check(sameBits(static_cast<float>(portableSin(a / k)), static_cast<float>(std::sin(a / k))),
                          [&] { return "a / " + std::to_string(k) + " = " + hex(a / k); });
        }
    }
}

}  // namespace
}  // namespace varnelo
