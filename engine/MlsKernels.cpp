#include "MlsKernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Every expression here keeps the operand order of the deformation's
// definition, lane by lane: no regrouping, no reordered sums, no fused
// multiply-add (this file is built with contraction off). Wider vectors only
// run more nodes or pixels side by side, so the results never depend on
// which instruction set the machine has.

// With GCC on x86-64 the loops are built a second time for AVX2 and chosen
// at run time; elsewhere only the portable build exists.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MLS_DISPATCH_AVX2 1
#include <immintrin.h>
#endif

// The vector helpers below are internal and always inlined, so no vector
// ever crosses a call boundary whose ABI the compiler's note is about.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace mls {
namespace {

constexpr int kLanes = 4;
using Lanes = double __attribute__((vector_size(kLanes * sizeof(double))));
using IntLanes = int __attribute__((vector_size(kLanes * sizeof(int))));
using ByteLanes = unsigned char __attribute__((vector_size(kLanes)));

#define MLS_INLINE inline __attribute__((always_inline))

MLS_INLINE Lanes broadcast(double v) { return Lanes{v, v, v, v}; }

MLS_INLINE Lanes loadLanes(const double* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

MLS_INLINE void storeLanes(double* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); }

namespace portable {
#include "MlsKernelLoops.inc"
} // namespace portable

#ifdef MLS_DISPATCH_AVX2
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
#define MLS_AVX2_BUILD
#include "MlsKernelLoops.inc"
#undef MLS_AVX2_BUILD
} // namespace avx2
#pragma GCC pop_options

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#else
namespace avx2 = portable;

constexpr bool haveAvx2() { return false; }
#endif

} // namespace

void solveNodeRow(const NodeRow& row)
{
    if (haveAvx2())
        avx2::solveNodeRow(row);
    else
        portable::solveNodeRow(row);
}

void renderBands(const RenderJob& job, int firstBand, int endBand)
{
    const bool gray = job.source->channels() == 1;
    if (haveAvx2())
        (gray ? avx2::renderBands<1> : avx2::renderBands<3>)(job, firstBand, endBand);
    else
        (gray ? portable::renderBands<1> : portable::renderBands<3>)(job, firstBand, endBand);
}

} // namespace mls
