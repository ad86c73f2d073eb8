#include "driver/portable_math.h"

#include <cstdint>
#include <cstring>
#include <limits>

// The pairs of operations below are exact only when each is rounded by itself: the build
// forbids contraction (-ffp-contract=off), and so does this for compilers that read it.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

namespace varnelo {

namespace {

// The small steps below are inlined into the functions built of them.
#define INLINE inline __attribute__((always_inline))

// A value as the unevaluated sum hi + lo, |lo| <= ulp(hi) / 2.
struct Double2 {
    double hi;
    double lo;
};

uint64_t bitsOf(double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

double fromBits(uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// a + b exactly, |a| >= |b| or a == 0.
INLINE Double2 quickTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a + b exactly, any order (Knuth).
INLINE Double2 twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a * b exactly (Dekker, Veltkamp's split), for |a|, |b| below 2^995.
INLINE Double2 twoProduct(double a, double b) {
    constexpr double SPLITTER = 134217729.0;  // 2^27 + 1
    const double p = a * b;
    const double ta = SPLITTER * a;
    const double ah = ta - (ta - a);
    const double al = a - ah;
    const double tb = SPLITTER * b;
    const double bh = tb - (tb - b);
    const double bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

INLINE Double2 add(Double2 a, Double2 b) {
    const Double2 s = twoSum(a.hi, b.hi);
    const Double2 t = twoSum(a.lo, b.lo);
    Double2 u = quickTwoSum(s.hi, s.lo + t.hi);
    return quickTwoSum(u.hi, u.lo + t.lo);
}

INLINE Double2 add(Double2 a, double b) {
    const Double2 s = twoSum(a.hi, b);
    return quickTwoSum(s.hi, s.lo + a.lo);
}

INLINE Double2 mul(Double2 a, Double2 b) {
    const Double2 p = twoProduct(a.hi, b.hi);
    return quickTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

INLINE Double2 mul(Double2 a, double b) {
    const Double2 p = twoProduct(a.hi, b);
    return quickTwoSum(p.hi, p.lo + a.lo * b);
}

INLINE Double2 scale(Double2 a, double powerOfTwo) { return {a.hi * powerOfTwo, a.lo * powerOfTwo}; }

// The nearest integer to x (ties to even) for |x| < 2^51, by the rounding of an addition.
INLINE double nearestInteger(double x) {
    constexpr double SHIFTER = 6755399441055744.0;  // 1.5 * 2^52
    return (x + SHIFTER) - SHIFTER;
}

// Whether every value within `bound` of hi + lo rounds to the same double, the one returned
// then: the quick paths below carry an error far smaller than their bound, and leave the
// rare values too close to halfway between two doubles to the careful paths.
INLINE bool settled(double hi, double lo, double bound) { return hi + (lo + bound) == hi + (lo - bound); }

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// ---- exp ----

// 2^(j/64), j = 0..63, each as hi + lo.
constexpr Double2 EXP2_TABLE[64] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.1429aaea92de0p+0, -0x1.32fbf9af1369ep-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
    {0x1.486a2b5c13cd0p+0, 0x1.3c1a3b69062f0p-56},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6623882552225p+0, -0x1.bb60987591c34p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.97d829fde4e50p+0, -0x1.d185b7c1b85d1p-54},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.da9e603db3285p+0, 0x1.c2300696db532p-54},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6b0p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54},
    {0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55},
};

// ln 2 / 64 in three parts; the first has 36 bits, so k * part exactly for |k| < 2^17.
constexpr double LN2_64_1 = 0x1.62e42fefa0000p-7;
constexpr double LN2_64_2 = 0x1.cf79abc9e3b3ap-46;
constexpr double LN2_64_3 = -0x1.ff0342542fc33p-100;
constexpr double INV_LN2_64 = 0x1.71547652b82fep+6;
constexpr double EXP_OVERFLOW = 0x1.62e42fefa39efp+9;  // above: more than the largest double
constexpr double EXP_UNDERFLOW = -0x1.74910d52d3052p+9;  // at and below: at most half the least subnormal

// 2^m for a normal power of two, -1022 <= m <= 1023.
double powerOfTwo(int32_t m) { return fromBits(static_cast<uint64_t>(m + 1023) << 52); }

// exp(x.hi + x.lo) for -746 < x.hi < 710.
double expOf(Double2 x) {
    const double kd = nearestInteger(x.hi * INV_LN2_64);
    const int32_t k = static_cast<int32_t>(kd);
    // r = x - k ln2/64: the first subtraction is exact (k ln2/64 is near x), the others carried.
    Double2 r = twoSum(x.hi - kd * LN2_64_1, x.lo);
    r = add(r, twoProduct(-kd, LN2_64_2));
    r = add(r, -kd * LN2_64_3);
    // exp(r) - 1 = r + r^2/2 + r^3 (1/6 + r/24 + ...), |r| <= ln2/128: the terms past r^9
    // stay below 2^-97.
    const double rh = r.hi;
    double tail = 1.0 / 362880.0;
    tail = tail * rh + 1.0 / 40320.0;
    tail = tail * rh + 1.0 / 5040.0;
    tail = tail * rh + 1.0 / 720.0;
    tail = tail * rh + 1.0 / 120.0;
    tail = tail * rh + 1.0 / 24.0;
    const Double2 sixth = {0x1.5555555555555p-3, 0x1.5555555555555p-57};
    const Double2 r2 = mul(r, r);
    const Double2 r3 = mul(r2, r);
    Double2 em1 = mul(r3, add(sixth, tail * rh));
    em1 = add(em1, scale(r2, 0.5));
    em1 = add(em1, r);
    const int32_t j = k & 63;
    const int32_t m = (k - j) / 64;
    const Double2 t = EXP2_TABLE[j];
    const Double2 y = add(t, mul(t, em1));
    if (m > 1023) return y.hi * powerOfTwo(m - 1) * 2.0;
    if (m >= -1022) return y.hi * powerOfTwo(m);
    // A subnormal result: hi + lo, scaled up by 2^64, rounded to multiples of 2^-1010 (the
    // least subnormal, scaled) as a whole, then scaled back exactly.
    const double scaled = powerOfTwo(m + 64);
    const double hi = y.hi * scaled;
    const double lo = y.lo * scaled;
    constexpr double GRID = 0x1p-958;  // a sum with it is rounded to multiples of 2^-1010
    constexpr double HALF_STEP = 0x1p-1011;
    double g = (GRID + hi) - GRID;
    const double d = (hi - g) + lo;
    if (d > HALF_STEP) g += 2.0 * HALF_STEP;
    if (d < -HALF_STEP) g -= 2.0 * HALF_STEP;
    return g * 0x1p-64;
}

double expChecked(Double2 x) {
    if (x.hi != x.hi) return x.hi;
    if (x.hi > EXP_OVERFLOW) return INF;
    if (x.hi <= EXP_UNDERFLOW) return 0.0;
    return expOf(x);
}

// exp(x) with the arithmetic of doubles where its errors stay below 2^-66 of the value, for
// the normal results: x = k ln2/64 + r, exp(x) = 2^(k/64) (1 + r + tail), the product with
// the table's value and the sum exact, tail and the low parts in doubles.
INLINE bool expQuick(double x, double& result) {
    const double kd = nearestInteger(x * INV_LN2_64);
    const int32_t k = static_cast<int32_t>(kd);
    const int32_t j = k & 63;
    const int32_t m = (k - j) / 64;
    if (m < -1022 || m > 1023) return false;
    const Double2 p2 = twoProduct(kd, LN2_64_2);
    const Double2 r = twoSum(x - kd * LN2_64_1, -p2.hi);
    const double rh = r.hi;
    const double rl = (r.lo - p2.lo) - kd * LN2_64_3;
    // exp(r) - 1 - rh = rl + rh rl + rh^2/2 + rh^3 (1/6 + rh/24 + ...), |tail| < 2^-15.9.
    double q = 1.0 / 362880.0;
    q = q * rh + 1.0 / 40320.0;
    q = q * rh + 1.0 / 5040.0;
    q = q * rh + 1.0 / 720.0;
    q = q * rh + 1.0 / 120.0;
    q = q * rh + 1.0 / 24.0;
    q = q * rh + 1.0 / 6.0;
    const double z = rh * rh;
    const double tail = rl + (rh * rl + (0.5 * z + z * rh * q));
    const Double2 t = EXP2_TABLE[j];
    const Double2 ph = twoProduct(t.hi, rh);
    const Double2 u = twoSum(t.hi, ph.hi);
    const double lo = u.lo + (ph.lo + (t.lo + (t.lo * rh + t.hi * tail)));
    if (!settled(u.hi, lo, 0x1p-63)) return false;
    result = (u.hi + lo) * powerOfTwo(m);
    return true;
}

// ---- cos and sin ----

// sin(j/64) and cos(j/64), j = 0..51, each as hi + lo.
struct SinCos {
    double sinHi, sinLo, cosHi, cosLo;
};
constexpr SinCos SINCOS_TABLE[52] = {
    {0x0.0p+0, 0x0.0p+0, 0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.fffaaaaeeeed5p-7, -0x1.2ab639a9f0776p-63, 0x1.fff000155549fp-1, 0x1.28a28a03a5ef3p-55},
    {0x1.ffeaaaeeee86fp-6, -0x1.cd406fb224ae2p-60, 0x1.ffc00155527d3p-1, -0x1.3b54492d89b5bp-55},
    {0x1.7fdc01032fba9p-5, -0x1.599bdf46e997ap-59, 0x1.ff7006bfdf99fp-1, -0x1.8b3b560648d5fp-56},
    {0x1.ffaaaeeed4edbp-5, -0x1.2d16d32684b69p-59, 0x1.ff0015549f4d3p-1, 0x1.328387b99426fp-55},
    {0x1.3facb12d1755bp-4, -0x1.921915299468bp-58, 0x1.fe7034129ef6fp-1, -0x1.cbf4337c96f97p-57},
    {0x1.7f701032550e4p-4, 0x1.afc2d1800501ap-60, 0x1.fdc06bf7e6b9bp-1, 0x1.31902b535f8dbp-55},
    {0x1.bf1b78568391dp-4, 0x1.e91841dea4cc8p-58, 0x1.fcf0c800e99b1p-1, 0x1.ea3d786d186acp-57},
    {0x1.feaaeee86ee36p-4, -0x1.afcb2bcc6f03bp-59, 0x1.fc015527d5bd3p-1, 0x1.b68f35094efb8p-55},
    {0x1.1f0d3d7afceafp-3, -0x1.6ef95099769a5p-57, 0x1.faf22263c4bd3p-1, -0x1.52ace133a2769p-58},
    {0x1.3eb312c5d66cbp-3, 0x1.47d666b66cb91p-57, 0x1.f9c340a7cc428p-1, 0x1.c5b6b063b7462p-55},
    {0x1.5e44fcfa126f3p-3, -0x1.6f443063f89b6p-57, 0x1.f874c2e1eecf6p-1, -0x1.c6514e1332b16p-55},
    {0x1.7dc102fbaf2b5p-3, 0x1.5ab50e23c97c3p-59, 0x1.f706bdf9ece1cp-1, -0x1.698c80c36dcb4p-55},
    {0x1.9d252d0cec312p-3, 0x1.9c43d80b1137dp-58, 0x1.f57948cff6797p-1, 0x1.e3a0d3e03b1d4p-57},
    {0x1.bc6f84edc6199p-3, 0x1.9c1a56a7b0cabp-57, 0x1.f3cc7c3b3d16ep-1, -0x1.21a3ad28a3494p-57},
    {0x1.db9e15fb5a5d0p-3, -0x1.32e20d6cc6fc2p-57, 0x1.f20073086649fp-1, 0x1.b940416c1984bp-56},
    {0x1.faaeed4f31577p-3, -0x1.15d88508e32b8p-57, 0x1.f01549f7deea1p-1, 0x1.d3c1e99e5cafdp-55},
    {0x1.0cd00cef36436p-2, -0x1.9fb0a0c93e2b4p-56, 0x1.ee0b1fbc0f11cp-1, -0x1.bfd2380bbc3b1p-59},
    {0x1.1c37d64c6b876p-2, 0x1.46076fe0dcff4p-56, 0x1.ebe214f76efa8p-1, -0x1.02f9f12ba543ep-55},
    {0x1.2b8ddc43eb49fp-2, 0x1.1553899f2d807p-57, 0x1.e99a4c3a7cd83p-1, -0x1.2264b1bc53ce8p-55},
    {0x1.3ad129769d3d8p-2, 0x1.03d550487839ap-63, 0x1.e733ea0193d40p-1, -0x1.6428b3546ce13p-55},
    {0x1.4a00c9b0f3d20p-2, 0x1.823ba6bb08eadp-56, 0x1.e4af14b2a449cp-1, -0x1.68ca02e8a6833p-55},
    {0x1.591bc9fa2f597p-2, 0x1.7c74bac3fe0cbp-57, 0x1.e20bf49acd6c1p-1, -0x1.660aec7ef636bp-58},
    {0x1.682138a38d7f7p-2, -0x1.d889202444aadp-56, 0x1.df4ab3ebd875ep-1, -0x1.e2d8a7e6736c4p-55},
    {0x1.7710255764214p-2, -0x1.6ead7314bb6cep-57, 0x1.dc6b7eb995912p-1, 0x1.4b364776dcd35p-58},
    {0x1.85e7a12826949p-2, 0x1.8a40e9b5face0p-56, 0x1.d96e82f71a9dcp-1, 0x1.ff61bd5d2039dp-55},
    {0x1.94a6be9f546c5p-2, -0x1.69ce13e683f58p-56, 0x1.d653f073e4040p-1, -0x1.76236434bec37p-55},
    {0x1.a34c91cc50ccap-2, -0x1.a310e3b50cecdp-58, 0x1.d31bf8d8d7c06p-1, 0x1.e60dd3089cbddp-56},
    {0x1.b1d8305321617p-2, -0x1.ae242cb99f519p-56, 0x1.cfc6cfa52ad9fp-1, 0x1.8b5b5508f2a0dp-55},
    {0x1.c048b17b140a3p-2, 0x1.19fe6757e9fa7p-57, 0x1.cc54aa2b2972ep-1, 0x1.4ee162ba83a98p-57},
    {0x1.ce9d2e3d4a51fp-2, -0x1.2fc8a12dae298p-57, 0x1.c8c5bf8ce1a84p-1, 0x1.ab3d1a1590123p-56},
    {0x1.dcd4c15329c9ap-2, 0x1.0d4c6e171fd9ap-56, 0x1.c51a48b8b175ep-1, -0x1.1bbb43b9aa880p-57},
    {0x1.eaee8744b05f0p-2, -0x1.789b43c9b027dp-58, 0x1.c1528065b7d50p-1, -0x1.892111312e828p-55},
    {0x1.f8e99e76abc97p-2, 0x1.9d950af2d00a3p-58, 0x1.bd6ea310294f5p-1, 0x1.31bbcc88c109dp-56},
    {0x1.0362939c69955p-1, -0x1.2d8cd78397b01p-55, 0x1.b96eeef58840ep-1, 0x1.45a3cc78fade0p-58},
    {0x1.0a4021e9e1001p-1, -0x1.6f643a13914f6p-55, 0x1.b553a410c104ep-1, 0x1.8ff7947027a15p-58},
    {0x1.110d0c4b69c3bp-1, 0x1.d918998809981p-55, 0x1.b11d04162a4c6p-1, 0x1.1dd561efbc0c2p-56},
    {0x1.17c8e5f2eedb0p-1, 0x1.35e57102e2488p-57, 0x1.accb526f69de5p-1, 0x1.8fb6a8dd6b6ccp-55},
    {0x1.1e7343236574cp-1, 0x1.22a3fa4f41d5ap-56, 0x1.a85ed4373e02dp-1, 0x1.9be06385ec792p-57},
    {0x1.250bb93788bbbp-1, 0x1.ea3d02457bccep-56, 0x1.a3d7d0352bdcfp-1, -0x1.68dbaeca19669p-55},
    {0x1.2b91dea88421ep-1, -0x1.fa371db216ab0p-55, 0x1.9f368ed912f85p-1, -0x1.1d200c5791606p-55},
    {0x1.32054b148bc4fp-1, 0x1.f6b42095a135bp-55, 0x1.9a7b5a36a6514p-1, 0x1.722cfcc9fa7a9p-55},
    {0x1.386597456282bp-1, -0x1.10fada93b07a8p-56, 0x1.95a67e00cb1fdp-1, -0x1.0befda21f862dp-55},
    {0x1.3eb25d36cd53ap-1, -0x1.be570e1570fc0p-58, 0x1.90b84784ddaf7p-1, -0x1.0feb10ab93b87p-56},
    {0x1.44eb381cf386bp-1, -0x1.3ed6c1e6a5505p-55, 0x1.8bb105a5dc900p-1, 0x1.863e03e9474c1p-55},
    {0x1.4b0fc46aab761p-1, 0x1.0da05738cc59cp-61, 0x1.869108d77a6c6p-1, 0x1.338ffe2bfe9ddp-56},
    {0x1.511f9fd7b351cp-1, -0x1.5c0e861c48831p-55, 0x1.8158a31916d5dp-1, -0x1.de8b90b8228dep-57},
    {0x1.571a6966d59b3p-1, 0x1.c843b4d0fb197p-58, 0x1.7c0827f09e54fp-1, -0x1.c73d6d72aee68p-57},
    {0x1.5cffc16bf8f0dp-1, 0x1.96cb370eb578ap-55, 0x1.769fec655211fp-1, -0x1.827d5cf8c68c5p-57},
    {0x1.62cf49921ac79p-1, -0x1.edd9855b6241ap-55, 0x1.712046fa77678p-1, 0x1.425b0a5029c81p-55},
    {0x1.6888a4e134b2fp-1, -0x1.6b7d37644d5e6p-55, 0x1.6b898fa9efb5dp-1, 0x1.15ac786ccf4b2p-56},
    {0x1.6e2b77c40bde1p-1, -0x1.0e729857fad53p-56, 0x1.65dc1fdeb8cbap-1, -0x1.97c1b47337c77p-58},
};

// pi/2 in five parts: the first three have at most 33 bits, so k * part exactly for
// |k| < 2^20.
constexpr double PIO2_1 = 0x1.921fb54400000p+0;
constexpr double PIO2_2 = 0x1.0b4611a600000p-34;
constexpr double PIO2_3 = 0x1.3198a2e000000p-69;
constexpr double PIO2_4 = 0x1.b839a252049c1p-104;
constexpr double PIO2_5 = 0x1.14cf98e804178p-160;
constexpr double TWO_OVER_PI = 0x1.45f306dc9c883p-1;
constexpr Double2 PIO2 = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr double CODY_WAITE_LIMIT = 0x1p20;

// The bits of 2/pi, 24 at a time: 2/pi = sum of TWO_OVER_PI_BITS[i] 2^(-24 (i + 1)).
constexpr uint32_t TWO_OVER_PI_BITS[60] = {
    0xA2F983,0x6E4E44,0x1529FC,0x2757D1,0xF534DD,0xC0DB62,0x95993C,0x439041,0xFE5163,0xABDEBB,
    0xC561B7,0x246E3A,0x424DD2,0xE00649,0x2EEA09,0xD1921C,0xFE1DEB,0x1CB129,0xA73EE8,0x8235F5,
    0x2EBB44,0x84E99C,0x7026B4,0x5F7E41,0x3991D6,0x398353,0x39F49C,0x845F8B,0xBDF928,0x3B1FF8,
    0x97FFDE,0x05980F,0xEF2F11,0x8B5A0A,0x6D1F6D,0x367ECF,0x27CB09,0xB74F46,0x3F669E,0x5FEA2D,
    0x7527BA,0xC7EBE5,0xF17B3D,0x0739F7,0x8A5292,0xEA6BFB,0x5FB11F,0x8D5D08,0x560330,0x46FC7B,
    0x6BABF0,0xCFBC20,0x9AF436,0x1DA9E3,0x91615E,0xE61B08,0x659918,0x491AC8,0xFC3A4A,0x9A3343
};

// x = r + q pi/2, |r| <= pi/4 (a hair more), for finite x; returns q mod 4.
struct Reduced {
    Double2 r;
    int32_t quadrant;
};

Reduced reduceSmall(double x) {
    const double kd = nearestInteger(x * TWO_OVER_PI);
    Double2 r = twoSum(x - kd * PIO2_1, -kd * PIO2_2);
    r = add(r, -kd * PIO2_3);
    r = add(r, twoProduct(-kd, PIO2_4));
    r = add(r, -kd * PIO2_5);
    return {r, static_cast<int32_t>(static_cast<int64_t>(kd) & 3)};
}

// Payne and Hanek: x 2/pi mod 4 from the bits of 2/pi that x brings above the point,
// as an exact product of integers, for |x| >= 2^20.
Reduced reduceLarge(double x) {
    const uint64_t bits = bitsOf(x);
    const int32_t e = static_cast<int32_t>((bits >> 52) & 0x7ff) - 1075;  // x = +-m 2^e
    const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    // Chunks before `first` bring multiples of 4; ten after it keep 190 bits past the point.
    constexpr int32_t COUNT = 10;
    const int32_t first = e >= 26 ? (e - 2) / 24 : 0;
    const int32_t shift = e - 24 * (first + 1);  // the first chunk's product is scaled by 2^shift
    const uint64_t mPart[3] = {m & 0xffffff, (m >> 24) & 0xffffff, m >> 48};
    // n = sum over i of m chunk[first + i] 2^(24 (COUNT - 1 - i)), in limbs of 24 bits.
    uint64_t limb[COUNT + 3] = {};
    for (int32_t i = 0; i < COUNT; ++i) {
        const uint64_t chunk = TWO_OVER_PI_BITS[first + i];
        for (int32_t l = 0; l < 3; ++l) limb[l + COUNT - 1 - i] += mPart[l] * chunk;
    }
    for (int32_t l = 0; l < COUNT + 2; ++l) {
        limb[l + 1] += limb[l] >> 24;
        limb[l] &= 0xffffff;
    }
    // x 2/pi = n 2^(shift - 24 (COUNT - 1)): the point lies `point` bits up in n.
    const int32_t point = 24 * (COUNT - 1) - shift;
    const int32_t pointLimb = point / 24;
    const int32_t pointBit = point % 24;
    const uint64_t above = (limb[pointLimb] >> pointBit) | (limb[pointLimb + 1] << (24 - pointBit));
    int32_t quadrant = static_cast<int32_t>(above & 3);
    // The fraction, from its most significant limb down.
    Double2 f = {static_cast<double>(limb[pointLimb] & ((uint64_t{1} << pointBit) - 1)) *
                     fromBits(static_cast<uint64_t>(1023 - pointBit) << 52),
                 0.0};
    double weight = fromBits(static_cast<uint64_t>(1023 - pointBit) << 52);
    for (int32_t l = pointLimb - 1; l >= 0 && l >= pointLimb - 7; --l) {
        weight *= 0x1p-24;
        f = add(f, static_cast<double>(limb[l]) * weight);
    }
    if (f.hi >= 0.5) {
        f = add(f, -1.0);
        quadrant = (quadrant + 1) & 3;
    }
    Double2 r = mul(f, PIO2);
    if (x < 0) {
        r = {-r.hi, -r.lo};
        quadrant = (4 - quadrant) & 3;
    }
    return {r, quadrant};
}

Reduced reduce(double x) {
    const double ax = x < 0 ? -x : x;
    if (ax <= 0x1.921fb54442d18p-1) return {{x, 0.0}, 0};  // |x| <= pi/4 (rounded down) is its own r
    return ax < CODY_WAITE_LIMIT ? reduceSmall(x) : reduceLarge(x);
}

// sin and cos of r, |r| <= pi/4 + a hair: r = a + s with a = j/64 from the table and
// |s| <= 1/128, sin(a + s) = sin a cos s + cos a sin s and cos(a + s) = cos a cos s - sin a sin s.
struct SinCosValues {
    Double2 sin;
    Double2 cos;
};

SinCosValues sinCosOf(Double2 r) {
    const bool negative = r.hi < 0;
    if (negative) r = {-r.hi, -r.lo};
    const double jd = nearestInteger(r.hi * 64.0);
    const int32_t j = static_cast<int32_t>(jd);
    const Double2 s = twoSum(r.hi - jd * 0.015625, r.lo);  // the first difference is exact
    const Double2 s2 = mul(s, s);
    const double z = s2.hi;
    // cos s - 1 = s^2 (-1/2 + s^2/24 - ...), sin s - s = s^3 (-1/6 + s^2/120 - ...); the terms
    // left out stay below 2^-98 of these.
    double c = -1.0 / 3628800.0;
    c = c * z + 1.0 / 40320.0;
    c = c * z - 1.0 / 720.0;
    c = c * z + 1.0 / 24.0;
    const Double2 cm1 = add(scale(s2, -0.5), c * z * z);
    double p = -1.0 / 39916800.0;
    p = p * z + 1.0 / 362880.0;
    p = p * z - 1.0 / 5040.0;
    p = p * z + 1.0 / 120.0;
    const Double2 minusSixth = {-0x1.5555555555555p-3, -0x1.5555555555555p-57};
    const Double2 sm = mul(mul(s2, s), add(minusSixth, p * z));
    const Double2 sinS = add(s, sm);
    SinCosValues v;
    if (j == 0) {
        v.sin = sinS;
        v.cos = add(cm1, 1.0);
    } else {
        const SinCos& t = SINCOS_TABLE[j];
        const Double2 sa = {t.sinHi, t.sinLo};
        const Double2 ca = {t.cosHi, t.cosLo};
        v.sin = add(sa, add(mul(sa, cm1), mul(ca, sinS)));
        const Double2 sasins = mul(sa, sinS);
        v.cos = add(ca, add(mul(ca, cm1), Double2{-sasins.hi, -sasins.lo}));
    }
    if (negative) v.sin = {-v.sin.hi, -v.sin.lo};
    return v;
}

// sin r (or cos r) with the arithmetic of doubles where its errors stay below 2^-65 of the
// value: the same table and series as sinCosOf, the leading product and sum exact.
INLINE bool sinCosQuick(Double2 r, bool wantSin, double& result) {
    double sign = 1.0;
    if (r.hi < 0) {
        r = {-r.hi, -r.lo};
        if (wantSin) sign = -1.0;
    }
    const double jd = nearestInteger(r.hi * 64.0);
    const int32_t j = static_cast<int32_t>(jd);
    const Double2 s = twoSum(r.hi - jd * 0.015625, r.lo);
    const double sh = s.hi, sl = s.lo;
    const double z = sh * sh;
    double c = -1.0 / 3628800.0;
    c = c * z + 1.0 / 40320.0;
    c = c * z - 1.0 / 720.0;
    c = c * z + 1.0 / 24.0;
    const double cm1 = (-0.5 * z - sh * sl) + z * z * c;  // cos s - 1
    double p = -1.0 / 39916800.0;
    p = p * z + 1.0 / 362880.0;
    p = p * z - 1.0 / 5040.0;
    p = p * z + 1.0 / 120.0;
    p = p * z - 1.0 / 6.0;
    const double sm = sh * z * p;  // sin s - s - sl
    double hi, lo;
    if (j == 0) {
        hi = wantSin ? sh : 1.0;
        lo = wantSin ? sl + sm : cm1;
    } else {
        const SinCos& t = SINCOS_TABLE[j];
        if (wantSin) {
            const Double2 ph = twoProduct(t.cosHi, sh);
            const Double2 u = twoSum(t.sinHi, ph.hi);
            hi = u.hi;
            lo = u.lo + (ph.lo + (t.sinLo + (t.cosLo * sh + (t.cosHi * (sl + sm) + t.sinHi * cm1))));
        } else {
            const Double2 ph = twoProduct(t.sinHi, sh);
            const Double2 u = twoSum(t.cosHi, -ph.hi);
            hi = u.hi;
            lo = u.lo + (-ph.lo + (t.cosLo - (t.sinLo * sh + (t.sinHi * (sl + sm) - t.cosHi * cm1))));
        }
    }
    const double bound = (hi < 0 ? -hi : hi) * 0x1p-62;
    if (!settled(hi, lo, bound)) return false;
    result = sign * (hi + lo);
    return true;
}

// cos x (quadrant 0) or sin x (quadrant 1 more) of x = r + q pi/2.
double sinCosAt(const Reduced& reduced, int32_t shift) {
    const int32_t q = (reduced.quadrant + shift) & 3;
    const bool wantSin = (q & 1) != 0;
    const double sign = q == 1 || q == 2 ? -1.0 : 1.0;
    double v;
    if (sinCosQuick(reduced.r, wantSin, v)) return sign * v;
    const SinCosValues careful = sinCosOf(reduced.r);
    return sign * (wantSin ? careful.sin.hi : careful.cos.hi);
}

// ---- log, for pow ----

constexpr Double2 LN2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};

// log x for a positive normal or subnormal x, as hi + lo: x = 2^e m with sqrt(1/2) <= m
// < sqrt(2), log m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.1716.
Double2 logOf(double x) {
    int32_t e = 0;
    if (x < 0x1p-1022) {
        x *= 0x1p54;
        e = -54;
    }
    uint64_t bits = bitsOf(x);
    e += static_cast<int32_t>(bits >> 52) - 1023;
    double m = fromBits((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1023} << 52));
    if (m > 0x1.6a09e667f3bcdp+0) {
        m *= 0.5;
        ++e;
    }
    // s = (m - 1) / (m + 1) as hi + lo; m - 1 and m + 1 are exact or carried.
    const Double2 num = twoSum(m, -1.0);
    const Double2 den = twoSum(m, 1.0);
    const double q = num.hi / den.hi;
    // The remainder num - q den, exactly, then the second quotient.
    const Double2 qd = mul(den, q);
    const Double2 rem = add(num, Double2{-qd.hi, -qd.lo});
    const Double2 s = quickTwoSum(q, rem.hi / den.hi);
    const Double2 s2 = mul(s, s);
    // atanh s / s = sum of s^(2i) / (2i + 1): twenty-two terms leave less than 2^-110.
    Double2 sum = {1.0 / 45.0, 0.0};
    for (int32_t i = 21; i >= 1; --i) {
        const double odd = 2.0 * i + 1.0;
        const double inv = 1.0 / odd;
        const Double2 invOdd = {inv, (1.0 - twoProduct(inv, odd).hi - twoProduct(inv, odd).lo) / odd};
        sum = add(mul(sum, s2), invOdd);
    }
    sum = add(mul(sum, s2), 1.0);
    const Double2 logM = scale(mul(sum, s), 2.0);
    return add(mul(LN2, static_cast<double>(e)), logM);
}

bool isInteger(double y) {
    const double ay = y < 0 ? -y : y;
    if (ay >= 0x1p52) return true;  // every double this large is an integer
    return nearestInteger(ay) == ay;
}

bool isOddInteger(double y) {
    const double ay = y < 0 ? -y : y;
    if (ay >= 0x1p53 || !isInteger(ay)) return false;
    return (static_cast<int64_t>(ay) & 1) != 0;
}

#undef INLINE

}  // namespace

