// The settings panels and their live preview, driven through the scripted
// panel toolkit as a host drives them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "plugin_harness.h"
#include "qbxhost.h"
#include "titles.h"
#include "video/journal_words.h"

namespace fs = std::filesystem;

namespace {

// With these defaults the layout test's row pitch is 14 + 6 + 8 = 28 and an element's height 14 +
// 6 + 4 = 24.
constexpr int kF = 14, kA = 6;  // the scripted toolkit's default font and added heights

// ---- the panels as the user sees them ----------------------------------------

// One element row: kind ('s' slider, 'p' popup, 'c' colour, 'b' button),
// label, field (-1 none), slider range, unit, style, popup choice count and
// first choice, key, and x and width (0: the panel's column and width).
struct Row {
    char kind;
    uint16_t label;
    int field;
    int minimum = 0, maximum = 0;
    uint16_t unit = 0;
    uint32_t style = 0;
    int choices = 0;
    const char* firstChoice = "";
    int key = 0;
    int x = 0, w = 0;
};

// Slider rows leave x and w at 0, so the layout test expects them at the panel's column and
// element width.
Row slider(uint16_t label, int field, int minimum, int maximum, uint16_t unit, uint32_t style, int key) {
    return {'s', label, field, minimum, maximum, unit, style, 0, "", key};
}
// An angle is a slider from -180 to 180 whose unit text is resource string 998.
Row angle(uint16_t label, int field, uint32_t style, int key) { return slider(label, field, -180, 180, 998, style, key); }
Row popup(uint16_t label, int field, int choices, const char* first, int key) {
    return {'p', label, field, 0, 0, 0, 0, choices, first, key};
}
// Colour rows default to width 66, and x 0 means the panel's column; the qbx6 appearance panel
// passes 8 and 406 instead.
Row colour(int field, int key, int x = 0, int w = 66) { return {'c', 186, field, 0, 0, 0, 0, 0, "", key, x, w}; }
// Button rows have no field and always key 0xE010; kind 'b' is placed under the column's frame at
// bottom + 8, not in the column.
Row button(int x, int w) { return {'b', 189, -1, 0, 0, 0, 0, 0, "", 0xE010, x, w}; }

// One panel as opened by runEntry: plugin, entry index, caption resource, requester width, element
// column x, element width, whether a live preview area is drawn, and its rows in creation order.
struct PanelCase {
    const char* plugin;
    uint16_t entry;
    uint16_t caption;
    int width, column, elementWidth;
    bool live;
    std::vector<Row> rows;
};

// Slider style words; bit 2 marks a slider created disabled, as enabledStates reads it (kS2 | 2 is
// the 0x120002 of the seed test).
constexpr uint32_t kS3 = 0x130000, kS2 = 0x120000;

// Rows of an appearance panel, given as record field indices: surface, position, colour,
// intensity, depth, then an anti-aliasing popup only when aa >= 0 (qbx17 passes -1), then the
// bottom button.
std::vector<Row> appearance(int surface, int position, int colourField, int intensity, int depth, int aa,
                            uint32_t style, int buttonWidth) {
    std::vector<Row> rows = {popup(181, surface, 3, "Texture only", 's'), popup(185, position, 9, "#33", 'p'),
                             colour(colourField, 'l'), slider(187, intensity, 0, 100, 997, style, 'm'),
                             popup(188, depth, 4, "Flat", 'o')};
    if (aa >= 0) rows.push_back(popup(190, aa, 3, "Off", 'e'));
    rows.push_back(button(8, buttonWidth));
    return rows;
}

// Three offsets from -100 to 100 (0 to 100 for the third) and three angles on fields 8 to 13;
// shared by qbx9 and qbx4 entry 0.
const std::vector<Row> kPositionRows = {
    slider(250, 8, -100, 100, 999, kS3, 'x'), slider(251, 9, -100, 100, 999, kS3, 'y'),
    slider(252, 10, 0, 100, 999, kS3, 'z'),   angle(253, 11, kS3, 'X'),
    angle(254, 12, kS3, 'Y'),                 angle(255, 13, kS3, 'Z'),
    button(8, 542)};

// Live panels are 558 or 592 wide with their column at 348 or 382, to the right of the preview;
// the others are 422 wide with the column at 178.
const std::vector<PanelCase> kPanels = {
    {"qbx9", 0, 292, 558, 348, 202, true, kPositionRows},
    {"qbx9", 1, 110, 558, 348, 202, true,
     {angle(253, 14, kS2, 'x'), angle(254, 15, kS2, 'y'), angle(255, 16, kS2, 'z'), button(228, 322)}},
    {"qbx9", 2, 180, 592, 348, 236, true, appearance(0, 2, 3, 1, 4, 6, kS3, 576)},
    {"qbx4", 0, 110, 558, 348, 202, true, kPositionRows},
    {"qbx5", 1, 180, 592, 348, 236, true, appearance(0, 2, 3, 1, 4, 6, kS3, 576)},
    {"qbx12", 0, 110, 592, 382, 202, true,
     {angle(253, 8, kS3, 'x'), angle(254, 9, kS3, 'y'), angle(255, 10, kS3, 'z'),
      slider(262, 11, 0, 100, 997, kS2, 'p'), slider(263, 12, 0, 100, 997, kS2, 's'),
      slider(264, 13, 0, 100, 997, kS2, 'f'), button(8, 576)}},
    {"qbx15", 0, 110, 592, 382, 202, true,
     {angle(256, 8, kS3, 'x'), angle(257, 9, kS3, 'y'), angle(258, 10, kS3, 'z'), angle(259, 11, kS3, 'X'),
      angle(260, 12, kS3, 'Y'), angle(261, 13, kS3, 'Z'), button(8, 576)}},
    {"qbx17", 1, 180, 592, 348, 236, true, appearance(0, 2, 3, 1, 4, -1, kS3, 576)},
    {"qbx13", 0, 110, 558, 348, 202, true,
     {angle(253, 8, kS3, 'x'), angle(254, 9, kS3, 'y'), angle(255, 10, kS3, 'z'), button(228, 322)}},
    {"qbx2", 0, 110, 422, 178, 236, false,
     {popup(150, 0, 25, "Random", 'a'), popup(151, 1, 4, "#33", 'm'), popup(152, 2, 25, "Random", 's'),
      popup(153, 3, 4, "#33", 'n'), slider(154, 13, 0, 100, 999, kS2, 'r'), button(8, 406)}},
    {"qbx1", 1, 180, 422, 178, 236, false, appearance(4, 6, 8, 5, 9, 11, kS2, 406)},
    {"qbx10", 0, 110, 422, 178, 236, false,
     {popup(150, 0, 14, "Random", 'a'), popup(151, 1, 4, "#33", 'm'), slider(154, 11, 0, 1000, 999, kS2, 'r'),
      button(8, 406)}},
    {"qbx10", 1, 180, 422, 178, 236, false, appearance(2, 4, 6, 3, 7, 9, kS2, 406)},
    {"qbx6", 0, 110, 422, 178, 236, false,
     {popup(150, 0, 14, "Tiles turning, left first", 'a'), popup(151, 1, 4, "#33", 'm'),
      popup(170, 2, 2, "Standard", 'd'), button(8, 406)}},
    {"qbx6", 1, 180, 422, 178, 236, false,
     {popup(181, 3, 3, "Texture only", 's'), popup(185, 5, 9, "#33", 'p'), colour(7, 'l', 8, 406),
      slider(187, 4, 0, 100, 997, kS2, 'm'), button(8, 406)}},
};

// These four ops each create one element, and elements are numbered from 1 in creation order,
// which the layout test checks as i + 1.
bool isElement(const qbxhost::PanelEvent& e) {
    return e.op == "slider" || e.op == "popup" || e.op == "palette" || e.op == "textButton";
}

// Keeps the recorded panel events of one op in the order they were recorded.
std::vector<qbxhost::PanelEvent> eventsOf(const std::string& op) {
    std::vector<qbxhost::PanelEvent> out;
    for (const auto& e : qbxhost::panelEvents())
        if (e.op == op) out.push_back(e);
    return out;
}

// Which elements are enabled once the events so far are played: created
// enabled unless a slider's style says disabled, then every enable and
// disable in order.
std::map<int, bool> enabledStates() {
    // Keyed by element number; a later event for the same element overwrites an earlier one, so
    // the result is the state after the last event.
    std::map<int, bool> on;
    for (const auto& e : qbxhost::panelEvents()) {
        // Creation sets the starting state: sliders whose style has bit 2 begin disabled, every
        // other element begins enabled.
        if (isElement(e)) on[e.element] = !(e.op == "slider" && (e.style & 2u));
        if (e.op == "enable") on[e.element] = true;
        if (e.op == "disable") on[e.element] = false;
    }
    return on;
}

// The scripted toolkit answers the panel from the messages queued beforehand, so this call returns
// only after the panel has closed.
int32_t runEntry(const Plugin& plugin, uint16_t index) {
    OperatorMessage message{};
    message.action = kActionPanel;
    message.subAction = index;
    return plugin.act(message);
}

// Kind 4 carries an element and its new value; element 0 is the confirm button and element -1 the
// cancel button, as the cancel test uses them.
void change(int element, int value) { qbxhost::queuePanelMessage({4, element, value}); }
void confirm() { qbxhost::queuePanelMessage({4, 0, 0}); }

// Looks up an exported probe in the plugin's loaded library and throws when it is absent, so a
// missing probe fails the test instead of being called as null.
template <typename F>
F probe(const Plugin& plugin, const char* name) {
    auto f = reinterpret_cast<F>(dlsym(plugin.handle, name));
    if (!f) throw std::runtime_error(std::string("no probe ") + name);
    return f;
}

// Each test starts from a reset host with journal echo off and a scratch home that TearDown
// removes; tests with several cases reset again per case so events do not mix.
class PanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        qbxhost::reset();
        qbxhost::setJournalEcho(false);
        home = scratchHome("qbx-panels");
    }
    void TearDown() override { fs::remove_all(home); }
    fs::path home;
};

}  // namespace

