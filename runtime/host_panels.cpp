// The scripted panel toolkit: requesters, elements, messages and dialogs.
//
// Nothing is drawn.  Every call that builds or changes a panel is recorded
// as a PanelEvent, messages and dialog outcomes come from scripted queues,
// and handles are addresses of tokens that live as long as the process, so
// that two handles never compare equal, even across requesters.
#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "hostinternal.h"

namespace qbxhost {
namespace {

// An empty message queue yields this many idle ticks before receiveMessage makes up a cancel. With
// 1000, idle counts 1 to 1000 return kind 0, and the 1001st empty call returns kMessageCancel and
// starts the count again.
constexpr int32_t kDefaultMaxIdle = 1000;
// addPopup stops walking the choice chain after this many items, so a chain whose nodes loop back
// ends instead of growing the event forever.
constexpr size_t kMaxChoices = 4096;  // a popup list longer than this is taken as broken

// What a token stands for. elementNumber and panelNumber look a handle up here to turn it back
// into the number that events and messages use.
enum class HandleKind { window, panel, element, ok, cancel, queue };
struct HandleInfo {
    HandleKind kind;
    int32_t index;  // elements and panels: creation index within the requester, from 1
};

// One scripted answer to fileRequest: the return value, the outcome written into the caller's
// record, and the path copied into the caller's buffer.
struct FileScript {
    int32_t result;
    uint32_t outcome;
    std::string path;
};
// One scripted answer to archivesRequest: the return value and the operation written into the
// record.
struct ArchivesScript {
    int32_t result;
    uint32_t operation;
};
// One scripted answer to paletteRequest: the return value, the outcome, and the colour that
// replaces the record's colour only when the outcome is 1.
struct PaletteScript {
    int32_t result;
    uint32_t outcome;
    uint32_t colour;
};

// The one process-wide state behind every call of this file, reached only through panels().
struct PanelState {
    // Tokens are never popped, so the deque grows by one char for every handle ever made.
    std::deque<char> tokens;  // handle storage; a deque keeps addresses stable
    std::unordered_map<const void*, HandleInfo> handles;

    const void* window = nullptr;
    const void* okButton = nullptr;
    const void* cancelButton = nullptr;
    // createRequest and deleteRequest clear this, so a message can only name elements of the
    // requester that is open now.
    std::vector<const void*> elements;  // of the current requester, index - 1
    int32_t panelCount = 0;

    // createRequest consumes one entry per call; when the queue is empty the result is 0.
    std::deque<int32_t> createResults;
    std::deque<FileScript> files;
    std::deque<ArchivesScript> archives;
    std::deque<PaletteScript> palettes;
    std::deque<ScriptedMessage> messages;
    int32_t maxIdle = kDefaultMaxIdle;
    // Counts consecutive empty receives; it is reset by a scripted message, by the cap, and by
    // createRequest.
    int32_t idle = 0;

    int32_t monitor = 0;
    int16_t fontHeight = 14;
    int32_t addHeight = 6;
    uint32_t videoMode = 0;

