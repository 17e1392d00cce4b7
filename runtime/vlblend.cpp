// vlblend: fxComposeSP, the arithmetic of host/vlblend.h.
//
// The reference path spells the arithmetic out per target pixel for every
// mode.  The fast paths cover whole-pixel placement (mode 1, and mode 17 at
// a whole-number position), the common case of title composition, and pass
// over the clear parts of a source placed between pixels (mode 17); they
// must give the reference's bytes exactly (tests compare them).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "compose.h"
#include "hostinternal.h"
#include "vlblend.h"

namespace {

enum Mode : int32_t { kWhole = 1, kSubPixel = 17, kUpperField = 21, kLowerField = 29 };

// Positions beyond this lie far outside any image (sides are at most 32767),
// and keeping inside it makes every integer conversion below defined.
constexpr double kPositionLimit = 1.0e6;

struct View {
    uint8_t* px;
    int64_t w, h;
};

// A source key's alpha at an opacity: every path takes it from here, so
// that the tables of the fast paths hold the reference's values.
inline double keyAlpha(int key, double opacity) { return key / 255.0 * opacity; }

// The fast paths' table of keyAlpha over every key.
void alphaTable(double opacity, double (&alpha)[256]) {
    for (int k = 0; k < 256; ++k) alpha[k] = keyAlpha(k, opacity);
}

bool usable(const HostImage* image) { return image != nullptr && image->pixels != nullptr; }

View view(const HostImage* image) {
    return View{image->pixels, std::max<int64_t>(image->width, 0), std::max<int64_t>(image->height, 0)};
}

double clampOpacity(double opacity) {
    if (!(opacity > 0.0)) return 0.0;  // NaN too
    return opacity < 1.0 ? opacity : 1.0;
}

uint8_t roundByte(double v) {
    const double r = std::floor(v + 0.5);
    if (!(r > 0.0)) return 0;
    return r < 255.0 ? static_cast<uint8_t>(r) : 255;
}

double roundPosition(double v) { return std::floor(v + 0.5); }

// One target pixel under a premultiplied source value: alpha `as` and the
// colours already multiplied by it (Cr, Cb, Y).
inline void blendPremultiplied(uint8_t* d, double as, double pcr, double pcb, double py) {
    const double ad = d[0] / 255.0;
    const double ao = as + ad * (1.0 - as);
    if (!(ao > 0.0)) {
        d[0] = 0;
        return;
    }
    d[1] = roundByte((pcr + d[1] * ad * (1.0 - as)) / ao);
    d[2] = roundByte((pcb + d[2] * ad * (1.0 - as)) / ao);
    d[3] = roundByte((py + d[3] * ad * (1.0 - as)) / ao);
    d[0] = roundByte(ao * 255.0);
}

inline void blendPixel(uint8_t* d, const uint8_t* s, double opacity) {
    const double as = keyAlpha(s[0], opacity);
    blendPremultiplied(d, as, s[1] * as, s[2] * as, s[3] * as);
}

// Whole pixels: source row r goes to target row ty0 + r * 1, rows picked by
// `rowStep` and `rowFirst` (the field modes take every second row).
void composeRows(const View& src, const View& dst, int64_t tx, int64_t ty, int64_t rowFirst, int64_t rowStep,
                 double opacity) {
    const int64_t rows = rowFirst < src.h ? (src.h - rowFirst + rowStep - 1) / rowStep : 0;
    const int64_t x0 = std::max<int64_t>(tx, 0), x1 = std::min<int64_t>(tx + src.w, dst.w);
    const int64_t k0 = std::max<int64_t>(-ty, 0), k1 = std::min<int64_t>(rows, dst.h - ty);
    for (int64_t k = k0; k < k1; ++k) {
        const uint8_t* srow = src.px + (rowFirst + k * rowStep) * src.w * 4;
        uint8_t* drow = dst.px + (ty + k) * dst.w * 4;
        for (int64_t X = x0; X < x1; ++X) blendPixel(drow + X * 4, srow + (X - tx) * 4, opacity);
    }
}

// Mode 17: the source placed at floor(x), floor(y) and shifted right and down
// by the fractions fx, fy.  Target pixel (u, v) relative to the placement
// samples the premultiplied source at (u - fx, v - fy): the source pixels
// (u, v), (u - 1, v), (u, v - 1), (u - 1, v - 1) with the weights
// (1 - fx)(1 - fy), fx (1 - fy), (1 - fx) fy and fx fy; pixels outside the
// source count as clear.  With both fractions 0 this is exactly the source
// pixel, so a whole-number position equals mode 1.
//
// kSkipClear (the fast path) leaves a target pixel whose four source pixels
// are all clear as it is, which is what the arithmetic gives: the sample is
// 0 in every channel (finite weights times 0), the target's alpha stays
// ad = d0 / 255, and each byte comes back as d x ad / ad, within far less
// than half of a unit of itself, so it rounds to itself.  A target of alpha
// 0 keeps its alpha 0 and its other bytes.  Around a title's letters and
// between its lines the source is clear.
template <bool kSkipClear>
void composeSubPixel(const View& src, const View& dst, double x, double y, double opacity) {
    const double fxl = std::floor(x), fyl = std::floor(y);
    const double fx = x - fxl, fy = y - fyl;
    const auto tx = static_cast<int64_t>(fxl), ty = static_cast<int64_t>(fyl);
    const int64_t spanW = src.w + (fx > 0.0 ? 1 : 0), spanH = src.h + (fy > 0.0 ? 1 : 0);
    const int64_t x0 = std::max<int64_t>(tx, 0), x1 = std::min<int64_t>(tx + spanW, dst.w);
    const int64_t y0 = std::max<int64_t>(ty, 0), y1 = std::min<int64_t>(ty + spanH, dst.h);
    const double w00 = (1.0 - fx) * (1.0 - fy), w10 = fx * (1.0 - fy), w01 = (1.0 - fx) * fy, w11 = fx * fy;

    // The fast path takes a key's alpha from a table.
    double alpha[256];
    if constexpr (kSkipClear) alphaTable(opacity, alpha);
    auto inside = [&](int64_t u, int64_t v) { return u >= 0 && v >= 0 && u < src.w && v < src.h; };
    // The source pixel's key, 0 outside.
    auto key = [&](int64_t u, int64_t v) { return inside(u, v) ? src.px[(v * src.w + u) * 4] : uint8_t{0}; };
    // Premultiplied source sample (alpha, Cr, Cb, Y); clear outside.
    auto sample = [&](int64_t u, int64_t v, double out[4]) {
        if (!inside(u, v)) {
            out[0] = out[1] = out[2] = out[3] = 0.0;
            return;
        }
        const uint8_t* s = src.px + (v * src.w + u) * 4;
        const double as = kSkipClear ? alpha[s[0]] : keyAlpha(s[0], opacity);
        out[0] = as;
        out[1] = s[1] * as;
        out[2] = s[2] * as;
        out[3] = s[3] * as;
    };

    // The fast path reads each source line once for the columns it is
    // clear outside of: a target pixel reads source columns u - 1 and u of
    // lines v - 1 and v, so one whose columns all lie outside both lines'
    // extents is passed over without looking at it.
    std::vector<int64_t> extents;
    if constexpr (kSkipClear) {
        extents.resize(static_cast<size_t>(2 * src.h));
        for (int64_t v = 0; v < src.h; ++v) {
            const uint8_t* line = src.px + v * src.w * 4;
            int64_t first = 0, last = src.w - 1;
            while (first < src.w && line[first * 4] == 0) ++first;
            while (last >= first && line[last * 4] == 0) --last;
            extents[2 * v] = first, extents[2 * v + 1] = last;
        }
    }
    for (int64_t Y = y0; Y < y1; ++Y) {
        const int64_t v = Y - ty;
        int64_t from = x0, to = x1;
        if constexpr (kSkipClear) {
            int64_t first = src.w, last = -1;
            for (const int64_t line : {v - 1, v}) {
                if (line < 0 || line >= src.h) continue;
                first = std::min(first, extents[2 * line]), last = std::max(last, extents[2 * line + 1]);
            }
            if (first > last) continue;
            from = std::max(x0, tx + first), to = std::min(x1, tx + last + 2);
        }
        for (int64_t X = from; X < to; ++X) {
            const int64_t u = X - tx;
            if constexpr (kSkipClear) {
                if ((key(u, v) | key(u - 1, v) | key(u, v - 1) | key(u - 1, v - 1)) == 0) continue;
            }
            double p00[4], p10[4], p01[4], p11[4], p[4];
            sample(u, v, p00);
            sample(u - 1, v, p10);
            sample(u, v - 1, p01);
            sample(u - 1, v - 1, p11);
            for (int c = 0; c < 4; ++c) p[c] = w00 * p00[c] + w10 * p10[c] + w01 * p01[c] + w11 * p11[c];
            blendPremultiplied(dst.px + (Y * dst.w + X) * 4, p[0], p[1], p[2], p[3]);
        }
    }
}

// A source that shares its pixels with the target is read from a copy, so
// that no pixel is read after it has been written.
struct SourceCopy {
    std::vector<uint8_t> bytes;
    View view;
};

bool overlaps(const View& a, const View& b) {
    const uint8_t* aEnd = a.px + a.w * a.h * 4;
    const uint8_t* bEnd = b.px + b.w * b.h * 4;
    return a.px < bEnd && b.px < aEnd;
}

View detach(const View& src, const View& dst, SourceCopy& copy) {
    if (!overlaps(src, dst)) return src;
    copy.bytes.assign(src.px, src.px + src.w * src.h * 4);
    copy.view = View{copy.bytes.data(), src.w, src.h};
    return copy.view;
}

// Fast whole-pixel path: a clear source pixel leaves the target as it is and
// an opaque one at full opacity replaces it, both exactly as the arithmetic
// gives; everything else takes the arithmetic with a per-key alpha table
// computed by the same expression as the reference.
void composeWholeFast(const View& src, const View& dst, int64_t tx, int64_t ty, double opacity) {
    double alpha[256];
    alphaTable(opacity, alpha);
    const bool opaqueCopies = opacity == 1.0;
    const int64_t x0 = std::max<int64_t>(tx, 0), x1 = std::min<int64_t>(tx + src.w, dst.w);
    const int64_t y0 = std::max<int64_t>(ty, 0), y1 = std::min<int64_t>(ty + src.h, dst.h);
    if (x0 >= x1) return;
    for (int64_t Y = y0; Y < y1; ++Y) {
        const uint8_t* s = src.px + ((Y - ty) * src.w + (x0 - tx)) * 4;
        uint8_t* d = dst.px + (Y * dst.w + x0) * 4;
        for (int64_t n = x1 - x0; n > 0; --n, s += 4, d += 4) {
            const uint8_t key = s[0];
            if (key == 0) continue;
            if (key == 255 && opaqueCopies) {
                std::memcpy(d, s, 4);
                continue;
            }
            const double as = alpha[key];
            blendPremultiplied(d, as, s[1] * as, s[2] * as, s[3] * as);
        }
    }
}

bool validPosition(double x, double y) {
    return x > -kPositionLimit && x < kPositionLimit && y > -kPositionLimit && y < kPositionLimit;
}

}  // namespace

