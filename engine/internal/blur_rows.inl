// The line-at-a-time blur, built once per instruction set: blur.cpp
// includes this file in a namespace of its own for each level, with kIsa
// set there and, above the baseline, under a target pragma.  Every level
// gives the same bytes: the sums are the same 16-bit additions and every
// mean the same high product and shift, only more of them at once (sixteen
// bytes a vector at SSE2, thirty-two above it).

// A line of samples into the running sums: sums[i] gains add[i] and, when
// given, loses sub[i].  All four channels lie side by side, 32 bytes a
// step above SSE2 and sixteen at SSE2; one channel is a byte in four.
template <int C>
void accumulate(Sum* sums, const uint8_t* add, const uint8_t* sub, size_t lanes, int c) {
  size_t i = 0;
#if defined(__x86_64__)
  if constexpr (C == 4 && kIsa != Isa::sse2) {
    // Sixteen bytes widened to sixteen sums, in order (a macro: the baseline
    // copy must not declare anything that returns a wide vector).
#define QBX_WIDEN(bytes) _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)))
    for (; i + 32 <= lanes; i += 32) {
      __m256i low = _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i)), QBX_WIDEN(add + i));
      __m256i high = _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i + 16)),
                                      QBX_WIDEN(add + i + 16));
      if (sub) low = _mm256_sub_epi16(low, QBX_WIDEN(sub + i)), high = _mm256_sub_epi16(high, QBX_WIDEN(sub + i + 16));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i), low);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i + 16), high);
    }
#undef QBX_WIDEN
  }
#endif
#if defined(__SSE2__)
  if constexpr (C == 4) {
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= lanes; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i));
      __m128i low = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i)), _mm_unpacklo_epi8(a, zero));
      __m128i high = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i + 8)), _mm_unpackhi_epi8(a, zero));
      if (sub) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sub + i));
        low = _mm_sub_epi16(low, _mm_unpacklo_epi8(b, zero));
        high = _mm_sub_epi16(high, _mm_unpackhi_epi8(b, zero));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i + 8), high);
    }
  }
#endif
  if (sub) {
    for (; i < lanes; ++i) sums[i] = static_cast<Sum>(sums[i] + add[byteOf<C>(i, c)] - sub[byteOf<C>(i, c)]);
  } else {
    for (; i < lanes; ++i) sums[i] = static_cast<Sum>(sums[i] + add[byteOf<C>(i, c)]);
  }
}

#if defined(__SSE2__)
// Sixteen quotients at once (see Reciprocal).
inline __m128i quotients(__m128i low, __m128i high, Reciprocal r) {
  const __m128i m = _mm_set1_epi16(static_cast<short>(r.m)), s = _mm_cvtsi32_si128(r.s);
  return _mm_packus_epi16(_mm_srl_epi16(_mm_mulhi_epu16(low, m), s), _mm_srl_epi16(_mm_mulhi_epu16(high, m), s));
}
#endif
#if defined(__x86_64__)
// Thirty-two at once, for the levels above SSE2 only (a template, so that
// the baseline copy never builds it).  The pack works within each half of
// the register, so the halves' middle quarters swap back into order.
template <class Wide = __m256i>
inline Wide quotients(Wide low, Wide high, Reciprocal r) {
  const __m256i m = _mm256_set1_epi16(static_cast<short>(r.m));
  const __m128i s = _mm_cvtsi32_si128(r.s);
  const __m256i packed = _mm256_packus_epi16(_mm256_srl_epi16(_mm256_mulhi_epu16(low, m), s),
                                             _mm256_srl_epi16(_mm256_mulhi_epu16(high, m), s));
  return _mm256_permute4x64_epi64(packed, 0xD8);
}
#endif

// A line of means of windows of d samples.
void means(const Sum* sums, uint8_t* out, size_t lanes, int d) {
  if (d == 1) {
    for (size_t i = 0; i < lanes; ++i) out[i] = static_cast<uint8_t>(sums[i]);
    return;
  }
  const Reciprocal r = kReciprocals[d];
  size_t i = 0;
#if defined(__x86_64__)
  if constexpr (kIsa != Isa::sse2) {
    for (; i + 32 <= lanes; i += 32)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                          quotients(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i)),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i + 16)), r));
  }
#endif
#if defined(__SSE2__)
  for (; i + 16 <= lanes; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     quotients(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i + 8)), r));
#endif
  for (; i < lanes; ++i) out[i] = quotient(sums[i], r);
}

// The vertical pass into tmp (W x C bytes a line), in the reference's order
// of lines: the running window, then the top and bottom borders over it.
template <int C>
void verticalPass(const uint8_t* src, uint8_t* tmp, int W, int H, int K, int c, Sum* sums) {
  const int R = K / 2, Rv = R / 2;
  const size_t lanes = static_cast<size_t>(W) * C, stride = 4 * static_cast<size_t>(W);
  auto in = [&](int y) { return src + static_cast<size_t>(y) * stride; };
  auto out = [&](int y) { return tmp + static_cast<size_t>(y) * lanes; };
  std::memset(sums, 0, lanes * sizeof *sums);
  for (int y = 0; y < R; ++y) accumulate<C>(sums, in(y), nullptr, lanes, c);
  means(sums, out(Rv), lanes, R);
  for (int k = 0; k <= H - R - 1; ++k) {
    accumulate<C>(sums, in(k + R), in(k), lanes, c);
    means(sums, out(k + Rv + 1), lanes, R);
  }
  if (Rv == 0) return;
  Sum* top = sums;
  Sum* bottom = sums + lanes;
  std::memset(top, 0, 2 * lanes * sizeof *sums);
  for (int y = 0; y < Rv; ++y) {
    accumulate<C>(top, in(y), nullptr, lanes, c);
    accumulate<C>(bottom, in(H - 1 - y), nullptr, lanes, c);
  }
  for (int i = 0; i <= Rv; ++i) {
    accumulate<C>(top, in(Rv + i), nullptr, lanes, c);
    means(top, out(i), lanes, Rv + 1 + i);
    accumulate<C>(bottom, in(H - 1 - Rv - i), nullptr, lanes, c);
    means(bottom, out(H - 1 - i), lanes, Rv + 1 + i);
  }
}

