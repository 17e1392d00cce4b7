// The colour conversions of the frame drivers, between the host's pixels
// (key, Cr, Cb, Y: BT.601 studio range) and the renderer's (B, G, R, spare).
// Single precision throughout, results truncated toward zero: the pictures
// are fixed to the bit by these steps.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vlimages.h"

struct Rgb {
    uint8_t r, g, b;
};

// YCbCr to RGB, each channel clamped to 0..255.
inline Rgb rgbFromYCbCr(uint8_t y, uint8_t cb, uint8_t cr) {
    const float Y = y, Cb = float(cb) - 128.0f, Cr = float(cr) - 128.0f;
    auto clamp = [](float v) { return static_cast<uint8_t>(v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v); };
    const float r = Y + 1.402f * Cr;
    const float g = (Y - 0.344136f * Cb) - 0.714136f * Cr;  // subtracted in this order
    const float b = Y + 1.772f * Cb;
    return {clamp(r), clamp(g), clamp(b)};
}

struct YCbCr {
    uint8_t y, cb, cr;
};

// RGB to YCbCr; the results stay within 0..255 for every input, so nothing
// is clamped.
inline YCbCr yCbCrFromRgb(uint8_t r, uint8_t g, uint8_t b) {
    const float R = r, G = g, B = b;
    const float y = (0.299f * R + 0.587f * G) + 0.114f * B;
    const float cr = ((0.5f * R - 0.418688f * G) - 0.081312f * B) + 128.0f;
    const float cb = (0.5f * B - (0.168736f * R + 0.331264f * G)) + 128.0f;
    return {static_cast<uint8_t>(y), static_cast<uint8_t>(cb), static_cast<uint8_t>(cr)};
}

// Host pixels (key, Cr, Cb, Y) as the frame drivers hand back a pixel that
// the effect leaves alone: to B, G, R and back, key 0.  `in` may be `out`.
void roundTripRun(const uint8_t* in, uint8_t* out, size_t count);

// The field as B, G, R, 0 into its own lines of the frame (2y + 1 for the
// lower field) in the colour picture and, unless it is null, the backdrop
// (frame width = field width).  A frame driver hands back only those lines
// of the frame it draws, and nothing reads the others: the renderer draws
// no colour there, and the edge pass re-renders no pixel there.  The other
// lines keep what they held.
void convertFieldToOwnLines(const HostImage& field, uint8_t* colour, uint8_t* backdrop, bool lowerField);
// A host image in place from key, Cr, Cb, Y to B, G, R, key.
void convertImageToRgb(HostImage& image);
// The same into another image of the same size (`from` keeps its bytes);
// nothing when the sizes differ.
void convertImageToRgb(const HostImage& from, HostImage& to);
// `count` pixels of an image so, from `in` into `out`.
void convertRunToRgb(const uint8_t* in, uint8_t* out, size_t count);
// `count` pixels, each the four bytes of `pixel` in memory order.
void fillPixels(uint8_t* pixels, size_t count, uint32_t pixel);
// Frame lines 2y + lowerField of `colour` (frame width = field width) into
// the field's lines as key 0, Cr, Cb, Y.
void convertFrameToField(const uint8_t* colour, HostImage& field, bool lowerField);

// The field as B, G, R, 0 into a picture of the field's own size.
void convertFieldToPicture(const HostImage& field, uint8_t* colour);
// Lines first, first + 2, ... of an image as B, G, R, 0 into the same lines
// of a picture of the image's size (the other lines are left as they are).
void convertLinesToPicture(const HostImage& image, uint8_t* colour, int32_t first);
// A picture of the field's own size back into the field as key 0, Cr, Cb, Y.
void convertPictureToField(const uint8_t* colour, HostImage& field);
