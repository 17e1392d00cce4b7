// The specialised span filler and its lanes, built once per instruction
// set.  raster.cpp includes this file in a namespace of its own for each
// level, with kIsa set there and, above the baseline, under a target pragma,
// so that everything defined here is built for that level and the dispatch
// picks one copy per process.  No state lives here: each copy would have
// its own.  Every copy must give the reference's bytes exactly, so the lanes
// only ever widen: each one still runs the scalar steps in the scalar order.

// ---- lanes of the specialised filler ----
// kWidth pixels side by side in a vector of doubles: two in SSE2's xmm,
// four in a ymm.  IEEE addition, multiplication, division and square root
// round the same in a lane as in a scalar register, so the lanes give the
// scalar bytes (no contraction: -ffp-contract=off).  AVX-512 keeps the ymm
// lanes: a zmm divides no more elements per cycle, and the divisions and the
// square root bound the lane section.
constexpr int kWidth = kIsa == Isa::sse2 ? 2 : 4;
static_assert(kBatch % kWidth == 0 && kWidth <= kMaxLanes);
// The helpers that differ by width take it as a template parameter, so that
// only the branch of this copy's width is instantiated.
template <int W>
struct LaneVector {
  typedef double Type __attribute__((vector_size(8 * W)));
  typedef int32_t Ints __attribute__((vector_size(4 * W)));
};
template <int W>
using LanesOf = typename LaneVector<W>::Type;
using IntLanes = LaneVector<kWidth>::Ints;  // truncations of the lanes
template <int W>
using MaskOf = decltype(LanesOf<W>{} < LanesOf<W>{});
using Lanes = LanesOf<kWidth>;
using LaneMask = MaskOf<kWidth>;

inline Lanes splat(double v) {
  Lanes l;
  for (int i = 0; i < kWidth; ++i) l[i] = v;
  return l;
}
inline Lanes loadLanes(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void storeLanes(double* p, Lanes v) { std::memcpy(p, &v, sizeof v); }
inline void storeLanes(int32_t* p, IntLanes v) { std::memcpy(p, &v, sizeof v); }
// static_cast<int> and static_cast<double> per lane (truncation toward 0;
// only for values within int).
inline IntLanes truncated(Lanes v) { return __builtin_convertvector(v, IntLanes); }
inline Lanes widened(IntLanes v) { return __builtin_convertvector(v, Lanes); }
inline Lanes select(LaneMask m, Lanes a, Lanes b) { return (Lanes)(((LaneMask)a & m) | ((LaneMask)b & ~m)); }
// std::fabs: the sign bit cleared.
inline Lanes magnitude(Lanes v) { return (Lanes)((LaneMask)v & 0x7FFFFFFFFFFFFFFF); }
template <int W>
inline LanesOf<W> squareRoot(LanesOf<W> v) {
  if constexpr (W == 2) {
#if defined(__SSE2__)
    return (LanesOf<W>)_mm_sqrt_pd((__m128d)v);
#else
    return LanesOf<W>{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
  } else {
#if defined(__x86_64__)
    return (LanesOf<W>)_mm256_sqrt_pd((__m256d)v);
#endif
  }
}
template <int W>
inline bool anyLane(MaskOf<W> m) {
  if constexpr (W == 2) {
    return (m[0] | m[1]) != 0;
  } else {
#if defined(__x86_64__)
    return _mm256_movemask_pd((__m256d)m) != 0;
#endif
  }
}

#if defined(__SSE2__)
// The four bytes of a texel as doubles: B, G in one pair of lanes, R and the
// opacity in the other.
inline void texelLanes(uint32_t texel, __m128d& bg, __m128d& ra) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(texel));
  const __m128i words = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
  bg = _mm_cvtepi32_pd(words);
  ra = _mm_cvtepi32_pd(_mm_srli_si128(words, 8));
}
#endif

// Where the bilinear sample of a pixel falls, computed in lanes: the texel
// iu, iv at or left of and above the sample (tu - 0.9999967, tv - 0.9999967
// truncated) and the sample's fractions fu, fv past it, as the reference
// computes them.
struct TexelPlace {
  int iu, iv;
  double fu, fv;
};
constexpr double kSampleShift = 0.9999967;