TEST_F(PanelsTest, ElementsFramesAndLayoutFollowEachPanelKindsTable) {
    struct Metrics {
        int16_t font;
        int32_t add;
    };
    // Default metrics and a larger font with a smaller added height, so every position must be
    // derived from the metrics.
    for (const Metrics m : {Metrics{kF, kA}, Metrics{20, 1}}) {
        for (const PanelCase& c : kPanels) {
            SCOPED_TRACE(std::string(c.plugin) + " entry " + std::to_string(c.entry) + " font " +
                         std::to_string(m.font));
            qbxhost::reset();
            qbxhost::setJournalEcho(false);
            qbxhost::setMonitor(0, m.font, m.add, 0);
            // Kind 7 closes the requester as confirmed right after it is built, leaving only the
            // build events.
            qbxhost::queuePanelMessage({7, 0, 0});
            Plugin plugin(c.plugin);
            const int32_t* record = plugin.record();
            ASSERT_EQ(runEntry(plugin, c.entry), 0);

            // Default metrics give pitch 28 and height 24; font 20 with add 1 gives 29 and 25.
            const int pitch = m.font + m.add + 8, height = m.font + m.add + 4;
            int columnRows = 0;
            for (const Row& r : c.rows) columnRows += r.kind != 'b';
            // The column frame's height: 8 on top plus one pitch per non-button row, at least 143
            // on live panels so the preview fits; qbx9 entry 0 gives 8 + 6 * 28 = 176, entry 1
            // only 92, raised to 143.
            const int bottom = std::max(8 + columnRows * pitch, c.live ? 143 : 0);

            const auto requests = eventsOf("createRequest");
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].w, c.width);
            // The requester adds the button strip: for bottom 176 at default metrics, 176 + 28 + 8
            // = 212.
            EXPECT_EQ(requests[0].h, bottom + pitch + 8);
            EXPECT_EQ(requests[0].style, 0x10001Eu);
            EXPECT_EQ(requests[0].label, qbxhost::resourceString(c.caption));

            // Preview area, the column's frame, the button's frame.
            const auto frames = eventsOf("createPanel");
            // Live panels have the preview area as their first frame, then the column frame and
            // the button frame.
            ASSERT_EQ(frames.size(), c.live ? 3u : 2u);
            size_t f = 0;
            if (c.live) {
                EXPECT_EQ(std::vector<int>({frames[0].x, frames[0].y, frames[0].w, frames[0].h}),
                          std::vector<int>({0, 0, 200, 143}));
                EXPECT_EQ(frames[0].style, 1024u);
                ++f;
            }
            // On live panels the column frame starts at 220, past the 200-wide preview area.
            const int left = c.live ? 220 : 0;
            EXPECT_EQ(std::vector<int>({frames[f].x, frames[f].y, frames[f].w, frames[f].h}),
                      std::vector<int>({left, 0, c.width - left, bottom}));
            EXPECT_EQ(std::vector<int>({frames[f + 1].x, frames[f + 1].y, frames[f + 1].w}),
                      std::vector<int>({0, bottom, c.width}));
            EXPECT_GE(frames[f + 1].h, pitch);
            EXPECT_EQ(frames[f].style, 64u);
            EXPECT_EQ(frames[f + 1].style, 64u);
            // Every frame created while the panel was open is removed by the time it closes.
            EXPECT_EQ(eventsOf("removePanel").size(), frames.size());

            std::vector<qbxhost::PanelEvent> elements;
            for (const auto& e : qbxhost::panelEvents())
                if (isElement(e)) elements.push_back(e);
            ASSERT_EQ(elements.size(), c.rows.size());
            std::map<int, int> keys;
            // A change event with a == 57 assigns the key in b to its element; elements without
            // one read as 0 from the map.
            for (const auto& e : eventsOf("change"))
                if (e.a == 57) keys[e.element] = e.b;
            int row = 0;
            for (size_t i = 0; i < c.rows.size(); ++i) {
                SCOPED_TRACE("element " + std::to_string(i + 1));
                const Row& r = c.rows[i];
                const auto& e = elements[i];
                const char* op = r.kind == 's' ? "slider" : r.kind == 'p' ? "popup" : r.kind == 'c' ? "palette" : "textButton";
                EXPECT_EQ(e.op, op);
                EXPECT_EQ(e.element, int(i + 1));
                EXPECT_EQ(e.label, qbxhost::resourceString(r.label));
                EXPECT_FALSE(e.label.empty());
                // No popup choice may be empty or the unresolved "#0".
                for (const std::string& choice : e.choices) EXPECT_FALSE(choice.empty() || choice == "#0");
                EXPECT_EQ(e.x, r.x ? r.x : c.column);
                EXPECT_EQ(e.w, r.w ? r.w : c.elementWidth);
                // Column rows are placed in order at 8 + row * pitch, counting only non-button
                // rows; the button sits 8 below the column frame.
                EXPECT_EQ(e.y, r.kind == 'b' ? bottom + 8 : 8 + row++ * pitch);
                EXPECT_EQ(e.h, height);
                EXPECT_EQ(keys[e.element], r.key);
                if (r.kind == 's') {
                    EXPECT_EQ(e.a, r.minimum);
                    EXPECT_EQ(e.b, r.maximum);
                    // A slider opens at the record's current value of its field, as do popups and
                    // colour buttons below.
                    EXPECT_EQ(e.c, record[r.field]);
                    EXPECT_EQ(e.text, qbxhost::resourceString(r.unit));
                    // qbx10's seed slider is created with or without the disable bit according to
                    // the record, as the seed slider test shows, so its style is not fixed here.
                    if (std::string(c.plugin) != "qbx10") {
                        EXPECT_EQ(e.style, r.style);
                    }
                }
                if (r.kind == 'p') {
                    EXPECT_EQ(e.a, r.choices);
                    ASSERT_FALSE(e.choices.empty());
                    EXPECT_EQ(e.choices[0], r.firstChoice);
                    EXPECT_EQ(e.c, record[r.field]);
                }
                if (r.kind == 'c') {
                    EXPECT_EQ(e.c, record[r.field]);
                }
            }
            // Every resource group opened while building the panel has been closed again.
            EXPECT_EQ(qbxhost::openResourceGroups(), 0);
        }
    }
}