// The horizontal pass of one line of tmp into dst: prefix[x C + ch] is the
// sum of channel ch over columns 0 .. x - 1, and each window the difference
// of two prefixes.  The running window first, then the left and the right
// border over it, as the reference writes them.
template <int C>
void horizontalLine(const uint8_t* t, uint8_t* d, int W, int K, int c, Sum* prefix) {
  const int R = K / 2;
  const size_t lanes = static_cast<size_t>(W) * C;
  for (int ch = 0; ch < C; ++ch) prefix[ch] = 0;
  size_t i = 0;
#if defined(__x86_64__)
  if constexpr (C == 4 && kIsa != Isa::sse2) {
    // Four pixels at a time: their prefixes among themselves in two steps,
    // then plus the sums of every pixel before them, which gain the four's
    // own sums.  The sums wrap at 2^16 as the pixel-at-a-time sums do, so
    // the order of the additions does not change them.
    const __m256i zero = _mm256_setzero_si256();
    __m256i before = zero;  // in each of the four pixels' places
    for (; i + 16 <= lanes; i += 16) {
      __m256i four = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i)));
      four = _mm256_add_epi16(four, _mm256_slli_si256(four, 8));  // p0, p0+p1 | p2, p2+p3
      four = _mm256_add_epi16(four, _mm256_blend_epi32(zero, _mm256_permute4x64_epi64(four, 0x50), 0xF0));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(prefix + i + 4), _mm256_add_epi16(four, before));
      before = _mm256_add_epi16(before, _mm256_permute4x64_epi64(four, 0xFF));
    }
  }
#endif
#if defined(__SSE2__)
  if constexpr (C == 4) {
    // A pixel's four prefixes at a time: the running sums gain its bytes.
    const __m128i zero = _mm_setzero_si128();
    __m128i running = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(prefix + i));
    for (; i < lanes; i += 4) {
      uint32_t bytes;
      std::memcpy(&bytes, t + i, 4);
      running = _mm_add_epi16(running, _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bytes)), zero));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(prefix + i + 4), running);
    }
  }
#endif
  for (; i < lanes; ++i) prefix[i + C] = static_cast<Sum>(prefix[i] + t[i]);
  const Reciprocal r = kReciprocals[K];
  // The window of lane first + j starts at lane j.
  const size_t first = static_cast<size_t>(R) * C, windows = static_cast<size_t>(W - K + 1) * C;
  const Sum* to = prefix + static_cast<size_t>(K) * C;
  uint8_t* const out = d + byteOf<C>(first, c);
  size_t j = 0;
#if defined(__x86_64__)
  if constexpr (C == 4 && kIsa != Isa::sse2) {
    auto window = [&](size_t at) {
      return _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + at)),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prefix + at)));
    };
    for (; j + 32 <= windows; j += 32)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), quotients(window(j), window(j + 16), r));
  }
#endif
#if defined(__SSE2__)
  if constexpr (C == 4) {
    auto window = [&](size_t at) {
      return _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(to + at)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix + at)));
    };
    for (; j + 16 <= windows; j += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), quotients(window(j), window(j + 8), r));
  }
#endif
  for (; j < windows; ++j) out[byteOf<C>(j, 0)] = quotient(static_cast<Sum>(to[j] - prefix[j]), r);
  for (int x = 0; x <= R; ++x)
    for (int ch = 0; ch < C; ++ch) {
      const Sum sum = static_cast<Sum>(prefix[static_cast<size_t>(R + x + 1) * C + ch] - prefix[ch]);
      d[byteOf<C>(static_cast<size_t>(x) * C + ch, c)] = quotient(sum, kReciprocals[R + 1 + x]);
    }
  for (int i = 0; i <= R; ++i)
    for (int ch = 0; ch < C; ++ch) {
      const Sum sum = static_cast<Sum>(prefix[lanes + ch] - prefix[static_cast<size_t>(W - 1 - R - i) * C + ch]);
      d[byteOf<C>(static_cast<size_t>(W - 1 - i) * C + ch, c)] = quotient(sum, kReciprocals[R + 1 + i]);
    }
}

// Both passes a line at a time over C channels (4: all of them, 1: byte c).
// Needs rowsCanTake(K) and fitting windows; false when its working memory
// cannot be had, with dst unwritten.
template <int C>
bool blurRows(const uint8_t* src, uint8_t* dst, int W, int H, int K, int c) {
  const size_t lanes = static_cast<size_t>(W) * C;
  const size_t tmpBytes = lanes * static_cast<size_t>(H);
  const size_t sumCount = 2 * lanes + C;  // the vertical pass's two rows, or a line's prefixes
  auto* block = static_cast<uint8_t*>(std::malloc(tmpBytes + sumCount * sizeof(Sum) + alignof(Sum)));
  if (!block) return false;
  uint8_t* tmp = block;
  auto* sums = reinterpret_cast<Sum*>(block + (tmpBytes + alignof(Sum) - 1) / alignof(Sum) * alignof(Sum));
  verticalPass<C>(src, tmp, W, H, K, c, sums);
  for (int y = 0; y < H; ++y)
    horizontalLine<C>(tmp + static_cast<size_t>(y) * lanes, dst + 4 * static_cast<size_t>(y) * W, W, K, c, sums);
  std::free(block);
  return true;
}

