#include "engine/isa.h"

#include <atomic>
#include <cstdlib>

namespace qbx::engine {
namespace {

Isa widestAvailable() {
  if (isaAvailable(Isa::avx512)) return Isa::avx512;
  if (isaAvailable(Isa::avx2)) return Isa::avx2;
  return Isa::sse2;
}

Isa initialIsa() {
  const Isa widest = widestAvailable();
  const char* asked = std::getenv("QBX_ISA");
  if (!asked) return widest;
  const std::optional<Isa> level = isaFromName(asked);
  return level && isaAvailable(*level) ? *level : widest;
}

// Read per triangle by the span filler's dispatch: a relaxed load is all
// it costs.
std::atomic<Isa>& chosen() {
  static std::atomic<Isa> isa{initialIsa()};
  return isa;
}

}  // namespace

const char* isaName(Isa isa) {
  switch (isa) {
    case Isa::sse2: return "sse2";
    case Isa::avx2: return "avx2";
    case Isa::avx512: return "avx512";
  }
  return "?";
}

std::optional<Isa> isaFromName(std::string_view name) {
  for (Isa isa : kIsaLevels)
    if (name == isaName(isa)) return isa;
  return std::nullopt;
}

bool isaAvailable(Isa isa) {
  if (isa == Isa::sse2) return true;  // the baseline every build runs
#if defined(__x86_64__)
  // libgcc's feature bits also check that the operating system saves the
  // ymm and zmm registers.
  __builtin_cpu_init();
  switch (isa) {
    case Isa::sse2: break;
    case Isa::avx2: return __builtin_cpu_supports("avx2");
    case Isa::avx512:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
  }
  return false;
#else
  return false;
#endif
}

Isa activeIsa() { return chosen().load(std::memory_order_relaxed); }

bool setActiveIsa(Isa isa) {
  if (!isaAvailable(isa)) return false;
  chosen().store(isa, std::memory_order_relaxed);
  return true;
}

}  // namespace qbx::engine
