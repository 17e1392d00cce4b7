// The frame drivers' run conversions (4, 8 or 16 pixels per vector, one
// copy per instruction set, each level the processor has in turn) against
// the per-pixel functions rgbFromYCbCr and yCbCrFromRgb, over every one of
// the 2^24 inputs, byte for byte, and the frame forms (line doubling,
// parity) over a width that leaves a remainder at every width of vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "colour.h"
#include "engine/isa.h"
#include "isa_levels.h"

namespace {

// Each test runs once per level; a level the processor lacks is skipped.
class ColourRuns : public IsaLevelTest {};

constexpr int kSide = 4096;  // 4096 x 4096 pixels: every 24-bit value once

// Pixel i carries the 24-bit value i in bytes 1..3 and a scrambled byte 0.
std::vector<uint8_t> everyValue() {
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    for (uint32_t i = 0; i < uint32_t(kSide) * kSide; ++i) {
        uint8_t* p = &pixels[size_t(i) * 4];
        p[0] = uint8_t(i * 131u >> 3);
        p[1] = uint8_t(i), p[2] = uint8_t(i >> 8), p[3] = uint8_t(i >> 16);
    }
    return pixels;
}

TEST_P(ColourRuns, YCbCrToRgbEqualsThePerPixelFormulaForEveryInput) {
    const std::vector<uint8_t> source = everyValue();
    std::vector<uint8_t> inPlace = source, picture(source.size(), 0xAA);
    HostImage image{inPlace.data(), kSide, kSide, {}, 0, 0};
    convertImageToRgb(image);
    const HostImage field{const_cast<uint8_t*>(source.data()), kSide, kSide, {}, 0, 0};
    convertFieldToPicture(field, picture.data());
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < size_t(kSide) * kSide; ++i) {
        const uint8_t* s = &source[4 * i];
        const Rgb rgb = rgbFromYCbCr(s[3], s[2], s[1]);
        const uint8_t layer[4] = {rgb.b, rgb.g, rgb.r, s[0]}, frame[4] = {rgb.b, rgb.g, rgb.r, 0};
        if (std::memcmp(&inPlace[4 * i], layer, 4) != 0 || std::memcmp(&picture[4 * i], frame, 4) != 0)
            if (wrong++ == 0) first = i;
    }
    EXPECT_EQ(wrong, 0u) << "first at Y " << (first >> 16) << " Cb " << ((first >> 8) & 255) << " Cr "
                         << (first & 255);
}

TEST_P(ColourRuns, RgbToYCbCrEqualsThePerPixelFormulaForEveryInput) {
    // The renderer's pixels hold B, G, R in bytes 0..2: the value moves down
    // one byte and the scrambled byte becomes the spare fourth.
    std::vector<uint8_t> source = everyValue();
    for (size_t i = 0; i < source.size(); i += 4) {
        const uint8_t spare = source[i];
        source[i] = source[i + 1], source[i + 1] = source[i + 2], source[i + 2] = source[i + 3], source[i + 3] = spare;
    }
    std::vector<uint8_t> out(source.size(), 0xAA);
    HostImage field{out.data(), kSide, kSide, {}, 0, 0};
    convertPictureToField(source.data(), field);
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < size_t(kSide) * kSide; ++i) {
        const uint8_t* s = &source[4 * i];
        const YCbCr ycc = yCbCrFromRgb(s[2], s[1], s[0]);
        const uint8_t expected[4] = {0, ycc.cr, ycc.cb, ycc.y};
        if (std::memcmp(&out[4 * i], expected, 4) != 0)
            if (wrong++ == 0) first = i;
    }
    EXPECT_EQ(wrong, 0u) << "first at R " << (first >> 16) << " G " << ((first >> 8) & 255) << " B "
                         << (first & 255);
}

// The round trip that tells a pixel the effect left alone: to RGB and back
// for every input, in place and into another buffer.
TEST_P(ColourRuns, RoundTripEqualsThePerPixelFormulasForEveryInput) {
    const std::vector<uint8_t> source = everyValue();
    std::vector<uint8_t> inPlace = source, other(source.size(), 0xAA);
    roundTripRun(inPlace.data(), inPlace.data(), inPlace.size() / 4);
    roundTripRun(source.data(), other.data(), source.size() / 4);
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < size_t(kSide) * kSide; ++i) {
        const uint8_t* s = &source[4 * i];
        const Rgb rgb = rgbFromYCbCr(s[3], s[2], s[1]);
        const YCbCr back = yCbCrFromRgb(rgb.r, rgb.g, rgb.b);
        const uint8_t expected[4] = {0, back.cr, back.cb, back.y};
        if (std::memcmp(&inPlace[4 * i], expected, 4) != 0 || std::memcmp(&other[4 * i], expected, 4) != 0)
            if (wrong++ == 0) first = i;
    }
    EXPECT_EQ(wrong, 0u) << "first at Y " << (first >> 16) << " Cb " << ((first >> 8) & 255) << " Cr "
                         << (first & 255);
}

