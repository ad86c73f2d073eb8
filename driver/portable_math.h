#pragma once
// exp, cos, sin and pow of our own, so that every platform computes the same values: double
// precision throughout, only IEEE basic operations (+ - * /, no fused multiply-add, no
// long double, no platform libm), the arguments reduced exactly and the results carried
// with twice the precision of a double until the last rounding. The result is the
// correctly rounded double except, now and then, for an argument whose value lies
// astonishingly close to halfway between two doubles; it is always within 1 ulp
// (subnormal results of mathExp and mathPow: within 1 ulp of the subnormal spacing).
//
// Every argument has a defined result: NaN gives NaN, cos and sin of an infinity NaN,
// exp(-inf) 0 and exp(inf) inf, huge arguments of cos and sin are reduced by all the bits
// of 2/pi they need, and mathPow follows C's pow for its special cases.
//
// mathExp, mathCos, mathSin and mathPow are what the program calls: these functions where
// the build asks for them (VARNELO_PORTABLE_MATH, on for WebAssembly, whose libm differs
// from glibc's in the last bit of 3% of the cosines), else the platform's own. glibc's on
// x86-64 and aarch64 give every float the program stores the same as these (checked by
// the tests on fine grids of every input it uses) at four fifths of their cost.
#include <cmath>

namespace varnelo {

double portableExp(double x);
double portableCos(double x);
double portableSin(double x);
double portablePow(double x, double y);

#if defined(VARNELO_PORTABLE_MATH)
inline double mathExp(double x) { return portableExp(x); }
inline double mathCos(double x) { return portableCos(x); }
inline double mathSin(double x) { return portableSin(x); }
inline double mathPow(double x, double y) { return portablePow(x, y); }
#else
inline double mathExp(double x) { return std::exp(x); }
inline double mathCos(double x) { return std::cos(x); }
inline double mathSin(double x) { return std::sin(x); }
inline double mathPow(double x, double y) { return std::pow(x, y); }
#endif

}  // namespace varnelo
