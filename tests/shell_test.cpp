// The operator shell of all seventeen plug-ins, driven as a host drives it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "plugin_harness.h"
#include "qbxhost.h"
#include "titles.h"

namespace fs = std::filesystem;

namespace {

// Colour words that appear as default settings in the tables below.
constexpr int32_t kGrey = 0x7A8080FF;
constexpr int32_t kWhite = static_cast<int32_t>(0xEB8080FFu);
// Marks a record field that get-operator-info leaves untouched; the defaults test checks it
// against a sentinel.
constexpr std::optional<int32_t> unset = std::nullopt;
using Defaults = std::vector<std::optional<int32_t>>;

// What each plugin is expected to report: tag numbers in reported order, version string, settings
// record size and per-field defaults.
struct Description {
    const char* name;
    std::vector<uint32_t> tags;
    const char* version;
    uint32_t recordBytes;
    Defaults defaults;
};

// kNoEntry3 drops tag 7 and is used by qbx4 and qbx5, whose fourth parameter entry is absent.
// kNoSettings drops tag 9 and is used by qbx7 and qbx8, which have no settings record.
const std::vector<uint32_t> kAllTags = {0, 1, 3, 16, 13, 9, 11, 4, 5, 6, 7};
const std::vector<uint32_t> kNoEntry3 = {0, 1, 3, 16, 13, 9, 11, 4, 5, 6};
const std::vector<uint32_t> kNoSettings = {0, 1, 3, 16, 13, 11, 4, 5, 6, 7};
// Each shared default list has 14 fields, matching the 56-byte records of the plugins that use it.
const Defaults kBox = {2, 90, 8, kGrey, 2, 50, 0, unset, 0, 0, 3, 20, 20, 0};
const Defaults kWave = {2, 20, 6, kGrey, 2, 50, 0, unset, 30, -40, 10, 25, 25, 20};
const Defaults kSpin = {2, 20, 6, kGrey, 2, 50, 0, unset, 30, -60, 0, 0, 25, 0};
const Defaults kScenes = {0, 0, 0, 0, 2, 90, 8, unset, kGrey, 2, 50, 0, unset, 10};

// recordBytes is always four times the defaults count: for example qbx9 has 17 fields in 68 bytes,
// qbx6 has 10 in 40, and qbx7 and qbx8 have 0.
const Description kDescriptions[] = {
    {"qbx1", kAllTags, "$Id: QBX1,v 2.0 2015/11/05 00:00:00 Vantorel$", 56, kScenes},
    {"qbx2", kAllTags, "$Id: QBX2 2.0 2015/11/06 00:00:00 Vantorel$", 56, kScenes},
    {"qbx3", kAllTags, "$Id: QBX3 2.0 2015/11/06 00:00:00 Vantorel$", 56, kBox},
    {"qbx4", kNoEntry3, "$Id: QBX4 2.0 2015/11/06 00:00:00 Vantorel$", 56, kBox},
    {"qbx5", kNoEntry3, "$Id: QBX5 2.0 2015/11/06 00:00:00 Vantorel$", 56, kBox},
    {"qbx6", kAllTags, "$Id: QBX6 2.0 2015/11/06 00:00:00 Vantorel$", 40,
     {0, 0, 0, 1, 90, 0, unset, kWhite, kGrey, 50}},
    {"qbx7", kNoSettings, "$Id: QBX7 2.0 2015/11/06 00:00:00 Vantorel$", 0, {}},
    {"qbx8", kNoSettings, "$Id: QBX8 2.0 2015/11/09 00:00:00 Vantorel$", 0, {}},
    {"qbx9", kAllTags, "$Id: QBX9 2.0 2015/11/09 00:00:00 Vantorel$", 68,
     {2, 90, 8, kGrey, 2, 50, 0, unset, 0, 0, 0, 20, 20, 0, 20, 13, 6}},
    {"qbx10", kAllTags, "$Id: QBX10 2.0 2015/11/09 00:00:00 Vantorel$", 48,
     {0, 0, 2, 90, 8, unset, kGrey, 2, 50, 0, unset, 30}},
    {"qbx11", kAllTags, "$Id: QBX11 2.0 2015/11/09 00:00:00 Vantorel$", 56, kSpin},
    {"qbx12", kAllTags, "$Id: QBX12 2.0 2015/11/09 00:00:00 Vantorel$", 56, kWave},
    {"qbx13", kAllTags, "$Id: QBX13 2.0 2015/11/09 00:00:00 Vantorel$", 44,
     {2, 100, 4, kGrey, 2, 50, 0, unset, 30, -40, 10}},
    {"qbx14", kAllTags, "$Id: QBX14 2.0 2015/11/15 00:00:00 Vantorel$", 56, kWave},
    {"qbx15", kAllTags, "$Id: QBX15 2.0 2015/11/09 00:00:00 Vantorel$", 56, kSpin},
    {"qbx16", kAllTags, "$Id: QBX16 2.0 2015/11/09 00:00:00 Vantorel$", 56, kWave},
    {"qbx17", kAllTags, "$Id: QBX17 2.0 2015/11/09 00:00:00 Vantorel$", 56,
     {2, 20, 6, kGrey, 2, 50, 0, unset, 30, 0, 5, 25, 25, 20}},
};

// Parameter entries: kind, label, and the style (panel), value (number) or
// choice list and index (choice).
struct Entry {
    uint16_t kind;
    uint16_t label;
    // Compared against a panel's style, a number's value or a choice's selected index, depending
    // on kind.
    uint32_t styleOrValue;
    std::vector<uint32_t> choices;
};
using Entries = std::vector<std::optional<Entry>>;
// Panels labelled 110 and 180 use style 2; the presets panel, label 299, uses style 0. Its slot is
// the entry that opens presets.
const Entry panel110{kParamPanel, 110, 2, {}}, panel180{kParamPanel, 180, 2, {}}, presets{kParamPanel, 299, 0, {}};
// The four choice lists qbx7 and qbx8 share; only the last entry's label differs between them.
const std::vector<uint32_t> kQbx8Choices[4] = {{601, 602, 603}, {605, 606}, {608, 609}, {611, 612}};

// Four slots per plugin, read at kTagParam0 through kTagParam0 + 3. An empty slot means the plugin
// must publish no entry at that tag.
Entries expectedEntries(const std::string& name) {
    if (name == "qbx9") return {Entry{kParamPanel, 292, 2, {}}, panel110, panel180, presets};
    if (name == "qbx4" || name == "qbx5") return {panel110, panel180, presets, std::nullopt};
    if (name == "qbx6") return {panel110, panel180, Entry{kParamChoice, 294, 0, {191, 192, 298}}, presets};
    if (name == "qbx7" || name == "qbx8")
        return {Entry{kParamChoice, 600, 2, kQbx8Choices[0]}, Entry{kParamChoice, 604, 0, kQbx8Choices[1]},
                Entry{kParamChoice, 607, 1, kQbx8Choices[2]},
                Entry{kParamChoice, uint16_t(name == "qbx7" ? 610 : 613), 0, kQbx8Choices[3]}};
    // Lexicographic comparison plus the length check picks exactly qbx11 to qbx17. "qbx10" sorts
    // before "qbx11", "qbx2" sorts after "qbx17", and the length of five rules out longer names
    // that fall between them. Those seven plugins expect value 12, the rest 50.
    const bool letter = name >= "qbx11" && name <= "qbx17" && name.size() == 5;
    return {panel110, panel180, Entry{kParamNumber, 294, letter ? 12u : 50u, {}}, presets};
}

// A real two-page title: the scrolling layouts walk it at create.
VtTitle* sampleTitle() {
    // Built once, on first use, and shared by every test. A parse failure leaves an empty handle,
    // so the function then returns null.
    static qbxhost::TitleHandle title = [] {
        qbxhost::TitleModel model;
        std::string error;
        if (!qbxhost::parseTitleText("First page\nsecond line\n---\nSecond page", "sample", model, error)) return qbxhost::TitleHandle();
        return qbxhost::buildTitle(model, 720, 576, error);
    }();
    return title.get();
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        qbxhost::reset();
        qbxhost::setJournalEcho(false);
        // The ball effect loads its ball at create.
        home = scratchHome("qbx-shell");
    }
    // Removes the scratch home and everything tests wrote under it, such as installed directories
    // and preset files.
    void TearDown() override { fs::remove_all(home); }
    fs::path home;
};

