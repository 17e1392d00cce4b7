// The tables of all seventeen plug-ins, for programs that describe them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "plugin.h"

std::span<const PluginTable* const> pluginCatalogue();
// The table of a plug-in by name ("qbx9"), or null.
const PluginTable* findPlugin(std::string_view name);

// The values the settings panels let a user give a field of the settings
// record; none for fields they do not show and for colours.
struct SettingRange {
    int32_t min, max;
};
std::optional<SettingRange> settingRange(const PluginTable& table, size_t index);
// Whether a panel shows the field as a colour (a host pixel word).
bool settingIsColour(const PluginTable& table, size_t index);
