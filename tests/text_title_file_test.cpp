// Title files: the JSON and plain-text forms, and the message of every fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <unistd.h>

#include "titles.h"
#include "vltext.h"

namespace {

using qbxhost::TitleModel;

// A model that a failed read must leave exactly as it was.
TitleModel sentinel() {
    // The source text and the seven pages are the marks each failing case checks afterwards, so
    // any write to the model before the fault is found shows up as a changed source or page count.
    TitleModel m;
    m.source = "untouched";
    m.pages.resize(7);
    return m;
}

// Each case holds exactly one fault, and parseTitleJson must return false, fill the error with the
// file name and the place, and leave the sentinel model as it was.
TEST(TitleJson, EveryFaultNamesFileAndPlaceAndReadsNothing) {
    struct Case {
        const char* json;
        const char* message;  // the whole message after "bad.json: "
    };
    // Places count from 1: the fifth case faults in the second page because the first page's empty
    // box list is allowed there. For 1e309 at column 26, the count runs {"pages":[{"boxes":[{"x":
    // over 25 characters, so the number's first digit is column 26.
    const Case cases[] = {
        {R"({"pages": [{"boxes": [{"lines": ["a"]}]}], "colour": "#fff"})", "unknown key \"colour\""},
        {R"({"pages": [{"boxes": [{"lines": [{"text": "a", "color": "#fff"}]}]}]})",
         "page 1, box 1, line 1: unknown key \"color\" (did you mean \"colour\"?)"},
        {R"({"pages": [{"boxes": [{"lines": [{"text": "a", "colour": "#12"}]}]}]})",
         "page 1, box 1, line 1, key \"colour\": bad colour \"#12\": expected \"#rrggbb\" or \"#rgb\""},
        {R"({"pages": [{"boxes": [{"lines": [{"text": "a", "colour": "#gg0000"}]}]}]})",
         "page 1, box 1, line 1, key \"colour\": bad colour \"#gg0000\": expected \"#rrggbb\" or \"#rgb\""},
        {R"({"pages": [{"boxes": []}, {"boxes": [{"lines": ["a", {"text": "b", "font": "No Such Family 42"}]}]}]})",
         "page 2, box 1, line 2: font \"No Such Family 42\" is not installed"},
        {R"({"pages": [{"boxes": [{"lines": [{"text": "a", "font": "missing/font.ttf"}]}]}]})",
         "page 1, box 1, line 1: font file \"missing/font.ttf\" not found"},
        {R"({"pages": []})", "the title has no pages"},
        {R"({"pages": [{"boxes": []}]})", "the title is empty: no page has a box"},
        {R"({"style": {}})", "missing key \"pages\""},
        {R"([1, 2])", "expected an object, found a list"},
        {R"({"pages": [{"boxes": [{"width": -4, "lines": ["a"]}]}]})", "page 1, box 1, key \"width\": the length must not be negative"},
        {R"({"pages": [{"boxes": [{"x": "ten%", "lines": ["a"]}]}]})",
         "page 1, box 1, key \"x\": bad length \"ten%\": expected pixels (a number) or a percentage like \"5%\""},
        {R"({"pages": [{"boxes": [{"lines": [{"text": "a", "size": 0}]}]}]})", "page 1, box 1, line 1, key \"size\": the size must be above 0"},
        {R"({"pages": [{"boxes": [{"background": {"colour": "#000", "opacity": 2}, "lines": ["a"]}]}]})",
         "page 1, box 1, key \"background\", key \"opacity\": the opacity must lie between 0 and 1"},
        {R"({"pages": [{"boxes": [{"align": "middle", "lines": ["a"]}]}]})",
         "page 1, box 1, key \"align\": bad alignment \"middle\": expected \"left\", \"centre\" or \"right\""},
        {R"({"pages": [{"boxes": [{"lines": [{"text": "a\nb"}]}]}]})",
         "page 1, box 1, line 1: the text holds a control character (a line break starts a new line)"},
        {"{\"pages\": [{\"boxes\": [{\"lines\": [\"caf\xC3\"]}]}]}", "line 1, column 39: not valid JSON: "},
        {R"({"pages": [{"boxes": [{"lines": [42]}]}]})", "page 1, box 1, line 1: expected a string or an object, found a number"},
        {R"({"pages": [{"boxes": [{"lines": [{"size": 20}]}]}]})", "page 1, box 1, line 1: missing key \"text\""},
        {R"({"pages": [{"boxes": [{"lines": [{"text": "a", "shadow": {"offset": [1]}}]}]}]})",
         "page 1, box 1, line 1, key \"shadow\", key \"offset\": expected a list of two lengths [x, y]"},
        {"{\"pages\": [\n  {\"boxes\": [}\n]}", "line 2, column 14: not valid JSON: "},
        {R"({"pages":[{"boxes":[{"x":1e309,"lines":["x"]}]}]})", "line 1, column 26: the number 1e309 is too large"},
        {R"({"pages":[{"boxes":[{"y":-1e400,"lines":["x"]}]}]})", "line 1, column 26: the number -1e400 is too large"},
    };
    // A fresh sentinel for every case keeps one case's partial writes from hiding another's.
    for (const Case& c : cases) {
        TitleModel model = sentinel();
        std::string error;
        EXPECT_FALSE(qbxhost::parseTitleJson(c.json, "bad.json", "", model, error)) << c.json;
        const std::string expected = std::string("bad.json: ") + c.message;
        // Only the prefix is compared first, so a message with extra detail after it still shows
        // which case failed and how.
        EXPECT_EQ(error.substr(0, expected.size()), expected) << c.json;
        // A message ending in a space is followed by text that the parser adds, so only the prefix
        // is fixed. Every other message must match whole.
        if (std::string(c.message).back() != ' ') {
            EXPECT_EQ(error, expected);
        }
        // A failed read must not write a partial model, even when the fault is found deep in a
        // later page.
        EXPECT_EQ(model.source, "untouched");
        EXPECT_EQ(model.pages.size(), 7u);
    }
}

// Style settings flow down from the title to the page, the box and the line. A line takes the
// nearest setting and keeps whether a length was given in pixels or as a percentage.
TEST(TitleJson, StylesCascadeAndLengthsKeepTheirKind) {
    TitleModel model;
    std::string error;
    ASSERT_TRUE(qbxhost::parseTitleJson(R"({
        "style": {"size": 50, "colour": "#ff0000"},
        "pages": [{"style": {"outline": null},
                   "boxes": [{"style": {"size": "5%"}, "x": "25%", "padding": [4, "1%"],
                              "lines": ["plain", {"text": "own", "colour": "#0f0", "letterSpacing": -2,
                                                  "shadow": {"offset": ["0.5%", -3], "opacity": 0.25}}]}]}]})",
                                        "ok.json", "", model, error))
        << error;
    // The line "plain" has no style of its own. It should get red and size 50 from the title, no
    // outline from the page, and size "5%" from the box, which replaces the title's 50.
    ASSERT_EQ(model.pages.size(), 1u);
    const qbxhost::TitleBox& box = model.pages[0].boxes[0];
    // "25%" is kept as the fraction 0.25 with its kind marked, not turned into pixels, because the
    // frame size is not known until buildTitle.
    EXPECT_TRUE(box.x->fraction);
    EXPECT_DOUBLE_EQ(box.x->value, 0.25);
    // A position that is left out stays unset, which is different from a position of zero.
    EXPECT_FALSE(box.y.has_value());
    // A padding of [4, "1%"] gives the x padding first, in pixels, and the y padding second, as a
    // fraction.
    EXPECT_FALSE(box.paddingX.fraction);
    EXPECT_TRUE(box.paddingY.fraction);
    const qbxhost::TitleLineStyle& plain = box.lines[0].style;
    EXPECT_TRUE(plain.size.fraction);
    EXPECT_DOUBLE_EQ(plain.size.value, 0.05);
    EXPECT_EQ(plain.colour.r, 255);
    EXPECT_EQ(plain.colour.g, 0);
    EXPECT_FALSE(plain.outline);
    // With no font key at any level, the line gets the file named by DEJAVU_SANS.
    EXPECT_EQ(plain.font.file, DEJAVU_SANS);
    const qbxhost::TitleLineStyle& own = box.lines[1].style;
    // The short colour "#0f0" has three digits. Each digit is doubled, so f becomes 255 in green
    // and 0 stays 0 in red.
    EXPECT_EQ(own.colour.g, 255);
    EXPECT_EQ(own.colour.r, 0);
    EXPECT_DOUBLE_EQ(own.letterSpacing.value, -2);
    EXPECT_TRUE(own.shadow);
    EXPECT_TRUE(own.shadowX.fraction);
    EXPECT_DOUBLE_EQ(own.shadowY.value, -3);
    EXPECT_DOUBLE_EQ(own.shadowOpacity, 0.25);
    // The place is saved with each line so that later faults from buildTitle can name the line, as
    // the layout tests expect.
    EXPECT_EQ(box.lines[1].place, "page 1, box 1, line 2");
}

