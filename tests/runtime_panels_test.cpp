// The scripted panel toolkit: requesters, element events, message
// translation, the idle cap, the dialogs and the monitor values.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "qbxhost.h"
#include "vlassets.h"
#include "vldialogs.h"
#include "vlfields.h"
#include "vlpanels.h"
#include "vlqueue.h"

namespace {

class RuntimePanels : public testing::Test {
protected:
    // Each test gets a reset host and a zeroed 422 x 200 requester with its own message queue,
    // style and caption.
    void SetUp() override {
        qbxhost::reset();
        std::memset(&req_, 0, sizeof req_);
        req_.reqWidth = 422;
        req_.reqHeight = 200;
        req_.queue = msgQCreate(10, 44, 0);
        req_.style = 0x10001E;
        req_.caption = "Appearance";
    }
    RequesterRecord req_;
};

TEST_F(RuntimePanels, RequesterHandlesAndScriptedFailure) {
    ASSERT_NE(req_.queue, nullptr);
    // Each msgQCreate gives a handle of its own, and a count of 0 gives null.
    EXPECT_NE(msgQCreate(10, 44, 0), req_.queue);
    EXPECT_EQ(msgQCreate(0, 44, 0), nullptr);

    ASSERT_EQ(vreqCreateRequest(&req_), 0);
    const std::set<const void*> handles{req_.window, req_.okButton, req_.cancelButton};
    EXPECT_EQ(handles.size(), 3u);
    EXPECT_EQ(handles.count(nullptr), 0u);
    vreqDeleteRequest(&req_);

    RequesterRecord failed = req_;
    failed.window = nullptr;
    // Scripts the next createRequest to fail: the call returns -1 and leaves window null.
    qbxhost::queueCreateRequest(-1);
    EXPECT_EQ(vreqCreateRequest(&failed), -1);
    EXPECT_EQ(failed.window, nullptr);
    EXPECT_EQ(vreqCreateRequest(nullptr), -1);

    const auto& ev = qbxhost::panelEvents();
    // Three events: the null request adds none.
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].op, "createRequest");
    EXPECT_EQ(ev[0].w, 422);
    EXPECT_EQ(ev[0].h, 200);
    EXPECT_EQ(ev[0].style, 0x10001Eu);
    EXPECT_EQ(ev[0].label, "Appearance");
    EXPECT_EQ(ev[1].op, "deleteRequest");
    EXPECT_EQ(ev[2].op, "createRequest");
    EXPECT_EQ(ev[2].a, -1);
}

