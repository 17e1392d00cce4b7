// The resource group "qbx_ops": strings from data/qbx_ops.strings, images
// drawn here (toolkit icons and the sample title picture of the preview).
//
// Strings file: UTF-8, one "id<TAB>text" per line; empty lines and lines
// starting with '#' are skipped, as is any line whose id is not a decimal
// number.  A text may be empty.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "hostinternal.h"

namespace qbxhost {
namespace {

constexpr const char* kGroupName = "qbx_ops";
constexpr const char* kStringsFile = "qbx_ops.strings";

using StringTable = std::unordered_map<uint32_t, std::string>;

struct Picture {
    ResImage record{};
    std::vector<uint8_t> pixels;
};

enum class GroupKind { strings, images };

struct ResourceState {
    std::string directory;  // empty: next to the library
    std::shared_ptr<const StringTable> strings;
    // Tables replaced by a new directory stay alive: their texts may still
    // be held by a plug-in.
    std::vector<std::shared_ptr<const StringTable>> retired;

    std::map<uint32_t, std::unique_ptr<Picture>> images;
    std::unordered_map<const void*, uint32_t> imageIds;

    std::deque<char> tokens;
    std::unordered_map<const void*, GroupKind> groups;  // every handle ever made
    std::unordered_set<const void*> open;
    const void* gui = nullptr;
};

ResourceState& resources() {
    static ResourceState s;
    return s;
}

std::string libraryDataDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryDataDirectory), &info) == 0 || info.dli_fname == nullptr) return "data";
    std::string path = info.dli_fname;
    const size_t slash = path.find_last_of('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/data";
}

// The data folder's files are plain files of a few kilobytes.  Anything
// else at their names (a pipe that would hang the open, a device or a line
// that never ends) counts as missing.
bool usableDataFile(const std::string& path, std::uintmax_t maxBytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return !error && size <= maxBytes;
}

constexpr std::uintmax_t kMaxStringsBytes = 1 << 20;
// A picture of at most 1024 x 1024 four-byte pixels and its header.
constexpr std::uintmax_t kMaxPictureFileBytes = 4 * 1024 * 1024 + 4096;

std::shared_ptr<const StringTable> loadTable(const std::string& directory) {
    auto table = std::make_shared<StringTable>();
    const std::string path = directory + "/" + kStringsFile;
    std::ifstream in;
    if (usableDataFile(path, kMaxStringsBytes)) in.open(path, std::ios::binary);
    if (!in.is_open()) {
        // Not fatal: every text is then empty.  Said once per table, since
        // panels without their texts are otherwise puzzling.
        std::fprintf(stderr, "qbxhost: no resource strings at %s (missing, or not a plain file of at most %ju MiB)\n",
                     path.c_str(), kMaxStringsBytes >> 20);
        return table;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == 0 || tab == std::string::npos || tab > 9) continue;
        uint32_t id = 0;
        bool number = true;
        for (size_t i = 0; i < tab; ++i) {
            if (line[i] < '0' || line[i] > '9') number = false;
            else id = id * 10 + static_cast<uint32_t>(line[i] - '0');
        }
        if (number) (*table)[id] = line.substr(tab + 1);
    }
    return table;
}

const StringTable& strings() {
    ResourceState& s = resources();
    if (!s.strings) s.strings = loadTable(s.directory.empty() ? libraryDataDirectory() : s.directory);
    return *s.strings;
}

// ---- pictures --------------------------------------------------------------

struct Colour {
    uint8_t key, cr, cb, y;
};
constexpr Colour kClear{0, 128, 128, 16};
constexpr Colour kWhite{255, 128, 128, 235};
constexpr Colour kGrey{255, 128, 128, 128};

class Canvas {
public:
    Canvas(int w, int h, Colour ground = kClear) : w_(w), h_(h), px_(static_cast<size_t>(w) * h * 4) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) set(x, y, ground);
    }
    void set(int x, int y, Colour c) {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
        uint8_t* p = &px_[(static_cast<size_t>(y) * w_ + x) * 4];
        p[0] = c.key;
        p[1] = c.cr;
        p[2] = c.cb;
        p[3] = c.y;
    }
    void fill(int x0, int y0, int x1, int y1, Colour c) {  // inclusive
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) set(x, y, c);
    }
    void frame(int x0, int y0, int x1, int y1, Colour c) {
        fill(x0, y0, x1, y0, c);
        fill(x0, y1, x1, y1, c);
        fill(x0, y0, x0, y1, c);
        fill(x1, y0, x1, y1, c);
    }
    std::unique_ptr<Picture> picture() && {
        auto p = std::make_unique<Picture>();
        p->pixels = std::move(px_);
        p->record.width = w_;
        p->record.height = h_;
        p->record.pixels = p->pixels.data();
        return p;
    }