// A font can be named by family, by family and style after a colon in any letter case, or by a
// file path.
TEST(TitleJson, FontsByFamilyOrFile) {
    TitleModel model;
    std::string error;
    ASSERT_TRUE(qbxhost::parseTitleJson(R"({"pages": [{"boxes": [{"lines": [
        {"text": "a", "font": "DejaVu Serif"}, {"text": "b", "font": "dejavu sans:bold"},
        {"text": "c", "font": ")" DEJAVU_SANS R"("}]}]}]})",
                                        "f.json", "", model, error))
        << error;
    const auto& lines = model.pages[0].boxes[0].lines;
    // The resolved paths depend on the fonts installed on the system, so only parts of the file
    // names are checked.
    EXPECT_NE(lines[0].style.font.file.find("DejaVuSerif"), std::string::npos);
    EXPECT_NE(lines[1].style.font.file.find("Bold"), std::string::npos);
    EXPECT_EQ(lines[2].style.font.file, DEJAVU_SANS);
    // A file that is not a font.
    TitleModel bad;
    EXPECT_FALSE(qbxhost::parseTitleJson(R"({"pages": [{"boxes": [{"lines": [{"text": "a", "font": "/etc/hostname.ttf"}]}]}]})",
                                         "f.json", "", bad, error));
    // A file that exists but cannot be loaded as a font gets its own message, not the message for
    // a missing file.
    EXPECT_FALSE(qbxhost::parseTitleJson(R"({"pages": [{"boxes": [{"lines": [{"text": "a", "font": "/etc/passwd"}]}]}]})",
                                         "f.json", "", bad, error));
    EXPECT_EQ(error, "f.json: page 1, box 1, line 1: \"/etc/passwd\" is not a font");
}

