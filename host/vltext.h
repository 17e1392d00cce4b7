// vltext: the host's titles and the rendering of their text.
//
// A title is pages of text boxes, a box holds lines.  The canvas of a page is
// the frame: field width x twice the field height.  All title geometry is in
// 26.6 fixed point (1/64 pixel); image positions are in pixels.
//
// Records: the plug-ins read the fields named here directly and walk the rest
// with vtNextPage / vtNextBox / vtNextLine.  Everything else in the records is
// the host's.
//
// Characters: a "character" is one Unicode code point together with the
// combining marks (general categories Mn, Mc, Me) that follow it, so "é"
// written as e + U+0301 is one character.  Indices and counts of the calls
// below count characters.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vlimages.h"

struct VtTitle {
    uint32_t pageCount;  // byte 0: number of pages
    uint32_t hostWord;
    void* host;          // the host's own data
};

struct VtPage;  // opaque

struct VtBox {
    int32_t hostWord;  // word 0: the host's
    int32_t x;         // word 1: left edge on the canvas, 26.6
    int32_t y;         // word 2: top edge on the canvas, 26.6
    int32_t right;     // word 3: right edge on the canvas, 26.6
    int32_t bottom;    // word 4: bottom edge on the canvas, 26.6
    int32_t hostWord2;
    void* host;
};
static_assert(offsetof(VtBox, x) == 4 && offsetof(VtBox, y) == 8 && offsetof(VtBox, right) == 12);

// Line metrics, all 26.6 and relative to the line's box:
//   xOrigin, yOrigin  the pen start of the line: x of its first character's
//                     origin, y of its baseline;
//   left              from xOrigin to the left edge of the line's image
//                     (0 unless the first glyph reaches left of its origin,
//                     an outline or a shadow widen it);
//   top               from yOrigin to the top of the line's image (negative:
//                     the line's ascent);
//   right             from xOrigin to the right edge of the line's image;
//   bottom            from yOrigin to the bottom of the line's image
//                     (positive: the line's descent).
// So a line's image covers [xOrigin + left, xOrigin + right) x
// [yOrigin + top, yOrigin + bottom) inside its box.
struct VtLine {
    uint8_t hostArea[72];
    uint16_t charCount;  // byte 72: characters in the line (0: empty line)
    uint16_t hostHalf;
    uint32_t hostWord;
    int32_t xOrigin;     // byte 80
    int32_t yOrigin;     // byte 84
    int32_t left;        // byte 88
    int32_t top;         // byte 92
    int32_t right;       // byte 96
    int32_t bottom;      // byte 100
    void* host;
};
static_assert(offsetof(VtLine, charCount) == 72);
static_assert(offsetof(VtLine, xOrigin) == 80 && offsetof(VtLine, yOrigin) == 84);
static_assert(offsetof(VtLine, left) == 88 && offsetof(VtLine, top) == 92);
static_assert(offsetof(VtLine, bottom) == 100);

struct VtRect {  // 26.6, relative to the line's box
    int32_t left, top, right, bottom;
};

struct VtPoint {  // 26.6, relative to the line's box
    int32_t x, y;
};

extern "C" {
// The page after `page`, the first page for a null `page`; null after the last.
VtPage* vtNextPage(VtTitle* title, VtPage* page);
VtBox* vtNextBox(VtPage* page, VtBox* box);
VtLine* vtNextLine(VtBox* box, VtLine* line);

// The box's background at the box's size; posX/posY place it on the canvas.
HostImage* vtCreateBoxImage(VtBox* box, int32_t reserved);
void vtFreeBoxImage(HostImage* image);

// Characters first .. first + count - 1 of the line at their shaped places,
// with outline and shadow, as one image; posX/posY place it inside its box.
// A single character's image starts at its pen position.  The whole of an
// empty line (0, 0) is an image of the line's height and width 0.  Null when
// the range is outside the line or the image cannot be made.
HostImage* vtCreateLineImage(VtLine* line, int32_t first, int32_t count, int32_t reserved);
void vtFreeLineImage(HostImage* image);

// The ink bounding box of a character range; 0 on success, -1 for a range
// outside the line.
int32_t vtBoundingBox(VtLine* line, VtRect* rect, int32_t first, int32_t count);
// The pen position (origin) of one character; 0 on success, -1 for an index
// outside the line.
int32_t vtPenPosition(VtLine* line, VtPoint* point, int32_t index);
}