TEST_F(RuntimePanels, ElementsAreRecordedAndMessagesCarryTheirHandles) {
    ASSERT_EQ(vreqCreateRequest(&req_), 0);
    VgWindow* w = req_.window;
    VgPanel* frame = vgCreatePanel(w, 0, 0, 422, 100, 64, 0, 0);

    // A popup list as the plug-ins build it: zero-filled 44-byte items.
    ChainList choices;
    listInit(&choices);
    // The items start zero-filled; only kind, ref and the link are set.
    alignas(8) unsigned char textItem[44] = {};
    alignas(8) unsigned char imageItem[44] = {};
    auto* text = reinterpret_cast<ChoiceItem*>(textItem);
    auto* image = reinterpret_cast<ChoiceItem*>(imageItem);
    text->kind = kChoiceText;
    text->ref = "Random";
    image->kind = kChoiceImage;
    // An image choice is recorded as "#" plus its resource number, "#551" below.
    image->ref = resGetImage(vgGetGuiResource(), 551);
    listAddTail(&choices, &text->node);
    listAddTail(&choices, &image->node);

    VgElement* slider = vgAddSlider(w, 178, 8, 236, 24, -100, 100, 7, "Horizontal position", "", 0x130000, 0);
    VgElement* popup = vgAddPopup(w, 178, 40, 236, 24, &choices, 1, "Scene", 0, 0);
    VgElement* colour = vgAddPaletteButton(w, 178, 72, 66, 24, "Light colour", 0x7A8080FFu, 0, 0);
    VgElement* button = vgAddTextButton(w, 8, 104, 406, 24, "Preview", 0, 0);
    const std::set<const void*> handles{slider, popup, colour, button, req_.okButton, req_.cancelButton};
    EXPECT_EQ(handles.size(), 6u);
    EXPECT_EQ(handles.count(nullptr), 0u);

    vgChangeElement(w, slider, kAttrShortcut, 'x', 0);
    vgDisableElement(w, colour);
    vgEnableElement(w, colour);
    // The cancel button is recorded as element -1, since it is not one of the elements added to
    // the window.
    vgChangeElement(w, req_.cancelButton, kAttrColour, 1, 1);
    vgRemovePanel(w, frame);
    vgRemovePanel(w, nullptr);

    const auto& ev = qbxhost::panelEvents();
    // Twelve events: createRequest, createPanel, the four adds, change, disable, enable, the
    // cancel change and the two removePanel calls.
    ASSERT_EQ(ev.size(), 12u);
    EXPECT_EQ(ev[1].op, "createPanel");
    EXPECT_EQ(ev[1].a, 1);
    EXPECT_EQ(ev[1].style, 64u);
    EXPECT_EQ(ev[2].op, "slider");
    // Added elements are numbered from 1 in the order they were added: slider 1, popup 2, palette
    // 3, text button 4.
    EXPECT_EQ(ev[2].element, 1);
    EXPECT_EQ(ev[2].a, -100);
    EXPECT_EQ(ev[2].b, 100);
    EXPECT_EQ(ev[2].c, 7);
    EXPECT_EQ(ev[2].style, 0x130000u);
    EXPECT_EQ(ev[2].y, 8);
    EXPECT_EQ(ev[2].label, "Horizontal position");
    EXPECT_EQ(ev[3].op, "popup");
    EXPECT_EQ(ev[3].element, 2);
    EXPECT_EQ(ev[3].c, 1);
    EXPECT_EQ(ev[3].choices, (std::vector<std::string>{"Random", "#551"}));
    EXPECT_EQ(ev[4].op, "palette");
    EXPECT_EQ(ev[4].style, 0x7A8080FFu);
    EXPECT_EQ(ev[5].op, "textButton");
    EXPECT_EQ(ev[5].element, 4);
    EXPECT_EQ(ev[5].w, 406);
    EXPECT_EQ(ev[6].op, "change");
    EXPECT_EQ(ev[6].element, 1);
    EXPECT_EQ(ev[6].a, kAttrShortcut);
    EXPECT_EQ(ev[6].b, 'x');
    EXPECT_EQ(ev[7].op, "disable");
    EXPECT_EQ(ev[7].element, 3);
    EXPECT_EQ(ev[8].op, "enable");
    EXPECT_EQ(ev[9].element, -1);
    EXPECT_EQ(ev[10].op, "removePanel");
    EXPECT_EQ(ev[10].a, 1);
    // Removing a null panel is still recorded, with panel 0.
    EXPECT_EQ(ev[11].a, 0);

    // Number 2 becomes the popup, 0 the OK button and -1 the cancel button; the confirm and the
    // unknown number 9 carry a null element.
    qbxhost::queuePanelMessage({kMessageChange, 2, 5});
    qbxhost::queuePanelMessage({kMessageChange, 0, 0});
    qbxhost::queuePanelMessage({kMessageChange, -1, 0});
    qbxhost::queuePanelMessage({kMessageConfirm, 3, 9});
    qbxhost::queuePanelMessage({kMessageChange, 9, 1});  // no such element
    PanelMessage m;
    const VgElement* expect[] = {popup, req_.okButton, req_.cancelButton, nullptr, nullptr};
    const uint16_t kinds[] = {4, 4, 4, 7, 4};
    const int32_t values[] = {5, 0, 0, 9, 1};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Filled with 0xEE so that every field read must have been written by the receive.
        std::memset(&m, 0xEE, sizeof m);
        vgMsgQReceive(&m, 1);
        EXPECT_EQ(m.kind, kinds[i]);
        const VgElement* element = m.element;  // a packed field: read by value
        EXPECT_EQ(element, expect[i]);
        EXPECT_EQ(m.value, values[i]);
    }
}

