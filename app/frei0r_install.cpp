/*
 * Installs the frei0r filters and what they load, from the program's build folder into a target
 * folder and its qbx/ subfolder. It first lists every source and destination pair, checks that
 * every source exists, creates the folders and only then copies, so a missing build product stops
 * it before anything is written. Each copy replaces its destination whole, through copyFile. After
 * the files it installs a data pack with installDataRoot, then prints where the filters went, a
 * FREI0R_PATH hint when the folder is not the default, and example commands.
 */
#include "frei0r_install.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <utility>
#include <vector>

#include "catalogue.h"
#include "plugins.h"

namespace fs = std::filesystem;

namespace {

// Replaces `to` whole: a program that has the old library loaded keeps its
// mapping of the old file instead of seeing it change under it.
bool copyFile(const fs::path& from, const fs::path& to) {
    // The copy goes to "<to>.new" first, and the rename then puts it in place of any old file.
    std::error_code error;
    const fs::path temporary = to.string() + ".new";
    fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, error);
    // The rename runs only if the copy succeeded, so one error code covers both steps.
    if (!error) fs::rename(temporary, to, error);
    if (error) {
        std::cerr << "qbx install: cannot write " << to.string() << ": " << error.message() << "\n";
        // The message has already been printed, so reusing the error code for the cleanup loses
        // nothing.
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace

bool installFrei0r(const std::string& directory, bool force) {
    fs::path target = directory;
    // An empty folder means the default ~/.frei0r-1/lib, which needs HOME.
    if (target.empty()) {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            std::cerr << "qbx install: --frei0r without a folder installs into ~/.frei0r-1/lib, but HOME is not set\n";
            return false;
        }
        target = fs::path(home) / ".frei0r-1" / "lib";
    }
    // Made absolute so that the printed folder and the FREI0R_PATH hint work from any directory.
    target = fs::absolute(target);
    const fs::path own = target / "qbx";
    const fs::path bin = programDirectory();
    // The filter libraries sit in a frei0r folder next to the program's folder, not inside it.
    const fs::path filters = bin.parent_path() / "frei0r";

    // Every pair is gathered before anything is touched, so the check below can refuse the whole
    // install.
    std::vector<std::pair<fs::path, fs::path>> copies;
    std::error_code error;
    copies.emplace_back(bin / "libqbxfrei0r.so", own / "libqbxfrei0r.so");
    // With the error-code form, an unreadable folder yields no entries instead of throwing.
    for (const fs::directory_entry& entry : fs::directory_iterator(bin, error)) {
        const std::string name = entry.path().filename().string();
        if ((name.rfind("libvl", 0) == 0 || name == "libqbxhost.so") && entry.path().extension() == ".so")
            copies.emplace_back(entry.path(), own / name);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(bin / "data", error))
        copies.emplace_back(entry.path(), own / "data" / entry.path().filename());
    // Each catalogued plug-in adds two copies: its plug-in library into qbx/ and its frei0r filter
    // of the same name into the target itself.
    for (const PluginTable* table : pluginCatalogue()) {
        const std::string file = std::string(table->name) + ".so";
        copies.emplace_back(bin / file, own / file);
        copies.emplace_back(filters / file, target / file);
    }
    for (const auto& [from, to] : copies)
        if (!fs::is_regular_file(from, error)) {
            std::cerr << "qbx install: " << from.string() << " is missing; build everything first (scripts/build release)\n";
            return false;
        }
    for (const fs::path& folder : {target, own, own / "data"}) {
        fs::create_directories(folder, error);
        if (error) {
            std::cerr << "qbx install: cannot create " << folder.string() << ": " << error.message() << "\n";
            return false;
        }
    }
    for (const auto& [from, to] : copies)
        if (!copyFile(from, to)) return false;
    // The data pack goes in qbx/vlhome, without listing its folders.
    if (!installDataRoot((own / "vlhome").string(), force, false)) return false;

    std::cout << "installed " << pluginCatalogue().size() << " frei0r filters into " << target.string() << ", and what they load into "
              << own.string() << "\n";
    const char* home = std::getenv("HOME");
    // When HOME is set and the target is its default folder, the hint is left out.
    const bool searched = home && target == fs::path(home) / ".frei0r-1" / "lib";
    if (!searched)
        std::cout << "programs find them there with FREI0R_PATH=" << target.string() << "\n";
    std::cout << "try: ffmpeg -i clip.mp4 -vf \"frei0r=filter_name=qbx9:filter_params=Hello\" out.mp4\n"
              << "     melt clip.mp4 -filter frei0r.qbx9 title=Hello -consumer avformat:out.mp4\n";
    return true;
}
