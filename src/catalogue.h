// The tables of all seventeen plug-ins, for programs that describe them.
#pragma once
#include <span>
#include <string_view>

#include "plugin.h"

std::span<const PluginTable* const> pluginCatalogue();
// The table of a plug-in by name ("qbx9"), or null.
const PluginTable* findPlugin(std::string_view name);
