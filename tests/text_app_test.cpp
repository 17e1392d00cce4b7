// qbx title: a page of a title file to PNG, and the PNG writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <png.h>
#include <unistd.h>

#include "commands.h"
#include "png.hpp"
#include "qbxhost.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string stderrText;
};

// Runs the title subcommand as the qbx binary would, given the arguments without the program name.
// The status stays 0 when parsing, and with it the command, ends without throwing; otherwise it is
// the exit code of the thrown CLI::Error, which the fault cases expect to be 1. Stderr is captured
// around the whole parse so the exact message can be compared.
Outcome runTitle(std::vector<std::string> args) {
    CLI::App app{"qbx"};
    addTitleCommand(app);
    args.insert(args.begin(), "title");
    // CLI11's vector overload of parse takes the arguments in reverse order, last argument first,
    // so the list is reversed after the subcommand name is put in front.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    testing::internal::CaptureStderr();
    int status = 0;
    try {
        app.parse(reversed);
    } catch (const CLI::Error& e) {
        status = e.get_exit_code();
    }
    return {status, testing::internal::GetCapturedStderr()};
}

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Rows are packed with no padding, three bytes per pixel, and the index is worked out in
    // size_t. For a 720x576 page, at(719, 575) is (575*720+719)*3 = 1244157, the first byte of the
    // last pixel in the 1244160-byte buffer.
    const uint8_t* at(uint32_t x, uint32_t y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

// Reads a PNG through libpng's simplified API as 8-bit RGB. If the file cannot be opened or
// decoded, the Picture comes back with width and height 0 and no pixels, so the size checks fail.
Picture readPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Picture p;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    // The format is set after the header is read and before the buffer is sized, because
    // PNG_IMAGE_SIZE depends on it; libpng converts whatever the file stores to RGB.
    image.format = PNG_FORMAT_RGB;
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for tightly packed rows.
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return {};
    p.width = image.width;
    p.height = image.height;
    return p;
}

