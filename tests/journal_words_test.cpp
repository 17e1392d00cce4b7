// The words `qbx render` shows beside the journal entries: real failures of
// real plug-ins (host calls and allocations made to fail, data files taken
// away) and the words their entries get; and every number in the plug-ins'
// tables has words that say one thing.
#include <unistd.h>

#include <map>
#include <string>

#include "catalogue.h"
#include "effects_fixture.h"
#include "video/journal_words.h"

namespace {

TEST(JournalTable, EveryNumberAPlugInLogsHasOneMeaning) {
    for (const PluginTable* table : pluginCatalogue()) {
        SCOPED_TRACE(table->name);
        std::map<int32_t, std::string> seen;
        for (const LogWords& entry : table->journal) {
            if (entry.line <= 0) continue;
            ASSERT_NE(entry.words, nullptr) << entry.line;
            EXPECT_GT(std::string(entry.words).size(), 10u) << entry.line;
            const auto [at, added] = seen.emplace(entry.line, entry.words);
            // Two steps under one number would put the wrong words on one of them.
            if (!added) {
                EXPECT_EQ(at->second, entry.words) << entry.line;
            }
        }
        // The shell logs the create numbers straight from the table.
        const CreateLog& create = table->createLog;
        EXPECT_TRUE(seen.count(create.title)) << create.title;
        for (int32_t line : create.buffers) EXPECT_TRUE(seen.count(line)) << line;
        if (create.setup != 0) {
            EXPECT_TRUE(seen.count(create.setup)) << create.setup;
        }
        EXPECT_EQ(video::findLogWords(*table, 0), nullptr);
        EXPECT_EQ(video::findLogWords(*table, -1), nullptr);
    }
}

enum class Fault { hostCall, createHostCall, createAllocation, renderAllocation, missingFile, missingAtCreate };

class JournalWordsTest : public EffectsTest {
protected:
    // A copy of the data pack of its own per case: the words check the pack
    // once per root.
    std::string freshHome(int n) {
        const fs::path home = fs::temp_directory_path() / ("qbx-journal-words-" + std::to_string(::getpid()) + "-" +
                                                           std::to_string(n));
        fs::remove_all(home);
        fs::copy(dataPack(), home, fs::copy_options::recursive);
        homes.push_back(home);
        return home.string();
    }
    void TearDown() override {
        qbxhost::reset();  // the field of the last failed render is the host's to free
        for (const fs::path& home : homes) fs::remove_all(home);
        setenv("VLHOME", dataPack().c_str(), 1);
    }
    std::vector<fs::path> homes;
};

TEST_F(JournalWordsTest, RealFailuresAreTranslatedIntoWhatFailedAndTheFile) {
    using C = qbxhost::Call;
    struct Case {
        const char* plugin;
        Fault fault;
        C call;               // hostCall
        int32_t k;            // the k-th call or allocation
        const char* missing;  // missingFile: below VLHOME
        uint32_t field;
        const char* words;  // in the words of the first entry
    };
    const char* boxObject = "programs/qbx/objects/box_standard.lwo.clw";
    const char* thin = "programs/qbx/objects/box_standardthin.lwo.clw";
    const char* empty = "programs/qbx/scenes/empty.sce";
    const Case cases[] = {
        // Box effects.
        {"qbx9", Fault::hostCall, C::getField, 1, nullptr, 0, "the field could not be taken from the host"},
        {"qbx9", Fault::hostCall, C::allocImage, 1, nullptr, 0, "the layer image could not be made"},
        {"qbx9", Fault::hostCall, C::allocImage, 2, nullptr, 0, "the backdrop image could not be made"},
        {"qbx3", Fault::hostCall, C::allocImage, 3, nullptr, 0, "the texture image could not be made"},
        {"qbx9", Fault::hostCall, C::createBoxImage, 1, nullptr, 0, "the image of a text box of the title"},
        {"qbx3", Fault::hostCall, C::createLineImage, 1, nullptr, 0, "the image of a line of the title"},
        {"qbx9", Fault::createAllocation, C::count_, 3, nullptr, 0, "working buffer 4 (the depth buffer)"},  // 3 is empty
        {"qbx9", Fault::missingFile, C::count_, 0, boxObject, 0, "the box could not be loaded"},
        {"qbx3", Fault::missingFile, C::count_, 0, empty, 0, "the box could not be loaded"},
        {"qbx4", Fault::hostCall, C::createLineImage, 1, nullptr, 40, "the image of a line of the roll"},
        {"qbx5", Fault::createHostCall, C::boundingBox, 1, nullptr, 0, "the size of a character of the crawl"},
        // Letter effects.
        {"qbx12", Fault::hostCall, C::createBoxImage, 1, nullptr, 0, "the image of a text box of the title"},
        {"qbx12", Fault::hostCall, C::penPosition, 1, nullptr, 0, "the place of a character of the title"},
        {"qbx16", Fault::hostCall, C::createLineImage, 1, nullptr, 0, "the image of a character or line"},
        {"qbx11", Fault::missingFile, C::count_, 0, boxObject, 0, "the box could not be loaded"},
        // Scene effects.
        {"qbx1", Fault::renderAllocation, C::count_, 1, nullptr, 0, "the title cache could not hold another"},
        {"qbx2", Fault::renderAllocation, C::count_, 2, nullptr, 0, "the working copy of the first layer"},
        {"qbx10", Fault::hostCall, C::allocImage, 2, nullptr, 0, "the second layer image could not be made"},
        {"qbx10", Fault::missingFile, C::count_, 0, "programs/qbx/scenes", 0, "the in-scene could not be loaded"},
        // The ball loads at create.
        {"qbx6", Fault::missingAtCreate, C::count_, 0, "programs/qbx/objects/ball1uvv2.lwo.clw", 0,
         "the ball could not be loaded"},
        {"qbx6", Fault::hostCall, C::allocImage, 1, nullptr, 0, "the layer image could not be made"},
        // Panel effects.
        {"qbx7", Fault::missingFile, C::count_, 0, thin, 0, "the panel could not be loaded"},
        {"qbx8", Fault::createHostCall, C::penPosition, 1, nullptr, 0, "the place of a character of the crawl"},
        {"qbx8", Fault::createAllocation, C::count_, 1, nullptr, 0, "working buffer 1 (the colour buffer)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.plugin << " case " << n);
        const bool missing = c.fault == Fault::missingFile || c.fault == Fault::missingAtCreate;
        const std::string home = missing ? freshHome(n) : dataPack().string();
        ++n;
        setenv("VLHOME", home.c_str(), 1);
        const fs::path file = missing ? fs::path(home) / c.missing : fs::path();
        Plugin plugin(c.plugin, true);
        plugin.info();
        plugin.failAllocation(c.fault == Fault::createAllocation ? c.k : 0);
        if (c.fault == Fault::missingAtCreate) fs::remove_all(file);
        if (c.fault == Fault::createHostCall) qbxhost::failCall(c.call, c.k);
        qbxhost::clearJournal();
        const int32_t created = create(plugin, 60);
        if (c.fault == Fault::createHostCall || c.fault == Fault::createAllocation || c.fault == Fault::missingAtCreate) {
            EXPECT_EQ(created, -1);
            qbxhost::failCall(c.call, 0);
        } else {
            ASSERT_EQ(created, 0);
            qbxhost::clearJournal();
            if (c.fault == Fault::hostCall) qbxhost::failCall(c.call, c.k);
            if (c.fault == Fault::renderAllocation) plugin.failAllocation(c.k);
            if (c.fault == Fault::missingFile) fs::remove_all(file);
            int32_t result = 0;
            render(plugin, 60, c.field, 0, &result);
            qbxhost::failCall(c.call, 0);
            plugin.failAllocation(0);
        }
        const auto journal = qbxhost::journal();
        ASSERT_FALSE(journal.empty());
        for (const auto& entry : journal)
            EXPECT_NE(video::journalWords(*plugin.table, entry.line, home), "") << entry.line;
        const std::string words = video::journalWords(*plugin.table, journal[0].line, home);
        EXPECT_NE(words.find(c.words), std::string::npos) << words;
        // A failure that reads the data pack names the file that is gone.
        if (missing) {
            EXPECT_NE(words.find("a data file is missing: " + file.string()), std::string::npos) << words;
        }
        else EXPECT_EQ(words.find("a data file"), std::string::npos) << words;
        plugin.destroy();
    }
}

}  // namespace