// The same texel for the specialised span filler: tu and tv lie in
// 0 .. size - 1 there, so the truncations need no range care, and away
// from the last column and line the four texels need no clamping.  Two
// shortcuts give the reference's bytes without its arithmetic:
// - four equal texels: every weighted difference is 0 x f = 0 (the
//   weights are finite), so each channel is the texel's own byte;
// - opacity 0: (value x 0 + pixel x 255) / 255 is the pixel itself.
// With plainRows (see RenderState), a sample whose two rows are plain takes
// plainTexel as its four texels without reading them: the texture is
// frame-sized, and most samples fall on its clear ground.
template <int W>
[[gnu::always_inline]] inline void bilinearTexelFast(uint8_t* pixel, const uint8_t* texels, int width, int height,
                                                     const TexelPlace& place, bool cueScales, float cue, float opacity,
                                                     bool scaleOpacity, const uint8_t* plainRows, uint32_t plainTexel) {
  const int iu = place.iu, iv = place.iv;
  uint32_t w00, w10, w01, w11;
  if (plainRows && plainRows[iv < height ? iv : height - 1] && plainRows[iv + 1 < height ? iv + 1 : height - 1]) {
    w00 = w10 = w01 = w11 = plainTexel;
  } else {
    const uint8_t *t00, *t10, *t01, *t11;
    if (iu + 1 < width && iv + 1 < height) {  // iu and iv are never negative
      t00 = texels + 4 * (static_cast<size_t>(iv) * width + iu);
      t10 = t00 + 4;
      t01 = t00 + 4 * static_cast<size_t>(width);
      t11 = t01 + 4;
    } else {
      const int u1 = iu + 1 > width - 1 ? width - 1 : iu + 1, v1 = iv + 1 > height - 1 ? height - 1 : iv + 1;
      const int u0 = iu > width - 1 ? width - 1 : iu, v0 = iv > height - 1 ? height - 1 : iv;
      t00 = texels + 4 * (static_cast<size_t>(v0) * width + u0);
      t10 = texels + 4 * (static_cast<size_t>(v0) * width + u1);
      t01 = texels + 4 * (static_cast<size_t>(v1) * width + u0);
      t11 = texels + 4 * (static_cast<size_t>(v1) * width + u1);
    }
    std::memcpy(&w00, t00, 4), std::memcpy(&w10, t10, 4), std::memcpy(&w01, t01, 4), std::memcpy(&w11, t11, 4);
  }
  const bool uniform = ((w00 ^ w10) | (w00 ^ w01) | (w00 ^ w11)) == 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i values;  // B, G, R, opacity in 32-bit lanes
  if (uniform) {
    values = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(w00)), zero), zero);
  } else {
    // The four channels in two pairs of lanes (B, G and R, opacity), each
    // lane the scalar steps of the reference; the byte differences are
    // exact in doubles as in ints.
    const double fu = place.fu, fv = place.fv;
    if constexpr (W > 2) {
#if defined(__x86_64__)
      // All four channels in one ymm: the same steps per channel.
      const __m256d laneU = _mm256_set1_pd(fu), laneV = _mm256_set1_pd(fv);
      const uint32_t words[4] = {w00, w10, w01, w11};
      __m256d a[4];  // the texels 00, 10, 01, 11
      for (int i = 0; i < 4; ++i)
        a[i] = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(words[i]))));
      const __m256d top = _mm256_add_pd(a[0], _mm256_mul_pd(_mm256_sub_pd(a[1], a[0]), laneU));
      const __m256d bottom = _mm256_add_pd(a[2], _mm256_mul_pd(_mm256_sub_pd(a[3], a[2]), laneU));
      values = _mm_and_si128(_mm256_cvttpd_epi32(_mm256_add_pd(top, _mm256_mul_pd(_mm256_sub_pd(bottom, top), laneV))),
                             _mm_set1_epi32(0xFF));
#endif
    } else {
      const __m128d laneU = _mm_set1_pd(fu), laneV = _mm_set1_pd(fv);
      __m128d b00, r00, b10, r10, b01, r01, b11, r11;
      texelLanes(w00, b00, r00), texelLanes(w10, b10, r10), texelLanes(w01, b01, r01), texelLanes(w11, b11, r11);
      auto blend = [&](__m128d a00, __m128d a10, __m128d a01, __m128d a11) {
        const __m128d top = _mm_add_pd(a00, _mm_mul_pd(_mm_sub_pd(a10, a00), laneU));
        const __m128d bottom = _mm_add_pd(a01, _mm_mul_pd(_mm_sub_pd(a11, a01), laneU));
        return _mm_cvttpd_epi32(_mm_add_pd(top, _mm_mul_pd(_mm_sub_pd(bottom, top), laneV)));
      };
      values = _mm_and_si128(_mm_unpacklo_epi64(blend(b00, b10, b01, b11), blend(r00, r10, r01, r11)),
                             _mm_set1_epi32(0xFF));
    }
  }
  int a = _mm_cvtsi128_si32(_mm_srli_si128(values, 12));
#else
  int value[4];
  if (uniform) {
    for (int c = 0; c < 4; ++c) value[c] = t00[c];
  } else {
    const double fu = place.fu, fv = place.fv;
    for (int c = 0; c < 4; ++c) {
      const double top = t00[c] + (t10[c] - t00[c]) * fu;
      const double bottom = t01[c] + (t11[c] - t01[c]) * fu;
      value[c] = static_cast<int>(top + (bottom - top) * fv) & 0xFF;
    }
  }
  int a = value[3];
