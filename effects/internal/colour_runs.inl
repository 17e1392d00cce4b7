// The run conversions, built once per instruction set (colour.cpp includes
// this file through engine/isa_copies.inl): 4, 8 or 16 pixels per vector of
// floats.  Every lane runs the steps of rgbFromYCbCr or yCbCrFromRgb in
// their order, in single precision, and single-precision operations round
// the same in a lane as in a scalar register, so every level gives the
// per-pixel functions' bytes.

constexpr int kLanes = kIsa == qbx::engine::Isa::sse2 ? 4 : kIsa == qbx::engine::Isa::avx2 ? 8 : 16;

// The vectors of N pixels.  The helpers that differ by width take it as a
// template parameter, so that only the branch of this copy's width is
// instantiated.
template <int N>
struct GroupOf {
    typedef uint32_t Words __attribute__((vector_size(4 * N)));
    typedef int32_t Ints __attribute__((vector_size(4 * N)));
    typedef float Floats __attribute__((vector_size(4 * N)));
};
using Floats = GroupOf<kLanes>::Floats;
using Ints = GroupOf<kLanes>::Ints;
using Words = GroupOf<kLanes>::Words;
constexpr size_t kGroupBytes = 4 * kLanes;

inline Words loadGroup(const uint8_t* p) {
    Words v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <int N>
inline bool sameGroup(typename GroupOf<N>::Words a, typename GroupOf<N>::Words b) {
    const auto difference = a ^ b;
    if constexpr (N == 4) {
#if defined(__SSE2__)
        const __m128i d = (__m128i)difference;
        return _mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) == 0xFFFF;
#endif
    } else if constexpr (N == 8) {
#if defined(__x86_64__)
        return _mm256_testz_si256((__m256i)difference, (__m256i)difference) != 0;
#endif
    } else if constexpr (N == 16) {
#if defined(__x86_64__)
        return _mm512_test_epi32_mask((__m512i)difference, (__m512i)difference) == 0;
#endif
    }
    uint32_t any = 0;
    for (int i = 0; i < N; ++i) any |= difference[i];
    return any == 0;
}

// Channel `shift` of each pixel as a float.
inline Floats channel(Words px, int shift) { return __builtin_convertvector((Ints)((px >> shift) & 0xFF), Floats); }

// A value clamped to 0..255 (minimum and maximum instructions: the values
// are never NaN) and truncated.
template <int N>
inline typename GroupOf<N>::Words clampedByte(typename GroupOf<N>::Floats v) {
    using Words = typename GroupOf<N>::Words;
    using Ints = typename GroupOf<N>::Ints;
    if constexpr (N == 4) {
#if defined(__SSE2__)
        return (Words)_mm_cvttps_epi32(_mm_min_ps(_mm_max_ps((__m128)v, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
#endif
    } else if constexpr (N == 8) {
#if defined(__x86_64__)
        return (Words)_mm256_cvttps_epi32(
            _mm256_min_ps(_mm256_max_ps((__m256)v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
#endif
    } else if constexpr (N == 16) {
#if defined(__x86_64__)
        return (Words)_mm512_cvttps_epi32(
            _mm512_min_ps(_mm512_max_ps((__m512)v, _mm512_setzero_ps()), _mm512_set1_ps(255.0f)));
#endif
    }
    const typename GroupOf<N>::Floats zero{}, top = zero + 255.0f;
    v = v < zero ? zero : v;
    v = v > top ? top : v;
    return (Words)__builtin_convertvector(v, Ints);
}

// The low byte of a value truncated toward zero, as static_cast<uint8_t>
// of the float keeps it.
inline Words lowByte(Floats v) { return (Words)__builtin_convertvector(v, Ints) & 0xFF; }

// key, Cr, Cb, Y -> B, G, R and the key (keyMask 0xFF000000) or 0.
inline Words rgbGroup(Words px, uint32_t keyMask) {
    const Floats Y = channel(px, 24);
    const Floats Cb = channel(px, 16) - 128.0f, Cr = channel(px, 8) - 128.0f;
    const Floats r = Y + 1.402f * Cr;
    const Floats g = (Y - 0.344136f * Cb) - 0.714136f * Cr;
    const Floats b = Y + 1.772f * Cb;
    return clampedByte<kLanes>(b) | (clampedByte<kLanes>(g) << 8) | (clampedByte<kLanes>(r) << 16) | ((px << 24) & keyMask);
}

// B, G, R, spare -> key 0, Cr, Cb, Y.  static_cast<uint8_t> keeps the low
// byte of the truncated value.
inline Words yCbCrGroup(Words px) {
    const Floats B = channel(px, 0), G = channel(px, 8), R = channel(px, 16);
    const Floats y = (0.299f * R + 0.587f * G) + 0.114f * B;
    const Floats cr = ((0.5f * R - 0.418688f * G) - 0.081312f * B) + 128.0f;
    const Floats cb = (0.5f * B - (0.168736f * R + 0.331264f * G)) + 128.0f;
    return (lowByte(cr) << 8) | (lowByte(cb) << 16) | (lowByte(y) << 24);
}

// The conversions as function objects (a region's target reaches the
// functions defined in it, not necessarily a lambda's call operator).
struct RgbGroup {
    uint32_t keyMask;
    Words operator()(Words px) const { return rgbGroup(px, keyMask); }
};
struct YCbCrGroup {
    Words operator()(Words px) const { return yCbCrGroup(px); }
};
struct RoundTripGroup {
    Words operator()(Words px) const { return yCbCrGroup(rgbGroup(px, 0)); }
};

// `convert` over the pixels a group at a time into each of the `outs`;
// returns how many pixels it did.  Titles and backgrounds have long plains:
// a group equal to the one before gets the same bytes again.
template <class Convert>
size_t groupsAtATime(const uint8_t* in, uint8_t* const* outs, int outCount, size_t count, Convert convert) {
    Words lastIn{}, lastOut{};
    bool repeatable = false;
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const Words px = loadGroup(in + 4 * i);
        if (!repeatable || !sameGroup<kLanes>(px, lastIn)) {
            lastOut = convert(px);
            lastIn = px, repeatable = true;
        }
        for (int o = 0; o < outCount; ++o) std::memcpy(outs[o] + 4 * i, &lastOut, kGroupBytes);
    }
    return i;
}

size_t rgbGroups(const uint8_t* in, uint8_t* const* outs, int outCount, size_t count, bool keepKey) {
    const uint32_t keyMask = keepKey ? 0xFF000000u : 0u;
    return groupsAtATime(in, outs, outCount, count, RgbGroup{keyMask});
}

size_t yCbCrGroups(const uint8_t* in, uint8_t* out, size_t count) {
    return groupsAtATime(in, &out, 1, count, YCbCrGroup{});
}

size_t roundTripGroups(const uint8_t* in, uint8_t* out, size_t count) {
    return groupsAtATime(in, &out, 1, count, RoundTripGroup{});
}
