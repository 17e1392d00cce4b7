// What the plug-in files show a host: their exports and the libraries they need.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "catalogue.h"

namespace {

// Runs the command through the shell and collects its standard output 512 bytes at a time. If
// popen fails the result is empty, so the callers return empty sets and the comparisons fail
// instead of throwing.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    return output;
}

// Uses the QBX_BIN directory, or the current one when it is unset. For example, QBX_BIN=/b and the
// name "x" give "/b/x.so".
std::string pluginPath(const char* name) {
    const char* bin = std::getenv("QBX_BIN");
    return std::string(bin ? bin : ".") + "/" + name + ".so";
}

// Defined function symbols of the dynamic symbol table.
std::set<std::string> exportedFunctions(const std::string& path) {
    std::set<std::string> names;
    // Each defined line of nm output reads "address type name", so three tokens are taken at a
    // time.
    std::istringstream lines(run("nm -D --defined-only '" + path + "'"));
    std::string address, type, name;
    while (lines >> address >> type >> name)
        if (type == "T" || type == "W" || type == "i") names.insert(name);
    return names;
}

std::set<std::string> neededLibraries(const std::string& path) {
    std::set<std::string> needed;
    std::istringstream lines(run("readelf -d '" + path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        // readelf prints each dependency as a "(NEEDED)" line with the library name between the
        // first '[' and ']'.
        const auto open = line.find("(NEEDED)");
        if (open == std::string::npos) continue;
        const auto a = line.find('['), b = line.find(']');
        if (a != std::string::npos && b != std::string::npos) needed.insert(line.substr(a + 1, b - a - 1));
    }
    return needed;
}

}  // namespace

TEST(PluginBinaries, ExportExactlyTheThreeEntryPoints) {
    // Comparing the whole set means an extra exported function fails as surely as a missing one.
    const std::set<std::string> expected = {"GetOperatorInfo", "OperatorAction", "strupr"};
    for (const PluginTable* table : pluginCatalogue()) {
        SCOPED_TRACE(table->name);
        EXPECT_EQ(exportedFunctions(pluginPath(table->name)), expected);
    }
}

TEST(PluginBinaries, LinkTheServiceSetAndThePanelSetWhereTheyHavePanels) {
    const std::set<std::string> service = {"libvlfields.so", "libvlimages.so", "libvltext.so",
                                           "libvlblend.so",  "libvljournal.so", "libvlchain.so"};
    const std::set<std::string> panels = {"libvlpanels.so", "libvlassets.so", "libvldialogs.so", "libvlqueue.so"};
    for (const PluginTable* table : pluginCatalogue()) {
        SCOPED_TRACE(table->name);
        const std::set<std::string> needed = neededLibraries(pluginPath(table->name));
        // The result is a set, so count is 0 or 1, and each service library must be present.
        for (const std::string& library : service) EXPECT_EQ(needed.count(library), 1u) << library;
        for (const std::string& library : panels)
            EXPECT_EQ(needed.count(library), table->group == Group::plain ? 0u : 1u) << library;
        for (const std::string& library : needed) {
            // rfind at position 0 tests for the "libvl" prefix.
            const bool ours = library.rfind("libvl", 0) == 0;
            if (ours) {
                // A libvl library outside both lists fails the test.
                EXPECT_TRUE(service.count(library) || panels.count(library)) << library;
            }
            // The check runs on every needed library, libvl or not.
            EXPECT_EQ(library.find("qbxhost"), std::string::npos) << "plug-ins see only the host contracts";
        }
    }
}
