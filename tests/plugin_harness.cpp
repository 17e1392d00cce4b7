/*
 * Loads plug-in shared objects for tests the way the host does. Each Plugin opens its library from
 * the QBX_BIN directory and resolves the three entry points. It calls GetOperatorInfo once and
 * keeps the returned tag list, which tag, tagNumbers, record and recordBytes then scan without
 * calling it again. create and destroy build an OperatorMessage and pass it through act. The probe
 * hooks are looked up on every call and throw when the library lacks them. scratchHome gives each
 * test process its own VLHOME.
 */
#include "plugin_harness.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "catalogue.h"

std::string binaryDirectory() {
    const char* bin = std::getenv("QBX_BIN");
    return bin ? bin : ".";
}

std::string scratchHome(const std::string& name) {
    namespace fs = std::filesystem;
    // The process id keeps concurrent test processes apart. remove_all clears whatever an earlier
    // process with the same name and id left behind, so the home always starts empty.
    const fs::path home = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "programs" / "qbx");
    // The data pack is found relative to the binary directory's parent. For example,
    // QBX_BIN=/b/bin resolves to /b/bin/../vlhome/programs/qbx.
    const fs::path data = fs::path(binaryDirectory()) / ".." / "vlhome" / "programs" / "qbx";
    for (const char* folder : {"objects", "scenes"})
        fs::create_directory_symlink(data / folder, home / "programs" / "qbx" / folder);
    // The third argument 1 overwrites any VLHOME already set, so everything later in this process
    // sees the scratch home.
    setenv("VLHOME", home.c_str(), 1);
    return home.string();
}

std::vector<std::string> pluginNames() {
    std::vector<std::string> names;
    for (const PluginTable* table : pluginCatalogue()) names.emplace_back(table->name);
    return names;
}

Plugin::Plugin(const std::string& pluginName, bool probe) : name(pluginName), table(findPlugin(pluginName)) {
    // With probe set, the name "blend" opens blend_probe.so instead of blend.so.
    const std::string path = binaryDirectory() + "/" + name + (probe ? "_probe" : "") + ".so";
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here with
    // dlerror's text. RTLD_LOCAL keeps one plug-in's symbols from resolving another's.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(dlerror());
    getOperatorInfo = reinterpret_cast<GetOperatorInfoFn>(dlsym(handle, "GetOperatorInfo"));
    operatorAction = reinterpret_cast<OperatorActionFn>(dlsym(handle, "OperatorAction"));
    strupr = reinterpret_cast<StruprFn>(dlsym(handle, "strupr"));
    // A null table means the name is not in the catalogue. Any missing entry point also rejects
    // the file.
    if (!table || !getOperatorInfo || !operatorAction || !strupr) throw std::runtime_error("not a plug-in: " + path);
    tags = getOperatorInfo();  // as a host does when it loads a plug-in
}

Plugin::~Plugin() { dlclose(handle); }

int32_t Plugin::create(VtTitle* title) const {
    OperatorMessage message{};
    message.action = kActionCreate;
    message.fieldCount = 100;
    message.title = title;
    return act(message);
}

int32_t Plugin::destroy() const {
    OperatorMessage message{};
    message.action = kActionDestroy;
    return act(message);
}

uintptr_t Plugin::tag(uint32_t n) const {
    // The list ends at a tag of 0. The value of the first entry equal to operatorTag(n) is
    // returned.
    for (const OperatorTag* t = tags; t->tag != 0; ++t)
        if (t->tag == operatorTag(n)) return t->value;
    return 0;
}

std::vector<uint32_t> Plugin::tagNumbers() const {
    std::vector<uint32_t> numbers;
    // Each tag is turned back into a number by subtracting kTagBase, in list order.
    for (const OperatorTag* t = tags; t->tag != 0; ++t) numbers.push_back(t->tag - kTagBase);
    return numbers;
}

int32_t* Plugin::record() const {
    // The settings tag's value is a pointer to the descriptor. An absent tag reads as 0, which
    // gives nullptr here and 0 bytes below.
    auto* descriptor = reinterpret_cast<SettingsDescriptor*>(tag(kTagSettings));
    return descriptor ? descriptor->record : nullptr;
}

uint32_t Plugin::recordBytes() const {
    auto* descriptor = reinterpret_cast<SettingsDescriptor*>(tag(kTagSettings));
    return descriptor ? descriptor->size : 0;
}

namespace {
template <typename F>
F probeFunction(void* handle, const char* symbol) {
    // A normal build does not export the qbxProbe symbols, so every probe method throws there.
    auto f = reinterpret_cast<F>(dlsym(handle, symbol));
    if (!f) throw std::runtime_error("not a probe build");
    return f;
}
}  // namespace

void Plugin::failAllocation(int32_t k) const {
    probeFunction<void (*)(int32_t)>(handle, "qbxProbeFailAllocation")(k);
}

int32_t Plugin::allocations() const { return probeFunction<int32_t (*)()>(handle, "qbxProbeAllocations")(); }

size_t Plugin::allocationSize(int32_t k) const {
    return probeFunction<size_t (*)(int32_t)>(handle, "qbxProbeAllocationSize")(k);
}
