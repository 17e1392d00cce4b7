// Action 4: the settings panels and the preset requester.  One runner for
// every panel kind: the kinds differ only in their tables (panel_tables.h).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "panel_tables.h"
#include "presets.h"
#include "preview.h"
#include "shell.h"
#include "vlassets.h"
#include "vldialogs.h"
#include "vlfields.h"
#include "vlpanels.h"
#include "vlqueue.h"

namespace {

// Loops over a panel's elements stop at this many, so elements past the eighth in a table are
// never created, ruled or matched to messages.
constexpr int kMaxElements = 8;
// Each choice item is zero-filled at no less than 44 bytes, even when ChoiceItem itself is
// smaller.
constexpr size_t kChoiceItemBytes = std::max<size_t>(44, sizeof(ChoiceItem));
constexpr uint32_t kRequesterStyle = 0x10001E;
constexpr uint32_t kPreviewAreaStyle = 1024, kFrameStyle = 64;

// One open panel.
struct PanelRun {
    // The spec is borrowed from the caller; the string and image groups are loaded in runPanel and
    // freed by releaseResources.
    const PanelSpec* panel = nullptr;
    RequesterRecord request{};
    ResGroup* strings = nullptr;
    ResGroup* images = nullptr;
    VgPanel* previewArea = nullptr;
    VgPanel* frames[2] = {};
    VgElement* elements[kMaxElements] = {};
    ChainList* lists[kMaxElements] = {};
    int32_t time = 0;  // the running preview's time, tenths of a second
};

// The start time of the next panel whose preview time runs (tests set it
// through the probe builds).
int32_t nextStartTime = 0;
// Holds run.time as the last panel's message loop ended; lastPanelTime reads it.
int32_t lastTime = 0;

// Keeps toolkit coordinates in 16 bits: -5 becomes 0 and 70000 becomes 65535.
uint16_t clampPixels(int32_t v) { return static_cast<uint16_t>(std::clamp(v, 0, 0xFFFF)); }

// Rows from the monitor's font height and the toolkit's added height, read
// anew at every use.
int32_t rowPitch() { return vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 8; }
// The height is 4 less than the pitch, which leaves a gap between rows. With a font height of 12
// and an added height of 2, the pitch is 22, the height is 18, and row 2 starts at 8 + 2 * 22 =
// 52.
int32_t rowHeight() { return vgGetFontHeightMonitor(vgGetDefaultMonitor()) + vgGetAddHeight() + 4; }
int32_t rowTop(int row) { return 8 + row * rowPitch(); }

// Buttons take no row of the column; they all sit in the strip below it.
int columnRows(const PanelSpec& panel) {
    int rows = 0;
    for (const ElementSpec& e : panel.elements) rows += e.kind != ElementKind::button;
    return rows;
}

// With a live preview, the button strip starts below whichever is taller, the column or the
// preview.
int32_t columnBottom(const PanelSpec& panel) {
    const int32_t rows = rowTop(columnRows(panel));
    return panel.livePreview ? std::max(rows, previewHeight()) : rows;
}

// Image ids come from the GUI resource and text ids from the panel's strings. The result is null
// only when the list itself cannot be allocated.
ChainList* choiceList(const ChoiceSpec& choices, ResGroup* strings) {
    auto* list = static_cast<ChainList*>(std::calloc(1, sizeof(ChainList)));
    if (!list) return nullptr;
    listInit(list);
    ResGroup* gui = choices.images ? vgGetGuiResource() : nullptr;
    for (uint16_t id : choices.ids) {
        auto* item = static_cast<ChoiceItem*>(std::calloc(1, kChoiceItemBytes));
        if (!item) break;  // a shorter list; the toolkit shows what there is
        item->kind = choices.images ? kChoiceImage : kChoiceText;
        item->ref = choices.images ? static_cast<const void*>(resGetImage(gui, id))
                                   : static_cast<const void*>(resGetString(strings, id));
        listAddTail(list, &item->node);
    }
    return list;
}

// Takes the pointer by reference and nulls it, so a list already freed, or never built, is skipped
// on a later call.
void freeChoiceList(ChainList*& list) {
    if (!list) return;
    while (ChainNode* node = listRemHead(list)) std::free(node);
    listExit(list);
    std::free(list);
    list = nullptr;
}

// A negative field index has no record field and reads as 0.
int32_t field(const ElementSpec& e) { return e.field >= 0 ? settingsRecord[e.field] : 0; }

void setEnabled(PanelRun& run, int row, bool enabled) {
    // Rows beyond the panel's table, and elements that were not created, are ignored. A rule
    // naming row 5 therefore does nothing on a shorter panel.
    if (row < 0 || row >= int(run.panel->elements.size()) || !run.elements[row]) return;
    if (enabled) vgEnableElement(run.request.window, run.elements[row]);
    else vgDisableElement(run.request.window, run.elements[row]);
}

// The depth rule: the anti-aliasing row needs a box depth and a surface mode.
void applyDepthRule(PanelRun& run) {
    const auto& rows = run.panel->elements;
    // Row 5 is enabled only when the fields of both row 0 and row 4 are nonzero.
    setEnabled(run, 5, field(rows[0]) != 0 && field(rows[4]) != 0);
}

// The surface rule over rows 1 to 4; with an anti-aliasing row, the depth rule decides that one.
void applySurfaceRule(PanelRun& run) {
    const bool on = field(run.panel->elements[0]) != 0;
    // Rows 1 to 4 follow row 0: all enabled when its field is nonzero, all disabled when it is 0.
    for (int row = 1; row <= 4; ++row) setEnabled(run, row, on);
    if (run.panel->rule == PanelRule::appearance) applyDepthRule(run);
}

// The rules after a change of `row`, or at opening (row -1).
void applyRules(PanelRun& run, int row) {
    const auto& rows = run.panel->elements;
    switch (run.panel->rule) {
        case PanelRule::none: break;
        case PanelRule::appearance:
        case PanelRule::appearanceNoAa:
            // row <= 0 covers both the opening (-1) and a change of row 0.
            if (row <= 0) applySurfaceRule(run);
            else if (row == 4 && run.panel->rule == PanelRule::appearance) applyDepthRule(run);
            break;
        // The seed row 4 stays enabled while either row 0 or row 2 is 0.
        case PanelRule::sceneSeed: setEnabled(run, 4, field(rows[0]) == 0 || field(rows[2]) == 0); break;
        case PanelRule::singleSceneSeed:
            // At opening the seed slider's creation style says it.
            if (row == 0) setEnabled(run, 2, field(rows[0]) == 0);
            break;
        case PanelRule::ball: {
            // With mode 0, rows 1 to 3 are disabled; with mode 1, rows 1 and 2 are enabled but row
            // 3 is not; any other mode enables all three.
            const int32_t mode = field(rows[0]);
            setEnabled(run, 1, mode != 0);
            setEnabled(run, 2, mode != 0);
            setEnabled(run, 3, mode != 0 && mode != 1);
            break;
        }
    }
}

// With a preview, the preview area sits at the left and the column frame starts 20 pixels to its
// right; otherwise the frame spans the full width. The second frame, one pitch plus 8 high, holds
// the buttons.
void createElements(PanelRun& run) {
    const PanelSpec& panel = *run.panel;
    VgWindow* window = run.request.window;
    const int32_t width = panel.width;
    const int32_t bottom = columnBottom(panel);
    if (panel.livePreview) {
        run.previewArea = vgCreatePanel(window, 0, 0, kPreviewWidth, clampPixels(previewHeight()), kPreviewAreaStyle, 0, 0);
        const int32_t left = kPreviewWidth + 20;
        run.frames[0] = vgCreatePanel(window, left, 0, clampPixels(width - left), clampPixels(bottom), kFrameStyle, 0, 0);
    } else {
        run.frames[0] = vgCreatePanel(window, 0, 0, clampPixels(width), clampPixels(bottom), kFrameStyle, 0, 0);
    }
    run.frames[1] = vgCreatePanel(window, 0, clampPixels(bottom), clampPixels(width), clampPixels(rowPitch() + 8),
                                  kFrameStyle, 0, 0);

    int row = 0;
    for (size_t i = 0; i < panel.elements.size() && i < kMaxElements; ++i) {
        const ElementSpec& e = panel.elements[i];
        const char* label = resGetString(run.strings, e.label);
        // A zero x or width in the table falls back to the panel's column or element width.
        const uint16_t x = e.x ? e.x : panel.column;
        const uint16_t w = e.w ? e.w : panel.elementWidth;
        const bool inColumn = e.kind != ElementKind::button;
        // Only column elements advance the row, so every button gets the same top, 8 below the
        // column.
        const uint16_t y = clampPixels(inColumn ? rowTop(row++) : bottom + 8);
        const uint16_t h = clampPixels(rowHeight());
        switch (e.kind) {
            case ElementKind::slider: {
                uint32_t style = e.style;
                // This seed slider is created disabled when row 0's field is nonzero.
                // applyRules(-1) does not touch it at opening.
                if (panel.rule == PanelRule::singleSceneSeed && i == 2 && settingsRecord[panel.elements[0].field] != 0)
                    style = panel_tables::kSliderDisabled;
                run.elements[i] = vgAddSlider(window, x, y, w, h, e.minimum, e.maximum, field(e), label,
                                              resGetString(run.strings, e.unit), style, 0);
                break;
            }
            case ElementKind::popup:
                // The list is kept in run.lists so that releaseResources frees it after the panel
                // closes.
                run.lists[i] = choiceList(*e.choices, run.strings);
                run.elements[i] = vgAddPopup(window, x, y, w, h, run.lists[i], field(e), label, 0, 0);
                break;
            case ElementKind::colour:
                run.elements[i] = vgAddPaletteButton(window, x, y, w, h, label, uint32_t(field(e)), 0, 0);
                break;
            case ElementKind::button: run.elements[i] = vgAddTextButton(window, x, y, w, h, label, 0, 0); break;
        }
    }
    for (size_t i = 0; i < panel.elements.size() && i < kMaxElements; ++i)
        vgChangeElement(window, run.elements[i], kAttrShortcut, panel.elements[i].key, 0);
}

// Stopping and starting again makes the effect's start hook run anew, with the record as it is
// now.
void restartPreview(PanelRun& run) {
    if (!run.panel->livePreview) return;
    stopPreview();
    startPreview();  // a failed start leaves the panel open without a picture
}

void runColourDialog(PanelRun& run, const ElementSpec& e, VgElement* element) {
    // The request opens on the current colour. The record and the element change only when the
    // call returns 0 with outcome 1.
    PaletteRequest request{0, 0, uint32_t(field(e)), 0, 0};
    if (vreqPaletteRequest(&request) != 0 || request.outcome != 1) return;
    settingsRecord[e.field] = static_cast<int32_t>(request.colour);
    vgChangeElement(run.request.window, element, kAttrColour, static_cast<int32_t>(request.colour), 1);
}

// The live preview is stopped while opPreview runs and started again after it. A result of -1
// beeps.
void runHostPreview(PanelRun& run) {
    if (run.panel->livePreview) stopPreview();
    if (opPreview(0) == -1) vgPointerBeep();
    if (run.panel->livePreview) startPreview();
}

// Buttons and colour rows return before the record is written; their work is done by the helpers
// above.
void changeElement(PanelRun& run, int row, int32_t value) {
    const ElementSpec& e = run.panel->elements[size_t(row)];
    switch (e.kind) {
        case ElementKind::button: runHostPreview(run); return;
        case ElementKind::colour: runColourDialog(run, e, run.elements[row]); return;
        case ElementKind::slider:
        case ElementKind::popup: break;
    }
    // The record is written before the rules run, because the rules read the fields from the
    // record.
    settingsRecord[e.field] = value;
    if (e.actions & kApplyRules) applyRules(run, row);
    if (e.actions & kRestartPreview) restartPreview(run);
}

// Brings back the record as it was copied at opening, undoing every change made in the panel.
void restoreRecord() { std::memcpy(settingsRecord, stagingCopy, qbxPlugin.settingsBytes()); }

void idleTick(PanelRun& run) {
    if (!run.panel->livePreview) return;
    // A still preview redraws at time 0 on each tick. A running one advances by one tenth per tick
    // and wraps to 0 after kPreviewTimeWrap.
    if (run.panel->time == PreviewTime::still) {
        drawPreview(run.request.window, run.previewArea, 0);
        return;
    }
    drawPreview(run.request.window, run.previewArea, run.time);
    if (++run.time > kPreviewTimeWrap) run.time = 0;
}

void messageLoop(PanelRun& run) {
    // With a live preview the receive waits only 1, so the default branch runs idleTick regularly.
    // Without one, idle ticks would draw nothing anyway.
    const int32_t wait = run.panel->livePreview ? 1 : -1;
    for (;;) {
        PanelMessage message;
        // The kind is reset before each receive, so one that delivers nothing falls to the default
        // branch.
        message.kind = 0;
        vgMsgQReceive(&message, wait);
        switch (message.kind) {
            case kMessageChange: {
                if (message.element == nullptr) break;
                // OK leaves the edited record in place; the cancel button and a cancel message
                // restore it.
                if (message.element == run.request.okButton) return;
                if (message.element == run.request.cancelButton) {
                    restoreRecord();
                    return;
                }
                // A change from an element not found among the created ones is ignored.
                for (int row = 0; row < int(run.panel->elements.size()) && row < kMaxElements; ++row)
                    if (run.elements[row] == message.element) {
                        changeElement(run, row, message.value);
                        break;
                    }
                break;
            }
            case kMessageCancel: restoreRecord(); return;
            case kMessageConfirm: return;
            default: idleTick(run); break;
        }
    }
}

void closePanel(PanelRun& run) {
    VgWindow* window = run.request.window;
    if (run.previewArea) vgRemovePanel(window, run.previewArea);
    for (VgPanel* frame : run.frames)
        if (frame) vgRemovePanel(window, frame);
    vreqDeleteRequest(&run.request);
}

// The lists are null until createElements fills them, so a release after a failed requester frees
// only the strings.
void releaseResources(PanelRun& run) {
    resFreeStrings(run.strings);
    if (run.images) resFreeImages(run.images);
    for (ChainList*& list : run.lists) freeChoiceList(list);
}

// Appearance panels load no image group; every other kind loads one for their image choices.
bool isAppearance(const PanelSpec& panel) { return std::strcmp(panel.kind, "appearance") == 0; }

}  // namespace

