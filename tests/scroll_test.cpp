// The roll and crawl layouts of the scrolling effects, over real titles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qbxhost.h"
#include "scroll.h"
#include "titles.h"

namespace {

// Journal source and code that these layout calls stamp on the entries they log; the number sits
// in the upper 16 bits of the code, the same way the shell test expects a module number to.
constexpr FailureSite kSite{"src\\QBX4", 3023u << 16};
// Journal line numbers for roll failures. The tests below check only two of them: the first (1946)
// for a missing title at build and the last (281) for a line image that cannot be created during
// fill.
constexpr RollLog kRollLog{1946, 1954, 1987, 281};
// Journal line numbers for crawl failures. The tests check the first (1905, image allocation),
// second (1993, missing title), fourth (1941, bounding box), sixth (1972, pen position) and
// seventh (287, a character image failing during fill).
constexpr CrawlLog kCrawlLog{1905, 1993, 1921, 1941, 1984, 1972, 287};

// Parse and build failures are recorded as non-fatal expectations, so the helper still returns. A
// build that fails gives back a handle that tests false, and the caller's later calls then see a
// null title.
qbxhost::TitleHandle makeTitle(const std::string& text, int frameWidth = 720, int frameHeight = 576) {
    qbxhost::TitleModel model;
    std::string error;
    EXPECT_TRUE(qbxhost::parseTitleText(text, "test", model, error)) << error;
    qbxhost::TitleHandle title = qbxhost::buildTitle(model, frameWidth, frameHeight, error);
    EXPECT_TRUE(title) << error;
    return title;
}

// A create message whose gap rate is 1/1. Without kRate60 the page-gap test shows this is 512
// pixels. fieldCount sets the length of the effect and fieldNumber the field being drawn.
OperatorMessage messageFor(VtTitle* title, uint32_t fieldCount, uint32_t fieldNumber = 0) {
    OperatorMessage message{};
    message.action = kActionCreate;
    message.fieldCount = fieldCount;
    message.fieldNumber = fieldNumber;
    message.gapNumerator = 1;
    message.gapDenominator = 1;
    message.title = title;
    return message;
}

// Gathers the roll lines in chain order by reading each chain node as the RollLine it heads. The
// tests below treat this order as title order.
std::vector<RollLine*> rollLines(RollState& roll) {
    std::vector<RollLine*> lines;
    for (ChainNode* node = listFirst(&roll.rollList); node; node = listNext(node))
        lines.push_back(reinterpret_cast<RollLine*>(node));
    return lines;
}

class ScrollTest : public ::testing::Test {
protected:
    // Every test starts from a reset host with journal echo off. The field format is 360 by 288,
    // half of the 720 by 576 frames the titles are built for, and the crawl test relies on that
    // 360 width.
    void SetUp() override {
        qbxhost::reset();
        qbxhost::setJournalEcho(false);
        qbxhost::setFieldFormat(360, 288);
    }
};

}  // namespace

// pageGap scales 512 pixels by numerator/denominator, or 480 pixels under kRate60.
TEST_F(ScrollTest, PageGapFollowsTheRateAndSurvivesAZeroDenominator) {
    struct Case {
        int16_t numerator, denominator;
        uint8_t flags;
        int32_t gap;
    };
    // Worked cases: 1/2 gives 256, and -1/2 gives -256, so the sign is kept. 3/0 gives 0 rather
    // than dividing by zero.
    const Case cases[] = {{1, 1, 0, 512}, {1, 1, kRate60, 480}, {1, 2, 0, 256}, {-1, 2, 0, -256}, {3, 0, 0, 0}};
    for (const Case& c : cases) {
        OperatorMessage message{};
        message.gapNumerator = c.numerator;
        message.gapDenominator = c.denominator;
        message.flags = c.flags;
        EXPECT_EQ(pageGap(message), c.gap) << c.numerator << "/" << c.denominator;
    }
}

