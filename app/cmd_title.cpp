// qbx title: one page of a title file, rendered flat to PNG the way the
// title layer cache composes it: lines into their box images, boxes onto
// the frame, each at its position with sub-pixel composition.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "png.hpp"
#include "qbxhost.h"
#include "titles.h"
#include "vlblend.h"
#include "vltext.h"

namespace {

constexpr int32_t kComposeSubPixel = 17;
constexpr int32_t kChecker = 16;  // pixels per square of the checkerboard

struct TitleOptions {
    std::string file;
    std::string size = "1920x1080";
    int32_t page = 1;
    std::string output;
    std::string background;
};

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "qbx title: " << message << '\n';
    throw CLI::RuntimeError(1);
}

bool parseSize(const std::string& text, int32_t& width, int32_t& height) {
    int w = 0, h = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2) return false;
    if (w < 2 || h < 2 || w > 7680 || h > 4320 || h % 2 != 0) return false;
    width = w;
    height = h;
    return true;
}

bool parseColour(const std::string& text, uint8_t rgb[3]) {
    unsigned r = 0, g = 0, b = 0;
    char tail = 0;
    if (text.size() != 7 || std::sscanf(text.c_str(), "#%2x%2x%2x%c", &r, &g, &b, &tail) != 3) return false;
    rgb[0] = static_cast<uint8_t>(r);
    rgb[1] = static_cast<uint8_t>(g);
    rgb[2] = static_cast<uint8_t>(b);
    return true;
}

// The page composed onto a transparent frame; null when an image could not
// be made.
HostImage* composePage(VtPage* page, int32_t width, int32_t height) {
    HostImage* frame = qbxhost::newImage(width, height);
    if (frame == nullptr) return nullptr;
    for (VtBox* box = vtNextBox(page, nullptr); box; box = vtNextBox(page, box)) {
        HostImage* boxImage = vtCreateBoxImage(box, 0);
        if (boxImage == nullptr) {
            qbxhost::freeImage(frame);
            return nullptr;
        }
        for (VtLine* line = vtNextLine(box, nullptr); line; line = vtNextLine(box, line)) {
            if (line->charCount == 0) continue;
            HostImage* lineImage = vtCreateLineImage(line, 0, line->charCount, 0);
            if (lineImage == nullptr) {
                vtFreeBoxImage(boxImage);
                qbxhost::freeImage(frame);
                return nullptr;
            }
            fxComposeSP(lineImage, boxImage, lineImage->posX, lineImage->posY, 1.0, kComposeSubPixel);
            vtFreeLineImage(lineImage);
        }
        fxComposeSP(boxImage, frame, boxImage->posX, boxImage->posY, 1.0, kComposeSubPixel);
        vtFreeBoxImage(boxImage);
    }
    return frame;
}

// The frame over the background, in RGB.
RgbPicture flatten(const HostImage& frame, const std::optional<std::array<uint8_t, 3>>& background) {
    RgbPicture picture = rgbFromHostImage(frame, true);
    RgbPicture flat;
    flat.width = picture.width;
    flat.height = picture.height;
    flat.channels = 3;
    flat.bytes.resize(static_cast<size_t>(flat.width) * flat.height * 3);
    for (int32_t y = 0; y < flat.height; ++y) {
        for (int32_t x = 0; x < flat.width; ++x) {
            const size_t i = static_cast<size_t>(y) * flat.width + x;
            uint8_t under[3];
            if (background) {
                std::copy(background->begin(), background->end(), under);
            } else {
                const uint8_t grey = ((x / kChecker + y / kChecker) % 2) ? 102 : 153;
                under[0] = under[1] = under[2] = grey;
            }
            const uint8_t* src = picture.bytes.data() + i * 4;
            const int a = src[3];
            for (int c = 0; c < 3; ++c) flat.bytes[i * 3 + c] = static_cast<uint8_t>((src[c] * a + under[c] * (255 - a) + 127) / 255);
        }
    }
    return flat;
}

void runTitle(const TitleOptions& options) {
    std::string extension = std::filesystem::path(options.output).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".png") fail("-o " + options.output + ": the page is written as PNG; give a name ending in .png");
    int32_t width = 0, height = 0;
    if (!parseSize(options.size, width, height))
        fail("bad --size \"" + options.size + "\": expected WIDTHxHEIGHT, an even height, at most 7680x4320");
    std::optional<std::array<uint8_t, 3>> background;
    if (!options.background.empty()) {
        std::array<uint8_t, 3> rgb{};
        if (!parseColour(options.background, rgb.data())) fail("bad --background \"" + options.background + "\": expected #rrggbb");
        background = rgb;
    }
    std::string error;
    qbxhost::TitleModel model;
    if (!qbxhost::readTitleFile(options.file, model, error)) fail(error);
    for (const std::string& w : qbxhost::missingCharacters(model)) std::fprintf(stderr, "qbx title: warning: %s\n", w.c_str());
    qbxhost::TitleHandle title = qbxhost::buildTitle(model, width, height, error);
    if (!title) fail(error);
    if (options.page < 1 || static_cast<uint32_t>(options.page) > title->pageCount)
        fail(options.file + ": there is no page " + std::to_string(options.page) + "; the title has " +
             std::to_string(title->pageCount) + (title->pageCount == 1 ? " page" : " pages"));
    VtPage* page = nullptr;
    for (int32_t n = 0; n < options.page; ++n) page = vtNextPage(title.get(), page);
    HostImage* frame = composePage(page, width, height);
    if (frame == nullptr) fail(options.file + ": page " + std::to_string(options.page) + " could not be rendered");
    const RgbPicture picture = flatten(*frame, background);
    qbxhost::freeImage(frame);
    if (!writePng(options.output, picture, error)) fail(error);
}

}  // namespace

void addTitleCommand(CLI::App& app) {
    auto options = std::make_shared<TitleOptions>();
    CLI::App* cmd = app.add_subcommand("title", "Render one page of a title file to PNG");
    cmd->add_option("file", options->file, "Title file: .json, or plain text (pages separated by ---)")->required();
    cmd->add_option("--size", options->size, "Frame size WIDTHxHEIGHT")->capture_default_str();
    cmd->add_option("--page", options->page, "Page to render, from 1")->capture_default_str();
    cmd->add_option("-o,--output", options->output, "PNG file to write")->required();
    cmd->add_option("--background", options->background, "Colour under the title, #rrggbb (default: a checkerboard)");
    cmd->callback([options] { runTitle(*options); });
}
