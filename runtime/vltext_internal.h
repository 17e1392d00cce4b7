// Inside vltext: the records behind the title handles.  A title owns its
// pages, a page its boxes, a box its lines; the public VtTitle, VtBox and
// VtLine are the first members of ours, and their `host` pointer leads back.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "titles.h"
#include "vltext.h"

struct VtPage;

namespace qbxhost::text {

// A face at one size; shared by the lines that use that font and size.
struct SizedFace {
    std::string file;
    int32_t index = 0;
    int32_t size26 = 0;  // pixels, 26.6
    FT_Face face = nullptr;
};

// One glyph of a shaped line, lengths 26.6, y downwards, relative to the
// line's origin (xOrigin, yOrigin).
struct Glyph {
    uint32_t id;
    int32_t x, y;                  // the glyph's origin
    int32_t inkL, inkT, inkR, inkB;  // ink box around the origin; inkL == inkR: no ink
    bool ink;
    SizedFace* face = nullptr;     // a fallback font's glyph; null: the line's font
};

// One character (a code point and its combining marks).
struct Character {
    int32_t pen;      // 26.6, from the line's origin
    int32_t advance;  // 26.6, to the next character's pen
    uint32_t firstGlyph, glyphCount;
};

struct Effects {  // pixels, resolved for the frame
    bool outline = false;
    double outlineWidth = 0;
    StudioYCbCr outlineColour{};
    bool shadow = false;
    int32_t shadowX = 0, shadowY = 0;
    int32_t shadowRadius = 0;  // of each of the three box-blur passes
    double shadowOpacity = 0;
    StudioYCbCr shadowColour{};
    StudioYCbCr colour{};
    // How far outline and shadow reach past the ink, whole pixels.
    int32_t extLeft = 0, extTop = 0, extRight = 0, extBottom = 0;
};

struct BoxData;

struct LineData {
    VtLine vt{};  // first: vtNextLine hands out its address
    BoxData* box = nullptr;
    uint32_t index = 0;
    SizedFace* face = nullptr;
    std::vector<Glyph> glyphs;
    std::vector<Character> characters;
    Effects effects;
};

struct BoxData {
    VtBox vt{};
    VtPage* page = nullptr;
    uint32_t index = 0;
    int32_t width = 0, height = 0;  // pixels
    bool background = false;
    StudioYCbCr backgroundColour{};
    uint8_t backgroundKey = 0;
    double radius = 0;
    std::vector<std::unique_ptr<LineData>> lines;
};

struct TitleData;

}  // namespace qbxhost::text

struct VtPage {
    qbxhost::text::TitleData* title = nullptr;
    uint32_t index = 0;
    std::vector<std::unique_ptr<qbxhost::text::BoxData>> boxes;
};

namespace qbxhost::text {

struct TitleData {
    VtTitle vt{};
    FT_Library library = nullptr;
    std::vector<std::unique_ptr<SizedFace>> faces;
    std::vector<std::unique_ptr<VtPage>> pages;
    ~TitleData();
};

inline LineData* lineData(VtLine* line) { return line ? static_cast<LineData*>(line->host) : nullptr; }
inline BoxData* boxData(VtBox* box) { return box ? static_cast<BoxData*>(box->host) : nullptr; }
inline TitleData* titleData(VtTitle* title) { return title ? static_cast<TitleData*>(title->host) : nullptr; }

// 26.6 rounding to whole pixels.
inline int32_t floor64(int32_t v) { return v >= 0 ? v & ~63 : -((-v + 63) & ~63); }
inline int32_t ceil64(int32_t v) { return -floor64(-v); }

// The characters of UTF-8 text: the byte offset where each one starts.
// False for text that is not well-formed UTF-8.
bool splitCharacters(std::string_view text, std::vector<uint32_t>& starts);

}  // namespace qbxhost::text