    // Every recorded call, in call order; emptied only by clearPanelEvents and resetPanels.
    std::vector<PanelEvent> events;
    // Pixels of the latest writeImage that had a usable image; each such call overwrites it.
    WrittenImage lastImage;
    // A set callback takes precedence over the matching scripted queue, which is then left
    // untouched.
    PanelDriver driver;
};

// A function-local static, built on its first use.
PanelState& panels() {
    static PanelState s;
    return s;
}

// The handle is the new token's address, and its kind and index are recorded under it. Because
// tokens are never removed, no later handle can equal an earlier one.
const void* newHandle(HandleKind kind, int32_t index) {
    PanelState& s = panels();
    s.tokens.push_back(0);
    const void* handle = &s.tokens.back();
    s.handles[handle] = HandleInfo{kind, index};
    return handle;
}

// A null C string becomes an empty string rather than being read.
std::string text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

// The element number that events and messages use: the creation index for
// elements, 0 for the confirm button, -1 for the cancel button, 0 otherwise.
int32_t elementNumber(const void* element) {
    const auto& h = panels().handles;
    auto it = h.find(element);
    if (it == h.end()) return 0;
    switch (it->second.kind) {
        case HandleKind::element: return it->second.index;
        case HandleKind::cancel: return -1;
        default: return 0;
    }
}

// Gives the creation index for panel handles and 0 for unknown handles or handles of any other
// kind.
int32_t panelNumber(const void* panel) {
    const auto& h = panels().handles;
    auto it = h.find(panel);
    return it != h.end() && it->second.kind == HandleKind::panel ? it->second.index : 0;
}

// The returned reference points into the events vector, and the next push_back may reallocate it.
// Callers finish filling the event before they record another one.
PanelEvent& addEvent(const char* op) {
    PanelEvent e;
    e.op = op;
    panels().events.push_back(std::move(e));
    return panels().events.back();
}

// The index is the count of elements so far plus one, so the first element of a requester is 1. It
// is stored both in the handle record and in the event.
VgElement* newElement(PanelEvent& event) {
    PanelState& s = panels();
    const auto index = static_cast<int32_t>(s.elements.size()) + 1;
    const void* handle = newHandle(HandleKind::element, index);
    s.elements.push_back(handle);
    event.element = index;
    return static_cast<VgElement*>(const_cast<void*>(handle));
}

void place(PanelEvent& e, int32_t x, int32_t y, int32_t w, int32_t h) {
    e.x = x;
    e.y = y;
    e.w = w;
    e.h = h;
}

// Copies `path` into a buffer of `size` bytes, the zero included, without
// splitting a UTF-8 sequence.  Returns false when it had to cut.
bool copyPath(char* buffer, uint32_t size, const std::string& path) {
    // With no buffer nothing is copied, and the call counts as success only for an empty path.
    if (buffer == nullptr || size == 0) return path.empty();
    size_t n = path.size();
    // The zero needs a byte too, so a buffer of size 5 holds at most 4 path bytes.
    const bool fits = n < size;
    if (!fits) {
        // Steps back over UTF-8 continuation bytes. For example, "abcé" is 5 bytes (é is two).
        // With size 5, n starts at 4, which is é's second byte, so n drops to 3 and "abc" is
        // copied.
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(path[n]) & 0xC0u) == 0x80u) --n;
    }
    std::memcpy(buffer, path.data(), n);
    buffer[n] = '\0';
    return fits;
}

}  // namespace

// ---- control side ----------------------------------------------------------

void queueCreateRequest(int32_t result) { panels().createResults.push_back(result); }
void queueFileRequest(int32_t result, uint32_t outcome, std::string path) {
    panels().files.push_back(FileScript{result, outcome, std::move(path)});
}
void queueArchivesRequest(int32_t result, uint32_t operation) {
    panels().archives.push_back(ArchivesScript{result, operation});
}
void queuePaletteRequest(int32_t result, uint32_t outcome, uint32_t colour) {
    panels().palettes.push_back(PaletteScript{result, outcome, colour});
}
void queuePanelMessage(ScriptedMessage message) { panels().messages.push_back(message); }
void setPanelDriver(PanelDriver driver) { panels().driver = std::move(driver); }
// Negative caps become 0, which makes the first empty receive already return a cancel.
void setMaxIdle(int32_t ticks) { panels().maxIdle = std::max(ticks, 0); }

void setMonitor(int32_t defaultMonitor, int16_t fontHeight, int32_t addHeight, uint32_t videoMode) {
    PanelState& s = panels();
    s.monitor = defaultMonitor;
    s.fontHeight = fontHeight;
    s.addHeight = addHeight;
    s.videoMode = videoMode;
}

const std::vector<PanelEvent>& panelEvents() { return panels().events; }
void clearPanelEvents() { panels().events.clear(); }
const WrittenImage& lastWrittenImage() { return panels().lastImage; }