#endif
  // With no cue and an opacity of exactly 1 the scaling below gives a back
  // (a x 1.0f is exact and a lies in 0..255).
  if (scaleOpacity) {
    if (cueScales) a = static_cast<int>(static_cast<float>(a) * cue);
    const float scaled = static_cast<float>(a) * opacity;
    a = scaled >= 0 ? (scaled < 255 ? static_cast<int>(scaled) : 255) : 0;
  }
  if (a == 0) return;
#if defined(__SSE2__)
  // (value x a + pixel x (255 - a)) / 255 for all channels in 16-bit lanes:
  // each sum is at most 255 x 255, and x / 255 = (x x 0x8081) >> 23 for
  // every 16-bit x.  The fourth byte of the pixel stays.
  uint32_t old;
  std::memcpy(&old, pixel, 4);
  const __m128i value16 = _mm_packs_epi32(values, zero);
  const __m128i pixel16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(old)), zero);
  const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(value16, _mm_set1_epi16(static_cast<short>(a))),
                                    _mm_mullo_epi16(pixel16, _mm_set1_epi16(static_cast<short>(255 - a))));
  const __m128i quotient = _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
  const uint32_t blended = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(quotient, zero)));
  const uint32_t result = (blended & 0x00FFFFFFu) | (old & 0xFF000000u);
  std::memcpy(pixel, &result, 4);
#else
  const int b = 255 - a;
  pixel[0] = static_cast<uint8_t>((value[0] * a + pixel[0] * b) / 255);
  pixel[1] = static_cast<uint8_t>((value[1] * a + pixel[1] * b) / 255);
  pixel[2] = static_cast<uint8_t>((value[2] * a + pixel[2] * b) / 255);
#endif
}

// What the pixel light of one triangle keeps constant.  Kept as scalars and
// splatted where the lanes use them: the edge pass sets them up once per
// triangle and tile, for a handful of samples, and a struct of vectors
// cost more to build than the broadcasts in the loop.
struct LightConstants {
  double light[3] = {}, normal[3] = {}, scale = 0, intensity = 0, colour[3] = {};
  bool twoSided = false, cueScales = false;
};

template <Variant V>
LightConstants lightConstants(const RenderState<V>& render, const Shading& sh, bool cueScales) {
  LightConstants l;
  for (int i = 0; i < 3; ++i) l.light[i] = sh.light[i], l.normal[i] = sh.normal[i];
  l.scale = sh.scale;
  l.intensity = render.lightIntensity;
  l.colour[0] = render.lightColour.b, l.colour[1] = render.lightColour.g, l.colour[2] = render.lightColour.r;
  l.twoSided = render.twoSided != 0, l.cueScales = cueScales;
  return l;
}

// The amounts pixelLight adds to B, G, R for kWidth pixels: depth z, the
// column term -(cx / scaleX), the line term -(cy / scaleY) and the depth cue
// widened from single precision.  pixelLight's steps in its order; a lane
// it would leave unlit (turned away, one-sided) gets amounts of 0.
[[gnu::always_inline]] inline void lightAmounts(const LightConstants& l, Lanes z, Lanes column, Lanes line, Lanes cue, Lanes out[3]) {
  const Lanes depthScale = splat(kUnprojectFocal) / z;
  const Lanes px = column / depthScale, py = line / depthScale;
  Lanes dx = splat(l.light[0]) - px, dy = splat(l.light[1]) - py, dz = splat(l.light[2]) - z;
  const Lanes len = squareRoot<kWidth>(dx * dx + dy * dy + dz * dz);
  const LaneMask zero = len == splat(0);
  dx = dx / len, dy = dy / len, dz = dz / len;
  if (anyLane<kWidth>(zero)) dx = select(zero, splat(1), dx), dy = select(zero, splat(1), dy), dz = select(zero, splat(1), dz);
  Lanes s = (splat(l.normal[0]) * dx + splat(l.normal[1]) * dy + splat(l.normal[2]) * dz) * splat(l.scale);
  if (l.twoSided) {
    // pixelLight negates s < 0; clearing the sign also turns -0 into +0 and
    // keeps a NaN a NaN, and both give amounts that truncate to 0 anyway.
    s = magnitude(s);
  }
  const Lanes intensity = splat(l.intensity) * s * s * s;
  for (int c = 0; c < 3; ++c) {
    Lanes a = splat(l.colour[c]) * intensity;
    if (l.cueScales) a = a * cue;
    out[c] = a;
  }
  if (!l.twoSided) {
    const LaneMask unlit = s < splat(0);
    if (anyLane<kWidth>(unlit))
      for (int c = 0; c < 3; ++c) out[c] = select(unlit, splat(0), out[c]);
  }
}