// Leading and trailing blank lines are dropped and a CRLF ends a line like LF. Trailing spaces are
// trimmed but leading spaces are kept, and "---" alone on a line starts a new page.
TEST(TitleText, PagesLinesAndBlankLines) {
    TitleModel model;
    std::string error;
    ASSERT_TRUE(qbxhost::parseTitleText("\n\nFirst page\r\n\r\n  second line  \n---\nPage two\n\n", "t.txt", model, error)) << error;
    ASSERT_EQ(model.pages.size(), 2u);
    ASSERT_EQ(model.pages[0].boxes.size(), 1u);
    const auto& one = model.pages[0].boxes[0].lines;
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[0].text, "First page");
    EXPECT_EQ(one[1].text, "");  // a blank line inside a page stays
    EXPECT_EQ(one[2].text, "  second line");
    EXPECT_EQ(one[2].place, "line 5");
    ASSERT_EQ(model.pages[1].boxes[0].lines.size(), 1u);
    EXPECT_EQ(model.pages[1].boxes[0].lines[0].text, "Page two");
    // The default style: white with a dark outline, sized by the frame.
    const qbxhost::TitleLineStyle& s = one[0].style;
    EXPECT_TRUE(s.size.fraction);
    EXPECT_TRUE(s.outline);
    // The sum is 765 only when red, green and blue are all 255.
    EXPECT_EQ(s.colour.r + s.colour.g + s.colour.b, 3 * 255);
    EXPECT_EQ(s.font.file, DEJAVU_SANS);
}

