// The title library renders real text: shaped, anti-aliased, kerned, with
// the character rule and the metric words of host/vltext.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include "qbxhost.h"
#include "titles.h"
#include "vltext.h"

namespace {

using qbxhost::TitleHandle;

// A title of one page and one box from a JSON fragment of lines.
TitleHandle makeTitle(const std::string& json, int32_t width = 1920, int32_t height = 1080) {
    // The checks use EXPECT, not ASSERT, because gtest's ASSERT macros return only from void
    // functions. On a parse or build fault the failure is recorded and the handle may be empty.
    qbxhost::TitleModel model;
    std::string error;
    EXPECT_TRUE(qbxhost::parseTitleJson(json, "fixture.json", "", model, error)) << error;
    TitleHandle title = qbxhost::buildTitle(model, width, height, error);
    EXPECT_TRUE(title) << error;
    return title;
}

std::string oneLine(const std::string& text, const std::string& style = R"("outline": null)") {
    return R"({"pages": [{"boxes": [{"x": 100, "y": 100, "lines": [{"text": ")" + text + R"(", "size": 64, )" + style +
           "}]}]}]}";
}

// A null previous item asks each vtNext call for the first page, box or line.
VtBox* firstBox(VtTitle* title) { return vtNextBox(vtNextPage(title, nullptr), nullptr); }
VtLine* firstLine(VtTitle* title) { return vtNextLine(firstBox(title), nullptr); }

// Pixels are four bytes each with the key first; the colour test shows the order key, Cr, Cb, Y.
uint8_t keyAt(const HostImage& image, int32_t x, int32_t y) { return image.pixels[(static_cast<size_t>(y) * image.width + x) * 4]; }

int32_t inkCount(const HostImage& image) {
    int32_t n = 0;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) n += keyAt(image, x, y) != 0;
    return n;
}

// Line images go back through vtFreeLineImage even when an ASSERT ends a test early, so TearDown's
// live-image check still holds.
struct ImageDeleter {
    void operator()(HostImage* image) const { vtFreeLineImage(image); }
};
using LineImage = std::unique_ptr<HostImage, ImageDeleter>;

LineImage lineImage(VtLine* line, int32_t first, int32_t count) { return LineImage(vtCreateLineImage(line, first, count, 0)); }

// Returns the pen's x in 26.6 units; if the call fails, the failure is recorded and the result is
// 0.
int32_t pen(VtLine* line, int32_t index) {
    VtPoint p{};
    EXPECT_EQ(vtPenPosition(line, &p, index), 0);
    return p.x;
}

class TextRender : public ::testing::Test {
protected:
    void SetUp() override { qbxhost::reset(); }
    void TearDown() override { EXPECT_EQ(qbxhost::liveImages(), 0); }
};

TEST_F(TextRender, LineImageHasInkOnlyWhereTheGlyphsAre) {
    TitleHandle title = makeTitle(oneLine("I I"));
    VtLine* line = firstLine(title.get());
    // The space counts as a character, which makes 3.
    ASSERT_EQ(line->charCount, 3);
    LineImage image = lineImage(line, 0, 3);
    ASSERT_TRUE(image);
    // The image covers the metric words.
    EXPECT_EQ(image->posX * 64, line->xOrigin + line->left);
    EXPECT_EQ(image->posY * 64, line->yOrigin + line->top);
    EXPECT_EQ(image->width * 64, line->right - line->left);
    EXPECT_EQ(image->height * 64, line->bottom - line->top);
    VtRect first{}, last{};
    ASSERT_EQ(vtBoundingBox(line, &first, 0, 1), 0);
    ASSERT_EQ(vtBoundingBox(line, &last, 2, 1), 0);
    int32_t maxKey = 0;
    for (int32_t y = 0; y < image->height; ++y) {
        for (int32_t x = 0; x < image->width; ++x) {
            // Pixel centre in 26.6 box coordinates.
            const int32_t bx = (image->posX + x) * 64 + 32, by = (image->posY + y) * 64 + 32;
            // A margin of one pixel (64 units) around each glyph box lets anti-aliased edges spill
            // over.
            auto inside = [&](const VtRect& r) { return bx >= r.left - 64 && bx < r.right + 64 && by >= r.top - 64 && by < r.bottom + 64; };
            const uint8_t key = keyAt(*image, x, y);
            // Only characters 0 and 2 are glyphs, so any ink outside both boxes, including in the
            // space, fails the test.
            if (!inside(first) && !inside(last)) {
                EXPECT_EQ(key, 0) << "ink outside the glyphs at " << x << "," << y;
            }
            maxKey = std::max<int32_t>(maxKey, key);
        }
    }
    EXPECT_EQ(maxKey, 255);  // the stem of an I is solid
    // Anti-aliased: the edges of the stems hold partial coverage.
    bool partial = false;
    for (int32_t y = 0; y < image->height && !partial; ++y)
        for (int32_t x = 0; x < image->width && !partial; ++x) partial = keyAt(*image, x, y) > 0 && keyAt(*image, x, y) < 255;
    EXPECT_TRUE(partial);
}

