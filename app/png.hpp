// PNG files of pictures the program makes (title pages, renders).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vlimages.h"

// 8-bit RGB or RGBA rows without gaps, top row first.
struct RgbPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 3;  // 3: RGB, 4: RGBA
    std::vector<uint8_t> bytes;
};

// Writes the picture; false with `error` set ("path: why") on failure.
bool writePng(const std::string& path, const RgbPicture& picture, std::string& error);

// A host image (key, Cr, Cb, Y in BT.601 studio range) as RGB; with `keepKey`
// the key becomes the alpha channel.
RgbPicture rgbFromHostImage(const HostImage& image, bool keepKey);

// One studio-range BT.601 colour as 8-bit RGB.
void rgbFromStudio(uint8_t y, uint8_t cb, uint8_t cr, uint8_t rgb[3]);