class TitleCommand : public ::testing::Test {
protected:
    void SetUp() override {
        qbxhost::reset();
        // QBX_TEXT_KEEP keeps the pictures for a person to look at.
        const char* keep = std::getenv("QBX_TEXT_KEEP");
        // The process id in the name keeps concurrent test processes apart; with QBX_TEXT_KEEP
        // set, its value names the directory and TearDown leaves it in place.
        dir_ = keep ? fs::path(keep) : fs::temp_directory_path() / ("qbx_title_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        EXPECT_EQ(qbxhost::liveImages(), 0);
        if (!std::getenv("QBX_TEXT_KEEP")) fs::remove_all(dir_);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string write(const std::string& name, const std::string& text) const {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the command reads it.
        std::ofstream(dir_ / name) << text;
        return path(name);
    }
    fs::path dir_;
};

TEST_F(TitleCommand, RendersAPageOverAColour) {
    const std::string title = write("t.txt", "Top\n---\nAVA\nWAVE\n");
    const std::string out = path("page2.png");
    // The --- line splits the title into two pages, and page 2 holds AVA and WAVE.
    const Outcome o = runTitle({title, "--size", "720x576", "--page", "2", "--background", "#00ff00", "-o", out});
    ASSERT_EQ(o.status, 0) << o.stderrText;
    const Picture p = readPng(out);
    ASSERT_EQ(p.width, 720u);
    ASSERT_EQ(p.height, 576u);
    // Green where there is no text; white letters with a dark outline in the middle.
    EXPECT_EQ(std::vector<uint8_t>(p.at(0, 0), p.at(0, 0) + 3), (std::vector<uint8_t>{0, 255, 0}));
    EXPECT_EQ(std::vector<uint8_t>(p.at(719, 575), p.at(719, 575) + 3), (std::vector<uint8_t>{0, 255, 0}));
    int white = 0, dark = 0, rowsWithInk = 0;
    for (uint32_t y = 0; y < p.height; ++y) {
        bool ink = false;
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint8_t* c = p.at(x, y);
            white += c[0] > 240 && c[1] > 240 && c[2] > 240;
            dark += c[0] < 20 && c[1] < 20 && c[2] < 20;
            // A pixel is ink once it is no longer pure green: white has red above 100 and the dark
            // outline has green below 200.
            ink = ink || c[0] > 100 || c[1] < 200;
        }
        rowsWithInk += ink;
    }
    EXPECT_GT(white, 300);
    EXPECT_GT(dark, 100);
    // Two lines of 7 % of the frame height, centred: ink in the middle rows only.
    EXPECT_GT(rowsWithInk, 60);
    EXPECT_LT(rowsWithInk, 200);
}

TEST_F(TitleCommand, RendersTheExamplesOverACheckerboard) {
    for (const auto& entry : fs::directory_iterator(QBX_TITLE_EXAMPLES)) {
        for (const char* size : {"720x576", "1920x1080"}) {
            const std::string out = path(entry.path().stem().string() + "_" + size + ".png");
            const Outcome o = runTitle({entry.path().string(), "--size", size, "-o", out});
            ASSERT_EQ(o.status, 0) << o.stderrText;
            const Picture p = readPng(out);
            EXPECT_EQ(p.width, std::string(size) == "720x576" ? 720u : 1920u);
            // The corner is a square of the checkerboard.
            const uint8_t* c = p.at(0, 0);
            EXPECT_TRUE(c[0] == c[1] && c[1] == c[2] && (c[0] == 153 || c[0] == 102));
        }
    }
}

TEST_F(TitleCommand, FaultsGiveAMessageAndStatusOne) {
    const std::string good = write("good.txt", "one\n---\ntwo\n");
    const std::string bad = write("bad.json", R"({"pages": [{"boxes": [{"lines": [{"text": "a", "colour": "red"}]}]}]})");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The 720x575 case fails only on its odd height.
    const std::vector<Case> cases = {
        {{bad, "-o", path("x.png")},
         "qbx title: " + bad + ": page 1, box 1, line 1, key \"colour\": bad colour \"red\": expected \"#rrggbb\" or \"#rgb\"\n"},
        {{good, "--page", "3", "-o", path("x.png")}, "qbx title: " + good + ": there is no page 3; the title has 2 pages\n"},
        {{good, "--page", "0", "-o", path("x.png")}, "qbx title: " + good + ": there is no page 0; the title has 2 pages\n"},
        {{good, "--size", "720x575", "-o", path("x.png")},
         "qbx title: bad --size \"720x575\": expected WIDTHxHEIGHT, an even height, at most 7680x4320\n"},
        {{good, "--background", "green", "-o", path("x.png")}, "qbx title: bad --background \"green\": expected #rrggbb\n"},
        {{path("none.txt"), "-o", path("x.png")}, "qbx title: " + path("none.txt") + ": cannot be opened\n"},
        {{good, "-o", path("no/such/dir/x.png")},
         "qbx title: " + path("no/such/dir/x.png") + ": cannot be written: No such file or directory\n"},
        {{good, "-o", path("x.jpg")},
         "qbx title: -o " + path("x.jpg") + ": the page is written as PNG; give a name ending in .png\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = runTitle(c.args);
        EXPECT_EQ(o.status, 1) << c.message;
        EXPECT_EQ(o.stderrText, c.message);
    }
    // No failing run leaves an output file, not even the runs that give a valid name.
    EXPECT_FALSE(fs::exists(path("x.png")));
    EXPECT_FALSE(fs::exists(path("x.jpg")));
}

// These cases are the converse of the render test's RGB to YCbCr cases, with 1 of slack for
// rounding. The last case has Y above studio white and still expects 255.
TEST(PngWriter, StudioColoursComeBackAsRgb) {
    struct Case {
        uint8_t y, cb, cr;
        uint8_t r, g, b;
    };
    const Case cases[] = {{235, 128, 128, 255, 255, 255}, {16, 128, 128, 0, 0, 0}, {81, 90, 240, 255, 0, 0},
                          {145, 54, 34, 0, 255, 0},       {41, 240, 110, 0, 0, 255}, {255, 128, 128, 255, 255, 255}};
    for (const Case& c : cases) {
        uint8_t rgb[3];
        rgbFromStudio(c.y, c.cb, c.cr, rgb);
        EXPECT_NEAR(rgb[0], c.r, 1);
        EXPECT_NEAR(rgb[1], c.g, 1);
        EXPECT_NEAR(rgb[2], c.b, 1);
    }
}

}  // namespace