TEST_F(RuntimePanels, IdleTicksEndInACancelAfterTheCap) {
    // With a cap of 3, three receives give idle (kind 0) and the fourth gives cancel (kind 6); the
    // queued change (4) restarts the count, giving 0, 0, 0, 6 again.
    qbxhost::setMaxIdle(3);
    PanelMessage m;
    std::vector<uint16_t> kinds;
    for (int i = 0; i < 4; ++i) {
        vgMsgQReceive(&m, -1);
        kinds.push_back(m.kind);
    }
    qbxhost::queuePanelMessage({kMessageChange, 1, 0});
    for (int i = 0; i < 5; ++i) {  // a message restarts the count
        vgMsgQReceive(&m, 1);
        kinds.push_back(m.kind);
    }
    EXPECT_EQ(kinds, (std::vector<uint16_t>{0, 0, 0, 6, 4, 0, 0, 0, 6}));
    // A null message gives -1.
    EXPECT_EQ(vgMsgQReceive(nullptr, 1), -1);
}

TEST_F(RuntimePanels, WrittenImagesAndHostServices) {
    ASSERT_EQ(vreqCreateRequest(&req_), 0);
    VgPanel* area = vgCreatePanel(req_.window, 0, 0, 200, 143, 1024, 0, 0);
    uint8_t pixels[3 * 2 * 4];
    for (size_t i = 0; i < sizeof pixels; ++i) pixels[i] = static_cast<uint8_t>(i);
    const VgImageDesc desc{0, 3, 2, 0, pixels, 2};
    vgWriteImage(req_.window, area, &desc, 4, 4);
    EXPECT_EQ(qbxhost::lastWrittenImage().width, 3);
    EXPECT_EQ(qbxhost::lastWrittenImage().height, 2);
    EXPECT_EQ(qbxhost::lastWrittenImage().pixels, std::vector<uint8_t>(pixels, pixels + sizeof pixels));
    const VgImageDesc broken{0, 3, 2, 0, nullptr, 2};
    vgWriteImage(req_.window, area, &broken, 4, 4);
    vgWriteImage(req_.window, area, nullptr, 4, 4);
    const auto& ev = qbxhost::panelEvents();
    EXPECT_EQ(ev[2].op, "writeImage");
    // The panel is recorded by its number, 1, with the target x and the image width.
    EXPECT_EQ(ev[2].a, 1);
    EXPECT_EQ(ev[2].x, 4);
    EXPECT_EQ(ev[2].w, 3);

    vgPointerBeep();
    opPreview(0);
    // The beep and the preview are recorded in the order they were called.
    EXPECT_EQ(qbxhost::panelEvents()[qbxhost::panelEvents().size() - 2].op, "beep");
    EXPECT_EQ(qbxhost::panelEvents().back().op, "preview");

    // Defaults after a reset: monitor 0, font height 14, add height 6 and video mode 0; setMonitor
    // replaces all four.
    EXPECT_EQ(vgGetDefaultMonitor(), 0);
    EXPECT_EQ(vgGetFontHeightMonitor(vgGetDefaultMonitor()), 14);
    EXPECT_EQ(vgGetAddHeight(), 6);
    EXPECT_EQ(vgGetVideoMode(), 0u);
    qbxhost::setMonitor(1, 16, 4, 0x101);
    EXPECT_EQ(vgGetDefaultMonitor(), 1);
    EXPECT_EQ(vgGetFontHeightMonitor(1), 16);
    EXPECT_EQ(vgGetAddHeight(), 4);
    EXPECT_EQ(vgGetVideoMode(), 0x101u);
}

TEST_F(RuntimePanels, PaletteAndArchivesOutcomes) {
    PaletteRequest p{0, 0, 0x7A8080FFu, 0, 0};
    // With nothing scripted the request returns -1 and leaves colour and outcome unchanged.
    EXPECT_EQ(vreqPaletteRequest(&p), -1);  // nothing scripted
    EXPECT_EQ(p.colour, 0x7A8080FFu);
    EXPECT_EQ(p.outcome, 0u);
    qbxhost::queuePaletteRequest(0, 1, 0xEB8080FFu);
    // Scripts are used in the order they were queued; the second has outcome 0, so its colour
    // 0x11111111 is never applied.
    qbxhost::queuePaletteRequest(0, 0, 0x11111111u);
    EXPECT_EQ(vreqPaletteRequest(&p), 0);
    EXPECT_EQ(p.colour, 0xEB8080FFu);
    EXPECT_EQ(p.outcome, 1u);
    EXPECT_EQ(vreqPaletteRequest(&p), 0);
    EXPECT_EQ(p.colour, 0xEB8080FFu);  // not confirmed: colour kept
    EXPECT_EQ(p.outcome, 0u);

    ArchivesRequest a{"Presets", 0};
    EXPECT_EQ(vreqArchivesRequest(&a), -1);
    EXPECT_EQ(a.operation, 0u);
    qbxhost::queueArchivesRequest(0, kArchiveSave);
    EXPECT_EQ(vreqArchivesRequest(&a), 0);
    EXPECT_EQ(a.operation, static_cast<uint32_t>(kArchiveSave));
    EXPECT_EQ(qbxhost::panelEvents().back().label, "Presets");
}