namespace detail {

// Returns every script, counter and monitor setting to its starting value. Requester handles are
// dropped, but their tokens are kept.
void resetPanels() {
    PanelState& s = panels();
    // Tokens and their handle records stay: a handle kept across a reset
    // must never match a new one.
    s.window = s.okButton = s.cancelButton = nullptr;
    s.elements.clear();
    s.panelCount = 0;
    s.createResults.clear();
    s.files.clear();
    s.archives.clear();
    s.palettes.clear();
    s.messages.clear();
    s.maxIdle = kDefaultMaxIdle;
    s.idle = 0;
    s.monitor = 0;
    s.fontHeight = 14;
    s.addHeight = 6;
    s.videoMode = 0;
    s.events.clear();
    s.lastImage = WrittenImage{};
    s.driver = PanelDriver{};
}

// ---- queues and requesters -------------------------------------------------

MsgQueue* createQueue(int32_t count, int32_t size, int32_t flags) {
    (void)flags;
    // Only the handle is made: no storage for count x size bytes exists, and flags are ignored.
    if (count <= 0 || size <= 0) return nullptr;
    return static_cast<MsgQueue*>(const_cast<void*>(newHandle(HandleKind::queue, 0)));
}

// Takes the next scripted result and records it in the event. On a non-zero result, the record
// gets no handles. On 0, fresh window, confirm and cancel handles replace the old ones, and the
// element list, panel count and idle count start again.
int32_t createRequest(RequesterRecord* record) {
    if (record == nullptr) return -1;
    PanelState& s = panels();
    int32_t result = 0;  // a requester window normally opens
    if (!s.createResults.empty()) {
        result = s.createResults.front();
        s.createResults.pop_front();
    }
    PanelEvent& e = addEvent("createRequest");
    e.w = record->reqWidth;
    e.h = record->reqHeight;
    e.style = record->style;
    e.label = text(record->caption);
    e.a = result;
    if (result != 0) return result;
    s.window = newHandle(HandleKind::window, 0);
    s.okButton = newHandle(HandleKind::ok, 0);
    s.cancelButton = newHandle(HandleKind::cancel, 0);
    s.elements.clear();
    s.panelCount = 0;
    s.idle = 0;
    record->window = static_cast<VgWindow*>(const_cast<void*>(s.window));
    record->okButton = static_cast<VgElement*>(const_cast<void*>(s.okButton));
    record->cancelButton = static_cast<VgElement*>(const_cast<void*>(s.cancelButton));
    return 0;
}

void deleteRequest(RequesterRecord* record) {
    PanelState& s = panels();
    addEvent("deleteRequest");
    // The confirm and cancel handles stay set; only a record naming the current window clears it.
    if (record != nullptr && record->window == s.window) {
        s.window = nullptr;
        s.elements.clear();
    }
}

// The driver answers first, then the queue. With neither, the result is -1 and the record is left
// as it was. The event keeps the colour from before in c and the colour after in style.
int32_t paletteRequest(PaletteRequest* record) {
    if (record == nullptr) return -1;
    PanelState& s = panels();
    PaletteScript script{-1, 0, 0};
    bool scripted = !s.palettes.empty();
    if (s.driver.palette) {
        uint32_t colour = record->colour, outcome = 0;
        script.result = s.driver.palette(colour, outcome);
        script.outcome = outcome;
        script.colour = colour;
        scripted = true;
    } else if (scripted) {
        script = s.palettes.front();
        s.palettes.pop_front();
    }
    PanelEvent& e = addEvent("paletteRequest");
    e.c = static_cast<int32_t>(record->colour);
    if (scripted) {
        record->outcome = script.outcome;
        if (script.outcome == 1) record->colour = script.colour;
    }
    e.a = script.result;
    e.b = static_cast<int32_t>(record->outcome);
    e.style = record->colour;
    return script.result;
}

// Same order as paletteRequest; record->operation is written only when the driver or a script
// answered.
int32_t archivesRequest(ArchivesRequest* record) {
    if (record == nullptr) return -1;
    PanelState& s = panels();
    ArchivesScript script{-1, 0};
    if (s.driver.archives) {
        uint32_t operation = 0;
        script.result = s.driver.archives(operation);
        record->operation = operation;
    } else if (!s.archives.empty()) {
        script = s.archives.front();
        s.archives.pop_front();
        record->operation = script.operation;
    }
    PanelEvent& e = addEvent("archivesRequest");
    e.label = text(record->caption);
    e.a = script.result;
    e.b = static_cast<int32_t>(record->operation);
    return script.result;
}

// The driver gets the mode and start directory and fills the path and outcome. Without a driver or
// script, the result is -1 and neither buffer nor outcome is written.
int32_t fileRequest(FileRequest* record) {
    if (record == nullptr) return -1;
    PanelState& s = panels();
    FileScript script{-1, 0, {}};
    bool scripted = !s.files.empty();
    if (s.driver.file) {
        script.result = s.driver.file(record->mode, text(record->startDirectory), script.path, script.outcome);
        scripted = true;
    } else if (scripted) {
        script = s.files.front();
        s.files.pop_front();
    }
    PanelEvent& e = addEvent("fileRequest");
    e.c = static_cast<int32_t>(record->mode);
    e.text = text(record->startDirectory);
    e.label = script.path;
    if (scripted) {
        record->outcome = script.outcome;
        // A path that does not fit the caller's buffer is cut safely, and the
        // request then fails: acting on a cut path would load, overwrite or
        // delete the wrong file.
        if (!copyPath(record->path, record->pathSize, script.path)) {
            script.result = -1;
            record->outcome = 0;
        }
    }
    e.a = script.result;
    e.b = static_cast<int32_t>(record->outcome);
    return script.result;
}

// ---- panels and elements ---------------------------------------------------

VgPanel* createPanel(VgWindow* window, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t style) {
    (void)window;
    PanelState& s = panels();
    PanelEvent& e = addEvent("createPanel");
    place(e, x, y, w, h);
    e.style = style;
    // Panels are numbered from 1 within a requester, because createRequest resets the count.
    e.a = ++s.panelCount;
    return static_cast<VgPanel*>(const_cast<void*>(newHandle(HandleKind::panel, s.panelCount)));
}

VgElement* addSlider(VgWindow* window, int32_t x, int32_t y, int32_t w, int32_t h, int32_t minimum, int32_t maximum,
                     int32_t value, const char* label, const char* unit, uint32_t style) {
    (void)window;
    PanelEvent& e = addEvent("slider");
    place(e, x, y, w, h);
    e.a = minimum;
    e.b = maximum;
    e.c = value;
    e.style = style;
    e.label = text(label);
    e.text = text(unit);
    return newElement(e);
}

// The chain is read as ChoiceItem records. Texts are kept as they are, images as "#" and their
// resource id (0 for an image imageId does not know), and any other kind as "?". The event's a
// holds the number of choices kept.
VgElement* addPopup(VgWindow* window, int32_t x, int32_t y, int32_t w, int32_t h, const ChainList* choices, int32_t value,
                    const char* label) {
    (void)window;
    PanelEvent& e = addEvent("popup");
    place(e, x, y, w, h);
    e.c = value;
    e.label = text(label);
    if (choices != nullptr) {
        for (const ChainNode* n = choices->head; n != nullptr && e.choices.size() < kMaxChoices; n = n->next) {
            const auto* item = reinterpret_cast<const ChoiceItem*>(n);
            if (item->kind == kChoiceText) e.choices.push_back(text(static_cast<const char*>(item->ref)));
            else if (item->kind == kChoiceImage) e.choices.push_back("#" + std::to_string(imageId(item->ref)));
            else e.choices.push_back("?");
        }
    }
    e.a = static_cast<int32_t>(e.choices.size());
    return newElement(e);
}

VgElement* addPaletteButton(VgWindow* window, int32_t x, int32_t y, int32_t w, int32_t h, const char* label,
                            uint32_t colour) {
    (void)window;
    PanelEvent& e = addEvent("palette");
    place(e, x, y, w, h);
    e.c = static_cast<int32_t>(colour);
    e.style = colour;
    e.label = text(label);
    return newElement(e);
}

VgElement* addTextButton(VgWindow* window, int32_t x, int32_t y, int32_t w, int32_t h, const char* label) {
    (void)window;
    PanelEvent& e = addEvent("textButton");
    place(e, x, y, w, h);
    e.label = text(label);
    return newElement(e);
}

void changeElement(VgWindow* window, VgElement* element, int32_t attribute, int32_t value, int32_t redraw) {
    (void)window;
    PanelEvent& e = addEvent("change");
    // An unknown handle and the confirm button both record as 0.
    e.element = elementNumber(element);
    e.a = attribute;
    e.b = value;
    e.c = redraw;
}

void enableElement(VgWindow* window, VgElement* element, bool enable) {
    (void)window;
    addEvent(enable ? "enable" : "disable").element = elementNumber(element);
}

void removePanel(VgWindow* window, VgPanel* panel) {
    (void)window;
    addEvent("removePanel").a = panelNumber(panel);
}

void writeImage(VgWindow* window, VgPanel* panel, const VgImageDesc* image, int32_t x, int32_t y) {
    (void)window;
    PanelEvent& e = addEvent("writeImage");
    e.a = panelNumber(panel);
    e.x = x;
    e.y = y;
    // The call is recorded even without a usable image; only then are size and pixels skipped.
    if (image == nullptr || image->pixels == nullptr || image->width <= 0 || image->height <= 0) return;
    e.w = image->width;
    e.h = image->height;
    WrittenImage& out = panels().lastImage;
    out.width = image->width;
    out.height = image->height;
    // Four bytes per pixel, multiplied in size_t: a 16 x 16 image copies 1024 bytes.
    const size_t bytes = static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4;
    out.pixels.assign(image->pixels, image->pixels + bytes);
}

int32_t receiveMessage(PanelMessage* message, int32_t wait) {
    // A scripted toolkit never blocks: an empty queue is an idle tick.
    if (message == nullptr) return -1;
    // Zeroing makes kind 0 (idle) and a null element the default for every path below.
    std::memset(message, 0, sizeof *message);
    PanelState& s = panels();
    ScriptedMessage m{};
    if (s.driver.receive) {
        // A live toolkit: its messages alone, and no idle cap.
        if (!s.driver.receive(m, wait)) return 0;
    } else if (s.messages.empty()) {
        // Only consecutive empty calls count toward the cap, because a delivered message resets
        // idle.
        if (++s.idle <= s.maxIdle) return 0;
        s.idle = 0;
        message->kind = kMessageCancel;
        return 0;
    } else {
        m = s.messages.front();
        s.messages.pop_front();
        s.idle = 0;
    }
    message->kind = m.kind;
    message->value = m.value;
    // Elements are resolved only for change messages. Element 0 is the confirm button, -1 the
    // cancel button, 1 to n the requester's elements, and anything else gives a null element.
    if (m.kind == kMessageChange) {
        const void* handle = nullptr;
        if (m.element == 0) handle = s.okButton;
        else if (m.element == -1) handle = s.cancelButton;
        else if (m.element >= 1 && static_cast<size_t>(m.element) <= s.elements.size()) handle = s.elements[m.element - 1];
        message->element = static_cast<VgElement*>(const_cast<void*>(handle));
    }
    return 0;
}

int32_t defaultMonitor() { return panels().monitor; }
// Every monitor gets the same scripted height.
int16_t fontHeight(int32_t monitor) {
    (void)monitor;
    return panels().fontHeight;
}
int32_t addHeight() { return panels().addHeight; }
uint32_t videoMode() { return panels().videoMode; }

void pointerBeep() { addEvent("beep"); }

// The event is recorded first. The driver's preview answers when it is set; otherwise
// previewResult() does.
int32_t hostPreview() {
    addEvent("preview");
    if (panels().driver.preview) return panels().driver.preview();
    return previewResult();
}

}  // namespace detail
}  // namespace qbxhost
