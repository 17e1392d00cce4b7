/*
 * Pixel work on host frames, which hold four bytes a pixel, key, Cr, Cb, Y, in rows of width
 * pixels. Frames are recycled through a stock shared with every frame handed out, so a frame
 * released on any thread returns to its pool. turnFrame rotates a frame by quarter turns, and
 * extractField, extractWholeField and weaveField move the lines of one field between a frame and a
 * HostImage. RGB is encoded into BT.601 studio YCC, and MatrixConversion re-expresses studio YCC
 * under other luma weights in Q14 fixed point.
 */
#include "video/frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "colour.h"
#include "engine/isa.h"

namespace video {

// Every byte is cleared here, and negative sizes become 0.
void HostFrame::resize(int32_t w, int32_t h) {
    width = std::max(0, w);
    height = std::max(0, h);
    pixels.assign(static_cast<size_t>(width) * height * 4, 0);
}

// Keeps the bytes already held and zeroes only added ones; for callers that then write every
// pixel.
void HostFrame::reshape(int32_t w, int32_t h) {
    width = std::max(0, w);
    height = std::max(0, h);
    pixels.resize(static_cast<size_t>(width) * height * 4);
}

// The stock is shared with each frame handed out, so frames can come back after the pool itself is
// gone.
FramePool::FramePool(size_t keep) : stock_(std::make_shared<Stock>()) {
    stock_->keep = keep;
    stock_->frames.reserve(keep);  // putting a frame back never allocates
}

std::shared_ptr<HostFrame> FramePool::take() {
    std::unique_ptr<HostFrame> frame;
    {
        std::lock_guard lock(stock_->mutex);
        if (!stock_->frames.empty()) {
            frame = std::move(stock_->frames.back());
            stock_->frames.pop_back();
        }
    }
    // An empty stock gives a new frame; a recycled frame keeps its old size and pixels until the
    // caller sets them.
    if (!frame) frame = std::make_unique<HostFrame>();
    // The last holder, on whatever thread, puts the frame back.
    return std::shared_ptr<HostFrame>(frame.release(), [stock = stock_](HostFrame* done) {
        std::unique_ptr<HostFrame> owned(done);
        std::lock_guard lock(stock->mutex);
        // Beyond keep frames a returned frame is dropped; owned frees it when it goes out of
        // scope, after the lock is released.
        if (stock->frames.size() < stock->keep) stock->frames.push_back(std::move(owned));
    });
}

void turnFrame(const HostFrame& from, int quarters, HostFrame& to) {
    // Quarters are taken mod 4, so -1 is 3. Odd counts swap width and height; reshape is enough,
    // as every output pixel is written.
    quarters &= 3;
    const int32_t w = from.width, h = from.height;
    to.reshape(quarters % 2 ? h : w, quarters % 2 ? w : h);
    const uint8_t* in = from.pixels.data();
    uint8_t* out = to.pixels.data();
    // Pixel (x, y) goes to out[first + x * across + y * down], in pixels.
    const ptrdiff_t tw = to.width;
    // For quarters 1 and a 4x2 source, the target is 2x4, first is h - 1 = 1, across tw = 2 and
    // down -1, so (0, 0) lands at 1, which is (1, 0), and (3, 1) at 6, which is (0, 3): the
    // top-left corner goes to the top-right, a clockwise quarter turn.
    const ptrdiff_t firsts[4] = {0, h - 1, (h - 1) * tw + (w - 1), (w - 1) * tw};
    const ptrdiff_t acrosses[4] = {1, tw, -1, -tw}, downs[4] = {tw, -1, -tw, 1};
    const ptrdiff_t first = firsts[quarters], across = acrosses[quarters], down = downs[quarters];
    // In blocks, so that the lines written across stay in the cache.
    constexpr int32_t kBlock = 32;
    for (int32_t y0 = 0; y0 < h; y0 += kBlock)
        for (int32_t x0 = 0; x0 < w; x0 += kBlock)
            for (int32_t y = y0; y < std::min(h, y0 + kBlock); ++y)
                for (int32_t x = x0; x < std::min(w, x0 + kBlock); ++x)
                    std::memcpy(out + 4 * (first + x * across + y * down),
                                in + 4 * (static_cast<size_t>(y) * w + x), 4);
}

void extractField(const HostFrame& frame, int parity, HostImage& field) {
    if (field.pixels == nullptr || field.width <= 0 || field.height <= 0) return;
    const int32_t w = std::min<int32_t>(frame.width, field.width);
    const size_t bytes = static_cast<size_t>(w) * 4;
    for (int32_t y = 0; y < field.height; ++y) {
        const int32_t line = 2 * y + (parity & 1);
        if (line >= frame.height) break;
        std::memcpy(field.pixels + static_cast<size_t>(y) * field.width * 4, frame.row(line), bytes);
    }
}

void extractWholeField(const HostFrame& frame, int parity, HostImage& field) {
    if (field.pixels == nullptr || field.width <= 0 || field.height <= 0) return;
    const bool covered = frame.width >= field.width && 2 * (field.height - 1) + (parity & 1) < frame.height;
    if (!covered) fillPixels(field.pixels, static_cast<size_t>(field.width) * field.height, kTransparentBlack);
    extractField(frame, parity, field);
}

void weaveField(const HostImage& field, int parity, HostFrame& frame) {
    if (field.pixels == nullptr || field.width <= 0 || field.height <= 0) return;
    // The inverse of extractField: only lines of this parity are written, so the other field's
    // lines stay as they were.
    const int32_t w = std::min<int32_t>(frame.width, field.width);
    const size_t bytes = static_cast<size_t>(w) * 4;
    for (int32_t y = 0; y < field.height; ++y) {
        const int32_t line = 2 * y + (parity & 1);
        if (line >= frame.height) break;
        std::memcpy(frame.row(line), field.pixels + static_cast<size_t>(y) * field.width * 4, bytes);
    }
}

namespace {

// Q16 weights of the BT.601 studio encoding from 8-bit RGB: the unit
// coefficients scaled by 219 (luma) or 224 (colour difference) over 255.
constexpr int32_t q16(double v) { return static_cast<int32_t>(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }
// For kYR, 0.299 * 219 / 255 is about 0.25679, 16829 in Q16. The luma weights sum to about 219/255
// and each colour-difference row to about zero, so 8-bit white gives Y 235 and any grey gives Cb
// and Cr 128.
constexpr int32_t kYR = q16(0.299 * 219.0 / 255.0), kYG = q16(0.587 * 219.0 / 255.0),
                  kYB = q16(0.114 * 219.0 / 255.0);
constexpr int32_t kCbR = q16(-0.168736 * 224.0 / 255.0), kCbG = q16(-0.331264 * 224.0 / 255.0),
                  kCbB = q16(0.5 * 224.0 / 255.0);
constexpr int32_t kCrR = q16(0.5 * 224.0 / 255.0), kCrG = q16(-0.418688 * 224.0 / 255.0),
                  kCrB = q16(-0.081312 * 224.0 / 255.0);

uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The unit matrix of RGB' to (Y, Pb, Pr) for the given weights.
void unitMatrix(YccMatrix k, double m[3][3]) {
    // Row 0 is luma with kg = 1 - kr - kb; Pb is (B - Y) / (2(1 - kb)) and Pr is (R - Y) / (2(1 -
    // kr)), each within -0.5 to 0.5.
    const double kg = 1.0 - k.kr - k.kb;
    const double row0[3] = {k.kr, kg, k.kb};
    for (int i = 0; i < 3; ++i) m[0][i] = row0[i];
    for (int i = 0; i < 3; ++i) m[1][i] = ((i == 2 ? 1.0 : 0.0) - row0[i]) / (2.0 * (1.0 - k.kb));
    for (int i = 0; i < 3; ++i) m[2][i] = ((i == 0 ? 1.0 : 0.0) - row0[i]) / (2.0 * (1.0 - k.kr));
}

void invert(const double a[3][3], double out[3][3]) {
    // Inverts by the adjugate: out[i][j] is the cofactor of a[j][i] over the determinant, the
    // cyclic indices supplying each cofactor's sign.
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            out[i][j] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
        }
}

constexpr int kMatrixShift = 14;

#define QBX_ISA_COPY "video/internal/matrix_runs.inl"
#include "engine/isa_copies.inl"

}  // namespace

namespace {

inline Ycc studioFromRgbValues(int32_t r, int32_t g, int32_t b) {
    // Q16 sums with the offsets 16 and 128 and half a step added for rounding; black gives Y 16,
    // and every result is clamped to a byte.
    constexpr int32_t half = 1 << 15;
    const int32_t y = (kYR * r + kYG * g + kYB * b + (16 << 16) + half) >> 16;
    const int32_t cb = (kCbR * r + kCbG * g + kCbB * b + (128 << 16) + half) >> 16;
    const int32_t cr = (kCrR * r + kCrG * g + kCrB * b + (128 << 16) + half) >> 16;
    return {clampByte(y), clampByte(cb), clampByte(cr)};
}

}  // namespace

Ycc studioFromRgb(uint8_t r, uint8_t g, uint8_t b) { return studioFromRgbValues(r, g, b); }

void studioLineFromRgb(const float* rgb, uint8_t* out, int32_t count) {
    // Clamped to 0 .. 255 and truncated; a NaN counts 0.
    auto byte = [](float v) -> int32_t { return v > 0.0f ? (v < 255.0f ? static_cast<int32_t>(v) : 255) : 0; };
    for (int32_t x = 0; x < count; ++x, rgb += 3, out += 4) {
        const Ycc c = studioFromRgbValues(byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
        // Key 0, then Cr, Cb, Y, the host pixel's byte order.
        out[0] = 0;
        out[1] = c.cr;
        out[2] = c.cb;
        out[3] = c.y;
    }
}

MatrixConversion::MatrixConversion(YccMatrix from, YccMatrix to) {
    // Equal weights need no matrix; the early return skips building m_ and never clears identity_.
    if (from.kr == to.kr && from.kb == to.kb) return;
    double mf[3][3], mfInv[3][3], mt[3][3];
    unitMatrix(from, mf);
    invert(mf, mfInv);
    unitMatrix(to, mt);
    // Studio scale: Y 219 steps, colour differences 224; the scales cancel on
    // the luma row and column pairs that share them.
    const double scale[3] = {219.0, 224.0, 224.0};
    // The combined matrix is the target encoding times the inverse of the source encoding in unit
    // terms; scale[i] / scale[j] turns it into studio steps, so luma-to-colour entries gain
    // 224/219 and colour-to-luma 219/224, and each entry is kept as a Q14 integer.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = 0;
            for (int k = 0; k < 3; ++k) v += mt[i][k] * mfInv[k][j];
            v *= scale[i] / scale[j];
            m_[i][j] = static_cast<int32_t>(std::lround(v * (1 << kMatrixShift)));
        }
    identity_ = false;
}

Ycc MatrixConversion::apply(Ycc in) const {
    if (identity_) return in;
    // Offsets are removed before multiplying and restored after, with half a Q14 step added for
    // rounding.
    const int32_t v[3] = {in.y - 16, in.cb - 128, in.cr - 128};
    constexpr int32_t half = 1 << (kMatrixShift - 1);
    int32_t out[3];
    for (int i = 0; i < 3; ++i) out[i] = (m_[i][0] * v[0] + m_[i][1] * v[1] + m_[i][2] * v[2] + half) >> kMatrixShift;
    return {clampByte(out[0] + 16), clampByte(out[1] + 128), clampByte(out[2] + 128)};
}

void MatrixConversion::apply(uint8_t* p, size_t count) const { apply(p, p, count); }

void MatrixConversion::apply(const uint8_t* from, uint8_t* to, size_t count) const {
    if (identity_) {
        if (from != to) std::memcpy(to, from, 4 * count);
        return;
    }
    // A vector of pixels at a time (matrix_runs.inl), the rest one by one.
    size_t i = QBX_BY_ISA(matrixGroups(m_, kMatrixShift, from, to, count));
    for (; i < count; ++i) {
        const uint8_t* q = from + 4 * i;
        // Y, Cb, Cr are read from bytes 3, 2, 1, and the key byte q[0] is copied through
        // unchanged.
        const Ycc out = apply(Ycc{q[3], q[2], q[1]});
        uint8_t* r = to + 4 * i;
        r[0] = q[0], r[1] = out.cr, r[2] = out.cb, r[3] = out.y;
    }
}

}  // namespace video
