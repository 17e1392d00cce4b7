// Internal to the runtime: what our vl* libraries call in qbxhost.  The state
// lives in qbxhost alone so that every library of the process sees the same
// fields, images, faults and scripted panel toolkit.  The vl* libraries are
// thin C shells over these functions.
#pragma once
#include <cstdint>

#include "qbxhost.h"
#include "vlassets.h"
#include "vldialogs.h"
#include "vlpanels.h"
#include "vlqueue.h"

namespace qbxhost::detail {

// journal
void logEntry(int32_t level, int32_t line, const char* source, uint32_t code, const char* text);

// fields
HostImage* getField(uint32_t fieldNumber);
int32_t putField(HostImage* field);
int32_t previewResult();
int32_t hostPreview();  // opPreview: records a "preview" event
// opChkAbort: counts the call (an armed fault stands for a user abort) and
// reads the abort request, from one look-up of the state: the renderers
// call it for every triangle.
bool checkAbort();

// queues and dialogs
MsgQueue* createQueue(int32_t count, int32_t size, int32_t flags);
int32_t createRequest(RequesterRecord* record);
void deleteRequest(RequesterRecord* record);
int32_t paletteRequest(PaletteRequest* record);
int32_t archivesRequest(ArchivesRequest* record);
int32_t fileRequest(FileRequest* record);

// panels
VgPanel* createPanel(VgWindow* window, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t style);
VgElement* addSlider(VgWindow* window, int32_t x, int32_t y, int32_t w, int32_t h, int32_t minimum, int32_t maximum,
                     int32_t value, const char* label, const char* unit, uint32_t style);
VgElement* addPopup(VgWindow* window, int32_t x, int32_t y, int32_t w, int32_t h, const ChainList* choices, int32_t value,
                    const char* label);
VgElement* addPaletteButton(VgWindow* window, int32_t x, int32_t y, int32_t w, int32_t h, const char* label,
                            uint32_t colour);
VgElement* addTextButton(VgWindow* window, int32_t x, int32_t y, int32_t w, int32_t h, const char* label);
void changeElement(VgWindow* window, VgElement* element, int32_t attribute, int32_t value, int32_t redraw);
void enableElement(VgWindow* window, VgElement* element, bool enable);
void removePanel(VgWindow* window, VgPanel* panel);
void writeImage(VgWindow* window, VgPanel* panel, const VgImageDesc* image, int32_t x, int32_t y);
int32_t receiveMessage(PanelMessage* message, int32_t wait);
int32_t defaultMonitor();
int16_t fontHeight(int32_t monitor);
int32_t addHeight();
uint32_t videoMode();
void pointerBeep();
void resetPanels();

// resources
ResGroup* loadStrings(const char* group);
ResGroup* loadImages(const char* group);
ResGroup* guiResource();
const char* getString(ResGroup* handle, uint32_t id);
ResImage* getImage(ResGroup* handle, uint32_t id);
void freeGroup(ResGroup* handle);
// The identifier of a resource image handed out by getImage, 0 for others.
uint32_t imageId(const void* image);
void resetResources();

}  // namespace qbxhost::detail