// Whole file as bytes; a missing file reads as empty.
std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes the words as raw 4-byte values, the layout a saved preset has: 17 fields make the 68
// bytes the save test checks.
void writeWords(const fs::path& path, const std::vector<int32_t>& words) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size() * 4));
}

// Runs the parameter entry at this index as the host does on a panel press; for most plugins index
// 3 is the presets entry.
int32_t runEntry(const Plugin& plugin, uint16_t index) {
    OperatorMessage message{};
    message.action = kActionPanel;
    message.subAction = index;
    return plugin.act(message);
}

}  // namespace

TEST_F(ShellTest, EveryPluginDescribesItselfAsTabulated) {
    for (const Description& d : kDescriptions) {
        SCOPED_TRACE(d.name);
        Plugin plugin(d.name);
        EXPECT_EQ(plugin.tagNumbers(), d.tags);
        // Tags 0, 1 and 13 carry the same values for every plugin, and the entry tag holds the
        // address of the plugin's own operator action.
        EXPECT_EQ(plugin.tag(kTag0), 0u);
        EXPECT_EQ(plugin.tag(kTag1), 2u);
        EXPECT_EQ(plugin.tag(kTag13), 2u);
        EXPECT_EQ(plugin.tag(kTagEntry), reinterpret_cast<uintptr_t>(plugin.operatorAction));
        EXPECT_STREQ(reinterpret_cast<const char*>(plugin.tag(kTagVersion)), d.version);
        const std::string name = d.name;
        // Tag 11 is 173 for qbx4 and qbx7, 210 for qbx5 and qbx8, and 7 for all the others.
        const uint32_t tag11 = (name == "qbx4" || name == "qbx7") ? 173 : (name == "qbx5" || name == "qbx8") ? 210 : 7;
        EXPECT_EQ(plugin.tag(kTag11), tag11);
        EXPECT_EQ(plugin.recordBytes(), d.recordBytes);
        // Only plugins with a settings record publish a descriptor, so the settings tag is read
        // only then.
        if (d.recordBytes) {
            auto* descriptor = reinterpret_cast<SettingsDescriptor*>(plugin.tag(kTagSettings));
            EXPECT_EQ(descriptor->zero, 0u);
        }
    }
}

