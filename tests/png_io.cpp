/*
 * Writes and reads 8-bit RGB PNG files through libpng, as packed rows of width * 3 bytes from top
 * to bottom. Both functions return false on any failure. libpng errors jump back to the setjmp
 * point, which frees the libpng structures and closes the file.
 */
#include "png_io.h"

#include <png.h>

#include <cstdio>

bool writeRgbPng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
    // The buffer must match the size exactly. A 2 x 3 image needs 18 bytes.
    if (rgb.size() != size_t(width) * size_t(height) * 3) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // When libpng reports an error it longjmps here with a nonzero result and takes this same
    // cleanup path.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    // With 8 bits per channel and no interlacing, the rows can be written one at a time in order.
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, rgb.data() + size_t(y) * size_t(width) * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

bool readRgbPng(const std::string& path, std::vector<uint8_t>& rgb, int& width, int& height) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    width = int(png_get_image_width(png, info));
    height = int(png_get_image_height(png, info));
    // No transforms are set, so palette, grey, alpha and 16-bit files are refused rather than
    // converted.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    // The buffer is resized and zeroed. Row y starts at byte y * width * 3.
    rgb.assign(size_t(width) * size_t(height) * 3, 0);
    for (int y = 0; y < height; ++y) png_read_row(png, rgb.data() + size_t(y) * size_t(width) * 3, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}
