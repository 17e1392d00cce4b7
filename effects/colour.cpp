#include "colour.h"

#include <cstring>
#include <cwchar>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/isa.h"

namespace {

// The conversions of a run of pixels, a vector of pixels at a time, once per
// instruction set (internal/colour_runs.inl); the remainder of a run goes
// through the per-pixel functions.  tests/raster_colour_test.cpp checks
// every input at every level.
#define QBX_ISA_COPY "effects/internal/colour_runs.inl"
#include "engine/isa_copies.inl"

// key, Cr, Cb, Y -> B, G, R and, with keepKey, the key (else 0) as the
// fourth byte, into each of the outs.  `in` may be the first out.
void rgbRun(const uint8_t* in, uint8_t* const* outs, int outCount, size_t count, bool keepKey) {
    size_t i = QBX_BY_ISA(rgbGroups(in, outs, outCount, count, keepKey));
    for (; i < count; ++i) {
        const uint8_t* p = in + 4 * i;
        const uint8_t key = p[0];
        const Rgb rgb = rgbFromYCbCr(p[3], p[2], p[1]);
        const uint8_t pixel[4] = {rgb.b, rgb.g, rgb.r, keepKey ? key : uint8_t(0)};
        for (int o = 0; o < outCount; ++o) std::memcpy(outs[o] + 4 * i, pixel, 4);
    }
}

void rgbRun(const uint8_t* in, uint8_t* out, size_t count, bool keepKey) { rgbRun(in, &out, 1, count, keepKey); }

// B, G, R, spare -> key 0, Cr, Cb, Y.
void yCbCrRun(const uint8_t* in, uint8_t* out, size_t count) {
    size_t i = QBX_BY_ISA(yCbCrGroups(in, out, count));
    for (; i < count; ++i) {
        const uint8_t* p = in + 4 * i;
        const YCbCr ycc = yCbCrFromRgb(p[2], p[1], p[0]);
        uint8_t* o = out + 4 * i;
        o[0] = 0;
        o[1] = ycc.cr;
        o[2] = ycc.cb;
        o[3] = ycc.y;
    }
}

}  // namespace

void roundTripRun(const uint8_t* in, uint8_t* out, size_t count) {
    size_t i = QBX_BY_ISA(roundTripGroups(in, out, count));
    for (; i < count; ++i) {
        const uint8_t* p = in + 4 * i;
        const Rgb rgb = rgbFromYCbCr(p[3], p[2], p[1]);
        const YCbCr back = yCbCrFromRgb(rgb.r, rgb.g, rgb.b);
        const uint8_t pixel[4] = {0, back.cr, back.cb, back.y};
        std::memcpy(out + 4 * i, pixel, 4);
    }
}

namespace {

size_t pixelCount(int32_t width, int32_t height) {
    return size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
}

}  // namespace

void convertImageToRgb(HostImage& image) { rgbRun(image.pixels, image.pixels, pixelCount(image.width, image.height), true); }

void convertRunToRgb(const uint8_t* in, uint8_t* out, size_t count) { rgbRun(in, out, count, true); }

void fillPixels(uint8_t* pixels, size_t count, uint32_t pixel) {
    if (count == 0) return;
    // Frame-sized layers and textures are filled every field.  The library's
    // wide-character fill stores 32-bit words without reading anything
    // back, which doubling copies of the first pixel did.
    static_assert(sizeof(wchar_t) == sizeof pixel);
    std::wmemset(reinterpret_cast<wchar_t*>(pixels), static_cast<wchar_t>(pixel), count);
}

void convertImageToRgb(const HostImage& from, HostImage& to) {
    if (from.width != to.width || from.height != to.height) return;
    rgbRun(from.pixels, to.pixels, pixelCount(from.width, from.height), true);
}

void convertFieldToOwnLines(const HostImage& field, uint8_t* colour, uint8_t* backdrop, bool lowerField) {
    const size_t frameRow = size_t(field.width > 0 ? field.width : 0) * 4;
    // Each converted group goes straight to both pictures, not converted once
    // and copied.
    for (int32_t y = 0; y < field.height; ++y) {
        const size_t line = size_t(2 * y + (lowerField ? 1 : 0)) * frameRow;
        uint8_t* outs[2] = {colour + line, backdrop ? backdrop + line : nullptr};
        rgbRun(field.pixels + size_t(y) * frameRow, outs, backdrop ? 2 : 1, frameRow / 4, false);
    }
}

void convertFrameToField(const uint8_t* colour, HostImage& field, bool lowerField) {
    const int32_t width = field.width;
    const size_t frameRow = size_t(width) * 4;
    for (int32_t y = 0; y < field.height; ++y)
        yCbCrRun(colour + size_t(2 * y + (lowerField ? 1 : 0)) * frameRow, field.pixels + size_t(y) * frameRow,
                 size_t(width));
}

void convertFieldToPicture(const HostImage& field, uint8_t* colour) {
    rgbRun(field.pixels, colour, pixelCount(field.width, field.height), false);
}

void convertLinesToPicture(const HostImage& image, uint8_t* colour, int32_t first) {
    const size_t row = size_t(image.width > 0 ? image.width : 0) * 4;
    for (int32_t y = first < 0 ? 0 : first; y < image.height; y += 2)
        rgbRun(image.pixels + size_t(y) * row, colour + size_t(y) * row, row / 4, false);
}

void convertPictureToField(const uint8_t* colour, HostImage& field) {
    yCbCrRun(colour, field.pixels, pixelCount(field.width, field.height));
}
