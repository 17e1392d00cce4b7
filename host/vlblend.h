// vlblend: composition of host images.
//
// fxComposeSP(source, target, x, y, opacity, mode) lays `source` over
// `target` with the source's top-left corner at (x, y) of the target.
// Pixels outside the target are clipped; nothing outside either image is
// read or written.
//
// Arithmetic, per target pixel, in double precision:
//   as = source key / 255 * clamp(opacity, 0, 1)
//   ad = target key / 255
//   ao = as + ad * (1 - as)
//   for c in Cr, Cb, Y:  c = (cs * as + cd * ad * (1 - as)) / ao   (ao > 0)
//   key = ao * 255
//   every result is rounded to the nearest integer (halves up); when ao is 0
//   the target pixel keeps its colour and gets key 0.
// So a source over transparent black keeps its own colours, and a key of 255
// in the source replaces the target.
//
// Modes (the plug-ins pass these values):
//    1  whole pixels: (x, y) rounded to the nearest integer.
//   17  sub-pixel: the integer parts floor(x), floor(y) place the source and
//       the fractions shift it by bilinear resampling of the premultiplied
//       source (cs * as and as), so a line that scrolls by a fraction of a
//       pixel moves smoothly.  Whole-number positions copy pixel for pixel.
//   21  frame into upper field: source rows 0, 2, 4, ... go to target rows
//       round(y), round(y) + 1, ...; x rounded to the nearest integer.
//   29  frame into lower field: source rows 1, 3, 5, ... likewise.
// Any other mode behaves as mode 1.  The result is 0, or -1 when an image is
// null or has no pixels.
#pragma once
#include <cstdint>

#include "vlimages.h"

extern "C" {
int32_t fxComposeSP(HostImage* source, HostImage* target, double x, double y, double opacity, int32_t mode);
}
