// Loading plug-ins the way a host does: dlopen and the three exports.
#pragma once
#include <string>

#include "operator.h"
#include "plugin.h"

struct LoadedPlugin {
    void* handle = nullptr;
    GetOperatorInfoFn getOperatorInfo = nullptr;
    OperatorActionFn operatorAction = nullptr;
    StruprFn strupr = nullptr;
    const PluginTable* table = nullptr;  // the catalogue's copy of its facts

    LoadedPlugin() = default;
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;
    LoadedPlugin(LoadedPlugin&& other) noexcept;
    ~LoadedPlugin();
};

// The folder that holds the qbx program, the plug-ins and the host libraries.
std::string programDirectory();

// Loads plug-in `name` ("qbx9") from the program's folder; throws
// std::runtime_error with a message for a person when it cannot.
LoadedPlugin loadPlugin(const std::string& name);

// Sets VLHOME to the build tree's default installation root when the user
// has not set it.
void useDefaultVlhome();
