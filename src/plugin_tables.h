// What every plug-in table is written with.
#pragma once
#include <cstdint>

#include "plugin.h"
#include "presets.h"

// Light colours as host pixel words (key, Cr, Cb, Y from the low byte up).
constexpr int32_t kGreyLight = 0x7A8080FF;                          // opaque grey, Y 122
constexpr int32_t kWhiteLight = static_cast<int32_t>(0xEB8080FFu);  // opaque white, Y 235