void runPanel(const PanelSpec& panel, uint16_t index) {
    // A failed preview start returns before anything is loaded, so there is nothing to release.
    if (panel.livePreview && startPreview() != 0) return;
    PanelRun run;
    run.panel = &panel;
    run.strings = resLoadStrings("qbx_ops");
    if (!isAppearance(panel)) run.images = resLoadImages("qbx_ops");

    RequesterRecord& request = run.request;
    request.queue = msgQCreate(10, 44, 0);
    request.reqWidth = panel.width;
    // The height matches the column bottom plus the button frame made in createElements.
    request.reqHeight = clampPixels(columnBottom(panel) + rowPitch() + 8);
    request.style = kRequesterStyle;
    request.caption = resGetString(run.strings, qbxPlugin.entries[index].label);
    if (vreqCreateRequest(&request) != 0) {
        releaseResources(run);
        if (panel.livePreview) stopPreview();
        return;
    }
    createElements(run);
    applyRules(run, -1);
    // The staging copy is taken after the rules, which only enable and disable elements and leave
    // the record unchanged.
    std::memcpy(stagingCopy, settingsRecord, qbxPlugin.settingsBytes());
    if (panel.time == PreviewTime::running) run.time = nextStartTime;
    // The start time is used once. It is cleared for every panel kind, so a value set before a
    // still panel is lost.
    nextStartTime = 0;
    messageLoop(run);
    lastTime = run.time;

    closePanel(run);
    releaseResources(run);
    if (panel.livePreview) stopPreview();
}

void runPanelEntry(uint16_t index) {
    // Indices above 3 and entries without a label open nothing.
    if (index > 3 || !qbxPlugin.hasEntry(index)) return;
    const EntrySpec& entry = qbxPlugin.entries[index];
    if (entry.kind != kParamPanel) return;  // number and choice entries open nothing
    // A panel entry with style 0 is the preset requester, not a settings panel.
    if (entry.style == 0) {
        runPresets();
        return;
    }
    // There are only three panel slots, so a settings entry at index 3 opens nothing.
    if (index < 3 && qbxPlugin.panels[index]) runPanel(*qbxPlugin.panels[index], index);
}

void setPanelStartTime(int32_t t) { nextStartTime = t; }
int32_t lastPanelTime() { return lastTime; }