TEST_F(TextRender, PenPositionsGrowAndIncludeKerning) {
    TitleHandle title = makeTitle(oneLine("AVATAR WAVE"));
    VtLine* line = firstLine(title.get());
    ASSERT_EQ(line->charCount, 11);
    VtPoint p{};
    ASSERT_EQ(vtPenPosition(line, &p, 0), 0);
    EXPECT_EQ(p.x, line->xOrigin);
    EXPECT_EQ(p.y, line->yOrigin);
    // Positions grow strictly across all 11 characters, the space included.
    for (int32_t i = 1; i < line->charCount; ++i) EXPECT_GT(pen(line, i), pen(line, i - 1)) << i;

    // The pen step from A to V is shorter than A's own advance: kerning.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, DEJAVU_SANS, 0, &face), 0);
    // A char size of 64*64 in 26.6 points at 72 dpi is 64 pixels, the size that oneLine asks for.
    FT_Set_Char_Size(face, 0, 64 * 64, 72, 72);
    FT_Fixed advance = 0;
    FT_Get_Advance(face, FT_Get_Char_Index(face, 'A'), FT_LOAD_NO_HINTING, &advance);
    // Unhinted FT_Get_Advance gives 16.16, and a shift by 10 divides by 1024 to reach 26.6. For
    // example, 40 px is 2621440 and becomes 2560, which is 40*64.
    const int32_t advanceA = static_cast<int32_t>(advance >> 10);  // 16.16 to 26.6
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    // The step must be short by more than a whole pixel, so rounding alone cannot pass the check.
    EXPECT_LT(pen(line, 1) - pen(line, 0), advanceA - 64);

    // And "AV" is narrower than "A" and "V" set apart.
    TitleHandle pair = makeTitle(oneLine("AV")), a = makeTitle(oneLine("A")), v = makeTitle(oneLine("V"));
    auto advanceWidth = [](VtTitle* t) {
        VtLine* l = firstLine(t);
        return l->right - l->left;
    };
    // right minus left is the line's width in 26.6, again with a pixel of slack.
    EXPECT_LT(advanceWidth(pair.get()), advanceWidth(a.get()) + advanceWidth(v.get()) - 64);
}

