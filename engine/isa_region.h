// Regions of a source file built for a wider instruction set than the rest:
//
//   QBX_ISA_REGION_AVX2_BEGIN
//   namespace isa_avx2 { ... }
//   QBX_ISA_REGION_END
//
// Only what is defined between the two lines is built for the level, so a
// dispatch (engine/isa.h) can choose it at run time while the rest of the
// file, and every inline function it shares with other files, stays
// baseline.  No level enables fused multiply-add: a contracted a x b + c
// rounds once where the reference rounds twice.  GCC takes a target pragma;
// clang, which builds the fuzz targets, an attribute pushed over the region.
#pragma once

#define QBX_ISA_PRAGMA(text) _Pragma(#text)

#if defined(__x86_64__) && defined(__clang__)
#define QBX_ISA_REGION_BEGIN(features) \
  QBX_ISA_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define QBX_ISA_REGION_END QBX_ISA_PRAGMA(clang attribute pop)
#elif defined(__x86_64__)
#define QBX_ISA_REGION_BEGIN(features) QBX_ISA_PRAGMA(GCC push_options) QBX_ISA_PRAGMA(GCC target(features))
#define QBX_ISA_REGION_END QBX_ISA_PRAGMA(GCC pop_options)
#endif

#if defined(__x86_64__)
#define QBX_ISA_REGION_AVX2_BEGIN QBX_ISA_REGION_BEGIN("avx2,no-fma")
// AVX-512 has multiply-add instructions of its own; -ffp-contract=off keeps
// the compiler from using them, as everywhere.
#define QBX_ISA_REGION_AVX512_BEGIN QBX_ISA_REGION_BEGIN("avx2,no-fma,avx512f,avx512vl,avx512bw")
#endif