TEST_F(PanelsTest, TheLightAndMirrorPopupsShowTheirPictures) {
    Plugin plugin("qbx2");
    qbxhost::queuePanelMessage({7, 0, 0});
    runEntry(plugin, 0);
    const auto popups = eventsOf("popup");
    ASSERT_EQ(popups.size(), 4u);
    // The second popup of entry 0 has four choices and that of entry 1 nine, compared exactly as
    // listed.
    EXPECT_EQ(popups[1].choices, (std::vector<std::string>{"#33", "#30", "#29", "#551"}));
    EXPECT_EQ(popups[0].choices[24], "Swoop");

    // Cleared so the second entry's popups are the only ones recorded.
    qbxhost::clearPanelEvents();
    qbxhost::queuePanelMessage({7, 0, 0});
    runEntry(plugin, 1);
    EXPECT_EQ(eventsOf("popup")[1].choices,
              (std::vector<std::string>{"#33", "#21", "#22", "#23", "#24", "#25", "#26", "#27", "#28"}));
}

TEST_F(PanelsTest, CancelRestoresTheWholeRecordAndConfirmKeepsTheChanges) {
    struct Case {
        const char* how;
        qbxhost::ScriptedMessage end;
        bool kept;
    };
    // Kind 4 with element -1 or 0 is the cancel or confirm button; kinds 6 and 7 close the
    // requester as cancelled or confirmed.
    const Case cases[] = {
        {"cancel button", {4, -1, 0}, false},
        {"closed as cancelled", {6, 0, 0}, false},
        {"confirm button", {4, 0, 0}, true},
        {"closed as confirmed", {7, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        qbxhost::reset();
        qbxhost::setJournalEcho(false);
        Plugin plugin("qbx9");
        int32_t* record = plugin.record();
        // Fields no panel shows still have to come back unchanged, so a cancel has to restore all
        // 17 fields, not only the shown ones.
        record[5] = 1234, record[7] = -99;  // fields that no panel shows
        const std::vector<int32_t> before(record, record + 17);
        // Element n edits the field of row n in kPositionRows: element 1 field 8, element 3 field
        // 10, element 4 field 11, element 6 field 13.
        change(1, 40);
        change(4, -170);
        change(3, 55);  // restarts the preview
        change(6, 90);
        qbxhost::queuePanelMessage(c.end);
        runEntry(plugin, 0);
        std::vector<int32_t> expected = before;
        if (c.kept) expected[8] = 40, expected[11] = -170, expected[10] = 55, expected[13] = 90;
        EXPECT_EQ(std::vector<int32_t>(record, record + 17), expected);
        // The requester is deleted exactly once whichever way it ends.
        EXPECT_EQ(eventsOf("deleteRequest").size(), 1u);
    }
}

TEST_F(PanelsTest, AppearanceRulesAtOpeningAndAfterChanges) {
    struct Case {
        const char* plugin;
        uint16_t entry;
        int surface, depth;  // field indices
        int32_t surfaceValue, depthValue;
        std::vector<std::pair<int, int>> changes;  // element, value
        std::vector<bool> enabled;                 // elements 2 to 6 (2 to 5 without anti-aliasing)
    };
    // Surface 0 disables elements 2 on, at opening or after a change; otherwise the anti-aliasing
    // popup, element 6, is enabled only while depth is not 0.
    const Case cases[] = {
        {"qbx9", 2, 0, 4, 2, 0, {}, {true, true, true, true, false}},
        {"qbx9", 2, 0, 4, 2, 0, {{5, 2}}, {true, true, true, true, true}},
        {"qbx9", 2, 0, 4, 2, 3, {{1, 0}}, {false, false, false, false, false}},
        {"qbx9", 2, 0, 4, 2, 3, {{1, 0}, {1, 1}}, {true, true, true, true, true}},
        {"qbx9", 2, 0, 4, 2, 0, {{1, 0}, {1, 1}}, {true, true, true, true, false}},
        {"qbx9", 2, 0, 4, 0, 2, {}, {false, false, false, false, false}},
        {"qbx9", 2, 0, 4, 0, 2, {{5, 0}, {5, 3}}, {false, false, false, false, false}},
        {"qbx2", 1, 4, 9, 2, 0, {{5, 1}}, {true, true, true, true, true}},
        {"qbx10", 1, 2, 7, 0, 2, {}, {false, false, false, false, false}},
        {"qbx12", 1, 0, 4, 0, 2, {}, {false, false, false, false}},
        {"qbx12", 1, 0, 4, 0, 0, {{1, 2}, {5, 0}}, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " surface " + std::to_string(c.surfaceValue) + " depth " +
                     std::to_string(c.depthValue) + " after " + std::to_string(c.changes.size()) + " changes");
        qbxhost::reset();
        qbxhost::setJournalEcho(false);
        Plugin plugin(c.plugin);
        // Set before the panel opens, so the first cases check the state at opening and later ones
        // the state after the queued changes.
        plugin.record()[c.surface] = c.surfaceValue;
        plugin.record()[c.depth] = c.depthValue;
        for (auto [element, value] : c.changes) change(element, value);
        confirm();
        runEntry(plugin, c.entry);
        const auto on = enabledStates();
        // Checked from element 2; at() throws if the element was never created.
        for (size_t i = 0; i < c.enabled.size(); ++i) EXPECT_EQ(on.at(int(i + 2)), c.enabled[i]) << "element " << i + 2;
        // The surface popup stays enabled in every case, so surface can always be changed back.
        EXPECT_TRUE(on.at(1));
    }
}

TEST_F(PanelsTest, SeedSliderRulesOfTheScenePanels) {
    struct Case {
        const char* plugin;
        int32_t first, second;  // fields 0 and 2
        std::vector<std::pair<int, int>> changes;
        int seedElement;
        bool createdDisabled, enabled;
    };
    // The seed slider is enabled while either popup is at choice 0; qbx2 creates it enabled and
    // disables it afterwards, qbx10 creates it already disabled from field 0, which field 2 does
    // not affect there.
    const Case cases[] = {
        {"qbx2", 3, 5, {}, 5, false, false},
        {"qbx2", 3, 5, {{1, 0}}, 5, false, true},
        {"qbx2", 3, 5, {{3, 0}}, 5, false, true},
        {"qbx2", 0, 5, {}, 5, false, true},
        {"qbx2", 0, 0, {{1, 7}, {3, 2}}, 5, false, false},
        {"qbx10", 4, 0, {}, 3, true, false},
        {"qbx10", 4, 0, {{1, 0}}, 3, true, true},
        {"qbx10", 0, 0, {}, 3, false, true},
        {"qbx10", 0, 0, {{1, 9}}, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " " + std::to_string(c.first) + "," + std::to_string(c.second) + " after " +
                     std::to_string(c.changes.size()) + " changes");
        qbxhost::reset();
        qbxhost::setJournalEcho(false);
        Plugin plugin(c.plugin);
        plugin.record()[0] = c.first;
        plugin.record()[2] = c.second;
        for (auto [element, value] : c.changes) change(element, value);
        confirm();
        runEntry(plugin, 0);
        const auto sliders = eventsOf("slider");
        ASSERT_EQ(sliders.size(), 1u);
        // 0x120002 is kS2 with the disable bit 2 set.
        EXPECT_EQ(sliders[0].style, c.createdDisabled ? 0x120002u : 0x120000u);
        EXPECT_EQ(enabledStates().at(c.seedElement), c.enabled);
    }
}

TEST_F(PanelsTest, BallAppearanceRule) {
    struct Case {
        int32_t mode;
        bool position, colourButton, intensity;
    };
    // Mode 0 disables position, colour button and intensity; mode 1 enables position and colour
    // but not intensity; modes 2 and 5 enable all three.
    for (const Case c : {Case{0, false, false, false}, Case{1, true, true, false}, Case{2, true, true, true},
                         Case{5, true, true, true}}) {
        for (bool atOpening : {true, false}) {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + (atOpening ? " at opening" : " chosen"));
            qbxhost::reset();
            qbxhost::setJournalEcho(false);
            Plugin plugin("qbx6");
            // When the mode is chosen rather than given at opening, the record starts on another
            // mode (2, or 0 when the mode is 0) so the change is a real one.
            plugin.record()[3] = atOpening ? c.mode : (c.mode == 0 ? 2 : 0);
            if (!atOpening) change(1, c.mode);
            confirm();
            runEntry(plugin, 1);
            // The confirmed change is stored in field 3.
            EXPECT_EQ(plugin.record()[3], c.mode);
            const auto on = enabledStates();
            EXPECT_EQ(on.at(2), c.position);
            EXPECT_EQ(on.at(3), c.colourButton);
            EXPECT_EQ(on.at(4), c.intensity);
        }
    }
}

TEST_F(PanelsTest, ColourDialogStoresOnlyAConfirmedColour) {
    struct Case {
        int32_t result;
        uint32_t outcome;
        bool stored;
    };
    // The colour is stored only when the dialog returns 0 and its outcome is 1; another outcome or
    // a result of -1 leaves the record as it was.
    for (const Case c : {Case{0, 1, true}, Case{0, 0, false}, Case{-1, 1, false}}) {
        SCOPED_TRACE("result " + std::to_string(c.result) + " outcome " + std::to_string(c.outcome));
        qbxhost::reset();
        qbxhost::setJournalEcho(false);
        Plugin plugin("qbx10");
        const int32_t before = plugin.record()[6];
        qbxhost::queuePaletteRequest(c.result, c.outcome, 0x51F05AFFu);
        change(3, 12345);  // the message value of a colour button is not a colour
        confirm();
        runEntry(plugin, 1);
        const auto dialogs = eventsOf("paletteRequest");
        ASSERT_EQ(dialogs.size(), 1u);
        // The dialog opens on the colour currently in the record.
        EXPECT_EQ(uint32_t(dialogs[0].c), uint32_t(before));
        EXPECT_EQ(plugin.record()[6], c.stored ? int32_t(0x51F05AFFu) : before);
        bool shown = false;
        for (const auto& e : eventsOf("change"))
            if (e.a == 5) shown = e.element == 3 && uint32_t(e.b) == 0x51F05AFFu && e.c == 1;
        EXPECT_EQ(shown, c.stored);
    }
}

TEST_F(PanelsTest, HostPreviewBeepsOnFailureAndRestartsTheLivePreview) {
    struct Case {
        const char* plugin;
        uint16_t entry;
        int button;
        int32_t result;
        int starts;  // preview starts seen through the allocations
    };
    // The button element is that of each panel's bottom row: 7 on qbx9 entry 0, 6 on qbx2 entry 0,
    // 4 on qbx6 entry 0; only qbx9 has a live preview.
    const Case cases[] = {{"qbx9", 0, 7, -1, 2}, {"qbx9", 0, 7, 0, 2}, {"qbx2", 0, 6, -1, 0}, {"qbx6", 0, 4, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " result " + std::to_string(c.result));
        qbxhost::reset();
        qbxhost::setJournalEcho(false);
        Plugin plugin(c.plugin, true);
        if (std::string(c.plugin) == "qbx9") plugin.record()[6] = 1;  // every buffer of the table is allocated
        // 0 makes no allocation fail, unlike 1 to 11 in the start failure test.
        probe<void (*)(int32_t)>(plugin, "qbxProbeFailAllocation")(0);
        qbxhost::setPreviewResult(c.result);
        change(c.button, 0);
        confirm();
        runEntry(plugin, c.entry);
        EXPECT_EQ(eventsOf("preview").size(), 1u);
        // The host preview's -1 makes the panel beep once; a result of 0 gives no beep.
        EXPECT_EQ(eventsOf("beep").size(), c.result == -1 ? 1u : 0u);
        // A live preview start makes 11 allocations, so qbx9 shows its start at opening and a
        // second one after the host preview; the other panels allocate nothing.
        EXPECT_EQ(plugin.allocations(), c.starts * 11);
    }
}

TEST_F(PanelsTest, RestartingChangesRebuildThePreview) {
    struct Case {
        uint16_t entry;
        int element, value;
        int starts;
    };
    // Softness, box depth and anti-aliasing restart it; an angle does not.
    const Case cases[] = {{0, 3, 40, 2}, {0, 4, 40, 1}, {2, 5, 3, 2}, {2, 6, 1, 2}, {2, 4, 50, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("entry " + std::to_string(c.entry) + " element " + std::to_string(c.element));
        qbxhost::reset();
        qbxhost::setJournalEcho(false);
        Plugin plugin("qbx9", true);
        plugin.record()[6] = 1;  // four samples: every buffer of the table is allocated
        probe<void (*)(int32_t)>(plugin, "qbxProbeFailAllocation")(0);
        change(c.element, c.value);
        confirm();
        runEntry(plugin, c.entry);
        EXPECT_EQ(plugin.allocations(), c.starts * 11);
        // Every buffer is given back once the panel has closed, restarted or not.
        EXPECT_EQ(probe<int32_t (*)()>(plugin, "qbxProbeBuffersHeld")(), 0);
    }
}

TEST_F(PanelsTest, MotionPanelTimeRunsAcrossChangesAndWrapsAfter100000) {
    struct Case {
        int32_t start;
        int ticks;
        bool change;
        int32_t end;
    };
    // The time runs up to 100000 and the tick after it is 0: from 99999, three ticks give 100000,
    // 0, 1. A change on element 2 does not reset it, so 5 plus 3 ticks gives 8.
    const Case cases[] = {{0, 3, false, 3}, {5, 3, true, 8}, {99999, 1, false, 100000}, {100000, 1, false, 0},
                          {99999, 3, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.start) + " for " + std::to_string(c.ticks));
        qbxhost::reset();
        qbxhost::setJournalEcho(false);
        Plugin plugin("qbx9", true);
        probe<void (*)(int32_t)>(plugin, "qbxProbeSetPanelTime")(c.start);
        if (c.change) change(2, 90);
        qbxhost::setMaxIdle(c.ticks);  // then the scripted requester is cancelled
        runEntry(plugin, 1);
        EXPECT_EQ(probe<int32_t (*)()>(plugin, "qbxProbePanelTime")(), c.end);
        // Each tick writes exactly one preview image.
        EXPECT_EQ(eventsOf("writeImage").size(), size_t(c.ticks));
    }
}

TEST_F(PanelsTest, MotionPreviewTurnsWithTheSpeedsAndTheOtherPanelsStayStill) {
    // Speed 10 degrees per second at tick 1 shows what a start angle one
    // degree further shows at tick 0.
    auto picture = [](int32_t pitch, int32_t speed, int ticks, uint16_t entry) {
        qbxhost::reset();
        qbxhost::setJournalEcho(false);
        Plugin plugin("qbx9");
        int32_t* record = plugin.record();
        // Fields 11 to 13 hold the start angles and 14 to 16 the speeds; only pitch and its speed
        // vary here.
        record[11] = pitch, record[12] = 0, record[13] = 0;
        record[14] = speed, record[15] = 0, record[16] = 0;
        qbxhost::setMaxIdle(ticks);
        runEntry(plugin, entry);
        return qbxhost::lastWrittenImage().pixels;
    };
    // Ten degrees per second moving the picture by one degree in one tick makes a tick a tenth of
    // a second.
    const auto turned = picture(20, 10, 2, 1);
    EXPECT_EQ(turned, picture(21, 0, 1, 1));
    EXPECT_NE(turned, picture(20, 0, 1, 1));
    // The position panel, entry 0, draws time 0, so three ticks at speed 10 look like one tick
    // with no speed.
    EXPECT_EQ(picture(20, 10, 3, 0), picture(20, 0, 1, 0));  // the position panel draws time 0
}

TEST_F(PanelsTest, PreviewSizesFollowTheMonitorAndVideoMode) {
    struct Case {
        int32_t monitor;
        uint32_t videoMode;
        int height;
    };
    // Monitor 1 or video mode 0x201 gives a 160-line preview; the other cases keep 143.
    for (const Case c : {Case{0, 0, 143}, Case{1, 0, 160}, Case{0, 0x201, 160}, Case{2, 2, 143}}) {
        SCOPED_TRACE("monitor " + std::to_string(c.monitor) + " video " + std::to_string(c.videoMode));
        qbxhost::reset();
        qbxhost::setJournalEcho(false);
        qbxhost::setMonitor(c.monitor, kF, kA, c.videoMode);
        Plugin plugin("qbx3", true);
        plugin.record()[6] = 2;  // eight samples
        probe<void (*)(int32_t)>(plugin, "qbxProbeFailAllocation")(0);
        qbxhost::setMaxIdle(1);
        runEntry(plugin, 0);
        const size_t W = 200, H = size_t(c.height);
        // Buffers 1, 2 and 5 are 200 x H x 4 bytes, buffer 3 is 200 x H, and buffer 4 is 8 * 8 *
        // 24 = 1536 for eight samples; the rest do not depend on H.
        const std::vector<size_t> expected = {W * H * 4, W * H * 4, W * H, 8 * 8 * 24, W * H * 4,
                                              24000,     48000,     4800,  30760,      4880};
        for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(plugin.allocationSize(int32_t(k + 1)), expected[k]) << k;
        const auto area = eventsOf("createPanel")[0];
        EXPECT_EQ(area.h, c.height);
        const auto images = eventsOf("writeImage");
        ASSERT_EQ(images.size(), 1u);
        // The image is written inside a 4-pixel border: 192 wide and H - 8 high at (4, 4).
        EXPECT_EQ(std::vector<int>({images[0].a, images[0].x, images[0].y, images[0].w, images[0].h}),
                  std::vector<int>({1, 4, 4, 192, c.height - 8}));
    }
}

TEST_F(PanelsTest, LetterPreviewAsksNoSampleTableAndShowsOnePiece) {
    Plugin plugin("qbx12", true);
    probe<void (*)(int32_t)>(plugin, "qbxProbeFailAllocation")(0);
    qbxhost::setMaxIdle(1);
    runEntry(plugin, 0);
    EXPECT_EQ(plugin.allocations(), 10);  // nine buffers and the texture
    // 200 * 143 * 4 = 114400 bytes.
    EXPECT_EQ(plugin.allocationSize(4), 200u * 143 * 4);
    EXPECT_EQ(plugin.allocationSize(8), 30920u);
    const auto& shown = qbxhost::lastWrittenImage();
    // The preview area less the 4-pixel border: 200 - 8 by 143 - 8.
    ASSERT_EQ(shown.pixels.size(), 192u * 135 * 4);
    std::set<uint8_t> luma;
    for (size_t i = 0; i < shown.pixels.size(); i += 4) luma.insert(shown.pixels[i + 3]);
    EXPECT_GT(luma.size(), 20u);  // a lit piece with the sample title on its face
    EXPECT_TRUE(luma.count(0));   // over the black background

    plugin.record()[4] = 9;  // no box of that depth: black in the host's order
    qbxhost::setMaxIdle(1);
    runEntry(plugin, 0);
    const auto& image = qbxhost::lastWrittenImage();
    for (size_t i = 0; i < image.pixels.size(); i += 4)
        ASSERT_EQ(std::vector<int>({image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]}),
                  std::vector<int>({128, 128, 16}));
}