TEST_F(TextRender, BoundingBoxesHoldTheInk) {
    const std::vector<std::string> styles = {
        R"("outline": null)",
        R"("outline": {"colour": "#000000", "width": 4})",
        R"("outline": {"colour": "#102030", "width": 3}, "shadow": {"offset": [6, 5], "softness": 4})",
        R"("outline": null, "shadow": {"offset": [-7, -3], "softness": 0}, "letterSpacing": 5)",
    };
    for (const std::string& style : styles) {
        SCOPED_TRACE(style);
        // The text has eight characters: W, j, y, comma, space, g, the ringed A and !. Descenders,
        // an accent and the punctuation stretch the boxes in every direction.
        TitleHandle title = makeTitle(oneLine("Wjy, g\\u00c5!", style));
        VtLine* line = firstLine(title.get());
        ASSERT_EQ(line->charCount, 8);
        // The whole line and every single character.
        std::vector<std::pair<int32_t, int32_t>> ranges = {{0, line->charCount}};
        for (int32_t i = 0; i < line->charCount; ++i) ranges.emplace_back(i, 1);
        for (auto [first, count] : ranges) {
            LineImage image = lineImage(line, first, count);
            ASSERT_TRUE(image);
            VtRect r{};
            ASSERT_EQ(vtBoundingBox(line, &r, first, count), 0);
            for (int32_t y = 0; y < image->height; ++y) {
                for (int32_t x = 0; x < image->width; ++x) {
                    if (keyAt(*image, x, y) == 0) continue;
                    // Here bx and by are the pixel's top-left corner, so a pixel passes when any
                    // part of it overlaps the rectangle.
                    const int32_t bx = (image->posX + x) * 64, by = (image->posY + y) * 64;
                    ASSERT_TRUE(bx + 64 > r.left && bx < r.right && by + 64 > r.top && by < r.bottom)
                        << "range " << first << "+" << count << " pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(TextRender, ASingleCharacterImageStartsAtItsPen) {
    TitleHandle title = makeTitle(oneLine("Tokyo", R"("outline": {"colour": "#000000", "width": 2})"));
    VtLine* line = firstLine(title.get());
    for (int32_t i = 0; i < line->charCount; ++i) {
        LineImage image = lineImage(line, i, 1);
        ASSERT_TRUE(image);
        // posX must be the floor of pen/64. C++ division truncates toward zero, so a negative pen
        // subtracts 63 first: a pen of -10 gives -73/64 = -1, and a pen of 130 gives 2.
        EXPECT_EQ(image->posX, (pen(line, i) >= 0 ? pen(line, i) : pen(line, i) - 63) / 64) << i;
        EXPECT_EQ(image->posY * 64, line->yOrigin + line->top);
        EXPECT_GT(inkCount(*image), 0) << i;
    }
}

// Characters inside a ligature ("ff", "fi") have no glyph of their own; a
// line or range that ends in one still draws the whole ligature and all
// that comes before it.
TEST_F(TextRender, ARangeEndingInsideALigatureKeepsItsInk) {
    for (const char* text : {"off", "x off", "Staff", "fi", "office"}) {
        TitleHandle title = makeTitle(oneLine(text));
        VtLine* line = firstLine(title.get());
        ASSERT_GE(line->charCount, 2) << text;
        LineImage whole = lineImage(line, 0, line->charCount);
        // In off, Staff and fi the dropped last character sits inside a ligature, yet the shorter
        // range must still give an image, with no more ink than the whole line.
        LineImage head = lineImage(line, 0, line->charCount - 1);
        ASSERT_TRUE(whole && head) << text;
        EXPECT_GT(inkCount(*whole), 0) << text;
        EXPECT_GE(inkCount(*whole), inkCount(*head)) << text;
    }
}

TEST_F(TextRender, ASpaceHasNoInk) {
    TitleHandle title = makeTitle(oneLine("A B", R"("outline": {"colour": "#000000", "width": 3})"));
    VtLine* line = firstLine(title.get());
    // Even with a 3-pixel outline the space draws nothing, and its bounding box has no width and
    // sits at its pen.
    LineImage space = lineImage(line, 1, 1);
    ASSERT_TRUE(space);
    EXPECT_EQ(inkCount(*space), 0);
    VtRect r{};
    ASSERT_EQ(vtBoundingBox(line, &r, 1, 1), 0);
    EXPECT_EQ(r.left, r.right);
    EXPECT_EQ(r.left, pen(line, 1));
}

TEST_F(TextRender, CharactersCountCodePointsWithTheirMarks) {
    struct Case {
        const char* text;  // JSON escapes
        uint16_t characters;
    };
    const Case cases[] = {
        {"\\u00c9t\\u00e9", 3},            // precomposed accents
        {"Ete\\u0301", 3},                 // e + combining acute is one character
        {"a\\u0323\\u0302b", 2},           // two marks stack on one base
        {"\\u0301x", 2},                   // a mark opening the line stands alone
        {"\\u20dd", 1},                    // an enclosing mark alone
        {"na\\u0308ive \\u00f1", 7},
        {"\\u65e5\\u672c", 2},             // CJK: one code point each
        {"\\ud83d\\ude00!", 2},            // outside the basic plane
    };
    for (const Case& c : cases) {
        TitleHandle title = makeTitle(oneLine(c.text));
        VtLine* line = firstLine(title.get());
        EXPECT_EQ(line->charCount, c.characters) << c.text;
        // Every character can be drawn alone and has a pen position; one past the end fails.
        for (int32_t i = 0; i < line->charCount; ++i) EXPECT_TRUE(lineImage(line, i, 1)) << c.text << " " << i;
        VtPoint p{};
        // An index equal to charCount is one past the last character.
        EXPECT_EQ(vtPenPosition(line, &p, line->charCount), -1);
    }
    // The combined e carries its accent: more ink than a bare e.
    TitleHandle title = makeTitle(oneLine("ee\\u0301"));
    VtLine* line = firstLine(title.get());
    ASSERT_EQ(line->charCount, 2);
    // The 20-pixel margin keeps small differences in anti-aliasing from deciding the result.
    EXPECT_GT(inkCount(*lineImage(line, 1, 1)), inkCount(*lineImage(line, 0, 1)) + 20);
}

TEST_F(TextRender, RangesOutsideTheLineFailCleanly) {
    TitleHandle title = makeTitle(R"({"pages": [{"boxes": [{"lines": ["abc", ""]}]}]})");
    VtLine* line = firstLine(title.get());
    VtLine* empty = vtNextLine(firstBox(title.get()), line);
    ASSERT_EQ(line->charCount, 3);
    ASSERT_EQ(empty->charCount, 0);
    // Each pair is first and count. The cases cover negative values, a zero count on a non-empty
    // line, and ranges past the 3 characters: {2, 2} ends at 4. They also cover values near
    // INT32_MAX, where first plus count would overflow.
    const int32_t bad[][2] = {{-1, 1}, {0, 0}, {0, 4}, {3, 1}, {2, 2}, {1, -1}, {0x7fffffff, 1}, {1, 0x7fffffff}};
    VtRect r{};
    for (auto [first, count] : bad) {
        EXPECT_EQ(vtCreateLineImage(line, first, count, 0), nullptr) << first << "+" << count;
        EXPECT_EQ(vtBoundingBox(line, &r, first, count), -1) << first << "+" << count;
    }
    VtPoint p{};
    for (int32_t index : {-1, 3, 1000}) EXPECT_EQ(vtPenPosition(line, &p, index), -1);
    // The whole of an empty line is an image without columns (the line
    // effects draw every line and pass over those without ink).
    HostImage* nothing = vtCreateLineImage(empty, 0, 0, 0);
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(nothing->width, 0);
    vtFreeLineImage(nothing);
    EXPECT_EQ(vtCreateLineImage(empty, 0, 1, 0), nullptr);
    EXPECT_EQ(vtPenPosition(empty, &p, 0), -1);
    // Null lines, boxes and output pointers give nullptr or -1.
    EXPECT_EQ(vtCreateLineImage(nullptr, 0, 1, 0), nullptr);
    EXPECT_EQ(vtBoundingBox(line, nullptr, 0, 1), -1);
    EXPECT_EQ(vtPenPosition(line, nullptr, 0), -1);
    EXPECT_EQ(vtCreateBoxImage(nullptr, 0), nullptr);
}

TEST_F(TextRender, WalkFollowsTheModel) {
    TitleHandle title = makeTitle(R"({"pages": [
        {"boxes": [{"x": 10, "y": 20, "width": 300, "height": 200, "lines": ["one", "two"]}, {"lines": ["three"]}]},
        {"boxes": []},
        {"boxes": [{"lines": []}]}]})");
    // The empty second and third pages still count.
    ASSERT_EQ(title->pageCount, 3u);
    std::vector<std::vector<int>> shape;
    for (VtPage* page = vtNextPage(title.get(), nullptr); page; page = vtNextPage(title.get(), page)) {
        shape.emplace_back();
        for (VtBox* box = vtNextBox(page, nullptr); box; box = vtNextBox(page, box)) {
            int lines = 0;
            for (VtLine* line = vtNextLine(box, nullptr); line; line = vtNextLine(box, line)) ++lines;
            shape.back().push_back(lines);
        }
    }
    EXPECT_EQ(shape, (std::vector<std::vector<int>>{{2, 1}, {}, {0}}));
    VtBox* box = firstBox(title.get());
    // Box geometry is in 26.6, and right and bottom are x+width and y+height, 310 and 220 pixels.
    EXPECT_EQ(box->x, 10 * 64);
    EXPECT_EQ(box->y, 20 * 64);
    EXPECT_EQ(box->right, 310 * 64);
    EXPECT_EQ(box->bottom, 220 * 64);
    // The box image is placed and sized in whole pixels.
    HostImage* image = vtCreateBoxImage(box, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->posX, 10);
    EXPECT_EQ(image->posY, 20);
    EXPECT_EQ(image->width, 300);
    EXPECT_EQ(image->height, 200);
    EXPECT_EQ(inkCount(*image), 0);  // no background: transparent
    vtFreeBoxImage(image);
    EXPECT_EQ(vtNextPage(nullptr, nullptr), nullptr);
    EXPECT_EQ(vtNextBox(nullptr, nullptr), nullptr);
    EXPECT_EQ(vtNextLine(nullptr, nullptr), nullptr);
}

TEST_F(TextRender, ColoursBecomeStudioRangeYCbCr) {
    struct Case {
        qbxhost::TitleColour rgb;
        uint8_t y, cb, cr;
    };
    const Case cases[] = {
        {{255, 255, 255}, 235, 128, 128}, {{0, 0, 0}, 16, 128, 128},   {{255, 0, 0}, 81, 90, 240},
        {{0, 255, 0}, 145, 54, 34},       {{0, 0, 255}, 41, 240, 110},
    };
    for (const Case& c : cases) {
        const qbxhost::StudioYCbCr s = qbxhost::studioFromRgb(c.rgb);
        EXPECT_EQ(s.y, c.y);
        EXPECT_EQ(s.cb, c.cb);
        EXPECT_EQ(s.cr, c.cr);
    }
    // A box background and a line in those colours land in the pixels as key, Cr, Cb, Y.
    TitleHandle title = makeTitle(R"({"pages": [{"boxes": [{"width": 40, "height": 30,
        "background": {"colour": "#ff0000", "opacity": 0.5},
        "lines": [{"text": "I", "size": 200, "colour": "#0000ff", "outline": null}]}]}]})");
    HostImage* box = vtCreateBoxImage(firstBox(title.get()), 0);
    ASSERT_TRUE(box);
    // Pixel (20, 15) is the centre of the 40x30 box, at byte offset (15*40+20)*4 = 2480.
    const uint8_t* p = box->pixels + (15 * 40 + 20) * 4;
    // Opacity 0.5 shows as key 128, followed by red's Cr 240, Cb 90 and Y 81.
    EXPECT_EQ(p[0], 128);
    EXPECT_EQ(p[1], 240);
    EXPECT_EQ(p[2], 90);
    EXPECT_EQ(p[3], 81);
    vtFreeBoxImage(box);
    LineImage line = lineImage(firstLine(title.get()), 0, 1);
    bool found = false;
    // Size 200 makes the I's stem wide enough to hold fully covered pixels. The loop looks for key
    // 255 with blue's Cr 110, Cb 240 and Y 41.
    for (int32_t i = 0; i < line->width * line->height && !found; ++i) {
        const uint8_t* q = line->pixels + static_cast<size_t>(i) * 4;
        found = q[0] == 255 && q[1] == 110 && q[2] == 240 && q[3] == 41;
    }
    EXPECT_TRUE(found);
}

TEST_F(TextRender, OneFileServesEveryFrameSize) {
    // Percent places are taken from the frame: x at 10% of 720 is 72 and y at 50% of 576 is 288;
    // at 1920x1080 they are 192 and 540.
    const std::string json = R"({"pages": [{"boxes": [{"x": "10%", "y": "50%", "lines": [{"text": "Size", "size": "10%"}]}]}]})";
    TitleHandle small = makeTitle(json, 720, 576), large = makeTitle(json, 1920, 1080);
    VtBox* a = firstBox(small.get());
    VtBox* b = firstBox(large.get());
    EXPECT_EQ(a->x, 72 * 64);
    EXPECT_EQ(a->y, 288 * 64);
    EXPECT_EQ(b->x, 192 * 64);
    EXPECT_EQ(b->y, 540 * 64);
    // The percent text size follows the frame height, so line heights keep the ratio 1080/576 =
    // 1.875, within 0.1.
    const double ratio = double(firstLine(large.get())->bottom - firstLine(large.get())->top) /
                         double(firstLine(small.get())->bottom - firstLine(small.get())->top);
    EXPECT_NEAR(ratio, 1080.0 / 576.0, 0.1);
}

TEST_F(TextRender, AlignmentLinesUpTheLines) {
    const char* aligns[] = {"left", "centre", "right"};
    for (int a = 0; a < 3; ++a) {
        // The box is 800 wide with 10 of padding, so the lines must stay between 10 and 790
        // pixels; the empty third line is left out of the checks.
        TitleHandle title = makeTitle(std::string(R"({"pages": [{"boxes": [{"width": 800, "padding": 10, "align": ")") +
                                      aligns[a] + R"(", "lines": ["Short", "A much longer line", ""]}]}]})");
        VtLine* one = firstLine(title.get());
        VtLine* two = vtNextLine(firstBox(title.get()), one);
        EXPECT_GT(two->yOrigin, one->yOrigin);
        const int32_t l1 = one->xOrigin + one->left, l2 = two->xOrigin + two->left;
        const int32_t r1 = one->xOrigin + one->right, r2 = two->xOrigin + two->right;
        if (a == 0) {
            EXPECT_EQ(l1, l2);
        } else if (a == 1) {
            // The centres must agree within one pixel.
            EXPECT_NEAR((l1 + r1) / 2, (l2 + r2) / 2, 64);
        } else {
            EXPECT_EQ(r1, r2);
        }
        EXPECT_GE(std::min(l1, l2), 10 * 64);
        EXPECT_LE(std::max(r1, r2), 790 * 64);
    }
}

