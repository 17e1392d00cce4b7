// The instruction sets the renderer's hot loops are built for, and the one
// this process uses.  Every level gives the same bytes; a wider one only
// gets there sooner.  The level is chosen once, on first use, from the
// processor's features, unless QBX_ISA (sse2, avx2 or avx512) asks for a
// lower one; the tests force each level in turn.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace qbx::engine {

enum class Isa : uint8_t {
  sse2,    // baseline x86-64
  avx2,    // AVX2 without fused multiply-add
  avx512,  // AVX-512 F, VL and BW
};
inline constexpr Isa kIsaLevels[] = {Isa::sse2, Isa::avx2, Isa::avx512};

const char* isaName(Isa isa);
std::optional<Isa> isaFromName(std::string_view name);

// Whether this processor (and its operating system, which must save the
// wider registers) runs code of that level.
bool isaAvailable(Isa isa);

// The level the hot loops use now.  First use: the widest available level,
// or QBX_ISA's level when it is available; a name that is not a level, or a
// level the processor lacks, leaves the widest available level (never one
// the processor cannot run).
Isa activeIsa();

// Forces a level for the whole process (tests, benchmarks); false and
// nothing changed when the processor lacks it.
bool setActiveIsa(Isa isa);

}  // namespace qbx::engine
