// The page envelope: a factor from 0 to 1 over one page period of P fields
// that ramps up over R fields, holds, and ramps down over the last R fields.
#pragma once
#include <cstdint>

// transitionFrames T gives R = 2T; when the period is too short for two
// ramps, R = P / 2.  Single precision, as the effects fade with it.  A
// period of 0 (no page) gives 1.
inline float pageEnvelope(uint32_t fieldNumber, uint32_t period, uint32_t transitionFrames) {
    if (period == 0) return 1.0f;
    uint64_t ramp = 2 * uint64_t(transitionFrames);
    if (int64_t(period) - 2 * int64_t(ramp) < 0) ramp = period / 2;
    const uint32_t g = fieldNumber - period * (fieldNumber / period);
    if (g < ramp) return float(g) / float(ramp);
    if (g < period - ramp) return 1.0f;
    return float(period - g) / float(ramp);
}
