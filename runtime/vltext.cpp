// vltext: the walk over title records and the rendering of boxes and lines
// into host images.
//
// A line image is drawn in three coverage layers, each one byte per pixel:
// the glyphs' fill, the outline (the glyphs stroked and united with the
// fill, so the outline reaches into the letter and no seam shows), and the
// shadow (the outline layer, or the fill without outline, moved and blurred).
// They are laid over one another, shadow first, into the pixel's key and
// colour.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "qbxhost.h"
#include "vltext_internal.h"

#include FT_GLYPH_H
#include FT_STROKER_H

namespace {

using namespace qbxhost::text;
using qbxhost::StudioYCbCr;
using Coverage = std::vector<uint8_t>;

// Union of coverages, as if the shapes were drawn over one another.
inline uint8_t unite(uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + b - (a * b + 127) / 255); }

// Draws a rendered glyph bitmap into `cov` (w x h) with its top-left at
// (left, top); clipped to the layer.
void blit(Coverage& cov, int32_t w, int32_t h, const FT_Bitmap& bm, int32_t left, int32_t top) {
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    for (uint32_t row = 0; row < bm.rows; ++row) {
        const int32_t y = top + static_cast<int32_t>(row);
        if (y < 0 || y >= h) continue;
        const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
        const int32_t x0 = std::max(0, -left);
        const int32_t x1 = std::min(static_cast<int32_t>(bm.width), w - left);
        uint8_t* dst = cov.data() + static_cast<size_t>(y) * w + left;
        for (int32_t x = x0; x < x1; ++x) dst[x] = unite(dst[x], src[x]);
    }
}

// Renders `glyph` (a copy is made) with its origin at (ox, oy) of the layer,
// 26.6, y downwards.
void renderGlyph(FT_Glyph glyph, int32_t ox, int32_t oy, Coverage& cov, int32_t w, int32_t h) {
    const int32_t ix = floor64(ox), iy = floor64(oy);
    FT_Vector shift{ox - ix, -(oy - iy)};  // FreeType's y grows upwards
    FT_Glyph copy = nullptr;
    if (FT_Glyph_Copy(glyph, &copy) != 0) return;
    if (FT_Glyph_To_Bitmap(&copy, FT_RENDER_MODE_NORMAL, &shift, 1) == 0) {
        auto* bitmap = reinterpret_cast<FT_BitmapGlyph>(copy);
        blit(cov, w, h, bitmap->bitmap, ix / 64 + bitmap->left, iy / 64 - bitmap->top);
    }
    FT_Done_Glyph(copy);
}

// One pass of a box blur of radius r along rows (stride 1) or columns.
void boxPass(const Coverage& in, Coverage& out, int32_t w, int32_t h, int32_t r, bool rows) {
    const int32_t n = rows ? w : h, lines = rows ? h : w;
    const size_t step = rows ? 1 : static_cast<size_t>(w), lineStep = rows ? static_cast<size_t>(w) : 1;
    const int32_t window = 2 * r + 1;
    for (int32_t l = 0; l < lines; ++l) {
        const uint8_t* src = in.data() + l * lineStep;
        uint8_t* dst = out.data() + l * lineStep;
        int32_t sum = 0;
        for (int32_t i = -r; i <= r; ++i)
            if (i >= 0 && i < n) sum += src[i * step];
        for (int32_t i = 0; i < n; ++i) {
            dst[i * step] = static_cast<uint8_t>((sum + window / 2) / window);
            const int32_t add = i + r + 1, drop = i - r;
            if (add < n) sum += src[add * step];
            if (drop >= 0) sum -= src[drop * step];
        }
    }
}

void blur(Coverage& cov, int32_t w, int32_t h, int32_t r) {
    if (r <= 0) return;
    Coverage tmp(cov.size());
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(cov, tmp, w, h, r, true);
        boxPass(tmp, cov, w, h, r, false);
    }
}

struct Colour {
    double y, cb, cr;
};
Colour colourOf(qbxhost::StudioYCbCr c) { return {double(c.y), double(c.cb), double(c.cr)}; }

