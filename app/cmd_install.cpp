// qbx install: runs the install action of every plug-in.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "catalogue.h"
#include "datapack/datapack.h"
#include "commands.h"
#include "paths.h"
#include "plugins.h"
#include "frei0r_install.h"

// The data pack below `root` and each plug-in's data directory; false after
// saying what went wrong.
bool installDataRoot(const std::string& root, bool force, bool listFolders) {
    // Implements "qbx install", which has three modes. --frei0r hands everything to installFrei0r.
    // --check compares the data pack below VLHOME with what qbx writes and lists each difference.
    // Otherwise installDataRoot writes the data pack below the root and sends every catalogue
    // plug-in its install action. It then checks that each plug-in made its folder under
    // programs/qbx. The root comes from --vlhome, which replaces VLHOME for the rest of the
    // process, or else from VLHOME itself.
    setenv("VLHOME", root.c_str(), 1);
    // The plug-ins build their data paths in buffers of 260 bytes: a root
    // too long for the longest of them would leave them unable to load.
    size_t longest = 0;
    // One byte is added per file for the separator between root and path. With the terminator
    // removed too, a longest pack path of 59 characters leaves a root of at most 260 - 1 - 60 =
    // 199.
    for (const auto& file : qbx::datapack::dataPackFiles()) longest = std::max(longest, file.path.size() + 1);
    const size_t limit = kDataPathSize - 1 - longest;
    if (root.size() > limit) {
        std::cerr << "qbx install: the installation root " << root << " is " << root.size()
                  << " characters long; the plug-ins' paths allow a root of at most " << limit << "\n";
        return false;
    }
    std::string problem;
    // A nonzero result means the pack was not written; problem holds the reason.
    if (qbx::datapack::installDataPack(root.c_str(), force, problem) != 0) {
        std::cerr << "qbx install: " << problem << "\n";
        return false;
    }
    std::error_code error;
    // Each plug-in creates only its own folder; the folders above it are the host's.
    std::filesystem::create_directories(std::filesystem::path(root) / "programs" / "qbx", error);
    if (error) {
        std::cerr << "qbx install: cannot create " << root << "/programs/qbx: " << error.message() << "\n";
        return false;
    }
    try {
        // Plug-ins are installed one at a time in catalogue order, and the first whose folder is
        // missing afterwards stops the install.
        for (const PluginTable* table : pluginCatalogue()) {
            LoadedPlugin plugin = loadPlugin(table->name);
            // The message is zero-filled, so only the action is set.
            OperatorMessage message{};
            message.action = kActionInstall;
            plugin.operatorAction(&message);
            const std::filesystem::path folder = std::filesystem::path(root) / "programs" / "qbx" / table->name;
            // The folder's existence is the only check of what the install action did.
            if (!std::filesystem::is_directory(folder, error)) {
                std::cerr << "qbx install: " << table->name << " did not create " << folder.string() << "\n";
                return false;
            }
            if (listFolders) std::cout << folder.string() << "\n";
        }
    } catch (const std::exception& failure) {
        std::cerr << "qbx install: " << failure.what() << "\n";
        return false;
    }
    return true;
}

void addInstallCommand(CLI::App& app) {
    auto* command = app.add_subcommand(
        "install", "Install the objects and scenes below VLHOME and create each plug-in's data directory");
    static std::string vlhome;
    static bool force = false;
    // A --vlhome value is written into VLHOME before it is read, so it overrides the environment.
    command->add_option("--vlhome", vlhome, "installation root (default: VLHOME, or the build tree's)");
    command->add_flag("--force", force, "replace files of the same names in a root the data pack did not create");
    static bool check = false;
    command->add_flag("--check", check, "check the installed data pack against what qbx writes; change nothing");
    static std::string frei0r;
    // expected(0, 1) lets --frei0r stand alone; its value then stays empty.
    command->add_option("--frei0r", frei0r,
                        "install the frei0r filters (for FFmpeg, melt, Kdenlive, Shotcut, GStreamer) into DIR "
                        "(default: ~/.frei0r-1/lib), with the plug-ins, the runtime and a data pack of their own")
        ->expected(0, 1)
        ->type_name("[DIR]");
    command->callback([command] {
        // Presence is checked with count() because the option's value may be empty; this mode
        // ignores --vlhome and --check.
        if (command->count("--frei0r") > 0) {
            if (!installFrei0r(frei0r, force)) throw CLI::RuntimeError(1);
            return;
        }
        if (!vlhome.empty()) setenv("VLHOME", vlhome.c_str(), 1);
        const char* root = std::getenv("VLHOME");
        // An empty VLHOME counts as unset.
        if (!root || !*root) {
            std::cerr << "qbx install: no installation root: give --vlhome DIR or set VLHOME\n";
            throw CLI::RuntimeError(1);
        }
        // Check mode writes nothing. Each difference is printed with its kind and full path, and
        // any difference makes the status 1.
        if (check) {
            const auto differences = qbx::datapack::checkDataPack(root);
            for (const auto& d : differences) std::cout << d.what << ": " << root << "/" << d.path << "\n";
            if (!differences.empty()) {
                std::cerr << "qbx install: " << differences.size() << " file(s) of the data pack missing or different "
                          << "below " << root << "; qbx install --vlhome " << root << " writes them again\n";
                throw CLI::RuntimeError(1);
            }
            std::cout << "the data pack below " << root << " is whole\n";
            return;
        }
        if (!installDataRoot(root, force)) throw CLI::RuntimeError(1);
    });
}
