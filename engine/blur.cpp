// Separable box blur of one byte channel with running sums: a vertical
// window of R = K/2 lines, then a horizontal window of K columns.  Even
// windows reach one sample further up (left) than down (right); at the
// borders the windows shrink instead of reading outside the picture:
//
//   x:      0   1  ..  R  ..        W-1-R  ..  W-1
//   window  0..R  0..R+1   x-R..x-R+K-1     W-1-R-i..W-1
#include <cstdlib>

#include "engine/internal/build_variant.h"
#include "engine/render.h"

namespace qbx::engine {
namespace {

void blur(const uint8_t* src, uint8_t* dst, int W, int H, int K, int c, uint8_t* tmp) {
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
void boxBlurChannel(const uint8_t* src, uint8_t* dst, int width, int height, int strength, int channel,
                    uint8_t* scratch) {
  if (!src || !dst || width <= 0 || height <= 0 || channel < 0 || channel > 3) return;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (!windowsFit(width, height, strength)) {
    copyChannel(src, dst, pixels, channel);
    return;
  }
  if (!scratch) return;
  blur(src, dst, width, height, strength, channel, scratch);
}

template <Variant V>
void boxBlurChannel(const uint8_t* src, uint8_t* dst, int width, int height, int strength, int channel) {
  if (!src || !dst || width <= 0 || height <= 0) return;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  auto* scratch = static_cast<uint8_t*>(std::malloc(bytes));
  if (!scratch) return;  // dst stays as it was
  boxBlurChannel<V>(src, dst, width, height, strength, channel, scratch);
  std::free(scratch);
}

template int blurStrength<kVariant>(int);
template void boxBlurChannel<kVariant>(const uint8_t*, uint8_t*, int, int, int, int);
template void boxBlurChannel<kVariant>(const uint8_t*, uint8_t*, int, int, int, int, uint8_t*);

}  // namespace qbx::engine
