// fxComposeSP: the arithmetic of each mode on tiny images, clipping, and the
// fast whole-pixel path against the reference byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "compose.h"
#include "qbxhost.h"
#include "vlblend.h"

namespace {

using Pixel = std::array<uint8_t, 4>;  // key, Cr, Cb, Y

// An image built in the test, independent of the host's allocation.
struct Img {
    Img(int w, int h, Pixel fill = {0, 128, 128, 16}) : bytes(static_cast<size_t>(w) * h * 4) {
        image.width = static_cast<int16_t>(w);
        image.height = static_cast<int16_t>(h);
        image.pixels = bytes.data();
        for (int i = 0; i < w * h; ++i) std::memcpy(&bytes[static_cast<size_t>(i) * 4], fill.data(), 4);
    }
    Img(const Img& o) : image(o.image), bytes(o.bytes) { image.pixels = bytes.data(); }
    Pixel at(int x, int y) const {
        Pixel p;
        std::memcpy(p.data(), &bytes[(static_cast<size_t>(y) * image.width + x) * 4], 4);
        return p;
    }
    void set(int x, int y, Pixel p) { std::memcpy(&bytes[(static_cast<size_t>(y) * image.width + x) * 4], p.data(), 4); }
    HostImage* operator&() { return &image; }
    HostImage image{};
    std::vector<uint8_t> bytes;
};

constexpr Pixel kClear{0, 128, 128, 16};

class RuntimeBlend : public testing::Test {
protected:
    void SetUp() override { qbxhost::reset(); }
};

TEST_F(RuntimeBlend, PixelArithmetic) {
    struct Case {
        const char* name;
        Pixel source, target;
        double opacity;
        Pixel expect;
    };
    const Case cases[] = {
        {"half key over opaque", {128, 200, 50, 100}, {255, 100, 100, 100}, 1.0, {255, 150, 75, 100}},
        {"half key over clear keeps its colours", {128, 200, 50, 100}, kClear, 1.0, {128, 200, 50, 100}},
        {"opaque replaces", {255, 1, 2, 3}, {255, 100, 100, 100}, 1.0, {255, 1, 2, 3}},
        {"opacity 0.99 over opaque", {255, 200, 60, 235}, {255, 100, 100, 16}, 0.99, {255, 199, 60, 233}},
        {"opacity 0.99 over clear", {255, 200, 60, 235}, kClear, 0.99, {252, 200, 60, 235}},
        {"halves round up", {255, 100, 100, 100}, {255, 101, 101, 101}, 0.5, {255, 101, 101, 101}},
        {"clear over clear keeps the target colour", {0, 1, 2, 3}, {0, 9, 8, 7}, 1.0, {0, 9, 8, 7}},
        {"clear source leaves the target", {0, 1, 2, 3}, {77, 9, 8, 7}, 1.0, {77, 9, 8, 7}},
        {"opacity above 1 counts as 1", {255, 1, 2, 3}, {255, 100, 100, 100}, 7.0, {255, 1, 2, 3}},
        {"opacity 0 changes nothing", {255, 1, 2, 3}, {255, 100, 100, 100}, 0.0, {255, 100, 100, 100}},
        {"negative opacity changes nothing", {255, 1, 2, 3}, {200, 100, 100, 100}, -1.0, {200, 100, 100, 100}},
        {"NaN opacity changes nothing", {255, 1, 2, 3}, {200, 100, 100, 100}, std::nan(""), {200, 100, 100, 100}},
    };
    for (const Case& c : cases) {
        for (int mode : {1, 17, 21, 5}) {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << mode);
            Img s(1, 1, c.source), t(1, 1, c.target);
            EXPECT_EQ(fxComposeSP(&s, &t, 0.0, 0.0, c.opacity, mode), 0);
            EXPECT_EQ(t.at(0, 0), c.expect);
        }
    }
}

// A 3 x 3 opaque source with distinct pixels over a 4 x 4 target: for every
// whole position (also far off every edge) each target pixel shows the
// source pixel above it or is untouched.
TEST_F(RuntimeBlend, WholePositionsClipAtEveryEdge) {
    Img s(3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) s.set(x, y, {255, static_cast<uint8_t>(10 + x), static_cast<uint8_t>(20 + y), 99});
    const Pixel ground{255, 0, 0, 0};
    for (int mode : {1, 17}) {
        for (int py = -4; py <= 5; ++py) {
            for (int px = -4; px <= 5; ++px) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " at " << px << ", " << py);
                Img t(4, 4, ground);
                fxComposeSP(&s, &t, px, py, 1.0, mode);
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) {
                        const int u = x - px, v = y - py;
                        const bool covered = u >= 0 && u < 3 && v >= 0 && v < 3;
                        ASSERT_EQ(t.at(x, y), covered ? s.at(u, v) : ground) << "pixel " << x << ", " << y;
                    }
            }
        }
    }
}