TEST_F(TextRender, FaultsOfTheRuntimeReachTheCaller) {
    TitleHandle title = makeTitle(oneLine("ab"));
    VtLine* line = firstLine(title.get());
    VtRect r{};
    VtPoint p{};
    // As the calls below show, failCall makes the k-th following call of that kind fail once, and
    // the calls after it succeed.
    qbxhost::failCall(qbxhost::Call::createLineImage, 2);
    // Each LineImage temporary is freed at the end of its statement.
    EXPECT_TRUE(lineImage(line, 0, 1));
    EXPECT_FALSE(lineImage(line, 0, 1));
    EXPECT_TRUE(lineImage(line, 0, 1));
    qbxhost::failCall(qbxhost::Call::boundingBox, 1);
    EXPECT_EQ(vtBoundingBox(line, &r, 0, 2), -1);
    EXPECT_EQ(vtBoundingBox(line, &r, 0, 2), 0);
    qbxhost::failCall(qbxhost::Call::penPosition, 1);
    EXPECT_EQ(vtPenPosition(line, &p, 0), -1);
    EXPECT_EQ(vtPenPosition(line, &p, 0), 0);
    qbxhost::failCall(qbxhost::Call::createBoxImage, 1);
    EXPECT_EQ(vtCreateBoxImage(firstBox(title.get()), 0), nullptr);
    // The failed call counts among the three creations, but only the two images that were made are
    // freed.
    EXPECT_EQ(qbxhost::callCount(qbxhost::Call::createLineImage), 3);
    EXPECT_EQ(qbxhost::callCount(qbxhost::Call::freeLineImage), 2);
}

}  // namespace
