/*
 * Finds the program's folder through /proc/self/exe and loads a catalogued plug-in from it with
 * dlopen, taking its three exports. LoadedPlugin owns the handle and closes it when destroyed. A
 * move leaves the source empty.
 */
#include "plugins.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "catalogue.h"

// Nulling the source's handle keeps its destructor from calling dlclose on a library that is still
// in use.
LoadedPlugin::LoadedPlugin(LoadedPlugin&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)),
      getOperatorInfo(other.getOperatorInfo),
      operatorAction(other.operatorAction),
      strupr(other.strupr),
      table(other.table) {}

LoadedPlugin::~LoadedPlugin() {
    if (handle) dlclose(handle);
}

std::string programDirectory() {
    char buffer[4096];
    // readlink does not add a terminator; n bytes are the whole path.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    // "/opt/qbx/bin/qbx" gives "/opt/qbx/bin".
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

LoadedPlugin loadPlugin(const std::string& name) {
    const PluginTable* table = findPlugin(name);
    if (!table) throw std::runtime_error("unknown plug-in '" + name + "' (qbx1 to qbx17)");
    const std::string path = programDirectory() + "/" + name + ".so";
    LoadedPlugin plugin;
    // RTLD_NOW makes unresolved symbols fail here rather than at the first call.
    plugin.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin.handle) throw std::runtime_error("cannot load " + path + ": " + dlerror());
    plugin.getOperatorInfo = reinterpret_cast<GetOperatorInfoFn>(dlsym(plugin.handle, "GetOperatorInfo"));
    plugin.operatorAction = reinterpret_cast<OperatorActionFn>(dlsym(plugin.handle, "OperatorAction"));
    plugin.strupr = reinterpret_cast<StruprFn>(dlsym(plugin.handle, "strupr"));
    if (!plugin.getOperatorInfo || !plugin.operatorAction || !plugin.strupr)
        throw std::runtime_error(path + " is not a qbx plug-in: an entry point is missing");
    plugin.table = table;
    return plugin;
}

void useDefaultVlhome() {
#ifdef QBX_DEFAULT_VLHOME
    // The last argument, 0, leaves a VLHOME the user has already set untouched.
    setenv("VLHOME", QBX_DEFAULT_VLHOME, 0);
#endif
}