// Lays coverage layers over one another (first is lowest) into host pixels.
struct Layer {
    const Coverage* cov;
    Colour colour;
    double opacity;
};

void composite(const std::vector<Layer>& layers, HostImage& image) {
    const size_t n = static_cast<size_t>(image.width) * image.height;
    for (size_t i = 0; i < n; ++i) {
        double a = 0, y = 0, cb = 0, cr = 0;  // premultiplied
        for (const Layer& layer : layers) {
            const double s = (*layer.cov)[i] / 255.0 * layer.opacity;
            if (s <= 0) continue;
            a = s + a * (1 - s);
            y = layer.colour.y * s + y * (1 - s);
            cb = layer.colour.cb * s + cb * (1 - s);
            cr = layer.colour.cr * s + cr * (1 - s);
        }
        const auto key = static_cast<uint8_t>(std::lround(a * 255.0));
        if (key == 0) continue;  // stays transparent black
        uint8_t* p = image.pixels + i * 4;
        p[0] = key;
        p[1] = static_cast<uint8_t>(std::clamp(std::lround(cr / a), 0L, 255L));
        p[2] = static_cast<uint8_t>(std::clamp(std::lround(cb / a), 0L, 255L));
        p[3] = static_cast<uint8_t>(std::clamp(std::lround(y / a), 0L, 255L));
    }
}

bool validRange(const LineData* line, int32_t first, int32_t count) {
    if (line == nullptr || first < 0 || count < 1) return false;
    return static_cast<int64_t>(first) + count <= static_cast<int64_t>(line->characters.size());
}

// The horizontal extent of the image of characters first .. first+count-1,
// 26.6 from the line's box.  The whole line uses its metric words; any
// other range starts at the pen of its first character.
void rangeExtent(const LineData& line, int32_t first, int32_t count, int32_t& left, int32_t& right) {
    const VtLine& vt = line.vt;
    const int32_t last = first + count - 1;
    const bool whole = first == 0 && count == vt.charCount;
    if (whole) {
        left = vt.xOrigin + vt.left;
        right = vt.xOrigin + vt.right;
        return;
    }
    left = floor64(vt.xOrigin + line.characters[first].pen);
    if (last + 1 == vt.charCount) {
        right = vt.xOrigin + vt.right;
    } else {
        int32_t reach = line.characters[last].pen + line.characters[last].advance;
        for (int32_t c = first; c <= last; ++c) {
            const Character& ch = line.characters[c];
            for (uint32_t g = ch.firstGlyph; g < ch.firstGlyph + ch.glyphCount; ++g)
                if (line.glyphs[g].ink) reach = std::max(reach, line.glyphs[g].x + line.glyphs[g].inkR);
        }
        right = ceil64(vt.xOrigin + reach + line.effects.extRight * 64);
    }
    right = std::max(right, left + 64);
}

