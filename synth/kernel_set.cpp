#include "synth/kernel_set.h"

#include <cstdlib>
#include <cstring>

namespace varnelo {

namespace {

bool chooseAvx2() {
    const char* asked = std::getenv("VARNELO_KERNELS");
    if (asked != nullptr && std::strcmp(asked, "scalar") == 0) return false;
#if defined(VARNELO_X86_KERNELS)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

}  // namespace

bool kernelsUseAvx2() {
    // Immutable once made: every thread and every render of the process sees the same choice.
    static const bool avx2 = chooseAvx2();
    return avx2;
}

}  // namespace varnelo
