// The matrix conversion over host pixels, built once per instruction set
// (frame.cpp includes this file through engine/isa_copies.inl): 4, 8 or 16
// pixels per vector.  Integer arithmetic throughout, exactly
// MatrixConversion::apply(Ycc)'s: no step can overflow (each product is
// within 2^15 x 2^8), so every lane gives its bytes.

constexpr int kLanes = kIsa == qbx::engine::Isa::sse2 ? 4 : kIsa == qbx::engine::Isa::avx2 ? 8 : 16;

typedef int32_t Ints __attribute__((vector_size(4 * kLanes)));
typedef uint32_t Words __attribute__((vector_size(4 * kLanes)));

inline Ints clampedByte(Ints v) {
    const Ints zero{}, top = zero + 255;
    v = v < zero ? zero : v;
    return v > top ? top : v;
}

// Converts the pixels a vector at a time, from `from` into `to` (the same
// pixels or others), and returns how many it did.
size_t matrixGroups(const int32_t (&m)[3][3], int shift, const uint8_t* from, uint8_t* to, size_t count) {
    const int32_t half = 1 << (shift - 1);
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        Words px;
        std::memcpy(&px, from + 4 * i, sizeof px);
        const Ints y = (Ints)(px >> 24) - 16;
        const Ints cb = (Ints)((px >> 16) & 0xFF) - 128, cr = (Ints)((px >> 8) & 0xFF) - 128;
        const Ints oy = ((m[0][0] * y + m[0][1] * cb + m[0][2] * cr + half) >> shift) + 16;
        const Ints ob = ((m[1][0] * y + m[1][1] * cb + m[1][2] * cr + half) >> shift) + 128;
        const Ints orr = ((m[2][0] * y + m[2][1] * cb + m[2][2] * cr + half) >> shift) + 128;
        const Words out = (px & 0xFF) | ((Words)clampedByte(orr) << 8) | ((Words)clampedByte(ob) << 16) |
                          ((Words)clampedByte(oy) << 24);
        std::memcpy(to + 4 * i, &out, sizeof out);
    }
    return i;
}