TEST_F(ScrollTest, RollStacksThePagesWithTheirGapsInTitleOrder) {
    // "---" splits the pages, so page one holds One, Two, an empty line and Three, and page two
    // holds Four.
    auto title = makeTitle("One\nTwo\n\nThree\n---\nFour");
    RollState roll{};
    OperatorMessage message = messageFor(title.get(), 500);
    message.gapNumerator = 1;
    message.gapDenominator = 4;  // 128 pixels
    ASSERT_EQ(buildRollList(roll, message, kSite, kRollLog), 0);
    const std::vector<RollLine*> lines = rollLines(roll);
    ASSERT_EQ(lines.size(), 4u);  // the empty line is not a roll line
    // Strictly increasing y means each line sits below the one before it, across the page break
    // too.
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_LT(lines[i - 1]->y, lines[i]->y);
    // The second page starts one page bottom and one gap below the first.
    VtPage* first = vtNextPage(title.get(), nullptr);
    VtBox* box = vtNextBox(first, nullptr);
    // Line metrics are in 1/64 pixel, so ">> 6" turns them into pixels. Only lines with characters
    // count, so the empty line never extends the page bottom.
    int32_t pageBottom = 0;
    for (VtLine* line = vtNextLine(box, nullptr); line; line = vtNextLine(box, line))
        if (line->charCount) pageBottom = std::max(pageBottom, (box->y >> 6) + ((line->bottom + line->yOrigin) >> 6));
    VtBox* box2 = vtNextBox(vtNextPage(title.get(), first), nullptr);
    VtLine* four = vtNextLine(box2, nullptr);
    // Four's y equals the first page's bottom, plus the 128-pixel gap, plus the second box's
    // offset and Four's top inside it.
    EXPECT_EQ(lines[3]->y, pageBottom + 128 + (box2->y >> 6) + ((four->top + four->yOrigin) >> 6));
    EXPECT_GT(roll.rollHeight, pageBottom + 128);
    freeRollList(roll);
}

TEST_F(ScrollTest, RollEntersAtTheBottomAndLeavesAtTheTop) {
    auto title = makeTitle("Alpha\nBeta\nGamma");
    RollState roll{};
    // Over 200 fields every line must cross the whole layer, from below its bottom to above its
    // top.
    const uint32_t fields = 200;
    ASSERT_EQ(buildRollList(roll, messageFor(title.get(), fields), kSite, kRollLog), 0);
    // Counted after the build, so any image fill creates and does not free would show up in the
    // final count.
    const int32_t baseline = qbxhost::liveImages();
    HostImage* layer = opAllocImage(360, 576, 1, 0);

    qbxhost::clearCounts();
    ASSERT_EQ(fillRollLayer(roll, layer, messageFor(title.get(), fields, 0), kSite, kRollLog), 0);
    // At field 0 every line still lies below the layer, so nothing is composed.
    EXPECT_EQ(qbxhost::callCount(qbxhost::Call::composeSP), 0) << "nothing is on the layer at the start";

    int32_t composedMidway = 0;
    for (uint32_t n = 1; n < fields; ++n) {
        qbxhost::clearCounts();
        ASSERT_EQ(fillRollLayer(roll, layer, messageFor(title.get(), fields, n), kSite, kRollLog), 0);
        // At field 100, half the length, all three short lines are on the layer at once.
        if (n == fields / 2) composedMidway = qbxhost::callCount(qbxhost::Call::composeSP);
    }
    EXPECT_EQ(composedMidway, 3);
    for (RollLine* line : rollLines(roll)) EXPECT_EQ(line->done, 1) << "every line has left by the last field";
    // A count of the layer alone shows that each line image fill made has been released again.
    EXPECT_EQ(qbxhost::liveImages(), baseline + 1) << "only the layer is left";
    opFreeImage(layer);
    freeRollList(roll);
}

TEST_F(ScrollTest, RollWithoutFieldsOrLinesStaysPut) {
    auto title = makeTitle("Only");
    RollState roll{};
    ASSERT_EQ(buildRollList(roll, messageFor(title.get(), 0), kSite, kRollLog), 0);
    HostImage* layer = opAllocImage(360, 576, 1, 0);
    // With a zero field count, filling at field 7 must return 0 and not divide by zero.
    EXPECT_EQ(fillRollLayer(roll, layer, messageFor(title.get(), 0, 7), kSite, kRollLog), 0);
    opFreeImage(layer);
    freeRollList(roll);
}

