// The process-wide state of our host: journal, fields, images and faults.
// The panel toolkit and the resources keep theirs in host_panels.cpp and
// host_resources.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "hostinternal.h"

namespace qbxhost {
namespace {

constexpr int32_t kDefaultFieldWidth = 720;
constexpr int32_t kDefaultFieldHeight = 288;
constexpr int32_t kMaxImageSide = 32767;
constexpr size_t kCallKinds = static_cast<size_t>(Call::count_);

// Frame-sized pixel buffers come and go every field.  The last few freed
// are kept for the next images of their size, so that a field does not
// fault in fresh pages from the kernel, zeroed, several megabytes at a time.
// (Not under the address sanitizer: a reused buffer would hide an image
// used after it was freed.)
class PixelPool {
public:
    PixelPool() = default;
    PixelPool(const PixelPool&) = delete;
    PixelPool& operator=(const PixelPool&) = delete;
    ~PixelPool() {
        for (const Kept& k : kept_) delete[] k.pixels;
    }

    // A kept buffer of `count` pixels, or null.
    uint32_t* take(size_t count) {
        for (size_t i = kept_.size(); i-- > 0;)
            if (kept_[i].count == count) {
                uint32_t* pixels = kept_[i].pixels;
                kept_.erase(kept_.begin() + static_cast<ptrdiff_t>(i));
                return pixels;
            }
        return nullptr;
    }
    // Keeps the buffer or frees it; the oldest kept one makes room.
    void give(uint32_t* pixels, size_t count) {
#if defined(__SANITIZE_ADDRESS__)
        constexpr bool kKeep = false;
#else
        constexpr bool kKeep = true;
#endif
        if (!kKeep || count < kMinPixels || count > kMaxPixels) {
            delete[] pixels;
            return;
        }
        if (kept_.size() == kMaxKept) {
            delete[] kept_.front().pixels;
            kept_.erase(kept_.begin());
        }
        kept_.push_back({pixels, count});
    }

private:
    static constexpr size_t kMinPixels = size_t{1} << 16;  // below this, the allocator's own reuse does
    static constexpr size_t kMaxPixels = size_t{1} << 23;  // a UHD frame's layer: 32 MB
    static constexpr size_t kMaxKept = 4;
    struct Kept {
        uint32_t* pixels;
        size_t count;
    };
    std::vector<Kept> kept_;
};

}  // namespace

struct HostState {
    std::vector<JournalEntry> journal;
    bool echo = true;

    int32_t fieldWidth = kDefaultFieldWidth;
    int32_t fieldHeight = kDefaultFieldHeight;
    FieldSource source;
    SourceWrites sourceWrites = SourceWrites::part;
    FieldSink sink;
    int32_t putResult = 0;
    int32_t previewResult = -1;
    bool abortRequested = false;

    // Live images and the pixels each was made with: what is freed or kept
    // is what was allocated, whatever the record says by then.
    struct Pixels {
        uint32_t* pixels;
        size_t count;
    };
    std::unordered_map<const HostImage*, Pixels> images;
    std::unordered_set<const HostImage*> fields;  // handed out by opGetField, not yet back

    std::array<int32_t, kCallKinds> counts{};
    std::array<int32_t, kCallKinds> armed{};  // calls to go until the fault, 0 none