// truncToInt of the B, G, R amounts of kWidth pixels, as far as a byte plus
// the amount clamped to 0..255 can tell: a NaN counts 0 and beyond +-256
// nothing changes.  Written as B, G, R, 0 per pixel in 16 bits, ready to be
// added to a pixel's bytes.
inline int32_t truncateAmount(double amount) {
  if (amount != amount) return 0;
  return truncToInt(amount < -256.0 ? -256.0 : amount > 256.0 ? 256.0 : amount);
}
template <int W>
[[gnu::always_inline]] inline void truncateAmounts(const LanesOf<W> amount[3], int16_t* out) {
  if constexpr (W == 2) {
#if defined(__SSE2__)
    __m128i whole[3];
    for (int c = 0; c < 3; ++c) {
      const __m128d a = (__m128d)select(amount[c] == amount[c], amount[c], splat(0));
      whole[c] = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(a, _mm_set1_pd(-256.0)), _mm_set1_pd(256.0)));
    }
    const __m128i bg = _mm_unpacklo_epi32(whole[0], whole[1]);              // b0 g0 b1 g1
    const __m128i r = _mm_unpacklo_epi32(whole[2], _mm_setzero_si128());   // r0 0 r1 0
    const __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi64(bg, r), _mm_unpackhi_epi64(bg, r));
    std::memcpy(out, &packed, sizeof packed);
#else
    for (int k = 0; k < 2; ++k) {
      for (int c = 0; c < 3; ++c) out[4 * k + c] = static_cast<int16_t>(truncateAmount(amount[c][k]));
      out[4 * k + 3] = 0;
    }
#endif
  } else {
#if defined(__x86_64__)
    const __m128i zero = _mm_setzero_si128();
    __m128i whole[3];
    for (int c = 0; c < 3; ++c) {
      const __m256d a = (__m256d)select(amount[c] == amount[c], amount[c], splat(0));
      const __m256d clamped = _mm256_min_pd(_mm256_max_pd(a, _mm256_set1_pd(-256.0)), _mm256_set1_pd(256.0));
      // Packed to 16 bits at once; within -256..256 nothing saturates.
      whole[c] = _mm_packs_epi32(_mm256_cvttpd_epi32(clamped), zero);
    }
    const __m128i bg = _mm_unpacklo_epi16(whole[0], whole[1]);  // b0 g0 b1 g1 b2 g2 b3 g3
    const __m128i r = _mm_unpacklo_epi16(whole[2], zero);       // r0 0 r1 0 r2 0 r3 0
    const __m128i low = _mm_unpacklo_epi32(bg, r), high = _mm_unpackhi_epi32(bg, r);
    std::memcpy(out, &low, sizeof low);
    std::memcpy(out + 8, &high, sizeof high);
#endif
  }
}

// pixel[c] = clampByte(pixel[c] + amount[c]) for B, G, R; the fourth byte
// stays.  The amounts lie in -256..256.
inline void addAmounts(uint8_t* pixel, const int16_t* amount) {
#if defined(__SSE2__)
  uint32_t old;
  std::memcpy(&old, pixel, 4);
  const __m128i wide = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(old)), _mm_setzero_si128());
  const __m128i add = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(amount));
  const __m128i sum = _mm_add_epi16(wide, add);  // -256..511: no overflow
  const uint32_t lit = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
  const uint32_t result = (lit & 0x00FFFFFFu) | (old & 0xFF000000u);
  std::memcpy(pixel, &result, 4);
#else
  for (int c = 0; c < 3; ++c) pixel[c] = clampByte(pixel[c] + amount[c]);
#endif
}

// The depth cue factor of kWidth pixels, converted to single precision as
// the reference does, and widened again.
template <int W>
[[gnu::always_inline]] inline LanesOf<W> cueLanes(LanesOf<W> z, double near, double far) {
  const LanesOf<W> inside = splat(1) - (z - splat(near)) / (splat(far) - splat(near));
  LanesOf<W> rounded;
  if constexpr (W == 2) {
#if defined(__SSE2__)
    rounded = (LanesOf<W>)_mm_cvtps_pd(_mm_cvtpd_ps((__m128d)inside));
#else
    rounded = LanesOf<W>{static_cast<float>(inside[0]), static_cast<float>(inside[1])};
#endif
  } else {
#if defined(__x86_64__)
    rounded = (LanesOf<W>)_mm256_cvtps_pd(_mm256_cvtpd_ps((__m256d)inside));
#endif
  }
  return select(z < splat(near), splat(1), select(z > splat(far), splat(0), rounded));
}

// Whether the nearest texel of a pixel of a line whose colour is not read
// back is clear (opacity 0): z = 1/q, and U and V as stepped.
inline bool clearTexel(const Triangle& t, double z, double u, double v, double maxU, double maxV) {
  double tu = std::fabs(u * z), tv = std::fabs(v * z);
  if (!(tu <= maxU)) tu = maxU;
  if (!(tv <= maxV)) tv = maxV;
  const int index = static_cast<int>(static_cast<double>(static_cast<int>(tv)) * t.wt + tu);
  return t.texels[4 * static_cast<size_t>(index) + 3] == 0;
}

