// Writes the parameters of every frei0r filter in a folder as Markdown
// tables, from what the filters themselves tell a frei0r host: the part of
// docs/frei0r.md between its "parameters" marks (scripts/frei0r-doc).
//   qbx_frei0r_params [FOLDER]   (default: the filters of this build)
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "loaded_filter.h"

namespace {

// Lists the shared libraries in a folder whose names start with "qbx", loads each as a frei0r
// filter and prints one Markdown section per filter: a heading with its name, its explanation,
// then a table of its parameters. Each row gives the parameter's index, name, kind, default and
// explanation. Defaults are read back with the get call from an instance built at 720x576 right
// after init, so they are whatever a fresh instance holds. The first library that fails to load,
// or fails the completeness check, ends the run with status 1 and leaves earlier sections printed.
std::string cell(std::string text) {
    std::string out;
    for (const char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out;
}

// Maps a frei0r parameter type to the word shown in the "kind" column; a type outside the five
// listed prints "?".
const char* typeName(int type) {
    switch (type) {
        case F0R_PARAM_BOOL: return "bool";
        case F0R_PARAM_DOUBLE: return "number";
        case F0R_PARAM_COLOR: return "colour";
        case F0R_PARAM_POSITION: return "position";
        case F0R_PARAM_STRING: return "text";
    }
    return "?";
}

// Reads the digits after the first three characters, e.g. "qbx12" gives 12; atoi stops at the
// first non-digit and gives 0 when there is none. Sorting by this number puts qbx2 before qbx10,
// which plain string order would not.
int number(const std::string& name) { return std::atoi(name.c_str() + 3); }

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    if (argc > 1) {
        folder = argv[1];
    } else {
        char self[4096];
        // readlink does not add a terminator, so the string is built from exactly n bytes, and a
        // failure (n of -1) gives an empty path.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        // With no argument, the folder is the executable's grandparent plus "frei0r", e.g.
        // /b/bin/qbx_frei0r_params gives /b/frei0r.
        folder = (std::filesystem::path(std::string(self, n > 0 ? size_t(n) : 0)).parent_path().parent_path() / "frei0r")
                     .string();
    }
    std::vector<std::string> names;
    std::error_code error;
    // The error_code form does not throw: a missing or unreadable folder yields no names, which
    // the empty check below reports.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().stem().string();
        // stem() drops the ".so", so names hold bare filter names and the full path is rebuilt
        // below.
        if (entry.path().extension() == ".so" && name.rfind("qbx", 0) == 0) names.push_back(name);
    }
    if (names.empty()) {
        std::fprintf(stderr, "qbx_frei0r_params: no filters in %s\n", folder.c_str());
        return 1;
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return number(a) < number(b); });
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name + ".so";
        const qbxfrei0r::LoadedFilter filter(path);
        // A null handle means the library did not open; dlerror gives the loader's message.
        if (!filter.handle) {
            std::fprintf(stderr, "qbx_frei0r_params: %s\n", dlerror());
            return 1;
        }
        // A library that opened but fails complete() is reported as not a frei0r filter and ends
        // the run.
        if (!filter.complete()) {
            std::fprintf(stderr, "qbx_frei0r_params: %s is not a frei0r filter\n", path.c_str());
            return 1;
        }
        // The binding names the members in declaration order; handle is unused here, hence
        // [[maybe_unused]].
        [[maybe_unused]] const auto& [handle, init, pluginInfo, paramInfo, construct, destruct, set, get, update] = filter;
        // init comes first, then the plugin info, then one instance whose getters supply the
        // defaults column.
        init();
        f0r_plugin_info_t info{};
        pluginInfo(&info);
        f0r_instance_t instance = construct(720, 576);
        std::printf("### %s\n\n%s.\n\n", info.name, info.explanation);
        std::printf("| # | name | kind | default | what it sets |\n|---|---|---|---|---|\n");
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t p{};
            paramInfo(&p, i);
            // Only number, colour and text defaults are read; for any other type this stays empty
            // and the default cell is blank.
            char value[96] = "";
            if (p.type == F0R_PARAM_DOUBLE) {
                double v = 0;
                get(instance, &v, i);
                std::snprintf(value, sizeof value, "%.6g", v);
            } else if (p.type == F0R_PARAM_COLOR) {
                f0r_param_color_t c{};
                get(instance, &c, i);
                // Each channel from 0..1 is scaled to 0..255 and rounded, e.g. r 1.0 gives FF and
                // 0.5 gives 128, which is 80.
                std::snprintf(value, sizeof value, "#%02X%02X%02X", int(c.r * 255 + 0.5f), int(c.g * 255 + 0.5f),
                              int(c.b * 255 + 0.5f));
            } else if (p.type == F0R_PARAM_STRING) {
                char* text = nullptr;
                get(instance, &text, i);
                // A null or empty string is shown as "(none)" so the cell is not blank.
                std::snprintf(value, sizeof value, "%s", text && *text ? text : "(none)");
            }
            // cell() escapes "|" in the default and the explanation so they cannot break the
            // table; a null explanation becomes empty.
            std::printf("| %d | `%s` | %s | %s | %s |\n", i, p.name, typeName(p.type), cell(value).c_str(),
                        cell(p.explanation ? p.explanation : "").c_str());
        }
        std::printf("\n");
        // Each filter's instance is destroyed before the next filter is loaded.
        destruct(instance);
    }
    return 0;
}
