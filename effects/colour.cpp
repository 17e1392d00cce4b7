#include "colour.h"

#include <cstring>

void convertFieldToFrame(const HostImage& field, uint8_t* colour, uint8_t* backdrop) {
    const int32_t width = field.width;
    const size_t frameRow = size_t(width) * 4;
    for (int32_t y = 0; y < field.height; ++y) {
        const uint8_t* in = field.pixels + size_t(y) * frameRow;
        uint8_t* out = colour + size_t(2 * y) * frameRow;
        for (int32_t x = 0; x < width; ++x, in += 4, out += 4) {
            const Rgb rgb = rgbFromYCbCr(in[3], in[2], in[1]);
            out[0] = rgb.b;
            out[1] = rgb.g;
            out[2] = rgb.r;
            out[3] = 0;
        }
        uint8_t* line = colour + size_t(2 * y) * frameRow;
        std::memcpy(line + frameRow, line, frameRow);
        if (backdrop) std::memcpy(backdrop + size_t(2 * y) * frameRow, line, 2 * frameRow);
    }
}

void convertImageToRgb(HostImage& image) {
    uint8_t* p = image.pixels;
    const size_t count = size_t(image.width > 0 ? image.width : 0) * size_t(image.height > 0 ? image.height : 0);
    for (size_t i = 0; i < count; ++i, p += 4) {
        const uint8_t key = p[0];
        const Rgb rgb = rgbFromYCbCr(p[3], p[2], p[1]);
        p[0] = rgb.b;
        p[1] = rgb.g;
        p[2] = rgb.r;
        p[3] = key;
    }
}

void convertFrameToField(const uint8_t* colour, HostImage& field, bool lowerField) {
    const int32_t width = field.width;
    const size_t frameRow = size_t(width) * 4;
    for (int32_t y = 0; y < field.height; ++y) {
        const uint8_t* in = colour + size_t(2 * y + (lowerField ? 1 : 0)) * frameRow;
        uint8_t* out = field.pixels + size_t(y) * frameRow;
        for (int32_t x = 0; x < width; ++x, in += 4, out += 4) {
            const YCbCr ycc = yCbCrFromRgb(in[2], in[1], in[0]);
            out[0] = 0;
            out[1] = ycc.cr;
            out[2] = ycc.cb;
            out[3] = ycc.y;
        }
    }
}

void convertFieldToPicture(const HostImage& field, uint8_t* colour) {
    const size_t count = size_t(field.width > 0 ? field.width : 0) * size_t(field.height > 0 ? field.height : 0);
    const uint8_t* in = field.pixels;
    for (size_t i = 0; i < count; ++i, in += 4, colour += 4) {
        const Rgb rgb = rgbFromYCbCr(in[3], in[2], in[1]);
        colour[0] = rgb.b;
        colour[1] = rgb.g;
        colour[2] = rgb.r;
        colour[3] = 0;
    }
}

void convertPictureToField(const uint8_t* colour, HostImage& field) {
    const size_t count = size_t(field.width > 0 ? field.width : 0) * size_t(field.height > 0 ? field.height : 0);
    uint8_t* out = field.pixels;
    for (size_t i = 0; i < count; ++i, colour += 4, out += 4) {
        const YCbCr ycc = yCbCrFromRgb(colour[2], colour[1], colour[0]);
        out[0] = 0;
        out[1] = ycc.cr;
        out[2] = ycc.cb;
        out[3] = ycc.y;
    }
}
