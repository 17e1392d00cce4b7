// Separable box blur of byte channels with running sums: a vertical window
// of R = K/2 lines, then a horizontal window of K columns.  Even windows
// reach one sample further up (left) than down (right); at the borders the
// windows shrink instead of reading outside the picture:
//
//   x:      0   1  ..  R  ..        W-1-R  ..  W-1
//   window  0..R  0..R+1   x-R..x-R+K-1     W-1-R-i..W-1
//
// Two ways to the same bytes: `blurColumns` states the passes as they are
// specified, a column and then a line at a time, one channel per call; it
// is the reference.  `blurRows` runs both passes a whole line at a time
// and any number of interleaved channels at once, in vectors: the vertical
// pass keeps a running sum per column, the horizontal pass takes each
// window's sum as the difference of two prefix sums of the line.  It is
// built for each instruction set (engine/internal/blur_rows.inl); the
// tests hold every level to the reference.
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/internal/build_variant.h"
#include "engine/isa.h"
#include "engine/render.h"

namespace qbx::engine {
namespace {

void blurColumns(const uint8_t* src, uint8_t* dst, int W, int H, int K, int c, uint8_t* tmp) {
  const int R = K / 2, Rv = R / 2;
  auto s = [&](int x, int y) -> unsigned { return src[4 * (static_cast<size_t>(y) * W + x) + c]; };
  auto t = [&](int x, int y) -> uint8_t& { return tmp[4 * (static_cast<size_t>(y) * W + x) + c]; };
  auto d = [&](int x, int y) -> uint8_t& { return dst[4 * (static_cast<size_t>(y) * W + x) + c]; };

  // Vertical pass.
  for (int x = 0; x < W; ++x) {
    unsigned sum = 0;
    for (int y = 0; y < R; ++y) sum += s(x, y);
    t(x, Rv) = static_cast<uint8_t>(sum / R);
    for (int k = 0; k <= H - R - 1; ++k) {
      sum += s(x, k + R);
      sum -= s(x, k);
      t(x, k + Rv + 1) = static_cast<uint8_t>(sum / R);
    }
    if (Rv > 0) {
      unsigned top = 0, bottom = 0;
      for (int y = 0; y < Rv; ++y) top += s(x, y), bottom += s(x, H - 1 - y);
      for (int i = 0; i <= Rv; ++i) {
        top += s(x, Rv + i);
        t(x, i) = static_cast<uint8_t>(top / (Rv + 1 + i));
        bottom += s(x, H - 1 - Rv - i);
        t(x, H - 1 - i) = static_cast<uint8_t>(bottom / (Rv + 1 + i));
      }
    }
  }
  // (Top and bottom border share a line only in a picture of 2Rv + 1
  // lines, where both windows there are the whole column.)

  // Horizontal pass.
  for (int y = 0; y < H; ++y) {
    unsigned sum = 0;
    for (int x = 0; x < K; ++x) sum += t(x, y);
    d(R, y) = static_cast<uint8_t>(sum / K);
    for (int k = 0; k <= W - K - 1; ++k) {
      sum += t(k + K, y);
      sum -= t(k, y);
      d(k + R + 1, y) = static_cast<uint8_t>(sum / K);
    }
    unsigned left = 0;
    for (int x = 0; x < R; ++x) left += t(x, y);
    for (int i = 0; i <= R; ++i) {
      left += t(R + i, y);
      d(i, y) = static_cast<uint8_t>(left / (R + 1 + i));
    }
    unsigned right = 0;
    for (int x = 0; x < R; ++x) right += t(W - 1 - x, y);
    for (int i = 0; i <= R; ++i) {
      right += t(W - 1 - R - i, y);
      d(W - 1 - i, y) = static_cast<uint8_t>(right / (R + 1 + i));
    }
  }
}

// ---- the line-at-a-time blur ----

// Every mean divides a window's sum n <= 255 d by the window's length d.
// For the lengths below kMaxWindow, n / d is the high half of a 16-bit
// product, shifted: ((n x m) >> 16) >> s, which SSE2 forms eight at a time
// (pmulhuw).  The table is built and checked against every such n while
// compiling.  A length of 1 (the vertical window of K = 2 and 3) is the
// sample itself and has no entry.
constexpr int kMaxWindow = 33;
struct Reciprocal {
  uint16_t m = 0;
  uint8_t s = 0;
};
constexpr uint8_t quotient(uint16_t n, Reciprocal r) {
  return static_cast<uint8_t>(static_cast<uint16_t>((static_cast<uint32_t>(n) * r.m) >> 16) >> r.s);
}
constexpr bool exactFor(int d, Reciprocal r) {
  for (unsigned n = 0; n <= 255u * d; ++n)
    if (quotient(static_cast<uint16_t>(n), r) != n / d) return false;
  return true;
}
constexpr std::array<Reciprocal, kMaxWindow + 1> kReciprocals = [] {
  std::array<Reciprocal, kMaxWindow + 1> table{};
  for (int d = 2; d <= kMaxWindow; ++d)
    for (int s = 0; s < 16; ++s) {
      const uint64_t m = ((uint64_t{1} << (16 + s)) + d - 1) / d;
      if (m > 0xFFFF) break;
      const Reciprocal r{static_cast<uint16_t>(m), static_cast<uint8_t>(s)};
      if (exactFor(d, r)) {
        table[d] = r;
        break;
      }
    }
  return table;
}();
constexpr bool everyLengthHasAReciprocal() {
  for (int d = 2; d <= kMaxWindow; ++d)
    if (kReciprocals[d].m == 0) return false;
  return true;
}
static_assert(everyLengthHasAReciprocal());

// Sums stay below 2^16 (255 x 33); a window's sum is the wrapped difference
// of two wrapped prefix sums.
using Sum = uint16_t;

// The windows of a blur of K, and whether blurRows can take it: its
// longest window is the horizontal border's 2R + 1.
bool rowsCanTake(int K) { return 2 * (K / 2) + 1 <= kMaxWindow && K <= kMaxWindow; }

// Where lane i of a line lies in the pixel bytes: C interleaved channels
// (every byte when C is 4) or the one channel c.
template <int C>
constexpr size_t byteOf(size_t i, int c) {
  if constexpr (C == 4) {
    return i;
  } else {
    return 4 * i + static_cast<size_t>(c);
  }
}

#define QBX_ISA_COPY "engine/internal/blur_rows.inl"
#include "engine/isa_copies.inl"

// The windows fit: the horizontal pass reaches 2R + 1 columns from a
// border and K columns in all, the vertical pass 2Rv + 1 and R lines.
bool windowsFit(int W, int H, int K) {
  const int R = K / 2, Rv = R / 2;
  return K >= 2 && W >= K && W >= 2 * R + 1 && H >= R && H >= 2 * Rv + 1;
}

void copyChannel(const uint8_t* src, uint8_t* dst, size_t pixels, int c) {
  for (size_t i = 0; i < pixels; ++i) dst[4 * i + c] = src[4 * i + c];
}

}  // namespace

template <Variant V>
int blurStrength(int softness) {
  if (softness < 25) return 0;
  if (softness < 50) return 2;
  if (softness < 60) return 3;
  if (softness < 70) return 4;
  if (softness < 75) return 5;
  if (softness < 80) return 6;
  if (softness < 85) return 7;
  if (softness < 90) return 8;
  if (softness < 95) return 9;
  return 10;
}

template <Variant V>
void boxBlurChannel(const uint8_t* src, uint8_t* dst, int width, int height, int strength, int channel) {
  if (src && dst && width > 0 && height > 0 && channel >= 0 && channel <= 3 && windowsFit(width, height, strength) &&
      rowsCanTake(strength)) {
    QBX_BY_ISA(blurRows<1>(src, dst, width, height, strength, channel));
    return;
  }
  // Bad arguments, a picture too small for the windows, or windows longer
  // than the fast blur takes: as the reference does.
  boxBlurReference<V>(src, dst, width, height, strength, channel);
}

template <Variant V>
bool boxBlurPicture(const uint8_t* src, uint8_t* dst, int width, int height, int strength) {
  if (src && dst && width > 0 && height > 0 && windowsFit(width, height, strength) && rowsCanTake(strength))
    return QBX_BY_ISA(blurRows<4>(src, dst, width, height, strength, 0));
  bool written = true;
  for (int c = 0; c < 4; ++c) written = boxBlurReference<V>(src, dst, width, height, strength, c) && written;
  return written;
}

template <Variant V>
bool boxBlurReference(const uint8_t* src, uint8_t* dst, int width, int height, int strength, int channel) {
  if (!src || !dst || width <= 0 || height <= 0 || channel < 0 || channel > 3) return false;
  if (!windowsFit(width, height, strength)) {
    copyChannel(src, dst, static_cast<size_t>(width) * static_cast<size_t>(height), channel);
    return true;
  }
  auto* tmp = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
  if (!tmp) return false;  // dst stays as it was
  blurColumns(src, dst, width, height, strength, channel, tmp);
  std::free(tmp);
  return true;
}

template int blurStrength<kVariant>(int);
template void boxBlurChannel<kVariant>(const uint8_t*, uint8_t*, int, int, int, int);
template bool boxBlurPicture<kVariant>(const uint8_t*, uint8_t*, int, int, int);
template bool boxBlurReference<kVariant>(const uint8_t*, uint8_t*, int, int, int, int);

}  // namespace qbx::engine
