// vlpanels: panels, elements and messages of the scripted toolkit.
#include "vlpanels.h"

#include "hostinternal.h"

namespace d = qbxhost::detail;

extern "C" {

// The two trailing words a and b fit the plug-ins' call shape but are dropped; the detail layer
// gets only the window, place, size and style.
VgPanel* vgCreatePanel(VgWindow* window, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t style, int32_t a,
                       int32_t b) {
    (void)a;
    (void)b;
    return d::createPanel(window, x, y, w, h, style);
}

// The reserved word is dropped; no check of value against minimum and maximum is made here, so
// everything else reaches the detail layer unchanged.
VgElement* vgAddSlider(VgWindow* window, uint16_t x, uint16_t y, uint16_t w, uint16_t h, int32_t minimum, int32_t maximum,
                       int32_t value, const char* label, const char* unit, uint32_t style, int32_t reserved) {
    (void)reserved;
    return d::addSlider(window, x, y, w, h, minimum, maximum, value, label, unit, style);
}

// choices is a caller-owned list of the kind vlchain links, handed on as it is; a and b are
// dropped.
VgElement* vgAddPopup(VgWindow* window, uint16_t x, uint16_t y, uint16_t w, uint16_t h, ChainList* choices, int32_t value,
                      const char* label, int32_t a, int32_t b) {
    (void)a;
    (void)b;
    return d::addPopup(window, x, y, w, h, choices, value, label);
}

// The colour word goes through untouched, with no split into channels here; a and b are dropped.
VgElement* vgAddPaletteButton(VgWindow* window, uint16_t x, uint16_t y, uint16_t w, uint16_t h, const char* label,
                              uint32_t colour, int32_t a, int32_t b) {
    (void)a;
    (void)b;
    return d::addPaletteButton(window, x, y, w, h, label, colour);
}

VgElement* vgAddTextButton(VgWindow* window, uint16_t x, uint16_t y, uint16_t w, uint16_t h, const char* label, int32_t a,
                           int32_t b) {
    (void)a;
    (void)b;
    return d::addTextButton(window, x, y, w, h, label);
}

void vgChangeElement(VgWindow* window, VgElement* element, int32_t attribute, int32_t value, int32_t redraw) {
    d::changeElement(window, element, attribute, value, redraw);
}

// Enabling and disabling share one detail call that differs only in its flag, so a change to
// either reaches both.
void vgEnableElement(VgWindow* window, VgElement* element) { d::enableElement(window, element, true); }
void vgDisableElement(VgWindow* window, VgElement* element) { d::enableElement(window, element, false); }
void vgRemovePanel(VgWindow* window, VgPanel* panel) { d::removePanel(window, panel); }

void vgWriteImage(VgWindow* window, VgPanel* panel, const VgImageDesc* image, int32_t x, int32_t y) {
    d::writeImage(window, panel, image, x, y);
}

// wait is passed on and the detail layer's result is returned as it is, as are the results of the
// queries below.
int32_t vgMsgQReceive(PanelMessage* message, int32_t wait) { return d::receiveMessage(message, wait); }
int32_t vgGetDefaultMonitor(void) { return d::defaultMonitor(); }
int16_t vgGetFontHeightMonitor(int32_t monitor) { return d::fontHeight(monitor); }
int32_t vgGetAddHeight(void) { return d::addHeight(); }
uint32_t vgGetVideoMode(void) { return d::videoMode(); }
ResGroup* vgGetGuiResource(void) { return d::guiResource(); }
void vgPointerBeep(void) { d::pointerBeep(); }

}  // extern "C"