HostImage* renderLine(LineData& line, int32_t first, int32_t count) {
    int32_t left = 0, right = 0;
    rangeExtent(line, first, count, left, right);
    const int32_t top = line.vt.yOrigin + line.vt.top;
    const int32_t w = (right - left) / 64, h = (line.vt.bottom - line.vt.top) / 64;
    HostImage* image = qbxhost::newImage(w, h);
    if (image == nullptr) return nullptr;
    image->posX = left / 64;
    image->posY = top / 64;

    const Effects& e = line.effects;
    FT_Face face = line.face->face;
    FT_Stroker stroker = nullptr;
    if (e.outline && FT_Stroker_New(face->glyph->library, &stroker) == 0)
        FT_Stroker_Set(stroker, static_cast<FT_Fixed>(std::lround(e.outlineWidth * 64.0)), FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);
    const size_t n = static_cast<size_t>(w) * h;
    Coverage fill(n, 0), outline(stroker ? n : 0, 0);
    // The glyphs character by character: a character inside a ligature has
    // none of its own (the ligature is its first character's), so the last
    // character of a range says nothing of where the range's glyphs end.
    for (int32_t c = first; c < first + count; ++c) {
        const Character& ch = line.characters[c];
        for (uint32_t g = ch.firstGlyph; g < ch.firstGlyph + ch.glyphCount; ++g) {
            const Glyph& glyph = line.glyphs[g];
            if (!glyph.ink) continue;
            const FT_Face own = glyph.face ? glyph.face->face : face;
            if (FT_Load_Glyph(own, glyph.id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
            FT_Glyph shape = nullptr;
            if (FT_Get_Glyph(own->glyph, &shape) != 0) continue;
            const int32_t ox = line.vt.xOrigin + glyph.x - left, oy = line.vt.yOrigin + glyph.y - top;
            renderGlyph(shape, ox, oy, fill, w, h);
            if (stroker) {
                FT_Glyph stroked = shape;
                if (FT_Glyph_Copy(shape, &stroked) == 0) {
                    if (FT_Glyph_Stroke(&stroked, stroker, 1) == 0) renderGlyph(stroked, ox, oy, outline, w, h);
                    FT_Done_Glyph(stroked);
                }
            }
            FT_Done_Glyph(shape);
        }
    }
    if (stroker) {
        FT_Stroker_Done(stroker);
        for (size_t i = 0; i < n; ++i) outline[i] = unite(outline[i], fill[i]);
    }

    std::vector<Layer> layers;
    Coverage shadow;
    if (e.shadow) {
        const Coverage& base = stroker ? outline : fill;
        shadow.assign(n, 0);
        for (int32_t y = 0; y < h; ++y) {
            const int32_t sy = y - e.shadowY;
            if (sy < 0 || sy >= h) continue;
            for (int32_t x = 0; x < w; ++x) {
                const int32_t sx = x - e.shadowX;
                if (sx >= 0 && sx < w) shadow[static_cast<size_t>(y) * w + x] = base[static_cast<size_t>(sy) * w + sx];
            }
        }
        blur(shadow, w, h, e.shadowRadius);
        layers.push_back({&shadow, colourOf(e.shadowColour), e.shadowOpacity});
    }
    if (stroker) layers.push_back({&outline, colourOf(e.outlineColour), 1.0});
    layers.push_back({&fill, colourOf(e.colour), 1.0});
    composite(layers, *image);
    return image;
}

// Coverage of a rounded rectangle at one pixel, from the distance of the
// pixel's centre to the corner's circle (one pixel of soft edge).
double cornerCoverage(double px, double py, int32_t w, int32_t h, double r) {
    if (r <= 0) return 1.0;
    const double cx = std::clamp(px, r, w - r), cy = std::clamp(py, r, h - r);
    const double d = std::hypot(px - cx, py - cy);
    return std::clamp(r - d + 0.5, 0.0, 1.0);
}

HostImage* renderBox(const BoxData& box) {
    HostImage* image = qbxhost::newImage(box.width, box.height);
    if (image == nullptr) return nullptr;
    image->posX = box.vt.x / 64;
    image->posY = box.vt.y / 64;
    if (!box.background || box.backgroundKey == 0) return image;
    const StudioYCbCr c = box.backgroundColour;
    for (int32_t y = 0; y < box.height; ++y) {
        uint8_t* row = image->pixels + static_cast<size_t>(y) * box.width * 4;
        for (int32_t x = 0; x < box.width; ++x) {
            const double k = box.backgroundKey * cornerCoverage(x + 0.5, y + 0.5, box.width, box.height, box.radius);
            const auto key = static_cast<uint8_t>(std::lround(k));
            if (key == 0) continue;
            row[x * 4 + 0] = key;
            row[x * 4 + 1] = c.cr;
            row[x * 4 + 2] = c.cb;
            row[x * 4 + 3] = c.y;
        }
    }
    return image;
}

}  // namespace

extern "C" {

VtPage* vtNextPage(VtTitle* title, VtPage* page) {
    TitleData* data = titleData(title);
    if (data == nullptr) return nullptr;
    const size_t next = page == nullptr ? 0 : static_cast<size_t>(page->index) + 1;
    return next < data->pages.size() ? data->pages[next].get() : nullptr;
}

VtBox* vtNextBox(VtPage* page, VtBox* box) {
    if (page == nullptr) return nullptr;
    const BoxData* current = boxData(box);
    const size_t next = current == nullptr ? 0 : static_cast<size_t>(current->index) + 1;
    return next < page->boxes.size() ? &page->boxes[next]->vt : nullptr;
}

VtLine* vtNextLine(VtBox* box, VtLine* line) {
    BoxData* data = boxData(box);
    if (data == nullptr) return nullptr;
    const LineData* current = lineData(line);
    const size_t next = current == nullptr ? 0 : static_cast<size_t>(current->index) + 1;
    return next < data->lines.size() ? &data->lines[next]->vt : nullptr;
}

HostImage* vtCreateBoxImage(VtBox* box, int32_t) {
    if (qbxhost::countCall(qbxhost::Call::createBoxImage)) return nullptr;
    const BoxData* data = boxData(box);
    return data ? renderBox(*data) : nullptr;
}

void vtFreeBoxImage(HostImage* image) {
    qbxhost::countCall(qbxhost::Call::freeBoxImage);
    qbxhost::freeImage(image);
}

HostImage* vtCreateLineImage(VtLine* line, int32_t first, int32_t count, int32_t) {
    if (qbxhost::countCall(qbxhost::Call::createLineImage)) return nullptr;
    LineData* data = lineData(line);
    if (data && first == 0 && count == 0 && data->characters.empty()) {
        // The whole of an empty line: an image of its height without a column.
        HostImage* image = qbxhost::newImage(0, (data->vt.bottom - data->vt.top) / 64);
        if (image) image->posX = data->vt.xOrigin / 64, image->posY = (data->vt.yOrigin + data->vt.top) / 64;
        return image;
    }
    if (!validRange(data, first, count)) return nullptr;
    return renderLine(*data, first, count);
}

void vtFreeLineImage(HostImage* image) {
    qbxhost::countCall(qbxhost::Call::freeLineImage);
    qbxhost::freeImage(image);
}

int32_t vtBoundingBox(VtLine* line, VtRect* rect, int32_t first, int32_t count) {
    if (qbxhost::countCall(qbxhost::Call::boundingBox)) return -1;
    const LineData* data = lineData(line);
    if (rect == nullptr || !validRange(data, first, count)) return -1;
    const VtLine& vt = data->vt;
    const Effects& e = data->effects;
    bool any = false;
    VtRect r{};
    for (int32_t c = first; c < first + count; ++c) {
        const Character& ch = data->characters[c];
        for (uint32_t g = ch.firstGlyph; g < ch.firstGlyph + ch.glyphCount; ++g) {
            const Glyph& glyph = data->glyphs[g];
            if (!glyph.ink) continue;
            // What the key of the image carries: ink, outline and shadow.
            const VtRect gr{vt.xOrigin + glyph.x + glyph.inkL - e.extLeft * 64, vt.yOrigin + glyph.y + glyph.inkT - e.extTop * 64,
                            vt.xOrigin + glyph.x + glyph.inkR + e.extRight * 64,
                            vt.yOrigin + glyph.y + glyph.inkB + e.extBottom * 64};
            r = any ? VtRect{std::min(r.left, gr.left), std::min(r.top, gr.top), std::max(r.right, gr.right),
                             std::max(r.bottom, gr.bottom)}
                    : gr;
            any = true;
        }
    }
    if (!any) {  // nothing drawn: an empty rectangle at the pen on the baseline
        const int32_t x = vt.xOrigin + data->characters[first].pen;
        r = VtRect{x, vt.yOrigin, x, vt.yOrigin};
    }
    *rect = r;
    return 0;
}

int32_t vtPenPosition(VtLine* line, VtPoint* point, int32_t index) {
    if (qbxhost::countCall(qbxhost::Call::penPosition)) return -1;
    const LineData* data = lineData(line);
    if (point == nullptr || !validRange(data, index, 1)) return -1;
    point->x = data->vt.xOrigin + data->characters[index].pen;
    point->y = data->vt.yOrigin;
    return 0;
}

}  // extern "C"
