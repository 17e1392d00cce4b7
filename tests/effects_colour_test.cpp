// The frame drivers' colour conversions and the page envelope.
#include <gtest/gtest.h>

#include <vector>

#include "colour.h"
#include "page_envelope.h"

TEST(Colour, YCbCrToRgbClampsAndTruncates) {
    struct Case {
        uint8_t y, cb, cr;
        Rgb rgb;
    };
    const Case cases[] = {
        {235, 128, 128, {235, 235, 235}},  // white stays white
        {16, 128, 128, {16, 16, 16}},
        {255, 128, 255, {255, 164, 255}},  // R clamps; G = 255 - 0.714136 x 127
        {0, 128, 0, {0, 91, 0}},           // R, B below zero clamp to 0
        {81, 90, 240, {238, 14, 13}},      // studio red
    };
    for (const Case& c : cases) {
        const Rgb rgb = rgbFromYCbCr(c.y, c.cb, c.cr);
        EXPECT_EQ(rgb.r, c.rgb.r) << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
        EXPECT_EQ(rgb.g, c.rgb.g) << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
        EXPECT_EQ(rgb.b, c.rgb.b) << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
    }
}

TEST(Colour, RgbToYCbCrStaysInRangeForEveryInput) {
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 5) {
                const YCbCr ycc = yCbCrFromRgb(uint8_t(r), uint8_t(g), uint8_t(b));
                // Grey in, neutral chroma out (within truncation).
                if (r == g && g == b) {
                    EXPECT_GE(ycc.cb, 127);
                    EXPECT_LE(ycc.cb, 128);
                    EXPECT_GE(ycc.y, r - 1);
                }
            }
    const YCbCr white = yCbCrFromRgb(255, 255, 255);
    EXPECT_EQ(white.y, 255);
    const YCbCr red = yCbCrFromRgb(255, 0, 0);
    EXPECT_EQ(red.y, 76);
    EXPECT_EQ(red.cr, 255);
    EXPECT_EQ(red.cb, 84);
}

TEST(Colour, FieldsGoToTheirOwnLinesAndTheOutputTakesTheFieldsParity) {
    // A 2 x 2 field with one colour per line: into its own frame lines of
    // the colour picture and the backdrop; the other lines keep what they
    // held, and without a backdrop only the colour picture is written.
    std::vector<uint8_t> fieldPixels = {0, 128, 128, 16, 0, 128, 128, 16, 0, 128, 128, 235, 0, 128, 128, 235};
    HostImage field{fieldPixels.data(), 2, 2, {}, 0, 0};
    const uint8_t fieldLines[2] = {16, 235};
    for (const bool lower : {false, true})
        for (const bool withBackdrop : {true, false}) {
            std::vector<uint8_t> colour(2 * 4 * 4, 0xAA), backdrop(2 * 4 * 4, 0x55);
            convertFieldToOwnLines(field, colour.data(), withBackdrop ? backdrop.data() : nullptr, lower);
            for (int line = 0; line < 4; ++line)
                for (size_t i = size_t(line) * 8; i < size_t(line + 1) * 8; ++i) {
                    const bool own = line % 2 == int(lower);
                    const uint8_t converted = i % 4 == 3 ? 0 : fieldLines[line / 2];
                    EXPECT_EQ(colour[i], own ? converted : 0xAA) << lower << " line " << line;
                    EXPECT_EQ(backdrop[i], own && withBackdrop ? converted : 0x55) << lower << " line " << line;
                }
        }
    std::vector<uint8_t> colour(2 * 4 * 4, 0);
    convertFieldToOwnLines(field, colour.data(), nullptr, false);
    convertFieldToOwnLines(field, colour.data(), nullptr, true);
    // Mark the odd frame lines and read each parity back.
    for (int x = 0; x < 2; ++x) {
        colour[size_t(1 * 2 + x) * 4 + 1] = 255;  // G of line 1
        colour[size_t(3 * 2 + x) * 4 + 1] = 255;  // G of line 3
    }
    convertFrameToField(colour.data(), field, false);
    EXPECT_EQ(fieldPixels[3], 16);
    EXPECT_EQ(fieldPixels[0], 0);
    convertFrameToField(colour.data(), field, true);
    EXPECT_GT(fieldPixels[3], 16) << "the lower field comes from lines 1, 3, ...";
}

TEST(Colour, LayerKeyMovesToTheFourthByte) {
    std::vector<uint8_t> pixels = {200, 128, 128, 235};
    HostImage image{pixels.data(), 1, 1, {}, 0, 0};
    convertImageToRgb(image);
    EXPECT_EQ(pixels, (std::vector<uint8_t>{235, 235, 235, 200}));
}

TEST(PageEnvelope, RampsHoldsAndFallsOverThePeriod) {
    struct Case {
        uint32_t field, period, transition;
        float factor;
    };
    const Case cases[] = {
        {0, 100, 10, 0.0f},     {10, 100, 10, 0.5f},  {20, 100, 10, 1.0f}, {79, 100, 10, 1.0f},
        {90, 100, 10, 0.5f},    {99, 100, 10, 0.05f}, {100, 100, 10, 0.0f},  // the next page starts again
        {5, 100, 0, 1.0f},                                                   // no transition, no fade
        {0, 100, 0, 1.0f},      {10, 40, 30, 0.5f},   {30, 40, 30, 0.5f},   // period shorter than 4T: R = P/2
        {0, 1, 300, 1.0f},      {3, 0, 10, 1.0f},                             // no page period
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(pageEnvelope(c.field, c.period, c.transition), c.factor)
            << c.field << " of " << c.period << " with " << c.transition;
}