private:
    int w_, h_;
    std::vector<uint8_t> px_;
};

constexpr int kIcon = 16;

// Light position icons: the picture in the middle, the light as a dot at the
// side it shines from.  Settings 1 to 8 put the light at view x = 0, +3.6,
// -3.6 and y = 0, +2.88, -2.88; a positive view x lies left of the centre
// on screen and a positive y above it, hence the signs.
constexpr std::array<std::array<int, 2>, 8> kLightSide{{
    {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1},
}};

std::unique_ptr<Picture> lightIcon(int setting) {
    Canvas c(kIcon, kIcon);
    c.frame(5, 5, 10, 10, kGrey);
    if (setting == 0) {
        c.fill(7, 7, 8, 8, kWhite);
    } else {
        const auto& side = kLightSide[static_cast<size_t>(setting - 1)];
        const int cx = 7 + side[0] * 6, cy = 7 + side[1] * 6;
        c.fill(cx - 1, cy - 1, cx + 2, cy + 2, kWhite);
    }
    return std::move(c).picture();
}

void horizontalArrow(Canvas& c) {
    c.fill(2, 7, 13, 8, kWhite);
    for (int i = 1; i <= 3; ++i) {
        c.fill(2 + i, 7 - i, 2 + i, 8 + i, kWhite);
        c.fill(13 - i, 7 - i, 13 - i, 8 + i, kWhite);
    }
}

void verticalArrow(Canvas& c) {
    c.fill(7, 2, 8, 13, kWhite);
    for (int i = 1; i <= 3; ++i) {
        c.fill(7 - i, 2 + i, 8 + i, 2 + i, kWhite);
        c.fill(7 - i, 13 - i, 8 + i, 13 - i, kWhite);
    }
}

// Mirror icons: 0 none, 1 horizontal, 2 vertical, 3 both.
std::unique_ptr<Picture> mirrorIcon(int mirror) {
    Canvas c(kIcon, kIcon);
    if (mirror & 1) horizontalArrow(c);
    if (mirror & 2) verticalArrow(c);
    return std::move(c).picture();
}

// A 5 x 7 font for the letters of the sample title.
struct Glyph {
    char ch;
    std::array<uint8_t, 7> rows;  // bit 4 is the leftmost column
};
constexpr std::array<Glyph, 8> kGlyphs{{
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
}};

void drawText(Canvas& c, int x, int y, int scale, const char* s, Colour colour) {
    for (; *s != '\0'; ++s, x += 6 * scale) {
        const auto g = std::find_if(kGlyphs.begin(), kGlyphs.end(), [&](const Glyph& gl) { return gl.ch == *s; });
        if (g == kGlyphs.end()) continue;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g->rows[static_cast<size_t>(row)] & (0x10 >> col))
                    c.fill(x + col * scale, y + row * scale, x + (col + 1) * scale - 1, y + (row + 1) * scale - 1,
                           colour);
    }
}

// The stand-in title of the panel preview: a frame-shaped (5:4) picture with
// a big word, a rule and a small word on a clear background.  The preview
// reads its bytes 1, 2, 3 as B, G, R and takes byte 3 (red) as the opacity,
// so the ground is all zero and the ink is full red.
constexpr int kSampleWidth = 180;
constexpr int kSampleHeight = 144;
constexpr Colour kSampleGround{0, 0, 0, 0};
constexpr Colour kSampleWhite{255, 255, 255, 255};     // key, B, G, R
constexpr Colour kSampleGold{255, 40, 200, 255};

// Drawn with the small built-in font when the data folder has no drawn one.
std::unique_ptr<Picture> sampleTitle() {
    Canvas c(kSampleWidth, kSampleHeight, kSampleGround);
    drawText(c, 17, 30, 5, "TITLE", kSampleWhite);         // 5 letters of 30 px, 145 px wide
    c.fill(17, 75, 17 + 145 - 1, 78, kSampleGold);         // the rule under the title
    drawText(c, 37, 92, 3, "SAMPLE", kSampleGold);         // 6 letters of 18 px
    return std::move(c).picture();
}