TEST_F(ShellTest, ParameterEntriesMatchTheirKinds) {
    for (const Description& d : kDescriptions) {
        SCOPED_TRACE(d.name);
        Plugin plugin(d.name);
        const Entries expected = expectedEntries(d.name);
        for (uint32_t i = 0; i < 4; ++i) {
            const auto* head = reinterpret_cast<const ParamHeader*>(plugin.tag(kTagParam0 + i));
            // Presence must match exactly, so a published entry where none is expected fails as
            // well as a missing one.
            ASSERT_EQ(head != nullptr, expected[i].has_value()) << "entry " << i;
            if (!head) continue;
            const Entry& e = *expected[i];
            EXPECT_EQ(head->kind, e.kind) << "entry " << i;
            EXPECT_EQ(head->label, e.label) << "entry " << i;
            if (e.kind == kParamPanel) {
                EXPECT_EQ(reinterpret_cast<const PanelParam*>(head)->style, e.styleOrValue);
            }
            if (e.kind == kParamNumber) {
                const auto* number = reinterpret_cast<const NumberParam*>(head);
                // Every number entry carries these same five words ahead of its value.
                EXPECT_EQ(std::vector<uint32_t>(number->words, number->words + 5),
                          (std::vector<uint32_t>{1, 0, 0, 0, 300}));
                EXPECT_EQ(number->value, e.styleOrValue);
            }
            if (e.kind == kParamChoice) {
                const auto* choice = reinterpret_cast<const ChoiceParam*>(head);
                std::vector<uint32_t> ids;
                // Choice ids end at a zero id, so the walk stops there; the list must not contain
                // 0 itself.
                for (const uint32_t* id = choice->choices; *id; ++id) ids.push_back(*id);
                EXPECT_EQ(ids, e.choices);
                EXPECT_EQ(choice->index, e.styleOrValue);
                EXPECT_EQ(choice->zero, 0u);
            }
        }
    }
}