// A span on a line whose colour is not read back while the depth test is
// off: nothing reads a depth key then (the test is the keys' only reader, and
// every frame driver but the ball's turns it off), so only the coverage
// marks count, if they are kept at all.  A pixel gets 255 at the span's
// ends and 0 inside, unless a clear texel keeps it unmarked; inside the
// span a pixel still unmarked keeps 0 either way, so only the ends and
// pixels already marked need their texel.  q, U and V are stepped as the
// full span steps them.
template <bool kTextured>
void marksOnly(const SpanSetup& s, const Triangle& t, double q, double qu, double qv, int n, uint8_t* coverage,
               int leftCount, int rightStart, bool skipClear, double maxU, double maxV) {
  if (!s.marks || n <= 0) return;
  auto edge = [&](int j) { return j < leftCount || j >= rightStart; };
  if constexpr (!kTextured) {
    if (!s.keepClear) return;  // an untextured pixel then gets nothing at all
  }
  if (!kTextured || !skipClear) {
    // Three runs: the left marks, the inside and the right marks (from the
    // left ones' end on, where the two overlap).
    const int left = std::clamp(leftCount, 0, n), right = std::clamp(rightStart, left, n);
    std::memset(coverage, 255, static_cast<size_t>(left));
    std::memset(coverage + left, 0, static_cast<size_t>(right - left));
    std::memset(coverage + right, 255, static_cast<size_t>(n - right));
    return;
  }
  for (int j = 0; j < n; ++j, q += t.dqdx, qu += t.dudx, qv += t.dvdx) {
    if (!edge(j) && coverage[j] == 0) continue;
    if (!clearTexel(t, 1.0 / q, qu, qv, maxU, maxV)) coverage[j] = edge(j) ? 255 : 0;
  }
}

// A span on a line whose colour is not read back: the depth keys and the
// coverage marks the specialised filler below would leave there (the same
// q, U and V steps, tests and marks), without texel colour or light; only
// the marks while the depth test is off.
template <Variant V, bool kTextured, bool kDepthTest>
void keySpan(const SpanSetup& s, const Triangle& t, double q, double qu, double qv, int n, float* depth,
             uint8_t* coverage, int leftCount, int rightStart, bool skipClear, double maxU, double maxV) {
  constexpr const RenderVariantTable& kTab = kRenderTable<V>;
  if constexpr (!kDepthTest) {
    marksOnly<kTextured>(s, t, q, qu, qv, n, coverage, leftCount, rightStart, skipClear, maxU, maxV);
    return;
  }
  auto keyPixel = [&](int j, double z, double pu, double pv) {
    const double key = kDepthKeyBase - z;
    if constexpr (kTab.strictDepthTest) {
      if (!(static_cast<double>(depth[j]) < key)) return;
      depth[j] = static_cast<float>(key);
    } else {
      if (static_cast<double>(depth[j]) > key) return;
    }
    if constexpr (kTextured) {
      if (skipClear && clearTexel(t, z, pu, pv, maxU, maxV)) return;
    } else {
      if (!s.keepClear) return;
    }
    if constexpr (!kTab.strictDepthTest) depth[j] = static_cast<float>(key);
    if (s.marks) coverage[j] = j < leftCount || j >= rightStart ? 255 : 0;
  };
  // Two pixels at a time at every level, from registers: the work per
  // pixel is small, and wider lanes filled through memory measured slower.
  using Pair = LanesOf<2>;
  for (int j = 0; j < n; j += 2) {
    const double q0 = q, u0 = qu, v0 = qv;
    q += t.dqdx, qu += t.dudx, qv += t.dvdx;
    const double q1 = q, u1 = qu, v1 = qv;
    q += t.dqdx, qu += t.dudx, qv += t.dvdx;
    const Pair z = Pair{1.0, 1.0} / Pair{q0, q1};
    keyPixel(j, z[0], u0, v0);
    if (j + 1 < n) keyPixel(j + 1, z[1], u1, v1);
  }
}

