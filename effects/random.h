// The plug-in's own pseudo-random sequence, with the contract of the C
// library's srand and rand: seeded with an unsigned number, it yields values
// 0 to 32767.  Each loaded plug-in keeps its own (in its working state), so
// that another effect drawing numbers in the same host cannot change this
// one's picture, and the algorithm is fixed here so that a seed gives the
// same values on every machine and every C library.
#pragma once
#include <cstdint>

namespace effects {

inline constexpr int32_t kRandomMax = 32767;

struct RandomSequence {
    uint32_t state = 1;  // as the C library before any srand

    void seed(uint32_t value) { state = value; }

    // A 32-bit linear congruential step; the value is bits 16 to 30, which
    // cycle far longer than the low bits.
    int32_t next() {
        state = state * 1103515245u + 12345u;
        return int32_t((state >> 16) & 0x7FFFu);
    }
};

}  // namespace effects
