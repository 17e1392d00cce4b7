#include "video/journal_words.h"

#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "datapack/datapack.h"

namespace video {
namespace {

// The data pack's state below a root, found once per root: checking means
// generating the whole pack.
const std::vector<qbx::datapack::PackDifference>& packDifferences(const std::string& vlhome) {
    static std::map<std::string, std::vector<qbx::datapack::PackDifference>> known;
    // Effects rendering side by side may ask at once; entries, once made, stay.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    auto found = known.find(vlhome);
    if (found == known.end()) found = known.emplace(vlhome, qbx::datapack::checkDataPack(vlhome)).first;
    return found->second;
}

// The first of the pack's differences whose path starts with one of
// `files` (any difference when `files` is null), in words.
std::string dataPackWords(const std::string& vlhome, const char* const* files, size_t fileCount) {
    if (vlhome.empty()) return "";
    std::vector<const qbx::datapack::PackDifference*> found;
    for (const auto& difference : packDifferences(vlhome)) {
        bool concerned = files == nullptr;
        for (size_t i = 0; i < fileCount && !concerned; ++i)
            concerned = files[i] != nullptr && difference.path.starts_with(files[i]);
        if (concerned) found.push_back(&difference);
    }
    if (found.empty()) return "";
    const auto& first = *found.front();
    std::string words = std::string("a data file is ") + (first.what == std::string("different") ? "damaged" : first.what) +
                        ": " + vlhome + "/" + first.path;
    if (found.size() > 1) words += " (and " + std::to_string(found.size() - 1) + " more)";
    return words + "; `qbx install` writes the data pack again";
}

}  // namespace

const LogWords* findLogWords(const PluginTable& table, int32_t line) {
    if (line <= 0) return nullptr;
    for (const LogWords& entry : table.journal)
        if (entry.line == line) return &entry;
    return nullptr;
}

std::string journalWords(const PluginTable& table, int32_t line, const std::string& vlhome) {
    const LogWords* entry = findLogWords(table, line);
    // A number outside the table (a plug-in of another build) may still be
    // explained by the data pack.
    if (!entry) return dataPackWords(vlhome, nullptr, 0);
    if (!entry->files[0]) return entry->words;
    const std::string data = dataPackWords(vlhome, entry->files, std::size(entry->files));
    return entry->words + (data.empty() ? std::string() : ": " + data);
}

}  // namespace video
