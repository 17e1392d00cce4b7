// vlimages: host images.
//
// A pixel is four bytes in memory order key (alpha, 0 transparent), Cr, Cb, Y,
// with Y and the colour differences of ITU-R BT.601 in studio range.
// The 32-bit little-endian word 0x10808000 is transparent black.
#pragma once
#include <cstddef>
#include <cstdint>

struct HostImage {
    uint8_t* pixels;       // first pixel of the top row; rows follow without gaps
    int16_t width;         // pixels per row
    int16_t height;        // rows
    uint8_t hostArea[16];  // the host's own bookkeeping, never touched by plug-ins
    int32_t posX;          // title images: x within the parent, pixels
    int32_t posY;          // title images: y within the parent, picture lines
};
static_assert(offsetof(HostImage, hostArea) == 12);
static_assert(offsetof(HostImage, posX) == 28 && offsetof(HostImage, posY) == 32);

constexpr uint32_t kTransparentBlack = 0x10808000u;

extern "C" {
// Allocates an image of width x height pixels.  What its pixels hold is
// undefined: the caller writes every pixel it reads.
// Two sizes are special:
//   (-1, -1) the size of the current field (field width x field height);
//   ( 0,  0) the host's choice: the size of the current frame
//            (field width x twice the field height).
// Without a current field format the host assumes 720 x 288 fields.
// `kind` and `flags` are passed as 1 and 0.  Returns null on failure,
// including sizes that are negative (other than -1, -1) or above 32767.
HostImage* opAllocImage(int32_t width, int32_t height, int32_t kind, int32_t flags);
void opFreeImage(HostImage* image);
}