// The specialised filler: texture, filter and light mode fixed per triangle,
// marks decided per span.  Must give the reference's bytes exactly.  A span
// goes in batches: q, U and V stepped by addition as in the reference; then,
// in lanes, z = 1/q, the texture position, the depth cue and the pixel
// light's amounts; then the pixels one by one (depth, texel, marks, light).
// An edge pass's tile fills a batch from all the short spans of the half.
// The lanes compute a little for pixels that the depth or opacity test then
// skips; what is written is the reference's.
template <Variant V, bool kTextured, bool kBilinear, int kLight, bool kDepthTest>
void fillSpansFast(const RenderState<V>& render, const SpanSetup& s, Triangle& t, double startLine, int endLine) {
  constexpr const RenderVariantTable& kTab = kRenderTable<V>;
  int first = 0;
  if (!spanLines(s, startLine, first, endLine)) return;
  const int lastLine = endLine - 1;
  const auto [absW, leftRules, rightRules, leftLimit, rightLimit, maxU, maxV] = halfRules(t);
  const uint8_t* const texels = t.texels;
  const int wt = t.wt;
  [[maybe_unused]] const uint8_t* const plainRows = t.plainRows;
  [[maybe_unused]] const uint32_t plainWord = t.plainTexel;
  const bool skipClear = !(s.keepClear && s.lightOn);
  const bool cueNeeded = s.cueScales && (kBilinear || kLight == 2);
  [[maybe_unused]] const bool scaleOpacity = s.cueScales || s.opacity != 1.0f;
  const int32_t addB = t.shading->add[0], addG = t.shading->add[1], addR = t.shading->add[2];
  const double dqdx = t.dqdx, dudx = t.dudx, dvdx = t.dvdx;
  // Untextured pixels without keepClearTexels only get their depth key in
  // the scene variant; elsewhere such a span draws nothing at all.
  if constexpr (!kTextured && !kTab.strictDepthTest) {
    if (!s.keepClear) {
      for (int r = first; r < endLine; ++r) nextLine(t);
      return;
    }
  }
  // A face turned away and lit one-sided gets no pixel light at all.
  const bool lit = kLight == 2 && !(render.twoSided == 0 && t.shading->facing > 0);
  LightConstants light;
  const LightTerms* axes = nullptr;
  if (lit) {
    light = lightConstants(render, *t.shading, s.cueScales);
    LightTerms& terms = lightTerms();
    terms.columns.update(s.centreX, s.tileX, s.scaleX, s.widthLimit);
    terms.lines.update(s.centreY, s.tileY, s.scaleY, std::min(truncToInt(s.heightF), s.lineLimit));
    axes = &terms;
  }
  const Lanes laneMaxU = splat(maxU), laneMaxV = splat(maxV), laneWt = splat(static_cast<double>(wt));
  const int ht = t.ht;

  // A batch: q, U and V of its pixels go into zs, tus and tvs; the lanes
  // turn them into z and the texel places, and add the cues and the light's
  // amounts.  The two stages below take what they read by value (the arrays
  // through pointers, which are not copied), so that a pixel's store cannot
  // make the compiler read any of it again.
  alignas(64) double zStore[kBatch], tuStore[kBatch], tvStore[kBatch];
  // The texel of each pixel: the nearest one's index, and where the
  // bilinear sample falls.
  [[maybe_unused]] alignas(64) int32_t nearestStore[kBatch], iuStore[kBatch], ivStore[kBatch];
  [[maybe_unused]] alignas(64) double cueStore[kBatch];
  [[maybe_unused]] alignas(64) int16_t amountStore[4 * kBatch];  // B, G, R, 0 per pixel
  double* const zs = zStore;
  double* const tus = tuStore;
  double* const tvs = tvStore;
  [[maybe_unused]] int32_t* const nearest = nearestStore;
  [[maybe_unused]] int32_t* const ius = iuStore;
  [[maybe_unused]] int32_t* const ivs = ivStore;
  [[maybe_unused]] double* const cues = cueStore;
  [[maybe_unused]] int16_t* const amounts = amountStore;

  // The lanes of pixels 0 .. m - 1: the line terms of the light per pixel
  // in lineTerms (kLineTerms), or one for all in lineLane.
  auto lanes = [=, &light]<bool kLineTerms>(int m, const double* columnTerms, const double* lineTerms, Lanes lineLane)
                   __attribute__((always_inline)) {
    const int lanesEnd = (m + kWidth - 1) / kWidth * kWidth;
    for (int k = m; k < lanesEnd; ++k) zs[k] = 1, tus[k] = 0, tvs[k] = 0;  // the idle lanes of the last group
    for (int k = 0; k < m; k += kWidth) {
      const Lanes z = splat(1.0) / loadLanes(zs + k);
      storeLanes(zs + k, z);
      if constexpr (kTextured) {
        Lanes tu = magnitude(loadLanes(tus + k) * z), tv = magnitude(loadLanes(tvs + k) * z);
        // A NaN (from a q of 0) fails the comparison and takes the limit.
        tu = select(tu <= laneMaxU, tu, laneMaxU), tv = select(tv <= laneMaxV, tv, laneMaxV);
        // Within 0 .. size - 1 the truncations are within int; the
        // index stays below the texture's texel count.
        if (!kBilinear || skipClear) storeLanes(nearest + k, truncated(widened(truncated(tv)) * laneWt + tu));
        if constexpr (kBilinear) {
          const Lanes su = tu - splat(kSampleShift), sv = tv - splat(kSampleShift);
          const IntLanes iu = truncated(su), iv = truncated(sv);
          storeLanes(ius + k, iu), storeLanes(ivs + k, iv);
          // The fractions replace the positions, read no more.
          storeLanes(tus + k, magnitude(su - widened(iu))), storeLanes(tvs + k, magnitude(sv - widened(iv)));
        }
      }
      Lanes cue = splat(1);
      if constexpr (kTab.depthCue) {
        if (cueNeeded) {
          cue = cueLanes<kWidth>(z, s.cueNear, s.cueFar);
          storeLanes(cues + k, cue);
        }
      }
      if constexpr (kLight == 2) {
        if (lit) {
          Lanes amount[3];
          lightAmounts(light, z, loadLanes(columnTerms + k), kLineTerms ? loadLanes(lineTerms + k) : lineLane, cue,
                       amount);
          truncateAmounts<kWidth>(amount, amounts + 4 * k);
        }
      }
    }
  };
  // Pixels first .. first + count - 1 of the batch, the run's first pixel at
  // `pixel` and its depth key at `depth`; with marks kept, the run's marks
  // at `mark`, 255 where the span's pixel j (from `j0`) lies before
  // leftCount or from rightStart on.
  auto drawRun = [=](int first, int count, uint8_t* pixel, float* depth, uint8_t* mark, int j0, int leftCount,
                     int rightStart) __attribute__((always_inline)) {
    // What the loop reads in locals of its own: a pixel's store could
    // otherwise be any of them, and each pixel would read them again.
    const uint8_t* const texelsAt = texels;
    const int width = wt, height = ht;
    [[maybe_unused]] const uint8_t* const plain = plainRows;
    [[maybe_unused]] const uint32_t plainTexel = plainWord;
    const bool clearSkipped = skipClear, cued = cueNeeded, scaled = scaleOpacity, lightAdded = lit;
    const bool marks = s.marks, cueScales = s.cueScales, keepClear = s.keepClear;
    const float opacity = s.opacity;
    const int32_t b = addB, g = addG, r = addR;
    const double* const z = zs + first;
    const double *const fu = tus + first, *const fv = tvs + first;
    const int32_t *const near = nearest + first, *const iu = ius + first, *const iv = ivs + first;
    const double* const cueOf = cues + first;
    const int16_t* const amount = amounts + 4 * first;
    for (int k = 0; k < count; ++k, pixel += 4) {
      const double key = kDepthKeyBase - z[k];
      // The keys are stored only for the test: it is their only reader.
      if constexpr (kTab.strictDepthTest) {
        if (kDepthTest && !(static_cast<double>(depth[k]) < key)) continue;
        if constexpr (kDepthTest) depth[k] = static_cast<float>(key);
      } else {
        if (kDepthTest && static_cast<double>(depth[k]) > key) continue;
      }
      float cue = 1.0f;
      if constexpr (kTab.depthCue) {
        if (cued) cue = static_cast<float>(cueOf[k]);
      }
      if constexpr (kTextured) {
        if (!kBilinear || clearSkipped) {
          const uint8_t* texel = texelsAt + 4 * static_cast<size_t>(near[k]);
          if (clearSkipped && texel[3] == 0) continue;
          if constexpr (!kBilinear) {
            const int a = texel[3], c = 255 - a;
            pixel[0] = static_cast<uint8_t>((texel[0] * a + pixel[0] * c) / 255);
            pixel[1] = static_cast<uint8_t>((texel[1] * a + pixel[1] * c) / 255);
            pixel[2] = static_cast<uint8_t>((texel[2] * a + pixel[2] * c) / 255);
          }
        }
        if constexpr (kBilinear)
          bilinearTexelFast<kWidth>(pixel, texelsAt, width, height, TexelPlace{iu[k], iv[k], fu[k], fv[k]}, cueScales,
                                    cue, opacity, scaled, plain, plainTexel);
      } else {
        if (!keepClear) continue;
      }
      if constexpr (!kTab.strictDepthTest && kDepthTest) depth[k] = static_cast<float>(key);
      if (marks) mark[k] = j0 + k < leftCount || j0 + k >= rightStart ? 255 : 0;
      if constexpr (kLight == 1) {
        pixel[0] = clampByte(pixel[0] + b);
        pixel[1] = clampByte(pixel[1] + g);
        pixel[2] = clampByte(pixel[2] + r);
      } else if constexpr (kLight == 2) {
        if (lightAdded) addAmounts(pixel, amount + 4 * k);
      }
    }
  };

  if (s.tile) {
    // An edge pass's tile: spans of a few samples on a few lines, every
    // line read back, no marks.  The lines of the half share batches, so
    // that the divisions of several lines run side by side instead of one
    // short line waiting for the last; a pixel's arithmetic is the same.
    struct Run {
      size_t at;         // the run's first pixel in the target
      int first, count;  // the run's pixels in the batch
    };
    Run runs[kBatch];
    [[maybe_unused]] alignas(64) double columnTerms[kBatch], lineTerms[kBatch];
    int m = 0, runCount = 0;
    auto flush = [&] {
      if constexpr (kLight == 2) {
        for (int k = m; k % kWidth != 0; ++k) columnTerms[k] = 0, lineTerms[k] = 0;  // idle lanes
      }
      lanes.template operator()<true>(m, columnTerms, lineTerms, Lanes{});
      for (int i = 0; i < runCount; ++i)
        drawRun(runs[i].first, runs[i].count, s.colour + 4 * runs[i].at, s.depth + runs[i].at, nullptr, 0, 0, 0);
      m = 0, runCount = 0;
    };
    for (int r = first; r < endLine; ++r) {
      int g = 0, e = 0;
      if (spanColumns(s, t, g, e)) {
        const double px = 1 - (t.leftX - g);
        double q = t.leftQ + px * dqdx, qu = t.leftU + px * dudx, qv = t.leftV + px * dvdx;
        const int n = e - g;
        const size_t at0 = static_cast<size_t>(r) * s.stride + static_cast<size_t>(g);
        [[maybe_unused]] const double lineTerm = lit ? axes->lines.at(r) : 0;
        for (int j = 0; j < n;) {
          if (m == kBatch) flush();
          const int count = std::min(n - j, kBatch - m);
          runs[runCount++] = Run{at0 + j, m, count};
          for (int k = 0; k < count; ++k, ++j, ++m, q += dqdx, qu += dudx, qv += dvdx) {
            zs[m] = q, tus[m] = qu, tvs[m] = qv;
            if constexpr (kLight == 2) {
              if (lit) columnTerms[m] = axes->columns.at(g + j), lineTerms[m] = lineTerm;
            }
          }
        }
      }
      nextLine(t);
    }
    if (m > 0) flush();
    return;
  }

  [[maybe_unused]] Lanes laneLine = splat(0);
  for (int r = first; r < endLine; ++r) {
    int g = 0, e = 0;
    if (spanColumns(s, t, g, e)) {
      const double px = 1 - (t.leftX - g);
      double q = t.leftQ + px * dqdx, qu = t.leftU + px * dudx, qv = t.leftV + px * dvdx;
      const int n = e - g;
      int leftCount = markCount(leftRules, leftLimit, n), rightCount = markCount(rightRules, rightLimit, n);
      if (r == lastLine && absW > 0) {
        leftCount = std::max(leftCount, std::min(absW, n));
        rightCount = std::max(rightCount, std::min(absW - 1, n));
      }
      const int rightStart = n - rightCount;
      const size_t at0 = static_cast<size_t>(r) * s.stride + static_cast<size_t>(g);
      uint8_t* const span = s.colour + 4 * at0;
      float* const spanDepth = s.depth + at0;
      uint8_t* const spanCoverage = s.coverage + at0;
      if (s.shownParity >= 0 && (r & 1) != s.shownParity) {
        if (s.hiddenKeys)
          keySpan<V, kTextured, kDepthTest>(s, t, q, qu, qv, n, spanDepth, spanCoverage, leftCount, rightStart,
                                            skipClear, maxU, maxV);
        nextLine(t);
        continue;
      }
      if (lit) laneLine = splat(axes->lines.at(r));

      for (int j0 = 0; j0 < n; j0 += kBatch) {
        const int m = std::min(kBatch, n - j0);
        for (int k = 0; k < m; ++k, q += dqdx, qu += dudx, qv += dvdx) zs[k] = q, tus[k] = qu, tvs[k] = qv;
        [[maybe_unused]] double spareTerms[kBatch];
        [[maybe_unused]] const double* terms =
            lit ? axes->columns.run(g + j0, (m + kWidth - 1) / kWidth * kWidth, spareTerms) : nullptr;
        lanes.template operator()<false>(m, terms, nullptr, laneLine);
        drawRun(0, m, span + 4 * j0, spanDepth + j0, spanCoverage + j0, j0, leftCount, rightStart);
      }
    }
    nextLine(t);
  }
}

template <Variant V, bool kTextured, bool kBilinear, int kLight>
SpanFiller<V> withDepthTest(bool depthTest) {
  return depthTest ? &fillSpansFast<V, kTextured, kBilinear, kLight, true>
                   : &fillSpansFast<V, kTextured, kBilinear, kLight, false>;
}

template <Variant V, bool kTextured, bool kBilinear>
SpanFiller<V> withLight(const SpanSetup& s) {
  if (s.flat) return withDepthTest<V, kTextured, kBilinear, 1>(s.depthTest);
  if (s.pixel) return withDepthTest<V, kTextured, kBilinear, 2>(s.depthTest);
  return withDepthTest<V, kTextured, kBilinear, 0>(s.depthTest);
}

// The specialised filler of a triangle for this instruction set.
template <Variant V>
SpanFiller<V> fastFiller(const SpanSetup& s, bool textured) {
  if (!textured) return withLight<V, false, false>(s);
  if (s.bilinear) return withLight<V, true, true>(s);
  return withLight<V, true, false>(s);
}