int32_t qbxblend::composeReference(HostImage* source, HostImage* target, double x, double y, double opacity,
                                   int32_t mode) {
    if (!usable(source) || !usable(target)) return -1;
    if (!validPosition(x, y)) return 0;
    const View dst = view(target);
    SourceCopy copy;
    const View src = detach(view(source), dst, copy);
    opacity = clampOpacity(opacity);
    switch (mode) {
        case kSubPixel: composeSubPixel<false>(src, dst, x, y, opacity); break;
        case kUpperField:
        case kLowerField:
            composeRows(src, dst, static_cast<int64_t>(roundPosition(x)), static_cast<int64_t>(roundPosition(y)),
                        mode == kLowerField ? 1 : 0, 2, opacity);
            break;
        default:
            composeRows(src, dst, static_cast<int64_t>(roundPosition(x)), static_cast<int64_t>(roundPosition(y)), 0, 1,
                        opacity);
            break;
    }
    return 0;
}

extern "C" int32_t fxComposeSP(HostImage* source, HostImage* target, double x, double y, double opacity, int32_t mode) {
    if (qbxhost::countCall(qbxhost::Call::composeSP)) return -1;
    if (!usable(source) || !usable(target)) return -1;
    if (!validPosition(x, y)) return 0;
    if (mode == kUpperField || mode == kLowerField)
        return qbxblend::composeReference(source, target, x, y, opacity, mode);
    const bool whole = mode != kSubPixel;
    const bool wholeSubPixel = mode == kSubPixel && std::floor(x) == x && std::floor(y) == y;
    const View dst = view(target);
    SourceCopy copy;
    const View src = detach(view(source), dst, copy);
    if (!whole && !wholeSubPixel) {
        composeSubPixel<true>(src, dst, x, y, clampOpacity(opacity));
        return 0;
    }
    const double px = whole ? roundPosition(x) : x, py = whole ? roundPosition(y) : y;
    composeWholeFast(src, dst, static_cast<int64_t>(px), static_cast<int64_t>(py), clampOpacity(opacity));
    return 0;
}
