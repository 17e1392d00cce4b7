#include "video/journal_words.h"

#include <map>
#include <vector>

#include "datapack/datapack.h"

namespace video {
namespace {

// The data pack's state below a root, found once per root: checking means
// generating the whole pack.
const std::vector<qbx::datapack::PackDifference>& packDifferences(const std::string& vlhome) {
    static std::map<std::string, std::vector<qbx::datapack::PackDifference>> known;
    auto found = known.find(vlhome);
    if (found == known.end()) found = known.emplace(vlhome, qbx::datapack::checkDataPack(vlhome)).first;
    return found->second;
}

std::string dataPackWords(const std::string& vlhome) {
    if (vlhome.empty()) return "";
    const auto& differences = packDifferences(vlhome);
    if (differences.empty()) return "";
    const auto& first = differences.front();
    std::string words = std::string("a data file is ") + (first.what == std::string("different") ? "damaged" : first.what) +
                        ": " + vlhome + "/" + first.path;
    if (differences.size() > 1) words += " (and " + std::to_string(differences.size() - 1) + " more)";
    return words + "; `qbx install` writes the data pack again";
}

}  // namespace

std::string journalWords(const PluginTable& table, int32_t line, const std::string& vlhome) {
    const CreateLog& create = table.createLog;
    if (line == create.title) return "the effect was created without a title";
    for (int i = 0; i < 9; ++i)
        if (line == create.buffers[i])
            return "working buffer " + std::to_string(i + 1) + " could not be allocated (out of memory)";
    if (create.setup != 0 && line == create.setup) {
        const std::string data = dataPackWords(vlhome);
        return "the ball object could not be loaded" + (data.empty() ? std::string() : ": " + data);
    }
    return dataPackWords(vlhome);
}

}  // namespace video
