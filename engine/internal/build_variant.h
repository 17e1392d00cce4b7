// Private to the engine: the variant this library is compiled for, given by
// the build as QBX_ENGINE_VARIANT (0 A, 1 B, 2 C, 3 D, 4 E).
#pragma once
#include "engine/variant.h"

#ifndef QBX_ENGINE_VARIANT
#error "the engine is compiled once per variant with QBX_ENGINE_VARIANT"
#endif

namespace qbx::engine {
inline constexpr Variant kVariant = static_cast<Variant>(QBX_ENGINE_VARIANT);
static_assert(static_cast<int>(kVariant) >= 0 && static_cast<int>(kVariant) <= 4);
}  // namespace qbx::engine
