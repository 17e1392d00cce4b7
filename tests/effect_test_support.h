// What the end-to-end effect tests share: the striped test field, the
// build's data pack, and the golden fields (PNG files of the fields handed
// back, compared byte for byte; QBX_REGENERATE_GOLDEN writes them).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin_harness.h"
#include "png_io.h"
#include "qbxhost.h"
#include "titles.h"
#include "vlimages.h"

// A field with some structure, so that the effect shows over it; the two
// parities differ.
inline bool fillField(uint32_t fieldNumber, HostImage& field) {
    for (int y = 0; y < field.height; ++y)
        for (int x = 0; x < field.width; ++x) {
            uint8_t* p = field.pixels + 4 * (size_t(y) * field.width + x);
            p[0] = 0;
            p[1] = uint8_t(128 + ((y / 12) % 2 ? 30 : -30));
            p[2] = uint8_t(128 + ((x / 15 + fieldNumber % 2) % 2 ? 40 : -40));
            p[3] = uint8_t(40 + (x + 2 * y) % 150);
        }
    return true;
}

inline std::filesystem::path dataPack() { return std::filesystem::path(binaryDirectory()) / ".." / "vlhome"; }

// A fresh host for fields of w x h: the striped field comes in, what the
// plug-in hands back lands in `output`, and the plug-ins read the build's
// data pack.
inline void setUpEffectHost(int32_t w, int32_t h, std::vector<uint8_t>& output) {
    qbxhost::reset();
    qbxhost::setJournalEcho(false);
    qbxhost::setFieldFormat(w, h);
    qbxhost::setFieldSource(fillField);
    qbxhost::setFieldSink([&output](const HostImage& field) {
        output.assign(field.pixels, field.pixels + size_t(field.width) * field.height * 4);
    });
    setenv("VLHOME", dataPack().c_str(), 1);
}

// A plain-text title laid out for frames of w x h.
inline qbxhost::TitleHandle makeTestTitle(const std::string& text, int32_t w, int32_t h) {
    qbxhost::TitleModel model;
    std::string error;
    EXPECT_TRUE(qbxhost::parseTitleText(text, "effects test", model, error)) << error;
    auto title = qbxhost::buildTitle(model, w, h, error);
    EXPECT_TRUE(title) << error;
    return title;
}

// Golden fields are PNG files whose R, G, B bytes are the field's Y, Cb, Cr
// (the key of a finished field is 0), so that they compare byte for byte.
inline std::vector<uint8_t> asYCbCr(const std::vector<uint8_t>& field) {
    std::vector<uint8_t> out;
    out.reserve(field.size() / 4 * 3);
    for (size_t i = 0; i + 3 < field.size(); i += 4) {
        out.push_back(field[i + 3]);
        out.push_back(field[i + 2]);
        out.push_back(field[i + 1]);
    }
    return out;
}

inline void expectGolden(const std::string& name, const std::vector<uint8_t>& field, int fieldWidth,
                         int fieldHeight) {
    const std::filesystem::path path = std::filesystem::path(QBX_GOLDEN_DIR) / (name + ".png");
    const std::vector<uint8_t> picture = asYCbCr(field);
    if (std::getenv("QBX_REGENERATE_GOLDEN")) {
        ASSERT_TRUE(writeRgbPng(path.string(), picture, fieldWidth, fieldHeight)) << path;
        return;
    }
    std::vector<uint8_t> golden;
    int width = 0, height = 0;
    ASSERT_TRUE(readRgbPng(path.string(), golden, width, height)) << "missing golden field " << path;
    ASSERT_EQ(width, fieldWidth);
    ASSERT_EQ(height, fieldHeight);
    size_t changed = 0;
    for (size_t i = 0; i < golden.size(); i += 3)
        if (golden[i] != picture[i] || golden[i + 1] != picture[i + 1] || golden[i + 2] != picture[i + 2]) ++changed;
    EXPECT_EQ(changed, 0u) << name << ": " << changed << " pixels differ from " << path;
}
