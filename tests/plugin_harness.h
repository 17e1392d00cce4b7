// Loads a plug-in the way the host does, for tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "operator.h"
#include "plugin.h"

struct Plugin {
    explicit Plugin(const std::string& name, bool probe = false);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    OperatorTag* info() const { return getOperatorInfo(); }
    int32_t act(OperatorMessage message) const { return operatorAction(&message); }
    int32_t create(VtTitle* title) const;
    int32_t destroy() const;

    // The value of tag n, or 0 when absent; the tag numbers in order.  Read
    // from the list the plug-in returned when it was loaded, without calling
    // GetOperatorInfo again (which would reset the settings).
    uintptr_t tag(uint32_t n) const;
    std::vector<uint32_t> tagNumbers() const;
    // The settings record as the descriptor describes it.
    int32_t* record() const;
    uint32_t recordBytes() const;

    // Probe builds only.
    void failAllocation(int32_t k) const;
    int32_t allocations() const;
    size_t allocationSize(int32_t k) const;

    std::string name;
    const PluginTable* table = nullptr;
    void* handle = nullptr;
    GetOperatorInfoFn getOperatorInfo = nullptr;
    OperatorActionFn operatorAction = nullptr;
    StruprFn strupr = nullptr;
    const OperatorTag* tags = nullptr;
};

std::string binaryDirectory();
// A VLHOME of the test's own (`name` and the process id, under the temporary
// folder), made empty and set: the objects and scenes of the build's data
// pack linked in, so that effects load, and a programs folder to write to.
std::string scratchHome(const std::string& name);
std::vector<std::string> pluginNames();
