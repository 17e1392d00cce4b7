// Data paths below the installation root named by VLHOME.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kDataPathSize = 260;  // the path buffers of the plug-ins

// Writes VLHOME followed by `suffix` into `out` (size bytes).  False, with
// `out` empty, when VLHOME is not set or the path does not fit: a plug-in
// then fails the load it was building the path for, never overflows.
bool buildDataPath(char* out, size_t size, const char* suffix);

// The object of a box depth setting: 0 and 1 the thin box, 2 the standard,
// 3 the thick one; null for any other value.
inline const char* boxObjectPath(int32_t depth) {
    switch (depth) {
        case 0:
        case 1: return "/programs/qbx/objects/box_standardthin.lwo.clw";
        case 2: return "/programs/qbx/objects/box_standard.lwo.clw";
        case 3: return "/programs/qbx/objects/box_standardthick.lwo.clw";
    }
    return nullptr;
}