TEST_F(PanelsTest, BoxPreviewShowsTheBoxAndBlackWhenItsSetupFails) {
    Plugin plugin("qbx9");
    qbxhost::setMaxIdle(1);
    runEntry(plugin, 0);
    const auto& shown = qbxhost::lastWrittenImage();
    ASSERT_EQ(shown.width, 192);
    std::set<uint8_t> luma;
    for (size_t i = 0; i < shown.pixels.size(); i += 4) luma.insert(shown.pixels[i + 3]);
    EXPECT_GT(luma.size(), 20u);  // a lit box with the sample title, not a flat picture
    EXPECT_TRUE(luma.count(0));   // over the black background

    qbxhost::clearJournal();
    plugin.record()[4] = 9;  // no box of that depth
    qbxhost::setMaxIdle(1);
    runEntry(plugin, 0);
    ASSERT_EQ(qbxhost::journal().size(), 1u);  // the setup logs, the preview goes on in black
    const auto& black = qbxhost::lastWrittenImage();
    // Byte 3, read as luma above, is 16 on every pixel of the black preview.
    for (size_t i = 0; i < black.pixels.size(); i += 4) ASSERT_EQ(black.pixels[i + 3], 16);
}

TEST_F(PanelsTest, FailedPreviewStartLogsItsNumberAndOpensNothing) {
    // Allocations 1 to 10 are the buffers, 11 the texture; the last case
    // gets no resource images, hence no sample title.
    const int32_t lines[] = {2186, 2192, 2199, 2206, 2213, 2219, 2225, 2231, 2237, 2243, 2258, 2251};
    for (int32_t k = 1; k <= 12; ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        qbxhost::reset();
        qbxhost::setJournalEcho(false);
        // Case 12 lets every allocation succeed and fails the loading of resource images instead.
        if (k == 12) qbxhost::failCall(qbxhost::Call::loadImages, 1);
        Plugin plugin("qbx9", true);
        plugin.record()[6] = 1;
        const std::vector<int32_t> before(plugin.record(), plugin.record() + 17);
        if (k <= 11) probe<void (*)(int32_t)>(plugin, "qbxProbeFailAllocation")(k);
        // The entry still returns 0; the failure only shows in the journal, with no requester and
        // the record untouched.
        EXPECT_EQ(runEntry(plugin, 2), 0);
        ASSERT_EQ(qbxhost::journal().size(), 1u);
        EXPECT_EQ(qbxhost::journal()[0].line, lines[k - 1]);
        EXPECT_EQ(qbxhost::journal()[0].source, "src\\QBX9");
        // qbx render and the panels' host put the number into words.
        const std::string words = video::journalWords(*plugin.table, lines[k - 1], "");
        EXPECT_NE(words.find(k <= 10 ? "a buffer of the panel preview" : k == 11 ? "the preview's texture" : "sample title is missing"),
                  std::string::npos)
            << words;
        EXPECT_TRUE(eventsOf("createRequest").empty());
        EXPECT_EQ(probe<int32_t (*)()>(plugin, "qbxProbeBuffersHeld")(), 0);
        EXPECT_EQ(qbxhost::openResourceGroups(), 0);
        EXPECT_EQ(std::vector<int32_t>(plugin.record(), plugin.record() + 17), before);
    }
}