// Plains: runs of 1 to 40 repeats of a group of four pixels, each group
// differing from the one before in a single byte (any of the sixteen), so
// that vectors of 4, 8 and 16 pixels meet both repeats and changes, and a
// width that leaves a remainder.  The repeated groups must give the per-pixel bytes as
// well, converting in place, into another image (the source kept) and back.
TEST_P(ColourRuns, PlainsAndSingleByteChangesGiveThePerPixelBytes) {
    constexpr int kWidth = 4003;
    std::mt19937 random(11);
    std::vector<uint8_t> source(size_t(kWidth) * 4);
    uint8_t group[16];
    for (uint8_t& b : group) b = uint8_t(random());
    for (size_t at = 0; at < source.size();) {
        const size_t repeats = 1 + random() % 40;
        for (size_t r = 0; r < repeats && at < source.size(); ++r, at += 16)
            std::memcpy(&source[at], group, std::min<size_t>(16, source.size() - at));
        group[random() % 16] ^= uint8_t(1 + random() % 255);
    }
    const std::vector<uint8_t> kept = source;
    std::vector<uint8_t> inPlace = source, other(source.size(), 0xAA), back(source.size(), 0xAA);
    HostImage image{inPlace.data(), kWidth, 1, {}, 0, 0}, target{other.data(), kWidth, 1, {}, 0, 0};
    const HostImage from{source.data(), kWidth, 1, {}, 0, 0};
    convertImageToRgb(image);
    convertImageToRgb(from, target);
    HostImage field{back.data(), kWidth, 1, {}, 0, 0};
    convertPictureToField(source.data(), field);
    EXPECT_EQ(source, kept);
    for (int i = 0; i < kWidth; ++i) {
        const uint8_t* s = &source[4 * size_t(i)];
        const Rgb rgb = rgbFromYCbCr(s[3], s[2], s[1]);
        const uint8_t layer[4] = {rgb.b, rgb.g, rgb.r, s[0]};
        ASSERT_EQ(std::memcmp(&inPlace[4 * size_t(i)], layer, 4), 0) << "in place, pixel " << i;
        ASSERT_EQ(std::memcmp(&other[4 * size_t(i)], layer, 4), 0) << "into another image, pixel " << i;
        const YCbCr ycc = yCbCrFromRgb(s[2], s[1], s[0]);
        const uint8_t expected[4] = {0, ycc.cr, ycc.cb, ycc.y};
        ASSERT_EQ(std::memcmp(&back[4 * size_t(i)], expected, 4), 0) << "back, pixel " << i;
    }
}

// A field 723 pixels wide (a remainder of 3 after the vectors) and 9 lines:
// each field line lands on its own frame line, 2y or 2y + 1, of both
// pictures, and each parity reads its own frame lines back.
TEST_P(ColourRuns, FrameFormsKeepTheParity) {
    constexpr int kWidth = 723, kLines = 9;
    std::mt19937 random(7);
    std::vector<uint8_t> fieldPixels(size_t(kWidth) * kLines * 4);
    for (uint8_t& b : fieldPixels) b = uint8_t(random());
    const HostImage field{fieldPixels.data(), kWidth, kLines, {}, 0, 0};
    std::vector<uint8_t> colour(fieldPixels.size() * 2, 0xAA), backdrop(colour.size(), 0xAA);
    convertFieldToOwnLines(field, colour.data(), backdrop.data(), false);
    convertFieldToOwnLines(field, colour.data(), backdrop.data(), true);
    EXPECT_EQ(colour, backdrop);
    for (int y = 0; y < 2 * kLines; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* s = &fieldPixels[4 * (size_t(y / 2) * kWidth + x)];
            const Rgb rgb = rgbFromYCbCr(s[3], s[2], s[1]);
            const uint8_t expected[4] = {rgb.b, rgb.g, rgb.r, 0};
            ASSERT_EQ(std::memcmp(&colour[4 * (size_t(y) * kWidth + x)], expected, 4), 0) << x << ", " << y;
        }
    for (uint8_t& b : colour) b = uint8_t(random());
    for (int lower = 0; lower < 2; ++lower) {
        std::vector<uint8_t> out(fieldPixels.size(), 0xAA);
        HostImage target{out.data(), kWidth, kLines, {}, 0, 0};
        convertFrameToField(colour.data(), target, lower != 0);
        for (int y = 0; y < kLines; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* s = &colour[4 * (size_t(2 * y + lower) * kWidth + x)];
                const YCbCr ycc = yCbCrFromRgb(s[2], s[1], s[0]);
                const uint8_t expected[4] = {0, ycc.cr, ycc.cb, ycc.y};
                ASSERT_EQ(std::memcmp(&out[4 * (size_t(y) * kWidth + x)], expected, 4), 0) << x << ", " << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ColourRuns, ::testing::ValuesIn(qbx::engine::kIsaLevels), isaLevelName);

}  // namespace