TEST_F(RuntimeBlend, PositionsFarOutsideOrNotNumbersComposeNothing) {
    Img s(2, 2, {255, 1, 2, 3});
    const double inf = std::numeric_limits<double>::infinity();
    const double positions[][2] = {{1e300, 0}, {0, -1e300}, {std::nan(""), 0}, {0, std::nan("")}, {inf, 0},
                                   {-inf, -inf}, {2147483648.0, 0}, {-2147483649.0, 0}, {40000, 0}, {0, -40000}};
    for (int mode : {1, 17, 21, 29}) {
        for (const auto& p : positions) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " at " << p[0] << ", " << p[1]);
            Img t(3, 3);
            const Img before = t;
            EXPECT_EQ(fxComposeSP(&s, &t, p[0], p[1], 1.0, mode), 0);
            EXPECT_EQ(t.bytes, before.bytes);
        }
    }
}

TEST_F(RuntimeBlend, WholeModePositionsRoundToNearest) {
    struct Case {
        double x;
        int column;
    };
    const Case cases[] = {{0.49, 0}, {0.5, 1}, {1.2, 1}, {-0.5, 0}, {-0.51, -1}, {2.5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Img s(1, 1, {255, 1, 2, 3}), t(3, 1);
        fxComposeSP(&s, &t, c.x, 0.0, 1.0, 1);
        for (int x = 0; x < 3; ++x) EXPECT_EQ(t.at(x, 0) == s.at(0, 0), x == c.column) << "column " << x;
    }
}

// One opaque pixel at fractional positions: its alpha spreads over the four
// neighbours by the bilinear weights and its colour stays its own.
TEST_F(RuntimeBlend, SubPixelSpreadsBilinearly) {
    struct Case {
        double x, y;
        std::array<uint8_t, 4> keys;  // (0,0), (1,0), (0,1), (1,1)
    };
    const Case cases[] = {
        {0.5, 0.0, {128, 128, 0, 0}},     // 127.5 rounds up
        {0.0, 0.5, {128, 0, 128, 0}},
        {0.25, 0.75, {48, 16, 143, 48}},  // 47.8, 15.9, 143.4, 47.8
        {0.0, 0.0, {255, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        Img s(1, 1, {255, 200, 100, 180}), t(3, 3);
        fxComposeSP(&s, &t, c.x, c.y, 1.0, 17);
        const Pixel got[4] = {t.at(0, 0), t.at(1, 0), t.at(0, 1), t.at(1, 1)};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(got[i][0], c.keys[static_cast<size_t>(i)]) << "neighbour " << i;
            if (c.keys[static_cast<size_t>(i)] != 0) {
                EXPECT_EQ((Pixel{got[i][0], 200, 100, 180}), got[i]);
            }
        }
        for (int x = 0; x < 3; ++x) EXPECT_EQ(t.at(x, 2), kClear);
        for (int y = 0; y < 3; ++y) EXPECT_EQ(t.at(2, y), kClear);
    }
}

// Between an opaque white pixel and a clear black one the sample is half
// covered and white: the colours are interpolated premultiplied.  Plain
// interpolation would give grey (125 or 126).
TEST_F(RuntimeBlend, SubPixelInterpolatesPremultiplied) {
    Img s(2, 1);
    s.set(0, 0, {255, 128, 128, 235});
    Img t(3, 1);
    fxComposeSP(&s, &t, 0.5, 0.0, 1.0, 17);
    EXPECT_EQ(t.at(0, 0), (Pixel{128, 128, 128, 235}));
    EXPECT_EQ(t.at(1, 0), (Pixel{128, 128, 128, 235}));
    EXPECT_EQ(t.at(2, 0), kClear);
}

// A 2 x 2 opaque source half a pixel off each corner of a 2 x 2 target: the
// footprint of a fractional position is one pixel wider and taller than the
// source (floor(1.5) = 1 covers columns 1 to 3), and exactly the target
// pixels inside it change.
TEST_F(RuntimeBlend, SubPixelClipsAtEveryEdge) {
    struct Case {
        double x, y;
        std::vector<std::array<int, 2>> touched;
    };
    const Case cases[] = {
        {-1.5, -1.5, {{0, 0}}},
        {1.5, -1.5, {{1, 0}}},
        {-1.5, 1.5, {{0, 1}}},
        {1.5, 1.5, {{1, 1}}},
        {-0.5, -0.5, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {-2.5, 0.0, {}},
        {0.0, 2.25, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        Img s(2, 2, {255, 1, 2, 3}), t(2, 2);
        fxComposeSP(&s, &t, c.x, c.y, 1.0, 17);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                bool expectTouched = false;
                for (const auto& p : c.touched) expectTouched |= p[0] == x && p[1] == y;
                EXPECT_EQ(t.at(x, y) != kClear, expectTouched) << "pixel " << x << ", " << y;
            }
    }
}

TEST_F(RuntimeBlend, FieldModesTakeEverySecondRow) {
    Img s(2, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 2; ++x) s.set(x, y, {255, static_cast<uint8_t>(x), 128, static_cast<uint8_t>(16 + y)});
    struct Case {
        int mode;
        double x, y;
        std::vector<int> sourceRowOfTargetRow;  // -1: untouched
        int shift;                              // column shift
    };
    const Case cases[] = {
        {21, 0, 0, {0, 2, 4, -1}, 0},  {29, 0, 0, {1, 3, -1, -1}, 0}, {21, 0, 0.6, {-1, 0, 2, 4}, 0},
        {29, 0.5, 2.4, {-1, -1, 1, 3}, 1}, {21, 0, -1.0, {2, 4, -1, -1}, 0}, {29, 0, 3.0, {-1, -1, -1, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.x << ", " << c.y);
        Img t(2, 4);
        fxComposeSP(&s, &t, c.x, c.y, 1.0, c.mode);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 2; ++x) {
                const int row = c.sourceRowOfTargetRow[static_cast<size_t>(y)];
                const int u = x - c.shift;
                const Pixel expect = row >= 0 && u >= 0 ? s.at(u, row) : kClear;
                EXPECT_EQ(t.at(x, y), expect) << "pixel " << x << ", " << y;
            }
    }
}

TEST_F(RuntimeBlend, BadImagesAndFaults) {
    Img s(1, 1, {255, 1, 2, 3}), t(1, 1);
    HostImage empty{};
    EXPECT_EQ(fxComposeSP(nullptr, &t, 0, 0, 1, 1), -1);
    EXPECT_EQ(fxComposeSP(&s, nullptr, 0, 0, 1, 1), -1);
    EXPECT_EQ(fxComposeSP(&empty, &t, 0, 0, 1, 1), -1);
    EXPECT_EQ(fxComposeSP(&s, &empty, 0, 0, 1, 1), -1);
    HostImage negative = s.image;
    negative.width = -5;
    EXPECT_EQ(fxComposeSP(&negative, &t, 0, 0, 1, 1), 0);
    EXPECT_EQ(t.at(0, 0), kClear);

    qbxhost::clearCounts();
    qbxhost::failCall(qbxhost::Call::composeSP, 1);
    EXPECT_EQ(fxComposeSP(&s, &t, 0, 0, 1, 1), -1);
    EXPECT_EQ(t.at(0, 0), kClear);
    EXPECT_EQ(fxComposeSP(&s, &t, 0, 0, 1, 1), 0);
    EXPECT_EQ(t.at(0, 0), s.at(0, 0));
    EXPECT_EQ(qbxhost::callCount(qbxhost::Call::composeSP), 2);
}

// Composing an image onto itself reads the source as it was before.
TEST_F(RuntimeBlend, SourceSharedWithTargetIsReadBeforeWriting) {
    Img a(4, 1);
    for (int x = 0; x < 4; ++x) a.set(x, 0, {255, static_cast<uint8_t>(50 * x), 128, 100});
    Img copy = a, expect = a;
    fxComposeSP(&copy, &expect, 0.5, 0, 1.0, 17);
    fxComposeSP(&a, &a, 0.5, 0, 1.0, 17);
    EXPECT_EQ(a.bytes, expect.bytes);
}

// Plenty of clear and opaque pixels (the fast paths' shortcuts); a sparse
// image is mostly clear, as a title is.
Img randomImage(std::mt19937& rng, int w, int h, bool sparse = false) {
    Img img(w, h);
    std::uniform_int_distribution<int> byte(0, 255), pick(0, sparse ? 15 : 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = pick(rng);  // 1 opaque, 2 and (not sparse) 3 any key, the rest clear
            const auto key = static_cast<uint8_t>(k == 1 ? 255 : k == 2 || (k == 3 && !sparse) ? byte(rng) : 0);
            img.set(x, y, {key, static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng)),
                           static_cast<uint8_t>(byte(rng))});
        }
    return img;
}

TEST_F(RuntimeBlend, FastPathMatchesTheReference) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> side(1, 9), pos(-10, 12);
    const double opacities[] = {1.0, 0.99, 0.5, 0.0, 0.3};
    // Whole positions, and positions between pixels in x, y or both (mode 17
    // then passes over clear parts of the source).
    const double fractions[][2] = {{0, 0}, {0.5, 0}, {0, 0.25}, {0.8125, 0.375}};
    for (int round = 0; round < 400; ++round) {
        Img s = randomImage(rng, side(rng), side(rng), round % 2 == 1);
        Img t = randomImage(rng, side(rng), side(rng));
        const auto [fx, fy] = fractions[round / 2 % 4];
        const double x = pos(rng) + fx, y = pos(rng) + fy;
        const double opacity = opacities[round % 5];
        for (int mode : {1, 17}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " mode " << mode);
            Img fast = t, ref = t;
            fxComposeSP(&s, &fast, x, y, opacity, mode);
            qbxblend::composeReference(&s, &ref, x, y, opacity, mode);
            ASSERT_EQ(fast.bytes, ref.bytes);
        }
        if (fx != 0 || fy != 0) continue;
        // Mode 1 rounds, so any position within half a pixel gives the same.
        Img a = t, b = t;
        fxComposeSP(&s, &a, x + 0.3, y - 0.4, opacity, 1);
        qbxblend::composeReference(&s, &b, x, y, opacity, 17);
        ASSERT_EQ(a.bytes, b.bytes) << "round " << round;
    }
}

}  // namespace
