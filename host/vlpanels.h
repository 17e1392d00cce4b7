// vlpanels: panels, elements, messages, monitor and video information.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vlassets.h"
#include "vlchain.h"
#include "vldialogs.h"

struct VgPanel;  // opaque

// A message of the panel queue: 44 bytes.
#pragma pack(push, 4)
struct PanelMessage {
    uint16_t kind;  // 4 element changed or pressed, 6 cancelled, 7 confirmed; other: idle
    uint8_t hostArea0[10];
    VgElement* element;  // byte 12
    int32_t value;       // byte 20: the element's new value
    uint8_t hostArea1[20];
};
#pragma pack(pop)
static_assert(sizeof(PanelMessage) == 44);
static_assert(offsetof(PanelMessage, element) == 12 && offsetof(PanelMessage, value) == 20);

enum PanelMessageKind : uint16_t { kMessageChange = 4, kMessageCancel = 6, kMessageConfirm = 7 };

// An item of a popup's choice list; the plug-in allocates and zero-fills it.
enum ChoiceKind : uint32_t { kChoiceText = 0x201, kChoiceImage = 0x202 };
struct ChoiceItem {
    ChainNode node;
    uint32_t kind;    // ChoiceKind
    const void* ref;  // the text (const char*) or the image (ResImage*)
};

struct VgImageDesc {
    uint32_t zero0;
    int16_t width;
    int16_t height;
    uint32_t zero1;
    uint8_t* pixels;  // key, Cr, Cb, Y
    uint32_t format;  // 2
};

enum ElementAttribute : int32_t { kAttrColour = 5, kAttrShortcut = 57 };
constexpr int32_t kPreviewShortcut = 0xE010;

extern "C" {
VgPanel* vgCreatePanel(VgWindow* window, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t style, int32_t a, int32_t b);
VgElement* vgAddSlider(VgWindow* window, uint16_t x, uint16_t y, uint16_t w, uint16_t h, int32_t minimum, int32_t maximum,
                       int32_t value, const char* label, const char* unit, uint32_t style, int32_t reserved);
VgElement* vgAddPopup(VgWindow* window, uint16_t x, uint16_t y, uint16_t w, uint16_t h, ChainList* choices, int32_t value,
                      const char* label, int32_t a, int32_t b);
VgElement* vgAddPaletteButton(VgWindow* window, uint16_t x, uint16_t y, uint16_t w, uint16_t h, const char* label,
                              uint32_t colour, int32_t a, int32_t b);
VgElement* vgAddTextButton(VgWindow* window, uint16_t x, uint16_t y, uint16_t w, uint16_t h, const char* label, int32_t a,
                           int32_t b);
void vgChangeElement(VgWindow* window, VgElement* element, int32_t attribute, int32_t value, int32_t redraw);
void vgEnableElement(VgWindow* window, VgElement* element);
void vgDisableElement(VgWindow* window, VgElement* element);
void vgRemovePanel(VgWindow* window, VgPanel* panel);
void vgWriteImage(VgWindow* window, VgPanel* panel, const VgImageDesc* image, int32_t x, int32_t y);

// Fills `message` (kind 0 when nothing is pending).  wait 1 returns at once,
// -1 waits for a message.
int32_t vgMsgQReceive(PanelMessage* message, int32_t wait);
int32_t vgGetDefaultMonitor(void);
int16_t vgGetFontHeightMonitor(int32_t monitor);
int32_t vgGetAddHeight(void);
uint32_t vgGetVideoMode(void);
ResGroup* vgGetGuiResource(void);
void vgPointerBeep(void);
}