// What a title may ask for is bounded before anything is laid out or
// shaped: a hostile file is refused at once, with its place.
TEST(TitleText, TitlesBeyondTheBoundsAreRefusedBeforeLayout) {
    // 200000 marks are far past the limit, while accentsOk has exactly 32, the largest count
    // allowed.
    std::string accents = "a";
    for (int i = 0; i < 200000; ++i) accents += "\u0301";
    std::string accentsOk = "ok e";
    for (int i = 0; i < 32; ++i) accentsOk += "\u0301";
    std::string manyLines, manyPages;
    // 10001 lines on one page fail at the 10001st line.
    for (int i = 0; i < 10001; ++i) manyLines += "x\n";
    for (int i = 0; i < 10001; ++i) manyPages += "x\n---\n";
    manyPages += "x\n";
    std::string longLine;
    // The limit counts code points, not characters: 40000 letters each with one accent come to
    // 80000.
    for (int i = 0; i < 40000; ++i) longLine += "e\u0301";  // 40000 characters, 80000 code points
    struct Case {
        const std::string* text;
        const char* message;  // empty: read
    };
    const Case cases[] = {
        {&accents, "t.txt: line 1: character 1 carries more than 32 combining marks"},
        {&accentsOk, ""},
        {&manyLines, "t.txt: line 10001: more than 10000 lines on page 1"},
        {&manyPages, "t.txt: line 20003: more than 10000 pages"},
        {&longLine, "t.txt: line 1: the line has more than 65535 code points"},
    };
    for (const Case& c : cases) {
        TitleModel model;
        std::string error;
        // A read succeeds only when no message is expected, and the error must then stay empty.
        EXPECT_EQ(qbxhost::parseTitleText(*c.text, "t.txt", model, error), c.message[0] == 0) << error;
        EXPECT_EQ(error, c.message);
    }
    // Each font size of a title keeps a face: a title of many sizes is refused.
    std::string sizes = R"({"pages": [{"boxes": [{"lines": [)";
    // 300 lines with sizes 10 to 309 all differ, and the parse still accepts them. The limit
    // belongs to buildTitle, where each size needs its own face.
    for (int i = 0; i < 300; ++i) sizes += std::string(i ? "," : "") + R"({"text": "x", "size": )" + std::to_string(10 + i) + "}";
    sizes += "]}]}]}";
    TitleModel model;
    std::string error;
    ASSERT_TRUE(qbxhost::parseTitleJson(sizes, "sizes.json", "", model, error)) << error;
    EXPECT_FALSE(qbxhost::buildTitle(model, 1920, 1080, error));
    EXPECT_EQ(error, "sizes.json: page 1, box 1, line 257: the title uses more than 256 fonts and sizes");
}

// Each case must be refused with its exact message and must leave the sentinel's seven pages in
// place.
TEST(TitleText, EmptyTitlesAndPagesAreFaults) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "t.txt: the title is empty: the file has no text"},
        {"\n  \n\t\n", "t.txt: the title is empty: the file has no text"},
        {"one\n---\n\n---\nthree\n", "t.txt: line 4: page 2 is empty"},
        {"one\n---\n", "t.txt: page 2 is empty (nothing after the last \"---\")"},
        {"---\none\n", "t.txt: line 1: page 1 is empty"},
        {"ok\nbad \xFF byte\n", "t.txt: line 2: the text is not UTF-8"},
        {"ok\nbell\x07\n", "t.txt: line 2: the text holds a control character (a line break starts a new line)"},
    };
    for (const Case& c : cases) {
        TitleModel model = sentinel();
        std::string error;
        EXPECT_FALSE(qbxhost::parseTitleText(c.text, "t.txt", model, error)) << c.text;
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(model.pages.size(), 7u);
    }
}

