// The ranges of the settings as the settings panels offer them: sliders from
// their least to their greatest value, popups from 0 to their last choice.
// Fields that no panel shows, and colours, take any value.
#include <string_view>

#include "catalogue.h"

namespace {

struct RangeRow {
    std::string_view plugin;  // empty: every plug-in with a setting of that name
    std::string_view setting;
    SettingRange range;
};

constexpr RangeRow kRanges[] = {
    // Rows for one plug-in come first: they win over the rows for all.
    {"qbx10", "scene", {0, 13}},    // 14 page flips
    {"qbx10", "seed", {0, 1000}},
    {"qbx6", "shape", {0, 13}},     // 14 object texts
    {"qbx6", "style", {0, 1}},
    // Appearance panels.
    {"", "surface", {0, 2}},
    {"", "light", {0, 100}},
    {"", "light-position", {0, 8}},  // nine images
    {"", "depth", {0, 3}},
    {"", "object", {0, 3}},
    {"", "aa", {0, 2}},
    // Position panel of the box effects.
    {"", "offset-x", {-100, 100}},
    {"", "offset-y", {-100, 100}},
    {"", "softness", {0, 100}},
    // Angles and turning speeds (position, motion and letter panels).
    {"", "pitch", {-180, 180}},
    {"", "bank", {-180, 180}},
    {"", "heading", {-180, 180}},
    {"", "pitch-speed", {-180, 180}},
    {"", "bank-speed", {-180, 180}},
    {"", "heading-speed", {-180, 180}},
    // Letter panel A.
    {"", "amplitude", {0, 100}},
    {"", "speed", {0, 100}},
    {"", "density", {0, 100}},
    // Scene panels.
    {"", "in-scene", {0, 24}},
    {"", "out-scene", {0, 24}},
    {"", "in-mirror", {0, 3}},
    {"", "out-mirror", {0, 3}},
    {"", "mirror", {0, 3}},
    {"", "seed", {0, 100}},
};

}  // namespace

std::optional<SettingRange> settingRange(const PluginTable& table, size_t index) {
    if (index >= table.settings.size()) return std::nullopt;
    const std::string_view name = table.settings[index].name;
    for (const RangeRow& row : kRanges)
        if (row.setting == name && (row.plugin.empty() || row.plugin == table.name)) return row.range;
    return std::nullopt;
}
