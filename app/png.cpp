/*
 * Turns host images, stored as studio-range Y'CbCr with a key byte, into 8-bit RGB or RGBA
 * pictures, and writes such pictures as PNG with libpng. writePng checks the picture's size first.
 * PngFile holds the file and libpng's structures, so every return path, including one reached
 * through longjmp, releases them.
 */
#include "png.hpp"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

// Maps a studio-range pixel to full-range RGB; for example Y' 235 with Cb = Cr = 128 gives 255,
// 255, 255, and Y' 16 gives black.
void rgbFromStudio(uint8_t y, uint8_t cb, uint8_t cr, uint8_t rgb[3]) {
    // The inverse of the studio-range encoding: Y' 16..235, Cb and Cr 16..240.
    const double l = (y - 16.0) * 255.0 / 219.0;
    const double b = (cb - 128.0) * 255.0 / 224.0;
    const double r = (cr - 128.0) * 255.0 / 224.0;
    // The BT.601 inverse matrix; results outside 0..255 are clamped after rounding.
    const double out[3] = {l + 1.402 * r, l - 0.344136 * b - 0.714136 * r, l + 1.772 * b};
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>(std::clamp(std::lround(out[i]), 0L, 255L));
}

// Each host pixel is four bytes: key, Cr, Cb, Y'. The key becomes alpha when keepKey is set.
RgbPicture rgbFromHostImage(const HostImage& image, bool keepKey) {
    RgbPicture picture;
    picture.width = std::max<int32_t>(0, image.width);
    picture.height = std::max<int32_t>(0, image.height);
    picture.channels = keepKey ? 4 : 3;
    const size_t n = static_cast<size_t>(picture.width) * picture.height;
    picture.bytes.resize(n * picture.channels);
    // Without pixel data the picture still has its full size, with every byte zero.
    if (image.pixels == nullptr) return picture;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = image.pixels + i * 4;
        uint8_t* out = picture.bytes.data() + i * picture.channels;
        rgbFromStudio(p[3], p[2], p[1], out);
        if (keepKey) out[3] = p[0];
    }
    return picture;
}

namespace {

// Its destructor frees the libpng structures before closing the file.
struct PngFile {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngFile() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
};

}  // namespace

bool writePng(const std::string& path, const RgbPicture& picture, std::string& error) {
    const size_t rowBytes = static_cast<size_t>(picture.width) * picture.channels;
    // The byte vector must hold at least width × channels × height bytes; a larger vector is
    // accepted and only that much is written.
    if (picture.width < 1 || picture.height < 1 || (picture.channels != 3 && picture.channels != 4) ||
        picture.bytes.size() < rowBytes * picture.height) {
        error = path + ": no picture to write";
        return false;
    }
    PngFile f;
    f.file = std::fopen(path.c_str(), "wb");
    if (f.file == nullptr) {
        error = path + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    f.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (f.png) f.info = png_create_info_struct(f.png);
    if (f.png == nullptr || f.info == nullptr) {
        error = path + ": out of memory";
        return false;
    }
    // libpng reports its faults by longjmp; nothing with a destructor lives
    // between here and the calls below.
    if (setjmp(png_jmpbuf(f.png))) {
        // Reached again through longjmp when a later libpng call fails; PngFile frees everything
        // on return.
        error = path + ": the PNG could not be written";
        return false;
    }
    png_init_io(f.png, f.file);
    png_set_IHDR(f.png, f.info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 picture.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(f.png, f.info);
    for (int32_t y = 0; y < picture.height; ++y)
        png_write_row(f.png, const_cast<png_bytep>(picture.bytes.data() + rowBytes * static_cast<size_t>(y)));
    png_write_end(f.png, nullptr);
    // A write failure still held in the stdio buffer surfaces here as an error return.
    if (std::fflush(f.file) != 0) {
        error = path + ": cannot be written";
        return false;
    }
    return true;
}