    PixelPool pool;
};

namespace {

// The state of this thread's current scope, if any.  Read on every abort
// check, once a triangle and many times a field: the initial-exec model
// reads it straight from the thread's block instead of through a call per
// read.  A library loaded later (a frei0r host opening the adapter) takes
// its eight bytes from the reserve the loader keeps for such variables.
thread_local HostState* current __attribute__((tls_model("initial-exec"))) = nullptr;

HostState& state() {
    if (HostState* own = current) return *own;
    static HostState s;
    return s;
}

// Counts a call in s; true when an armed fault falls due on it.
bool countIn(HostState& s, Call call) {
    const auto i = static_cast<size_t>(call);
    if (i >= kCallKinds) return false;
    ++s.counts[i];
    if (s.armed[i] == 0) return false;
    return --s.armed[i] == 0;
}

void appendToJournalFile(const std::string& line) {
    const char* path = std::getenv("QBX_JOURNAL");
    if (path == nullptr || path[0] == '\0') return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

}  // namespace

void reclaimFields() {
    HostState& s = state();
    std::vector<const HostImage*> open(s.fields.begin(), s.fields.end());
    s.fields.clear();
    for (const HostImage* f : open) freeImage(const_cast<HostImage*>(f));
}

OwnState::OwnState() : state_(new HostState) {}

OwnState::~OwnState() {
    for (const auto& [image, made] : state_->images) {
        delete[] made.pixels;
        delete image;
    }
    delete state_;
}

StateScope::StateScope(OwnState* state) : previous_(current) {
    if (state) current = state->state_;
}

StateScope::~StateScope() { current = previous_; }

void reset() {
    HostState& s = state();
    // Images still held by someone stay allocated: their holder may free
    // them later, and freeing them here would leave it a dangling pointer.
    // Fields count as the host's, so they go.
    reclaimFields();
    s.journal.clear();
    s.echo = true;
    s.fieldWidth = kDefaultFieldWidth;
    s.fieldHeight = kDefaultFieldHeight;
    s.source = nullptr;
    s.sink = nullptr;
    s.putResult = 0;
    s.previewResult = -1;
    s.abortRequested = false;
    s.counts.fill(0);
    s.armed.fill(0);
    detail::resetPanels();
    detail::resetResources();
}

// ---- journal ---------------------------------------------------------------

const std::vector<JournalEntry>& journal() { return state().journal; }
void clearJournal() { state().journal.clear(); }
void setJournalEcho(bool echo) { state().echo = echo; }

std::string formatEntry(const JournalEntry& entry) {
    char head[96];
    std::snprintf(head, sizeof head, "journal level=%d line=%d source=", static_cast<int>(entry.level),
                  static_cast<int>(entry.line));
    char code[24];
    std::snprintf(code, sizeof code, " code=0x%08X", static_cast<unsigned>(entry.code));
    return head + entry.source + code;
}

void detail::logEntry(int32_t level, int32_t line, const char* source, uint32_t code, const char* text) {
    HostState& s = state();
    JournalEntry entry{level, line, source ? source : "", code, text ? text : ""};
    const std::string formatted = formatEntry(entry);
    s.journal.push_back(std::move(entry));
    if (s.echo) std::fprintf(stderr, "%s\n", formatted.c_str());
    appendToJournalFile(formatted);
}

// ---- fields ----------------------------------------------------------------

void setFieldFormat(int32_t width, int32_t height) {
    HostState& s = state();
    // A frame (twice the field height) must still fit an image.
    if (width < 1 || width > kMaxImageSide || height < 1 || height > kMaxImageSide / 2) return;
    s.fieldWidth = width;
    s.fieldHeight = height;
}
int32_t fieldWidth() { return state().fieldWidth; }
int32_t fieldHeight() { return state().fieldHeight; }

void setFieldSource(FieldSource source, SourceWrites writes) {
    HostState& s = state();
    s.source = std::move(source);
    s.sourceWrites = writes;
}
void setFieldSink(FieldSink sink) { state().sink = std::move(sink); }
void setPutResult(int32_t result) { state().putResult = result; }
void setPreviewResult(int32_t result) { state().previewResult = result; }
void setAbortRequested(bool abort) { state().abortRequested = abort; }

HostImage* detail::getField(uint32_t fieldNumber) {
    if (countCall(Call::getField)) return nullptr;
    reclaimFields();
    HostState& s = state();
    const bool written = s.source && s.sourceWrites == SourceWrites::everyPixel;
    HostImage* field = newImage(s.fieldWidth, s.fieldHeight, written ? NewPixels::unwritten : NewPixels::transparentBlack);
    if (field == nullptr) return nullptr;
    if (s.source && !s.source(fieldNumber, *field)) {
        freeImage(field);
        return nullptr;
    }
    s.fields.insert(field);
    return field;
}

int32_t detail::putField(HostImage* field) {
    if (countCall(Call::putField)) return -1;
    HostState& s = state();
    if (field == nullptr || s.fields.erase(field) == 0) return -1;
    if (s.sink) s.sink(*field);
    freeImage(field);
    return s.putResult;
}

int32_t detail::previewResult() { return state().previewResult; }
bool detail::checkAbort() {
    HostState& s = state();
    const bool fault = countIn(s, Call::chkAbort);
    return fault || s.abortRequested;
}

// ---- files given by the user -------------------------------------------------

bool readFileUpTo(const std::string& path, size_t maxBytes, std::string& bytes, std::string& error) {
    bytes.clear();
    // Opened without waiting: a named pipe that nothing writes to would
    // otherwise hold the open (and the program, past Ctrl-C) for ever.  A
    // pipe is then read as it is, to its end; a pipe with no writer is empty.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + (errno == EISDIR ? ": is a folder, not a file" : ": cannot be opened");
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        error = path + (S_ISDIR(info.st_mode) ? ": is a folder, not a file" : ": cannot be opened");
        ::close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char chunk[1 << 16];
    for (;;) {
        const size_t want = std::min(sizeof chunk, maxBytes + 1 - bytes.size());
        const ssize_t got = ::read(fd, chunk, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = path + ": cannot be read";
            bytes.clear();
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        bytes.append(chunk, static_cast<size_t>(got));
        if (bytes.size() > maxBytes) {
            error = path + ": is larger than " + std::to_string(maxBytes) + " bytes";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

// ---- images ----------------------------------------------------------------

int32_t liveImages() { return static_cast<int32_t>(state().images.size()); }

// Builds with the sanitizers give unwritten images a pattern that no picture
// of the tests has, so that reading pixels before writing them changes what
// the tests see instead of passing by chance on a clean buffer.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMarkUnwritten = true;
#else
constexpr bool kMarkUnwritten = false;
#endif
constexpr uint32_t kUnwrittenMark = 0xa55a3cc3u;

HostImage* newImage(int32_t width, int32_t height, NewPixels start) {
    if (width < 0 || height < 0 || width > kMaxImageSide || height > kMaxImageSide) return nullptr;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Never a null pixel pointer, even for an empty image.
    HostState& s = state();
    uint32_t* pixels = s.pool.take(count);
    if (pixels == nullptr) pixels = new (std::nothrow) uint32_t[count > 0 ? count : 1];
    if (pixels == nullptr) return nullptr;
    auto* image = new (std::nothrow) HostImage{};
    if (image == nullptr) {
        delete[] pixels;
        return nullptr;
    }
    // The library's wide-character fill stores 32-bit words and reads
    // nothing back.
    static_assert(sizeof(wchar_t) == sizeof *pixels);
    if (start == NewPixels::transparentBlack)
        std::wmemset(reinterpret_cast<wchar_t*>(pixels), static_cast<wchar_t>(kTransparentBlack), count);
    else if (kMarkUnwritten)
        std::wmemset(reinterpret_cast<wchar_t*>(pixels), static_cast<wchar_t>(kUnwrittenMark), count);
    image->pixels = reinterpret_cast<uint8_t*>(pixels);
    image->width = static_cast<int16_t>(width);
    image->height = static_cast<int16_t>(height);
    s.images.emplace(image, HostState::Pixels{pixels, count});
    return image;
}

void freeImage(HostImage* image) {
    HostState& s = state();
    const auto live = image == nullptr ? s.images.end() : s.images.find(image);
    if (live == s.images.end()) return;
    const HostState::Pixels made = live->second;
    s.images.erase(live);
    s.fields.erase(image);
    s.pool.give(made.pixels, made.count);
    delete image;
}

bool isLiveImage(const HostImage* image) { return image != nullptr && state().images.count(image) != 0; }

// ---- faults and call counts ------------------------------------------------

void failCall(Call call, int32_t k) {
    const auto i = static_cast<size_t>(call);
    if (i >= kCallKinds) return;
    state().armed[i] = k > 0 ? k : 0;
}

int32_t callCount(Call call) {
    const auto i = static_cast<size_t>(call);
    return i < kCallKinds ? state().counts[i] : 0;
}

void clearCounts() { state().counts.fill(0); }

bool countCall(Call call) { return countIn(state(), call); }

}  // namespace qbxhost
