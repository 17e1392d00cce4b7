// The fixture of the end-to-end effect tests: real plug-ins, real titles,
// the build's data pack, fields of 180 x 144, golden fields.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin_harness.h"
#include "colour.h"
#include "effect_test_support.h"
#include "png_io.h"
#include "qbxhost.h"
#include "titles.h"

namespace fs = std::filesystem;

// Each field is 180 x 144 pixels with four bytes per pixel, so a whole field is 180 x 144 x 4 =
// 103680 bytes.
constexpr int kFieldWidth = 180, kFieldHeight = 144;

inline qbxhost::TitleHandle makeTitle(const std::string& text) {
    // The title is sized to a whole frame of two fields, 2 x 144 = 288 lines high, rather than to
    // one field.
    return makeTestTitle(text, kFieldWidth, 2 * kFieldHeight);
}

// SetUp gives the host the output buffer and a two-page title (pages are split at "---"). A test
// then calls create once, and render for each field, reading back what the host wrote into output.
class EffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setUpEffectHost(kFieldWidth, kFieldHeight, output);
        title = makeTitle("Hello qbx\nsecond line\n---\nPage two");
    }

    // Sends a create action with the field count, a gap of 1/1 and the fixture's title, and
    // returns the plug-in's code; the tests expect 0.
    int32_t create(const Plugin& plugin, uint32_t fieldCount) const {
        OperatorMessage message{};
        message.action = kActionCreate;
        message.fieldCount = fieldCount;
        message.gapNumerator = 1;
        message.gapDenominator = 1;
        message.title = title.get();
        return plugin.act(message);
    }

    // Renders one field; the field handed back, or empty when none was.
    std::vector<uint8_t> render(const Plugin& plugin, uint32_t fieldCount, uint32_t fieldNumber, uint8_t flags = 0,
                                int32_t* result = nullptr) {
        // Clearing first makes a render that hands back no field return an empty vector rather
        // than the previous field.
        output.clear();
        OperatorMessage message{};
        message.action = kActionRender;
        message.fieldCount = fieldCount;
        message.fieldNumber = fieldNumber;
        message.flags = flags;
        message.gapNumerator = 1;
        message.gapDenominator = 1;
        message.title = title.get();
        const int32_t r = plugin.act(message);
        // The code is optional, so tests that only need the pixels pass no pointer.
        if (result) *result = r;
        return output;
    }

    std::vector<uint8_t> output;
    qbxhost::TitleHandle title;
};

inline void expectGolden(const std::string& name, const std::vector<uint8_t>& field) {
    expectGolden(name, field, kFieldWidth, kFieldHeight);
}

// The video alone, through RGB and back as the drivers convert it.
inline std::vector<uint8_t> videoAlone(uint32_t fieldNumber) {
    // One zeroed field in the same four-byte layout as the host's fields.
    std::vector<uint8_t> pixels(size_t(kFieldWidth) * kFieldHeight * 4);
    HostImage video{pixels.data(), kFieldWidth, kFieldHeight, {}, 0, 0};
    fillField(fieldNumber, video);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // Bytes 3, 2 and 1 of each pixel hold Y, Cb and Cr. The trip to RGB and back reproduces
        // the drivers' truncation, so a rendered field can be compared byte for byte.
        const Rgb rgb = rgbFromYCbCr(pixels[i + 3], pixels[i + 2], pixels[i + 1]);
        const YCbCr ycc = yCbCrFromRgb(rgb.r, rgb.g, rgb.b);
        // The first byte is zeroed, as in a field written by the drivers.
        pixels[i] = 0, pixels[i + 1] = ycc.cr, pixels[i + 2] = ycc.cb, pixels[i + 3] = ycc.y;
    }
    return pixels;
}
