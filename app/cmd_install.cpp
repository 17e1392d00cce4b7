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

void addInstallCommand(CLI::App& app) {
    auto* command = app.add_subcommand(
        "install", "Install the objects and scenes below VLHOME and create each plug-in's data directory");
    static std::string vlhome;
    static bool force = false;
    command->add_option("--vlhome", vlhome, "installation root (default: VLHOME, or the build tree's)");
    command->add_flag("--force", force, "replace files of the same names in a root the data pack did not create");
    static bool check = false;
    command->add_flag("--check", check, "check the installed data pack against what qbx writes; change nothing");
    command->callback([] {
        if (!vlhome.empty()) setenv("VLHOME", vlhome.c_str(), 1);
        const char* root = std::getenv("VLHOME");
        if (!root || !*root) {
            std::cerr << "qbx install: no installation root: give --vlhome DIR or set VLHOME\n";
            throw CLI::RuntimeError(1);
        }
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
        // The plug-ins build their data paths in buffers of 260 bytes: a root
        // too long for the longest of them would leave them unable to load.
        size_t longest = 0;
        for (const auto& file : qbx::datapack::dataPackFiles()) longest = std::max(longest, file.path.size() + 1);
        const size_t limit = kDataPathSize - 1 - longest;
        if (std::strlen(root) > limit) {
            std::cerr << "qbx install: the installation root " << root << " is " << std::strlen(root)
                      << " characters long; the plug-ins' paths allow a root of at most " << limit << "\n";
            throw CLI::RuntimeError(1);
        }
        std::string problem;
        if (qbx::datapack::installDataPack(root, force, problem) != 0) {
            std::cerr << "qbx install: " << problem << "\n";
            throw CLI::RuntimeError(1);
        }
        std::error_code error;
        // Each plug-in creates only its own folder; the folders above it are the host's.
        std::filesystem::create_directories(std::filesystem::path(root) / "programs" / "qbx", error);
        if (error) {
            std::cerr << "qbx install: cannot create " << root << "/programs/qbx: " << error.message() << "\n";
            throw CLI::RuntimeError(1);
        }
        try {
            for (const PluginTable* table : pluginCatalogue()) {
                LoadedPlugin plugin = loadPlugin(table->name);
                OperatorMessage message{};
                message.action = kActionInstall;
                plugin.operatorAction(&message);
                const std::filesystem::path folder = std::filesystem::path(root) / "programs" / "qbx" / table->name;
                if (!std::filesystem::is_directory(folder, error)) {
                    std::cerr << "qbx install: " << table->name << " did not create " << folder.string() << "\n";
                    throw CLI::RuntimeError(1);
                }
                std::cout << folder.string() << "\n";
            }
        } catch (const std::exception& failure) {
            std::cerr << "qbx install: " << failure.what() << "\n";
            throw CLI::RuntimeError(1);
        }
    });
}