TEST_F(PanelsTest, FailedRequesterReleasesEverything) {
    for (const char* name : {"qbx9", "qbx2"}) {
        SCOPED_TRACE(name);
        qbxhost::reset();
        qbxhost::setJournalEcho(false);
        Plugin plugin(name, true);
        // The requester's creation fails with -1: no element is built, everything is released, and
        // nothing is logged.
        qbxhost::queueCreateRequest(-1);
        EXPECT_EQ(runEntry(plugin, 0), 0);
        EXPECT_EQ(eventsOf("createRequest").size(), 1u);
        EXPECT_TRUE(eventsOf("slider").empty());
        EXPECT_TRUE(eventsOf("popup").empty());
        EXPECT_EQ(probe<int32_t (*)()>(plugin, "qbxProbeBuffersHeld")(), 0);
        EXPECT_EQ(qbxhost::openResourceGroups(), 0);
        EXPECT_TRUE(qbxhost::journal().empty());
    }
}

TEST_F(PanelsTest, AfterAPanelTheRendererPollsForAbortAgainAndACreatedStateSurvives) {
    qbxhost::setFieldFormat(720, 288);
    qbxhost::TitleModel model;
    std::string error;
    ASSERT_TRUE(qbxhost::parseTitleText("Polling", "panels test", model, error));
    auto title = qbxhost::buildTitle(model, 720, 576, error);
    ASSERT_TRUE(title);
    Plugin plugin("qbx9", true);
    std::vector<uint8_t> shown;
    // Copies each delivered field, width * height * 4 bytes, so fields can be compared after the
    // panel.
    qbxhost::setFieldSink([&shown](const HostImage& field) {
        shown.assign(field.pixels, field.pixels + size_t(field.width) * field.height * 4);
    });
    // Renders field 0 of 100 without the edge pass and returns how often the renderer asked the
    // host for abort.
    auto render = [&] {
        qbxhost::clearCounts();
        OperatorMessage message{};
        message.action = kActionRender;
        message.fieldCount = 100;
        message.flags = kNoEdgePass;
        message.title = title.get();
        EXPECT_EQ(plugin.act(message), 0);
        return qbxhost::callCount(qbxhost::Call::chkAbort);
    };
    qbxhost::setMaxIdle(2);
    // A panel runs before the state is created; the renders that follow still have to poll for
    // abort.
    runEntry(plugin, 0);
    ASSERT_EQ(plugin.create(title.get()), 0);
    EXPECT_GT(render(), 0);
    const std::vector<uint8_t> before = shown;

    // A host that opens a panel while a working state exists gets its
    // buffers back afterwards, and the effect is set up anew: the same
    // field shows the same box, though the page has not changed.
    qbxhost::setMaxIdle(2);
    runEntry(plugin, 1);
    // Eight buffers of the created state are held again after the panel, with no sample table
    // because nothing is supersampled.
    EXPECT_EQ(probe<int32_t (*)()>(plugin, "qbxProbeBuffersHeld")(), 8);  // no sample table without supersampling
    shown.clear();
    EXPECT_GT(render(), 0);
    EXPECT_FALSE(before.empty());
    EXPECT_TRUE(shown == before) << "the field after the panel differs from the one before";
    EXPECT_EQ(plugin.destroy(), 0);
    // Destroy gives back every buffer the state held.
    EXPECT_EQ(probe<int32_t (*)()>(plugin, "qbxProbeBuffersHeld")(), 0);
}