TEST(TitleFile, TheNameChoosesTheForm) {
    // The process id in the folder name keeps runs of the test that happen at the same time apart.
    const auto dir = std::filesystem::temp_directory_path() / ("qbx_text_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so it is closed and flushed before the path is returned and read.
    auto write = [&](const char* name, const char* text) {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    };
    TitleModel model;
    std::string error;
    // JSON text in a .txt file is plain text: its braces become a line.
    ASSERT_TRUE(qbxhost::readTitleFile(write("a.txt", "{\"pages\": []}"), model, error)) << error;
    EXPECT_EQ(model.pages[0].boxes[0].lines[0].text, "{\"pages\": []}");
    // The suffix is matched without regard to letter case: ".JSON" is read as JSON, so its empty
    // page list is a fault.
    const std::string json = write("b.JSON", R"({"pages": []})");
    EXPECT_FALSE(qbxhost::readTitleFile(json, model, error));
    EXPECT_EQ(error, json + ": the title has no pages");
    const std::string missing = (dir / "none.json").string();
    EXPECT_FALSE(qbxhost::readTitleFile(missing, model, error));
    EXPECT_EQ(error, missing + ": cannot be opened");
    EXPECT_FALSE(qbxhost::readTitleFile(dir.string(), model, error));
    EXPECT_EQ(error, dir.string() + ": is a folder, not a file");
    // A file that never ends is refused once it passes the limit.
    EXPECT_FALSE(qbxhost::readTitleFile("/dev/zero", model, error));
    EXPECT_EQ(error, "/dev/zero: is larger than 67108864 bytes");
    std::filesystem::remove_all(dir);
}

// Every example file must read and build at both a small and a large frame, and build one page for
// each page in the model.
TEST(TitleFile, TheExamplesReadAndLayOut) {
    int read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QBX_TITLE_EXAMPLES)) {
        TitleModel model;
        std::string error;
        ASSERT_TRUE(qbxhost::readTitleFile(entry.path().string(), model, error)) << error;
        for (auto [w, h] : {std::pair{720, 576}, std::pair{1920, 1080}}) {
            qbxhost::TitleHandle title = qbxhost::buildTitle(model, w, h, error);
            ASSERT_TRUE(title) << error;
            EXPECT_EQ(title->pageCount, model.pages.size());
        }
        ++read;
    }
    // At least two files must be read, so an empty or missing examples folder does not pass
    // unnoticed.
    EXPECT_GE(read, 2);
}

TEST(TitleLayout, FaultsOfTheFrameSizeMakeNoTitle) {
    struct Case {
        const char* json;
        int32_t width, height;
        const char* message;  // empty: lays out
    };
    // A size given as a percentage is taken from the frame height: 95% of 4320 is 4104 pixels and
    // 0.01% of 576 is 0.0576, both outside 1 to 4000. At 90%, the 20-letter line fits 720x576, but
    // its 3888-pixel size at 7680x4320 makes it too wide. The area limit is sixteen frames: 30000
    // x 100 pixels is 3000000, under 16 x 720 x 576 = 6635520, while 32767 x 32767 is far over 16
    // x 1920 x 1080.
    const Case cases[] = {
        {R"({"pages": [{"boxes": [{"lines": [{"text": "WWWWWWWWWWWWWWWWWWWW", "size": "90%"}]}]}]})", 720, 576, ""},
        {R"({"pages": [{"boxes": [{"lines": [{"text": "WWWWWWWWWWWWWWWWWWWW", "size": "90%"}]}]}]})", 7680, 4320,
         "wide.json: page 1, box 1, line 1: the line is wider than 32767 pixels"},
        {R"({"pages": [{"boxes": [{"lines": [{"text": "W", "size": "95%"}]}]}]})", 7680, 4320,
         "wide.json: page 1, box 1, line 1: the font size comes to 4104 pixels in a frame of 7680x4320, outside 1 to 4000"},
        {R"({"pages": [{"boxes": [{"lines": [{"text": "W", "size": "0.01%"}]}]}]})", 720, 576,
         "wide.json: page 1, box 1, line 1: the font size comes to 0.058 pixels in a frame of 720x576, outside 1 to 4000"},
        {R"({"pages": [{"boxes": [{"width": 40000, "lines": ["W"]}]}]})", 720, 576,
         "wide.json: page 1, box 1: the box is larger than 32767 pixels"},
        {R"({"pages": [{"boxes": [{"lines": ["W"]}]}]})", 0, 576, "wide.json: the frame size 0x576 is not usable"},
        {R"({"pages": [{"boxes": [{"width": 32767, "height": 32767, "lines": ["W"]}]}]})", 1920, 1080,
         "wide.json: page 1, box 1: the box is 32767 x 32767 pixels, more than sixteen frames of 1920 x 1080"},
        {R"({"pages": [{"boxes": [{"width": 30000, "height": 100, "lines": ["W"]}]}]})", 720, 576, ""},
    };
    for (const Case& c : cases) {
        TitleModel model;
        std::string error;
        ASSERT_TRUE(qbxhost::parseTitleJson(c.json, "wide.json", "", model, error)) << error;
        qbxhost::TitleHandle title = qbxhost::buildTitle(model, c.width, c.height, error);
        // Whether a title is built must match whether an error message is expected.
        EXPECT_EQ(static_cast<bool>(title), c.message[0] == 0) << c.json;
        if (!title) {
            EXPECT_EQ(error, c.message);
        }
    }
}