TEST_F(ScrollTest, RollFailuresLogTheirNumbers) {
    RollState roll{};
    EXPECT_EQ(buildRollList(roll, messageFor(nullptr, 10), kSite, kRollLog), -1);
    ASSERT_EQ(qbxhost::journal().size(), 1u);
    // A null title fails the build with exactly one entry, carrying the first roll log number.
    EXPECT_EQ(qbxhost::journal()[0].line, 1946);

    auto title = makeTitle("Alpha\nBeta");
    ASSERT_EQ(buildRollList(roll, messageFor(title.get(), 10), kSite, kRollLog), 0);
    HostImage* layer = opAllocImage(360, 576, 1, 0);
    qbxhost::clearJournal();
    // Arms a single failure of line image creation for the fill below.
    qbxhost::failCall(qbxhost::Call::createLineImage, 1);
    EXPECT_EQ(fillRollLayer(roll, layer, messageFor(title.get(), 10, 9), kSite, kRollLog), -1);
    ASSERT_EQ(qbxhost::journal().size(), 1u);
    EXPECT_EQ(qbxhost::journal()[0].line, 281);
    // After the failure the roll list is empty, and a second fill at the same field succeeds with
    // nothing to draw.
    EXPECT_TRUE(rollLines(roll).empty()) << "a failed line empties the roll for good";
    EXPECT_EQ(fillRollLayer(roll, layer, messageFor(title.get(), 10, 9), kSite, kRollLog), 0);
    opFreeImage(layer);
}

TEST_F(ScrollTest, CrawlStartsJustRightOfTheLayerAndRunsAcrossIt) {
    // Only the first page is crawled: the 11 characters of "Ticker text", counting the space.
    auto title = makeTitle("Ticker text\n---\nnot crawled");
    CrawlState crawl{};
    const uint32_t period = 100;
    ASSERT_EQ(buildCrawlList(crawl, messageFor(title.get(), period), 1, kSite, kCrawlLog), 0);
    EXPECT_EQ(crawl.layerWidthAtCreate, 360) << "the host's (0, 0) image is a frame of the field format";
    std::vector<CrawlChar*> chars;
    for (ChainNode* node = listFirst(&crawl.crawlList); node; node = listNext(node))
        chars.push_back(reinterpret_cast<CrawlChar*>(node));
    ASSERT_EQ(chars.size(), 11u) << "the first page only";
    VtPoint pen;
    ASSERT_EQ(vtPenPosition(chars[0]->line, &pen, 0), 0);
    // Positions are in 1/64 pixel: each character starts one layer width, 360 * 64, right of its
    // pen position.
    EXPECT_EQ(chars[0]->startX, pen.x + 360 * 64);
    // 23040 is 360 * 64, so the travel from startX to endX is one layer width.
    EXPECT_EQ(chars[0]->endX, chars[0]->startX + 23040);

    HostImage* layer = opAllocImage(360, 576, 1, 0);
    qbxhost::clearCounts();
    fillCrawlLayer(crawl, layer, messageFor(title.get(), period, 0), kSite, kCrawlLog);
    EXPECT_EQ(qbxhost::callCount(qbxhost::Call::composeSP), 0) << "at phase 0 the text waits right of the layer";
    qbxhost::clearCounts();
    // At half the period the text is over the layer; chkAbort is called once per character, 11
    // times.
    fillCrawlLayer(crawl, layer, messageFor(title.get(), period, period / 2), kSite, kCrawlLog);
    EXPECT_GT(qbxhost::callCount(qbxhost::Call::composeSP), 0);
    EXPECT_EQ(qbxhost::callCount(qbxhost::Call::chkAbort), 11);
    opFreeImage(layer);
    freeCrawlList(crawl);
}