double portableExp(double x) {
    if (x != x) return x;
    if (x > EXP_OVERFLOW) return INF;
    if (x <= EXP_UNDERFLOW) return 0.0;
    double v;
    if (expQuick(x, v)) return v;
    return expOf({x, 0.0});
}

double portableCos(double x) {
    if (x != x) return x;
    if (x == INF || x == -INF) return NOT_A_NUMBER;
    return sinCosAt(reduce(x), 0);
}

double portableSin(double x) {
    if (x != x) return x;
    if (x == INF || x == -INF) return NOT_A_NUMBER;
    if (x == 0.0) return x;  // keeps the sign of zero
    // sin x = cos(x - pi/2): quadrant q of cos is quadrant q + 3 of sin.
    return sinCosAt(reduce(x), 3);
}

double portablePow(double x, double y) {
    // C's special cases first.
    if (y == 0.0) return 1.0;
    if (x == 1.0) return 1.0;
    if (x != x || y != y) return NOT_A_NUMBER;
    const double ax = x < 0 ? -x : x;
    if (y == INF || y == -INF) {
        if (ax == 1.0) return 1.0;
        return (ax < 1.0) == (y < 0) ? INF : 0.0;
    }
    const bool oddY = isOddInteger(y);
    if (x == 0.0) {
        const bool negativeZero = bitsOf(x) >> 63;
        if (y < 0) return oddY && negativeZero ? -INF : INF;
        return oddY && negativeZero ? -0.0 : 0.0;
    }
    if (x == INF) return y < 0 ? 0.0 : INF;
    if (x == -INF) {
        if (y < 0) return oddY ? -0.0 : 0.0;
        return oddY ? -INF : INF;
    }
    double sign = 1.0;
    if (x < 0) {
        if (!isInteger(y)) return NOT_A_NUMBER;
        if (oddY) sign = -1.0;
    }
    const Double2 l = logOf(ax);
    // y log|x| beyond the range of exp overflows or underflows whatever its low part (and
    // keeps the exact product below from overflowing).
    const double estimate = l.hi * y;
    if (estimate > 2.0 * EXP_OVERFLOW) return sign * INF;
    if (estimate < 2.0 * EXP_UNDERFLOW) return sign * 0.0;
    const Double2 t = mul(l, y);
    if (t.hi != t.hi) return NOT_A_NUMBER;
    return sign * expChecked(t);
}

}  // namespace varnelo