// The sample title drawn with the title library at build time, when the
// data folder has it: a PAM picture (RGB_ALPHA) of the preview's layout,
// key, B, G, R.  Null when it is missing or not such a picture.
std::unique_ptr<Picture> sampleTitleFile(const std::string& directory) {
    const std::string path = directory + "/qbx_ops_610.pam";
    if (!usableDataFile(path, kMaxPictureFileBytes)) return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::string word;
    int width = 0, height = 0, depth = 0, maxval = 0;
    if (!(in >> word) || word != "P7") return nullptr;
    while (in >> word && word != "ENDHDR") {
        if (word == "WIDTH") in >> width;
        else if (word == "HEIGHT") in >> height;
        else if (word == "DEPTH") in >> depth;
        else if (word == "MAXVAL") in >> maxval;
        else if (word == "TUPLTYPE") in >> word;
        else return nullptr;
    }
    if (word != "ENDHDR" || depth != 4 || maxval != 255 || width < 1 || height < 1 || width > 1024 || height > 1024)
        return nullptr;
    in.get();  // the line break after ENDHDR
    Canvas c(width, height, kSampleGround);
    auto picture = std::move(c).picture();
    in.read(reinterpret_cast<char*>(picture->pixels.data()), std::streamsize(picture->pixels.size()));
    if (in.gcount() != std::streamsize(picture->pixels.size())) return nullptr;
    return picture;
}

void buildImages() {
    ResourceState& s = resources();
    if (!s.images.empty()) return;
    s.images[33] = lightIcon(0);  // also "no mirror"
    for (int k = 1; k <= 8; ++k) s.images[static_cast<uint32_t>(20 + k)] = lightIcon(k);
    s.images[30] = mirrorIcon(1);
    s.images[29] = mirrorIcon(2);
    s.images[551] = mirrorIcon(3);
    s.images[610] = sampleTitleFile(s.directory.empty() ? libraryDataDirectory() : s.directory);
    if (!s.images[610]) s.images[610] = sampleTitle();
    for (const auto& [id, picture] : s.images) s.imageIds[&picture->record] = id;
}

ResGroup* newGroup(GroupKind kind, bool counted) {
    ResourceState& s = resources();
    s.tokens.push_back(0);
    const void* handle = &s.tokens.back();
    s.groups[handle] = kind;
    if (counted) s.open.insert(handle);
    return static_cast<ResGroup*>(const_cast<void*>(handle));
}

bool isGroup(const void* handle) { return handle != nullptr && resources().groups.count(handle) != 0; }

}  // namespace

void setResourceDirectory(std::string directory) {
    ResourceState& s = resources();
    s.directory = std::move(directory);
    if (s.strings) s.retired.push_back(std::move(s.strings));
    s.strings.reset();
}

std::string resourceString(uint32_t id) {
    const StringTable& t = strings();
    auto it = t.find(id);
    return it != t.end() ? it->second : std::string();
}

int32_t openResourceGroups() { return static_cast<int32_t>(resources().open.size()); }

namespace detail {

void resetResources() {
    ResourceState& s = resources();
    s.open.clear();
    if (!s.directory.empty()) setResourceDirectory(std::string());
}

ResGroup* loadStrings(const char* group) {
    if (group == nullptr || std::string(group) != kGroupName) return nullptr;
    strings();
    return newGroup(GroupKind::strings, true);
}

ResGroup* loadImages(const char* group) {
    if (group == nullptr || std::string(group) != kGroupName) return nullptr;
    buildImages();
    return newGroup(GroupKind::images, true);
}

ResGroup* guiResource() {
    ResourceState& s = resources();
    buildImages();
    if (s.gui == nullptr) s.gui = newGroup(GroupKind::images, false);
    return static_cast<ResGroup*>(const_cast<void*>(s.gui));
}

const char* getString(ResGroup* handle, uint32_t id) {
    if (!isGroup(handle)) return "";
    const StringTable& t = strings();
    auto it = t.find(id);
    return it != t.end() ? it->second.c_str() : "";
}

// The toolkit's icons and the group's own pictures are one set: any image
// handle finds every image.
ResImage* getImage(ResGroup* handle, uint32_t id) {
    if (!isGroup(handle)) return nullptr;
    buildImages();
    auto& images = resources().images;
    auto it = images.find(id);
    return it != images.end() ? &it->second->record : nullptr;
}

void freeGroup(ResGroup* handle) { resources().open.erase(handle); }

uint32_t imageId(const void* image) {
    const auto& ids = resources().imageIds;
    auto it = ids.find(image);
    return it != ids.end() ? it->second : 0;
}

}  // namespace detail
}  // namespace qbxhost