TEST_F(ScrollTest, CrawlSurvivesAZeroPeriodAndSkipsFailedCharacters) {
    auto title = makeTitle("Hi");
    CrawlState crawl{};
    ASSERT_EQ(buildCrawlList(crawl, messageFor(title.get(), 0), 1, kSite, kCrawlLog), 0);
    HostImage* layer = opAllocImage(360, 576, 1, 0);
    // A zero period must not divide by zero at field 5. The call returns nothing, so surviving it
    // is the check.
    fillCrawlLayer(crawl, layer, messageFor(title.get(), 0, 5), kSite, kCrawlLog);
    freeCrawlList(crawl);

    ASSERT_EQ(buildCrawlList(crawl, messageFor(title.get(), 10), 1, kSite, kCrawlLog), 0);
    qbxhost::clearJournal();
    qbxhost::failCall(qbxhost::Call::createLineImage, 1);
    // The armed failure hits one character's image: that character is skipped and logged with 287,
    // and the crawl goes on.
    fillCrawlLayer(crawl, layer, messageFor(title.get(), 10, 5), kSite, kCrawlLog);
    ASSERT_EQ(qbxhost::journal().size(), 1u);
    EXPECT_EQ(qbxhost::journal()[0].line, 287);
    opFreeImage(layer);
    freeCrawlList(crawl);
}

TEST_F(ScrollTest, CrawlCreateFailuresLogTheirNumbers) {
    auto title = makeTitle("Hi there");
    struct Case {
        qbxhost::Call call;
        int32_t line;
    };
    const Case cases[] = {{qbxhost::Call::allocImage, 1905},
                          {qbxhost::Call::boundingBox, 1941},
                          {qbxhost::Call::penPosition, 1972}};
    for (const Case& c : cases) {
        CrawlState crawl{};
        qbxhost::clearJournal();
        // Arms one failure of this host call. Passing 0 after the case disarms it, so the next
        // case fails only where it means to.
        qbxhost::failCall(c.call, 1);
        EXPECT_EQ(buildCrawlList(crawl, messageFor(title.get(), 10), 1, kSite, kCrawlLog), -1);
        ASSERT_EQ(qbxhost::journal().size(), 1u);
        EXPECT_EQ(qbxhost::journal()[0].line, c.line);
        freeCrawlList(crawl);
        qbxhost::failCall(c.call, 0);
    }
    CrawlState crawl{};
    qbxhost::clearJournal();
    EXPECT_EQ(buildCrawlList(crawl, messageFor(nullptr, 10), 1, kSite, kCrawlLog), -1);
    // at() makes an empty journal fail the test rather than read past the end.
    EXPECT_EQ(qbxhost::journal().at(0).line, 1993);
}

TEST_F(ScrollTest, ATitleWithoutTextRollsAndCrawlsNothing) {
    qbxhost::TitleModel model;
    std::string error;
    // A title whose only line has no text, built from JSON so it is not dropped as an empty text
    // line.
    ASSERT_TRUE(qbxhost::parseTitleJson(R"({"pages": [{"boxes": [{"lines": [{"text": ""}]}]}]})", "empty", ".", model,
                                        error))
        << error;
    auto title = qbxhost::buildTitle(model, 720, 576, error);
    ASSERT_TRUE(title) << error;
    HostImage* layer = opAllocImage(360, 576, 1, 0);
    RollState roll{};
    ASSERT_EQ(buildRollList(roll, messageFor(title.get(), 50), kSite, kRollLog), 0);
    // No characters give no roll height. Filling must still return 0, the crawl list stays empty,
    // and nothing is logged.
    EXPECT_EQ(roll.rollHeight, 0);
    EXPECT_EQ(fillRollLayer(roll, layer, messageFor(title.get(), 50, 25), kSite, kRollLog), 0);
    freeRollList(roll);
    CrawlState crawl{};
    ASSERT_EQ(buildCrawlList(crawl, messageFor(title.get(), 50), 1, kSite, kCrawlLog), 0);
    EXPECT_EQ(listFirst(&crawl.crawlList), nullptr);
    fillCrawlLayer(crawl, layer, messageFor(title.get(), 50, 25), kSite, kCrawlLog);
    freeCrawlList(crawl);
    opFreeImage(layer);
    EXPECT_TRUE(qbxhost::journal().empty());
}
