// One source built once per instruction set.  Define QBX_ISA_COPY as the
// file to build and include this file inside an anonymous namespace:
//
//   #define QBX_ISA_COPY "engine/internal/fast_spans.inl"
//   #include "engine/isa_copies.inl"
//
// The file is then included in the namespaces isa_sse2, isa_avx2 and
// isa_avx512, each with kIsa set to its level and the wider ones inside a
// region built for that level (isa_region.h).  QBX_BY_ISA(f(args)) calls
// the copy of the level this process uses.
#include "engine/isa.h"
#include "engine/isa_region.h"

namespace isa_sse2 {
constexpr qbx::engine::Isa kIsa = qbx::engine::Isa::sse2;
#include QBX_ISA_COPY
}  // namespace isa_sse2

#if defined(__x86_64__)
QBX_ISA_REGION_AVX2_BEGIN
namespace isa_avx2 {
constexpr qbx::engine::Isa kIsa = qbx::engine::Isa::avx2;
#include QBX_ISA_COPY
}  // namespace isa_avx2
QBX_ISA_REGION_END

QBX_ISA_REGION_AVX512_BEGIN
namespace isa_avx512 {
constexpr qbx::engine::Isa kIsa = qbx::engine::Isa::avx512;
#include QBX_ISA_COPY
}  // namespace isa_avx512
QBX_ISA_REGION_END
#endif

#undef QBX_ISA_COPY

#ifndef QBX_BY_ISA
#if defined(__x86_64__)
#define QBX_BY_ISA(call)                                                  \
  (qbx::engine::activeIsa() == qbx::engine::Isa::avx512 ? isa_avx512::call \
   : qbx::engine::activeIsa() == qbx::engine::Isa::avx2 ? isa_avx2::call   \
                                                        : isa_sse2::call)
#else
#define QBX_BY_ISA(call) (isa_sse2::call)
#endif
#endif