// The fixed seed makes the damage the same on every run, so a failure can be repeated.
TEST(TitleFile, DamagedFilesGiveAnErrorOrATitleNeverACrash) {
    std::mt19937 random(1234);
    for (const auto& entry : std::filesystem::directory_iterator(QBX_TITLE_EXAMPLES)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        const std::string original = content.str();
        const bool json = entry.path().extension() == ".json";
        for (int round = 0; round < 150; ++round) {
            std::string text = original;
            // From one to four edits: overwrite a byte, erase up to 8 bytes, or copy up to 12
            // bytes from elsewhere in the text.
            const int edits = 1 + static_cast<int>(random() % 4);
            // The check for empty text stops the next modulo from dividing by zero after erases
            // remove everything.
            for (int e = 0; e < edits && !text.empty(); ++e) {
                const size_t at = random() % text.size();
                switch (random() % 3) {
                    case 0: text[at] = static_cast<char>(random() % 256); break;
                    case 1: text.erase(at, 1 + random() % 8); break;
                    default: text.insert(at, text.substr(random() % text.size(), 1 + random() % 12)); break;
                }
            }
            TitleModel model;
            std::string error;
            const bool ok = json ? qbxhost::parseTitleJson(text, "d.json", "", model, error)
                                 : qbxhost::parseTitleText(text, "d.txt", model, error);
            if (!ok) {
                // An rfind from position 0 that returns 0 means the error starts with the file
                // name.
                EXPECT_EQ(error.rfind(json ? "d.json: " : "d.txt: ", 0), 0u) << error;
                continue;
            }
            // A damaged title may still be refused at layout. Only a crash or a message without a
            // file name counts as a failure.
            qbxhost::TitleHandle title = qbxhost::buildTitle(model, 320, 240, error);
            if (!title) continue;
            // Every line of every page renders, whole and by character.
            for (VtPage* page = vtNextPage(title.get(), nullptr); page; page = vtNextPage(title.get(), page)) {
                for (VtBox* box = vtNextBox(page, nullptr); box; box = vtNextBox(page, box)) {
                    vtFreeBoxImage(vtCreateBoxImage(box, 0));
                    for (VtLine* line = vtNextLine(box, nullptr); line; line = vtNextLine(box, line)) {
                        // An empty line has no last character to render on its own.
                        if (line->charCount == 0) continue;
                        HostImage* whole = vtCreateLineImage(line, 0, line->charCount, 0);
                        EXPECT_TRUE(whole);
                        vtFreeLineImage(whole);
                        // The last character alone is rendered too, so rendering part of a line is
                        // also run on damaged input.
                        vtFreeLineImage(vtCreateLineImage(line, line->charCount - 1, 1, 0));
                    }
                }
            }
        }
    }
}

}  // namespace