TEST_F(ShellTest, GetOperatorInfoResetsTheDefaultsAndLeavesUnsetFields) {
    for (const Description& d : kDescriptions) {
        if (!d.recordBytes) continue;
        SCOPED_TRACE(d.name);
        Plugin plugin(d.name);
        int32_t* record = plugin.record();
        // Guards the table: the defaults must cover the record exactly.
        ASSERT_EQ(d.defaults.size() * 4, d.recordBytes);
        for (int round = 0; round < 2; ++round) {  // also after the record was changed
            // Fills the record with a sentinel so untouched fields are visible. The second round
            // shows info resets defaults after the record has been changed, not only the first
            // time.
            for (size_t i = 0; i < d.defaults.size(); ++i) record[i] = 0x55555555;
            plugin.info();
            for (size_t i = 0; i < d.defaults.size(); ++i)
                EXPECT_EQ(record[i], d.defaults[i].value_or(0x55555555)) << "field " << i;
        }
    }
}

TEST_F(ShellTest, ActionsOutsideTheTableDoNothing) {
    Plugin plugin("qbx9");
    // None of these action numbers is handled: each returns 0 without logging or touching the
    // panel.
    for (uint16_t action : {0, 5, 6, 8, 100, 65535}) {
        OperatorMessage message{};
        message.action = action;
        EXPECT_EQ(plugin.act(message), 0) << action;
    }
    EXPECT_TRUE(qbxhost::journal().empty());
    EXPECT_TRUE(qbxhost::panelEvents().empty());
}

TEST_F(ShellTest, PanelActionRunsPresetsOnlyOnThePresetEntry) {
    struct Case {
        const char* plugin;
        uint16_t subAction;
        bool presets;
    };
    // The preset entry's index follows expectedEntries: 2 for qbx4, 3 for qbx3, qbx9 and qbx12.
    // qbx6's entry 2 is a choice, and qbx7 and qbx8 have only choices.
    const Case cases[] = {
        {"qbx3", 2, false}, {"qbx3", 3, true},  {"qbx4", 2, true},  {"qbx4", 3, false}, {"qbx9", 3, true},
        {"qbx9", 4, false}, {"qbx6", 2, false}, {"qbx12", 3, true}, {"qbx7", 3, false}, {"qbx8", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " entry " + std::to_string(c.subAction));
        qbxhost::clearPanelEvents();
        Plugin plugin(c.plugin);
        // A queued archives result of -1 stands for the user cancelling, so a run that asks does
        // nothing further.
        qbxhost::queueArchivesRequest(-1, 0);  // the user cancels
        EXPECT_EQ(runEntry(plugin, c.subAction), 0);
        bool asked = false;
        // The plugin ran presets if and only if it made an archives request.
        for (const auto& event : qbxhost::panelEvents()) asked |= event.op == "archivesRequest";
        EXPECT_EQ(asked, c.presets);
    }
}

TEST_F(ShellTest, CreateWithoutTitleLogsOnceAndFails) {
    for (const Description& d : kDescriptions) {
        SCOPED_TRACE(d.name);
        qbxhost::clearJournal();
        Plugin plugin(d.name);
        // A null title fails create with a single level 4 entry. Its line is the table's title
        // number, its code the module number shifted left 16 bits, its source "src\" plus the
        // upper-cased name, and its text a single space.
        EXPECT_EQ(plugin.create(nullptr), -1);
        ASSERT_EQ(qbxhost::journal().size(), 1u);
        const auto& entry = qbxhost::journal()[0];
        EXPECT_EQ(entry.level, 4);
        EXPECT_EQ(entry.line, plugin.table->createLog.title);
        EXPECT_EQ(entry.code, uint32_t(plugin.table->moduleNumber) << 16);
        // Upper-cases the plugin name, so qbx9 expects "src\QBX9".
        EXPECT_EQ(entry.source, "src\\" + [&] { std::string s = d.name; for (auto& c : s) c = char(toupper(c)); return s; }());
        EXPECT_EQ(entry.text, " ");
        // Destroy after a failed create must still succeed.
        EXPECT_EQ(plugin.destroy(), 0);
    }
    // The formatted entry prints the code as eight hex digits and leaves out the single-space
    // text.
    EXPECT_EQ(qbxhost::formatEntry({4, 740, "src\\QBX9", 0x0BD30000, " "}),
              "journal level=4 line=740 source=src\\QBX9 code=0x0BD30000");
}