TEST_F(RuntimePanels, FileRequestPathsFitTheBuffer) {
    struct Case {
        const char* name;
        std::string path;
        uint32_t size;
        int32_t result;
        uint32_t outcome;
        std::string buffer;
    };
    const std::string fits = "/vlhome/programs/qbx/qbx9/p1";  // 28 bytes
    // size counts the terminating zero: 29 holds the 28-byte path, 28 keeps 27 bytes and fails; at
    // 5 the fourth byte would be a lone lead byte of a two-byte character, so only "/a/" is kept,
    // while 7 leaves room for "/a/" plus a whole two-byte character plus "t".
    const Case cases[] = {
        {"fits", fits, 256, 0, 1, fits},
        {"fits exactly with its zero", fits, 29, 0, 1, fits},
        {"one byte short is cut and fails", fits, 28, -1, 0, fits.substr(0, 27)},
        {"cut before a split character", "/a/\xC3\xA9t\xC3\xA9", 5, -1, 0, "/a/"},  // "/a/été"
        {"cut after a whole character", "/a/\xC3\xA9t\xC3\xA9", 7, -1, 0, "/a/\xC3\xA9t"},
        {"size 1 keeps only the zero", fits, 1, -1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[300];
        // Filled with 'Z' so that any byte written at or past size shows up below.
        std::memset(buffer, 'Z', sizeof buffer);
        char host[1024];
        FileRequest r{0, "/vlhome/programs/qbx/qbx9/", 0, kFileSave, buffer, c.size, host, sizeof host, 0};
        qbxhost::queueFileRequest(0, 1, c.path);
        EXPECT_EQ(vreqFileRequest(&r), c.result);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(std::string(buffer), c.buffer);
        for (size_t i = c.size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 'Z') << "written past the buffer at " << i;
        EXPECT_EQ(qbxhost::panelEvents().back().text, "/vlhome/programs/qbx/qbx9/");
        EXPECT_EQ(qbxhost::panelEvents().back().c, static_cast<int32_t>(kFileSave));
    }

    // No buffer at all, and nothing scripted.
    FileRequest none{0, nullptr, 0, kFileLoad, nullptr, 0, nullptr, 0, 0};
    qbxhost::queueFileRequest(0, 1, "x");
    // Even with a path scripted, a request with no buffer fails.
    EXPECT_EQ(vreqFileRequest(&none), -1);
    EXPECT_EQ(none.outcome, 0u);
    char buffer[8] = "keep";
    FileRequest unscripted{0, nullptr, 0, kFileLoad, buffer, sizeof buffer, nullptr, 0, 0};
    EXPECT_EQ(vreqFileRequest(&unscripted), -1);
    // A failed request leaves the caller's buffer unchanged.
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(vreqFileRequest(nullptr), -1);
}

TEST_F(RuntimePanels, ALiveDriverAnswersInPlaceOfTheScripts) {
    ASSERT_EQ(vreqCreateRequest(&req_), 0);
    VgElement* slider = vgAddSlider(req_.window, 0, 0, 10, 10, 0, 9, 1, "s", "", 0x130000, 0);
    std::vector<int32_t> waits;
    int calls = 0;
    qbxhost::PanelDriver driver;
    driver.receive = [&](qbxhost::ScriptedMessage& m, int32_t wait) {
        waits.push_back(wait);
        // The first receive returns false, which the caller sees as an idle tick (kind 0); the
        // second gives a change on element 1, the slider.
        if (++calls == 1) return false;  // an idle tick
        m = {kMessageChange, 1, 7};
        return true;
    };
    driver.palette = [](uint32_t& colour, uint32_t& outcome) {
        colour ^= 0xFF00u;
        outcome = 1;
        return 0;
    };
    driver.archives = [](uint32_t& operation) {
        operation = kArchiveDelete;
        return 0;
    };
    driver.file = [](uint32_t mode, const std::string& directory, std::string& path, uint32_t& outcome) {
        path = directory + "f" + std::to_string(mode);
        outcome = 1;
        return 0;
    };
    driver.preview = [] { return 0; };
    qbxhost::setPanelDriver(driver);
    // This queued confirm is never read: while a driver is set, it answers the receives.
    qbxhost::queuePanelMessage({kMessageConfirm, 0, 0});  // the driver comes first

    PanelMessage m;
    vgMsgQReceive(&m, 1);
    EXPECT_EQ(m.kind, 0);
    vgMsgQReceive(&m, -1);
    EXPECT_EQ(m.kind, kMessageChange);
    const VgElement* element = m.element;  // the packed field is copied, not bound
    const int32_t value = m.value;
    EXPECT_EQ(element, slider);
    EXPECT_EQ(value, 7);
    // The wait argument of each receive reaches the driver unchanged.
    EXPECT_EQ(waits, (std::vector<int32_t>{1, -1}));

    PaletteRequest palette{0, 0, 0x7A8080FFu, 0, 0};
    EXPECT_EQ(vreqPaletteRequest(&palette), 0);
    // 0x7A8080FF ^ 0xFF00: the low half 0x80FF becomes 0x7FFF.
    EXPECT_EQ(palette.colour, 0x7A807FFFu);
    EXPECT_EQ(palette.outcome, 1u);
    ArchivesRequest archives{"Presets", 0};
    EXPECT_EQ(vreqArchivesRequest(&archives), 0);
    EXPECT_EQ(archives.operation, uint32_t(kArchiveDelete));
    char path[8];
    FileRequest file{0, "/d/", 0, kFileSave, path, sizeof path, nullptr, 0, 0};
    EXPECT_EQ(vreqFileRequest(&file), 0);
    // directory + "f" + the mode is 5 bytes plus the zero, which fits the 8-byte buffer.
    EXPECT_STREQ(path, "/d/f2");
    FileRequest tooSmall{0, "/long/directory/", 0, kFileSave, path, sizeof path, nullptr, 0, 0};
    // "/long/directory/f2" needs 19 bytes with its zero, more than 8.
    EXPECT_EQ(vreqFileRequest(&tooSmall), -1);  // a path that does not fit is refused as a scripted one is
    EXPECT_EQ(tooSmall.outcome, 0u);
    qbxhost::setPreviewResult(-1);
    // The driver's preview answer wins over the result that was set.
    EXPECT_EQ(opPreview(0), 0);

    qbxhost::reset();  // forgets the driver
    // After the reset, receive goes back to idle and preview back to -1.
    vgMsgQReceive(&m, 1);
    EXPECT_EQ(m.kind, 0);
    EXPECT_EQ(opPreview(0), -1);
}

TEST_F(RuntimePanels, ResetForgetsScriptsButNotHandles) {
    ASSERT_EQ(vreqCreateRequest(&req_), 0);
    VgElement* before = vgAddTextButton(req_.window, 0, 0, 1, 1, "a", 0, 0);
    qbxhost::queueCreateRequest(-1);
    qbxhost::queuePanelMessage({kMessageConfirm, 0, 0});
    qbxhost::setMonitor(1, 20, 1, 1);
    qbxhost::reset();
    EXPECT_TRUE(qbxhost::panelEvents().empty());
    PanelMessage m;
    vgMsgQReceive(&m, 1);
    EXPECT_EQ(m.kind, 0);
    EXPECT_EQ(vgGetFontHeightMonitor(0), 14);
    ASSERT_EQ(vreqCreateRequest(&req_), 0);
    VgElement* after = vgAddTextButton(req_.window, 0, 0, 1, 1, "a", 0, 0);
    // Handles made before the reset stay distinct from new ones, although the first button added
    // after the reset is recorded as element 1.
    EXPECT_NE(before, after);
    EXPECT_EQ(qbxhost::panelEvents().back().element, 1);
}

}  // namespace
