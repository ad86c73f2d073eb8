#pragma once
// Which kernels run: each vector kernel has a scalar twin that defines it and gives the
// same bits. The x86 kernels (AVX2 with FMA) are built only on x86 and used when the
// processor has them; VARNELO_KERNELS=scalar in the environment makes every run use the
// scalar twins instead (the tests run the fast renderer both ways).
namespace varnelo {

// True when the AVX2 kernels are built, the processor has AVX2 and FMA, and the scalar
// kernels are not asked for. Decided once per process.
bool kernelsUseAvx2();

}  // namespace varnelo