TEST_F(ShellTest, Qbx9LogsItsCreateNumbers) {
    // Built with the flag that makes allocations countable and failable through failAllocation, as
    // every test using those calls does.
    Plugin plugin("qbx9", true);
    plugin.create(nullptr);
    ASSERT_EQ(qbxhost::journal().size(), 1u);
    EXPECT_EQ(qbxhost::journal()[0].line, 740);
    EXPECT_EQ(qbxhost::journal()[0].code, 0x0BD30000u);
    // With eight samples every buffer is requested; each failure logs its own number.
    const int32_t lines[9] = {834, 841, 848, 855, 861, 867, 873, 879, 885};
    for (int k = 1; k <= 9; ++k) {
        qbxhost::clearJournal();
        // info resets the record each round before field 6 is set to 2, the eight-sample choice.
        plugin.info();
        plugin.record()[6] = 2;
        // Makes the k-th allocation of the next create fail; with nine buffers requested, k runs
        // through every one.
        plugin.failAllocation(k);
        EXPECT_EQ(plugin.create(sampleTitle()), -1) << k;
        ASSERT_EQ(qbxhost::journal().size(), 1u) << k;
        EXPECT_EQ(qbxhost::journal()[0].line, lines[k - 1]) << k;
        EXPECT_EQ(plugin.destroy(), 0);  // frees what the failed create made
    }
}

TEST_F(ShellTest, EveryAllocationFailureOfEveryPluginIsLogged) {
    for (const Description& d : kDescriptions) {
        SCOPED_TRACE(d.name);
        Plugin plugin(d.name, true);
        plugin.info();
        // failAllocation(0) arms no failure, so this create succeeds and counts how many
        // allocations it makes.
        plugin.failAllocation(0);
        ASSERT_EQ(plugin.create(sampleTitle()), 0);
        const int32_t made = plugin.allocations();
        plugin.destroy();
        // Zero-size requests (the sample table without supersampling) are not
        // allocations; the others are made in table order.
        std::vector<int32_t> expectedLines;
        // Index 2 in the table is the sample table, which with the defaults is a zero-size
        // request. Skipping it lines up the eight real allocations with their log numbers.
        for (int i = 0; i < 9; ++i)
            if (i != 2) expectedLines.push_back(plugin.table->createLog.buffers[i]);
        ASSERT_EQ(made, 8) << "the defaults ask for no supersampling table";
        for (int k = 1; k <= made; ++k) {
            qbxhost::clearJournal();
            plugin.failAllocation(k);
            EXPECT_EQ(plugin.create(sampleTitle()), -1);
            ASSERT_EQ(qbxhost::journal().size(), 1u);
            EXPECT_EQ(qbxhost::journal()[0].line, expectedLines[k - 1]);
            EXPECT_EQ(plugin.destroy(), 0);
        }
    }
}

