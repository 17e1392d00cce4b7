#include "colour.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The conversions of a run of pixels.  Four pixels go through the lanes of
// one vector of floats: every lane runs the steps of rgbFromYCbCr or
// yCbCrFromRgb in their order, in single precision, and single-precision
// operations round the same in a lane as in a scalar register, so the bytes
// are those of the per-pixel functions (tests/raster_colour_test.cpp checks
// every input).  The remainder of a run goes through the per-pixel functions.

#if defined(__SSE2__)
// Runs `four` (four pixels in, four out) over the pixels four at a time and
// returns how many it did.  Titles and backgrounds have long plains: four
// pixels equal to the four before them get the same bytes again.
template <class Four>
size_t fourAtATime(const uint8_t* in, uint8_t* out, size_t count, Four four) {
    __m128i lastIn = _mm_setzero_si128(), lastOut = _mm_setzero_si128();
    bool repeatable = false;
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
        if (!repeatable || _mm_movemask_epi8(_mm_cmpeq_epi8(px, lastIn)) != 0xFFFF) {
            lastOut = four(px);
            lastIn = px, repeatable = true;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), lastOut);
    }
    return i;
}
#endif

// key, Cr, Cb, Y -> B, G, R and, with keepKey, the key (else 0) as the
// fourth byte.  `in` and `out` may be the same pixels.
void rgbRun(const uint8_t* in, uint8_t* out, size_t count, bool keepKey) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f), mid = _mm_set1_ps(128.0f);
    const __m128 kR = _mm_set1_ps(1.402f), kGb = _mm_set1_ps(0.344136f), kGr = _mm_set1_ps(0.714136f),
                 kB = _mm_set1_ps(1.772f);
    const __m128i keyMask = keepKey ? _mm_set1_epi32(static_cast<int>(0xFF000000u)) : _mm_setzero_si128();
    auto clampToByte = [&](__m128 v) { return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, zero), top)); };
    i = fourAtATime(in, out, count, [&](__m128i px) {
        const __m128 Y = _mm_cvtepi32_ps(_mm_srli_epi32(px, 24));
        const __m128 Cb = _mm_sub_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 16), byteMask)), mid);
        const __m128 Cr = _mm_sub_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8), byteMask)), mid);
        const __m128 r = _mm_add_ps(Y, _mm_mul_ps(kR, Cr));
        const __m128 g = _mm_sub_ps(_mm_sub_ps(Y, _mm_mul_ps(kGb, Cb)), _mm_mul_ps(kGr, Cr));
        const __m128 b = _mm_add_ps(Y, _mm_mul_ps(kB, Cb));
        const __m128i key = _mm_and_si128(_mm_slli_epi32(px, 24), keyMask);
        const __m128i rgb = _mm_or_si128(_mm_or_si128(clampToByte(b), _mm_slli_epi32(clampToByte(g), 8)),
                                         _mm_slli_epi32(clampToByte(r), 16));
        return _mm_or_si128(rgb, key);
    });
#endif
    for (; i < count; ++i) {
        const uint8_t* p = in + 4 * i;
        const uint8_t key = p[0];
        const Rgb rgb = rgbFromYCbCr(p[3], p[2], p[1]);
        uint8_t* o = out + 4 * i;
        o[0] = rgb.b;
        o[1] = rgb.g;
        o[2] = rgb.r;
        o[3] = keepKey ? key : 0;
    }
}

// B, G, R, spare -> key 0, Cr, Cb, Y.
void yCbCrRun(const uint8_t* in, uint8_t* out, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128 mid = _mm_set1_ps(128.0f), half = _mm_set1_ps(0.5f);
    const __m128 kYr = _mm_set1_ps(0.299f), kYg = _mm_set1_ps(0.587f), kYb = _mm_set1_ps(0.114f);
    const __m128 kCrg = _mm_set1_ps(0.418688f), kCrb = _mm_set1_ps(0.081312f);
    const __m128 kCbr = _mm_set1_ps(0.168736f), kCbg = _mm_set1_ps(0.331264f);
    // static_cast<uint8_t> keeps the low byte of the truncated value.
    auto toByte = [&](__m128 v) { return _mm_and_si128(_mm_cvttps_epi32(v), byteMask); };
    i = fourAtATime(in, out, count, [&](__m128i px) {
        const __m128 B = _mm_cvtepi32_ps(_mm_and_si128(px, byteMask));
        const __m128 G = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8), byteMask));
        const __m128 R = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 16), byteMask));
        const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(kYr, R), _mm_mul_ps(kYg, G)), _mm_mul_ps(kYb, B));
        const __m128 cr =
            _mm_add_ps(_mm_sub_ps(_mm_sub_ps(_mm_mul_ps(half, R), _mm_mul_ps(kCrg, G)), _mm_mul_ps(kCrb, B)), mid);
        const __m128 cb =
            _mm_add_ps(_mm_sub_ps(_mm_mul_ps(half, B), _mm_add_ps(_mm_mul_ps(kCbr, R), _mm_mul_ps(kCbg, G))), mid);
        return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(toByte(cr), 8), _mm_slli_epi32(toByte(cb), 16)),
                            _mm_slli_epi32(toByte(y), 24));
    });
#endif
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

size_t pixelCount(int32_t width, int32_t height) {
    return size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0);
}

}  // namespace

void convertFieldToFrame(const HostImage& field, uint8_t* colour, uint8_t* backdrop) {
    const int32_t width = field.width;
    const size_t frameRow = size_t(width) * 4;
    for (int32_t y = 0; y < field.height; ++y) {
        uint8_t* line = colour + size_t(2 * y) * frameRow;
        rgbRun(field.pixels + size_t(y) * frameRow, line, size_t(width), false);
        std::memcpy(line + frameRow, line, frameRow);
        if (backdrop) std::memcpy(backdrop + size_t(2 * y) * frameRow, line, 2 * frameRow);
    }
}

void convertImageToRgb(HostImage& image) { rgbRun(image.pixels, image.pixels, pixelCount(image.width, image.height), true); }

void convertImageToRgb(const HostImage& from, HostImage& to) {
    if (from.width != to.width || from.height != to.height) return;
    rgbRun(from.pixels, to.pixels, pixelCount(from.width, from.height), true);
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
