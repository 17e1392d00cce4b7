// The control side of our host runtime: what the qbx program and the tests
// use to play the host.  Plug-ins never include this; they see only the
// contracts in host/.
//
// The state is process-wide and single-threaded, like the host calls,
// except where a host gives a copy of a plug-in a state of its own (OwnState).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vlimages.h"
#include "vlpanels.h"

namespace qbxhost {

// ---- states of their own -------------------------------------------------
// A host that renders with several copies of a plug-in at once, each on a
// thread of its own, gives each copy a state of its own: field format and
// callbacks, images, journal, faults and call counts.  What a thread calls
// inside a StateScope goes to that scope's state, everything else to the
// process's.  Panels and resources stay process-wide: only rendering runs
// side by side.
struct HostState;
class OwnState {
public:
    OwnState();
    // Frees the images still live in the state.
    ~OwnState();
    OwnState(const OwnState&) = delete;
    OwnState& operator=(const OwnState&) = delete;

private:
    friend class StateScope;
    HostState* state_;
};
class StateScope {
public:
    // Null leaves the thread where it is.
    explicit StateScope(OwnState* state);
    ~StateScope();
    StateScope(const StateScope&) = delete;
    StateScope& operator=(const StateScope&) = delete;

private:
    HostState* previous_;
};

// Everything back to the state of a fresh process: no fields, no faults,
// no scripted outcomes, empty journal and records, default resource folder.
// Images still allocated stay allocated (their holder may still free them)
// and keep counting in liveImages.
void reset();

// ---- journal ---------------------------------------------------------------
struct JournalEntry {
    int32_t level;
    int32_t line;
    std::string source;
    uint32_t code;
    std::string text;
};
const std::vector<JournalEntry>& journal();
void clearJournal();
// Also print each entry to standard error (on by default).  The file named
// by QBX_JOURNAL, when set, receives every entry as well.
void setJournalEcho(bool echo);
// The stable one-line form of an entry:
// "journal level=4 line=238 source=src\QBX9 code=0x0BD30000"
std::string formatEntry(const JournalEntry& entry);

// ---- fields ----------------------------------------------------------------
// The format of the fields of the running effect (field width x field height);
// opAllocImage(-1, -1) and (0, 0) follow it.
void setFieldFormat(int32_t fieldWidth, int32_t fieldHeight);
int32_t fieldWidth();
int32_t fieldHeight();

// Supplies field images.  `fill` is called by opGetField with a fresh image
// of the field format to fill in; return false when there is no such field.
// Without a source a field is transparent black.  A field that the plug-in
// does not hand back is the host's again (freed) at the next opGetField, or
// when the host calls reclaimFields.
using FieldSource = std::function<bool(uint32_t fieldNumber, HostImage& field)>;
// What a source writes of the image it is handed: part of it (the image
// starts transparent black, and what the source leaves stays so) or every
// pixel (the image is handed over unwritten, and not filled first for
// nothing).
enum class SourceWrites { part, everyPixel };
void setFieldSource(FieldSource source, SourceWrites writes = SourceWrites::part);
// Frees the fields the plug-in took and did not hand back (a render that
// failed after opGetField): a host calls it when the render action returns,
// so that no field outlives the action that took it.
void reclaimFields();
// Receives every image handed back by opPutField, which then returns
// `putResult` (0 by default).
using FieldSink = std::function<void(const HostImage& field)>;
void setFieldSink(FieldSink sink);
void setPutResult(int32_t result);
void setPreviewResult(int32_t result);   // what opPreview returns (default -1)
void setAbortRequested(bool abort);      // what opChkAbort reports

// ---- files given by the user -------------------------------------------------
// A whole file of at most maxBytes, for the small files a user names (titles,
// presets).  A folder, a file that cannot be opened or read, and a file of
// more than maxBytes (a device that never ends, a video named by mistake)
// give false and a message that begins with the path; nothing more than
// maxBytes + 1 bytes is ever read.  A file too large leaves those
// maxBytes + 1 bytes in `bytes`, so that a caller can tell; otherwise a
// failure leaves it empty.
bool readFileUpTo(const std::string& path, size_t maxBytes, std::string& bytes, std::string& error);

// ---- images ----------------------------------------------------------------
// Images allocated and not yet freed, over every kind (opAllocImage, box and
// line images, fields); for leak checks in tests.
int32_t liveImages();
// What a new image's pixels hold: transparent black, or nothing the caller
// may count on (a plug-in's image, which it fills or writes as it needs;
// frame-sized ones are made several times a field).
enum class NewPixels { transparentBlack, unwritten };
// Host-side allocation; null for a negative size, a size above 32767 or when
// memory runs out.  Not counted as a call.
HostImage* newImage(int32_t width, int32_t height, NewPixels pixels = NewPixels::transparentBlack);
// Releases an image of newImage; null and images that are not live are
// ignored, so a double release is harmless.
void freeImage(HostImage* image);
// Whether `image` is a live image of newImage.
bool isLiveImage(const HostImage* image);

// ---- faults and call counts ------------------------------------------------
enum class Call {
    getField,
    allocImage,
    createBoxImage,
    createLineImage,
    boundingBox,
    penPosition,
    putField,
    chkAbort,
    composeSP,
    freeImage,
    freeBoxImage,
    freeLineImage,
    loadImages,  // resLoadImages
    count_
};
// Makes the k-th call of `call` from now on fail (k from 1); 0 clears it.
void failCall(Call call, int32_t k);
// Number of calls since the last reset or clearCounts.
int32_t callCount(Call call);
void clearCounts();

// ---- panel toolkit, scripted -----------------------------------------------
// Outcomes of the dialogs are taken from queues in order; an empty queue
// gives the default outcome: failure, result -1, for every dialog, the
// record untouched.  vreqCreateRequest is not a dialog: with an empty queue
// the requester opens (result 0).  A scripted dialog writes its outcome (and
// the colour for outcome 1, the operation, the path) whatever its result, so
// that a caller that ignores the result shows.  A file path that does not
// fit the caller's buffer (pathSize, the zero included) is cut at a UTF-8
// character boundary and the request fails (result -1, outcome 0).
void queueCreateRequest(int32_t result);
void queueFileRequest(int32_t result, uint32_t outcome, std::string path);
void queueArchivesRequest(int32_t result, uint32_t operation);
void queuePaletteRequest(int32_t result, uint32_t outcome, uint32_t colour);

// Panel messages, delivered by vgMsgQReceive in order.  `element` counts the
// elements of the current requester in creation order from 1; 0 with kind 4
// means the confirm button, -1 the cancel button.  An empty queue yields
// kind 0 (an idle tick); after `maxIdle` consecutive idle ticks (default
// 1000) vgMsgQReceive delivers kind 6 so a scripted panel always ends.
struct ScriptedMessage {
    uint16_t kind;
    int32_t element;
    int32_t value;
};
void queuePanelMessage(ScriptedMessage message);
void setMaxIdle(int32_t ticks);

void setMonitor(int32_t defaultMonitor, int16_t fontHeight, int32_t addHeight, uint32_t videoMode);

// A live toolkit in place of the scripts (the browser of `qbx panel`): each
// function that is set answers instead of its queue.  They run on the
// plug-in's thread, inside the toolkit call, and may block.
struct PanelDriver {
    // The next message for vgMsgQReceive (wait as the plug-in passed it);
    // false for an idle tick.
    std::function<bool(ScriptedMessage& message, int32_t wait)> receive;
    // The modal dialogs: fill in the outcome (and colour, operation, path)
    // and return the dialog's result.
    std::function<int32_t(uint32_t& colour, uint32_t& outcome)> palette;
    std::function<int32_t(uint32_t& operation)> archives;
    std::function<int32_t(uint32_t mode, const std::string& directory, std::string& path, uint32_t& outcome)> file;
    // opPreview: what it returns.
    std::function<int32_t()> preview;
};
void setPanelDriver(PanelDriver driver);

// Every toolkit call that builds or changes the panel, in order.  Fields by op:
//   createRequest  w, h = reqWidth, reqHeight; style; label = caption; a = result
//   createPanel    x, y, w, h; style; a = panel number (from 1 per requester)
//   slider         element; x, y, w, h; a, b, c = minimum, maximum, value; style;
//                  label; text = unit
//   popup          element; x, y, w, h; a = choice count; c = value; label; choices
//   palette        element; x, y, w, h; c and style = colour; label
//   textButton     element; x, y, w, h; label
//   change         element; a = attribute, b = value, c = redraw
//   enable, disable  element
//   removePanel    a = panel number (0 for null or unknown)
//   writeImage     a = panel number; x, y; w, h = image size
//   beep, deleteRequest, preview (opPreview)  -
//   fileRequest    a = result, b = outcome, c = mode; text = start directory;
//                  label = scripted path
//   archivesRequest  a = result, b = operation; label = caption
//   paletteRequest a = result, b = outcome, c = colour passed in; style = colour after
// `element` of change/enable/disable: 0 for the confirm button (and unknown
// handles), -1 for the cancel button.
struct PanelEvent {
    std::string op;            // "createRequest", "createPanel", "slider", "popup", "palette",
                               // "textButton", "change", "enable", "disable", "removePanel",
                               // "deleteRequest", "writeImage", "beep", "preview", "fileRequest",
                               // "archivesRequest", "paletteRequest"
    int32_t element = 0;       // creation index within the requester (from 1), 0 for none
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t a = 0, b = 0, c = 0;  // op-specific: min/max/value, attribute/value, style ...
    uint32_t style = 0;
    std::string label;
    std::string text;          // unit text, file request start directory, ...
    std::vector<std::string> choices;  // popup choice texts (images as "#id")
};
const std::vector<PanelEvent>& panelEvents();
void clearPanelEvents();

// The last image drawn into a panel with vgWriteImage (the panel preview).
struct WrittenImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width x height x 4 bytes: key, Cr, Cb, Y
};
const WrittenImage& lastWrittenImage();

// ---- resources -------------------------------------------------------------
// The folder of the resource group "qbx_ops" (strings and images); defaults
// to the data folder installed next to the runtime libraries.
void setResourceDirectory(std::string directory);
// The string of an identifier, as resGetString gives it ("" when unknown).
std::string resourceString(uint32_t id);
// Resource groups opened with resLoadStrings / resLoadImages and not yet
// closed; for leak checks in tests.
int32_t openResourceGroups();

// ---- for the runtime libraries ---------------------------------------------
// The hooks that our host libraries (including vltext) share through this
// process-wide state.  Not for plug-ins.

// Counts one call of `call` and says whether it must fail: true exactly for
// the call armed with failCall.
bool countCall(Call call);

}  // namespace qbxhost