TEST_F(ShellTest, BufferSizesFollowTheGroup) {
    struct Case {
        const char* plugin;
        std::vector<size_t> sizes;  // the eight non-empty requests in order
    };
    // The first three buffer sizes are the same for every group; coverage is a quarter of the
    // colour and depth sizes. The last five differ by group.
    const size_t colour = 33177600, coverage = 8294400, depth = 33177600;
    const Case cases[] = {
        {"qbx9", {colour, coverage, depth, 24000, 48000, 4800, 30760, 4880}},
        {"qbx12", {colour, coverage, depth, 24000, 48000, 4800, 30920, 4880}},
        {"qbx7", {colour, coverage, depth, 24000, 48000, 4800, 30920, 4880}},
        {"qbx2", {colour, coverage, depth, 48000, 48000, 48000, 30720, 1920}},
        {"qbx6", {colour, coverage, depth, 120000, 240000, 4800, 30920, 4880}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        Plugin plugin(c.plugin, true);
        plugin.info();
        plugin.failAllocation(0);
        ASSERT_EQ(plugin.create(sampleTitle()), 0);
        ASSERT_EQ(plugin.allocations(), 8);
        for (int k = 1; k <= 8; ++k) EXPECT_EQ(plugin.allocationSize(k), c.sizes[k - 1]) << k;
        plugin.destroy();
    }
}

TEST_F(ShellTest, SupersamplingChoiceSizesTheSampleTable) {
    // Choice: 0 none, 1 four samples, 2 eight, anything else the previous factor.
    Plugin plugin("qbx9", true);
    // The sample table is the third allocation, present only when there are nine. Otherwise the
    // size is reported as 0.
    auto sampleTableAfterCreate = [&](int32_t choice) {
        plugin.info();
        plugin.record()[6] = choice;
        plugin.failAllocation(0);
        EXPECT_EQ(plugin.create(sampleTitle()), 0);
        const size_t size = plugin.allocations() == 9 ? plugin.allocationSize(3) : 0;
        plugin.destroy();
        return size;
    };
    EXPECT_EQ(sampleTableAfterCreate(3), 4u * 4 * 24);  // a fresh library uses four
    // Each table has factor * factor * 24 bytes: four samples give 384 and eight give 1536.
    EXPECT_EQ(sampleTableAfterCreate(2), 8u * 8 * 24);
    // Choice 3 keeps the previous factor, eight. Later -1 keeps the factor that choice 0 left,
    // none, so it also gives 0.
    EXPECT_EQ(sampleTableAfterCreate(3), 8u * 8 * 24);
    EXPECT_EQ(sampleTableAfterCreate(0), 0u);
    EXPECT_EQ(sampleTableAfterCreate(-1), 0u);
    EXPECT_EQ(sampleTableAfterCreate(1), 4u * 4 * 24);
}

TEST_F(ShellTest, SupersamplingChoiceComesFromEachGroupsPlace) {
    struct Case {
        const char* plugin;
        int field;  // -1: the choice entry 2
        bool used;
    };
    // The choice lives in record field 6 for qbx3, 11 for qbx1 and 9 for qbx10, and in choice
    // entry 2 for qbx6. qbx12 ignores field 6, and -2 changes nothing for qbx8, so both make only
    // eight allocations.
    const Case cases[] = {{"qbx3", 6, true}, {"qbx1", 11, true}, {"qbx10", 9, true},
                          {"qbx6", -1, true}, {"qbx12", 6, false}, {"qbx8", -2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        Plugin plugin(c.plugin, true);
        plugin.info();
        if (c.field >= 0) plugin.record()[c.field] = 2;
        if (c.field == -1) reinterpret_cast<ChoiceParam*>(plugin.tag(kTagParam2))->index = 2;
        plugin.failAllocation(0);
        ASSERT_EQ(plugin.create(sampleTitle()), 0);
        EXPECT_EQ(plugin.allocations(), c.used ? 9 : 8);
        if (c.used) {
            EXPECT_EQ(plugin.allocationSize(3), 8u * 8 * 24);
        }
        plugin.destroy();
    }
}

TEST_F(ShellTest, InstallCreatesTheDataDirectory) {
    Plugin plugin("qbx9");
    OperatorMessage message{};
    message.action = kActionInstall;
    EXPECT_EQ(plugin.act(message), 0);
    // Install creates the plugin's directory under programs/qbx in the scratch home.
    EXPECT_TRUE(fs::is_directory(home / "programs" / "qbx" / "qbx9"));
    // A second install finds the directory already there and still returns 0.
    EXPECT_EQ(plugin.act(message), 0);  // again: the directory exists
}

TEST_F(ShellTest, WithoutAUsableVlhomeNothingIsInstalledOrRequested) {
    Plugin plugin("qbx9");
    // A path of over 300 characters, long enough to count as unusable.
    const std::string tooLong = "/tmp/" + std::string(300, 'v');
    for (const char* value : {static_cast<const char*>(nullptr), tooLong.c_str()}) {
        SCOPED_TRACE(value ? "long VLHOME" : "no VLHOME");
        if (value)
            setenv("VLHOME", value, 1);
        else
            unsetenv("VLHOME");
        qbxhost::clearPanelEvents();
        OperatorMessage message{};
        message.action = kActionInstall;
        EXPECT_EQ(plugin.act(message), 0);
        qbxhost::queueArchivesRequest(0, kArchiveSave);
        qbxhost::queueFileRequest(0, 1, (home / "p").string());
        EXPECT_EQ(runEntry(plugin, 3), 0);
        // Without a usable home the save never reaches the file request, so the queued file is
        // neither requested nor written.
        for (const auto& event : qbxhost::panelEvents()) EXPECT_NE(event.op, "fileRequest");
        EXPECT_FALSE(fs::exists(home / "p"));
    }
}

TEST_F(ShellTest, PresetSaveAndLoadRoundTripEveryField) {
    Plugin plugin("qbx9");
    plugin.info();
    int32_t* record = plugin.record();
    std::vector<int32_t> saved(17);
    for (int i = 0; i < 17; ++i) saved[i] = record[i] = 1000 * i - 7;  // fields 5 and 7 too
    const fs::path file = home / "programs" / "qbx" / "mine.preset";
    qbxhost::queueArchivesRequest(0, kArchiveSave);
    qbxhost::queueFileRequest(0, 1, file.string());
    // Entry 3 runs presets: the queued archives result chooses save and the file result supplies
    // the path.
    EXPECT_EQ(runEntry(plugin, 3), 0);
    ASSERT_EQ(readFile(file).size(), 68u);

    bool sawRequest = false;
    for (const auto& event : qbxhost::panelEvents())
        if (event.op == "fileRequest") {
            sawRequest = true;
            // The file request opens in the plugin's data directory, given with a trailing slash.
            EXPECT_EQ(event.text, (home / "programs" / "qbx" / "qbx9").string() + "/");
        }
    EXPECT_TRUE(sawRequest);

    // info resets the defaults first, so the load alone must bring back all 17 saved values.
    plugin.info();
    qbxhost::queueArchivesRequest(0, kArchiveLoad);
    qbxhost::queueFileRequest(0, 1, file.string());
    runEntry(plugin, 3);
    EXPECT_EQ(std::vector<int32_t>(record, record + 17), saved);
}

// Loads a 17-word file and then a 14-word one. Only the first 14 fields change on the second load;
// the last three keep the values the first load staged.
TEST_F(ShellTest, AShortPresetTakesTheRestFromTheStagingCopy) {
    Plugin plugin("qbx9");
    plugin.info();
    const fs::path full = home / "full", shorter = home / "qbx3";
    std::vector<int32_t> fullWords(17), shortWords(14);
    for (int i = 0; i < 17; ++i) fullWords[i] = 100 + i;
    for (int i = 0; i < 14; ++i) shortWords[i] = 200 + i;
    writeWords(full, fullWords);
    writeWords(shorter, shortWords);
    for (const fs::path& file : {full, shorter}) {
        qbxhost::queueArchivesRequest(0, kArchiveLoad);
        qbxhost::queueFileRequest(0, 1, file.string());
        runEntry(plugin, 3);
    }
    std::vector<int32_t> expected = shortWords;
    expected.insert(expected.end(), fullWords.begin() + 14, fullWords.end());
    EXPECT_EQ(std::vector<int32_t>(plugin.record(), plugin.record() + 17), expected);
}

TEST_F(ShellTest, CancelledOrFailedRequestsChangeNothing) {
    Plugin plugin("qbx3");
    plugin.info();
    const std::vector<int32_t> before(plugin.record(), plugin.record() + 14);
    const fs::path file = home / "never";
    struct Case {
        int32_t archivesResult;
        uint32_t operation;
        int32_t fileResult;
        uint32_t outcome;
    };
    // In turn: a save with file outcome 0, a failed file request, a cancelled archives request, an
    // unknown operation 9, and a load and a delete of a file that does not exist. None may create
    // the file or change the record.
    const Case cases[] = {{0, kArchiveSave, 0, 0}, {0, kArchiveSave, -1, 1}, {-1, kArchiveSave, 0, 1},
                          {0, 9, 0, 1},           {0, kArchiveLoad, 0, 1},  {0, kArchiveDelete, 0, 1}};
    for (const Case& c : cases) {
        qbxhost::queueArchivesRequest(c.archivesResult, c.operation);
        qbxhost::queueFileRequest(c.fileResult, c.outcome, file.string());
        EXPECT_EQ(runEntry(plugin, 3), 0);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(std::vector<int32_t>(plugin.record(), plugin.record() + 14), before);
    }
}

TEST_F(ShellTest, DeletePresetRemovesTheChosenFile) {
    Plugin plugin("qbx12");
    const fs::path file = home / "old.preset";
    writeWords(file, {1, 2, 3});
    qbxhost::queueArchivesRequest(0, kArchiveDelete);
    qbxhost::queueFileRequest(0, 1, file.string());
    // Delete through the presets entry removes the file the file request names.
    runEntry(plugin, 3);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(ShellTest, StruprUpperCasesInPlace) {
    Plugin plugin("qbx7");
    char text[] = "abc Qbx-9 \xE9z";
    // strupr returns its argument. It upper-cases ASCII letters only, leaving digits, punctuation
    // and the byte above 0x7F as they are, and an empty string stays empty.
    EXPECT_EQ(plugin.strupr(text), text);
    EXPECT_STREQ(text, "ABC QBX-9 \xE9Z");
    char empty[] = "";
    EXPECT_EQ(plugin.strupr(empty), empty);
    EXPECT_STREQ(empty, "");
}
