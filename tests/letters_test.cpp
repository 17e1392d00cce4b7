// The letter and line effects qbx11 to qbx17: golden fields end to end, the
// laws against their formulas, the flying letters' random values, and the
// failures with their numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "colour.h"
#include "effects_fixture.h"
#include "letters.h"

using effects::LetterLaw;

namespace {

constexpr const char* kLetterEffects[] = {"qbx11", "qbx12", "qbx13", "qbx14", "qbx15", "qbx16", "qbx17"};


class LettersTest : public EffectsTest {
protected:
    // The transition length T, in the number entry that the host edits.
    static void setTransition(const Plugin& plugin, uint32_t frames) {
        reinterpret_cast<NumberParam*>(plugin.tag(kTagParam2))->value = frames;
    }
};

}  // namespace

TEST_F(LettersTest, EveryLetterEffectMatchesItsGoldenFields) {
    title = makeTitle("Wavy qbx\n\nline 3\n---\nPage two");
    const uint32_t fieldCount = 60;  // two pages of 30 fields: ramps of 15
    for (const char* name : kLetterEffects) {
        SCOPED_TRACE(name);
        Plugin plugin(name);
        plugin.info();
        ASSERT_EQ(create(plugin, fieldCount), 0);
        for (uint32_t n : {6u, 15u, 24u, 41u}) {
            int32_t result = -1;
            const auto field = render(plugin, fieldCount, n, n % 2 ? kLowerField : 0, &result);
            ASSERT_EQ(result, 0) << "field " << n;
            ASSERT_EQ(field.size(), size_t(kFieldWidth) * kFieldHeight * 4);
            EXPECT_NE(field, videoAlone(n)) << "field " << n << " shows pieces";
            expectGolden(std::string(name) + "-field" + std::to_string(n), field);
        }
        plugin.destroy();
        EXPECT_TRUE(qbxhost::journal().empty()) << "an empty line is passed over without a failure";
        EXPECT_EQ(qbxhost::liveImages(), 0);
    }
}

TEST_F(LettersTest, PiecesGrowOutOfNothingUnlessThereIsNoTransition) {
    for (const char* name : kLetterEffects) {
        SCOPED_TRACE(name);
        Plugin plugin(name);
        plugin.info();
        ASSERT_EQ(create(plugin, 60), 0);
        // The first field of a page: the envelope is 0, every piece has no
        // size (qbx13's are large but wholly transparent).
        if (std::string(name) != "qbx13") {
            EXPECT_EQ(render(plugin, 60, 30), videoAlone(30));
        }
        setTransition(plugin, 0);  // T = 0: full size at once
        EXPECT_NE(render(plugin, 60, 30), videoAlone(30));
        plugin.destroy();
    }
}

TEST_F(LettersTest, TheSpinStartsAgainAtEveryPage) {
    title = makeTitle("Spin\n---\nSpin");
    for (const char* name : {"qbx11", "qbx15"}) {
        SCOPED_TRACE(name);
        Plugin plugin(name);
        plugin.info();
        plugin.record()[11] = 90;  // every speed turns
        plugin.record()[13] = 45;
        ASSERT_EQ(create(plugin, 100), 0);
        const auto first = render(plugin, 100, 20);
        EXPECT_EQ(render(plugin, 100, 70), first) << "field 20 of page 2 as field 20 of page 1";
        EXPECT_NE(render(plugin, 100, 21), first);
        plugin.destroy();
    }
}

TEST_F(LettersTest, FieldsPastTheLastPageShowItsPieces) {
    // 61 fields over two pages: field 60 is on no page; its letters are the
    // last page's, at the place of field 0 of a page.
    for (const char* name : {"qbx12", "qbx16"}) {
        SCOPED_TRACE(name);
        Plugin plugin(name);
        plugin.info();
        setTransition(plugin, 0);
        ASSERT_EQ(create(plugin, 61), 0);
        int32_t result = -1;
        const auto past = render(plugin, 61, 60, 0, &result);
        EXPECT_EQ(result, 0);
        EXPECT_NE(past, videoAlone(60));
        EXPECT_EQ(past, render(plugin, 61, 30));
        plugin.destroy();
    }
}

TEST_F(LettersTest, LawsFollowTheirFormulas) {
    // One character of a 12 x 20 image at pen 640 (10 px) in a box at
    // (1280, 3200) (20 px, 50 px), on a 180 x 288 canvas, field 7 of its page.
    effects::PieceInput in{};
    in.imageWidth = 12, in.imageHeight = 20, in.imageX = 10, in.imageY = 3;
    in.penX = 640, in.boxX = 1280, in.boxY = 3200;
    in.canvasWidth = 180, in.canvasHeight = 288;
    in.pageField = 7, in.envelope = 0.5f, in.rate = 50.0;
    const effects::LawSettings settings{30, -40, 10, 25, 30, 20};
    const double px = (1280 + 640) / 64.0, py = 3200 / 64.0 + 3;   // 30, 53
    const double linePx = 1280 / 64.0 + 10;                        // 30
    const double baseX = (px - 90 + 6) / 90 * -3.6, baseY = (py - 144 + 10) / 144 * -2.88;
    const double w = 12.0 / 180, h = 20.0 / 288, g = 0.5, G = 7;
    const double waveA = std::sin((30 * G / 100 - px * 20 / 180) / 6.283185) * 25 * 288 / 400;
    const double lineA = std::sin((30 * G / 100 - (3 + 3200) / 64.0 * 20 * 0.25) / 6.283185) * 25 * 288 / 1000;
    const double O = std::sin((30 * G / 100 - px * 20 / 180) / 6.283185) * (25 / 100.0) / 10;
    const double lineO = std::sin((30 * G / 100 - (3 + 1280) / 64.0 * 20 * 0.25) / 6.283185) * 25 / 100.0;
    struct Case {
        LetterLaw law;
        effects::PiecePose pose;
    };
    const Case cases[] = {
        {LetterLaw::wave, {w * g, h * g, 0.25 * g, baseX, (waveA + py - 144 + 10) / 144 * -2.88, 30, -40, 10}},
        {LetterLaw::lineWave, {w * g, h * g, 0.25 * g, (linePx - 90 + 6) / 90 * -3.6,
                               (lineA + py - 144 + 10) / 144 * -2.88, 30, -40, 10}},
        {LetterLaw::spin, {w * g, h * g, 0.25 * g, baseX, baseY, 30 + 7 * 25 / 50.0, -40 + 7 * 30 / 50.0,
                           10 + 7 * 20 / 50.0}},
        {LetterLaw::pulse, {(w + O) * g, (h + O) * g, (O + 0.25) * g, baseX, baseY, 30, -40, 10}},
        {LetterLaw::linePulse, {(w + lineO / 10) * g, (h + lineO / 20) * g, (lineO / 10 + 0.25) * g,
                                (linePx - 90 + 6) / 90 * -3.6, baseY, 30, -40, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.law));
        const effects::PiecePose p = effects::applyLetterLaw(c.law, in, settings);
        EXPECT_DOUBLE_EQ(p.scaleX, c.pose.scaleX);
        EXPECT_DOUBLE_EQ(p.scaleY, c.pose.scaleY);
        EXPECT_DOUBLE_EQ(p.scaleZ, c.pose.scaleZ);
        EXPECT_DOUBLE_EQ(p.offsetX, c.pose.offsetX);
        EXPECT_DOUBLE_EQ(p.offsetY, c.pose.offsetY);
        EXPECT_DOUBLE_EQ(p.pitch, c.pose.pitch);
        EXPECT_DOUBLE_EQ(p.bank, c.pose.bank);
        EXPECT_DOUBLE_EQ(p.heading, c.pose.heading);
    }
}

TEST_F(LettersTest, AtThePageStartPiecesHaveNoSizeAndFlyingOnesStartFarOut) {
    effects::PieceInput in{};
    in.imageWidth = 12, in.imageHeight = 20, in.penX = 0, in.boxX = 0, in.boxY = 0;
    in.canvasWidth = 180, in.canvasHeight = 288, in.rate = 50.0;
    in.envelope = 0.0f;
    in.flight = {-4.5f, 3.5f, 2.0f, 100.0f, 200.0f, 300.0f};
    const effects::LawSettings settings{30, -40, 10, 25, 25, 20};
    for (LetterLaw law : {LetterLaw::wave, LetterLaw::lineWave, LetterLaw::spin, LetterLaw::pulse,
                          LetterLaw::linePulse}) {
        const effects::PiecePose p = effects::applyLetterLaw(law, in, settings);
        EXPECT_EQ(p.scaleX, 0.0);
        EXPECT_EQ(p.scaleY, 0.0);
        EXPECT_EQ(p.scaleZ, 0.0);
    }
    const effects::PiecePose base = effects::applyLetterLaw(LetterLaw::spin, in, settings);
    const effects::PiecePose f = effects::applyLetterLaw(LetterLaw::flight, in, settings);
    EXPECT_DOUBLE_EQ(f.scaleX, 12.0 / 180 * 2.0);
    EXPECT_DOUBLE_EQ(f.scaleZ, 0.25 * 2.0);
    EXPECT_DOUBLE_EQ(f.offsetX, base.offsetX * -4.5);
    EXPECT_DOUBLE_EQ(f.offsetY, base.offsetY * 3.5);
    // Pitch, bank and heading start at ra, rc and rb.
    EXPECT_DOUBLE_EQ(f.pitch, 100.0);
    EXPECT_DOUBLE_EQ(f.bank, 300.0);
    EXPECT_DOUBLE_EQ(f.heading, 200.0);
    // At full envelope a flying piece stands where the others do.
    in.envelope = 1.0f;
    const effects::PiecePose landed = effects::applyLetterLaw(LetterLaw::flight, in, settings);
    const effects::PiecePose still = effects::applyLetterLaw(LetterLaw::spin, in, settings);
    EXPECT_DOUBLE_EQ(landed.offsetX, still.offsetX);
    EXPECT_DOUBLE_EQ(landed.scaleY, still.scaleY);
    EXPECT_DOUBLE_EQ(landed.pitch, 30.0);
}

TEST_F(LettersTest, FlightValuesKeepOffTheTitle) {
    struct Case {
        int32_t v[6];
        effects::FlightValues f;
    };
    // Factors inside -4..4 (x) and -3.2..3.2 (y) are pushed out to the edge
    // on their own side; 0 counts as positive.
    const Case cases[] = {
        {{16383, 16383, 0, 16383, 16383, 16383}, {4.0f, 3.2f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {{0, 0, 32767, 0, 32767, 0}, {-5.0f, -4.0f, 4.0f, -720.0f, 720.0439453125f, -720.0f}},
        {{10000, 10000, 16383, 16383, 16383, 16383}, {-4.0f, -3.2f, 1.99993896484375f, 0, 0, 0}},
        {{32767, 30000, 8192, 24575, 8191, 16384}, {5.00030517578125f, 3.3246657848358154f, 1.000030517578125f,
                                                    360.02197265625f, -360.02197265625f, 0.043947994709014893f}},
    };
    for (const Case& c : cases) {
        const effects::FlightValues f = effects::flightValues(c.v);
        EXPECT_FLOAT_EQ(f.rx, c.f.rx) << c.v[0];
        EXPECT_FLOAT_EQ(f.ry, c.f.ry) << c.v[1];
        EXPECT_FLOAT_EQ(f.rs, c.f.rs) << c.v[2];
        EXPECT_FLOAT_EQ(f.ra, c.f.ra) << c.v[3];
        EXPECT_FLOAT_EQ(f.rb, c.f.rb) << c.v[4];
        EXPECT_FLOAT_EQ(f.rc, c.f.rc) << c.v[5];
    }
}

TEST_F(LettersTest, FlyingLettersComeFromTheirOwnSequence) {
    // The sequence of seed 1000 gives the first character its six values.
    effects::RandomSequence sequence;
    sequence.seed(1000);
    int32_t first[6];
    for (int32_t& v : first) v = sequence.next();
    EXPECT_EQ(std::vector<int32_t>(first, first + 6), (std::vector<int32_t>{28322, 7943, 4653, 8133, 31660, 22230}));

    // The same letters whether or not other plug-ins and the C library draw
    // random numbers in between; a new page draws on from the sequence.
    title = makeTitle("Fly in\n---\nFly out");
    auto renderPages = [&](bool disturb) {
        Plugin plugin("qbx13");
        Plugin other("qbx13", true);  // another library: a state of its own
        plugin.info(), other.info();
        EXPECT_EQ(create(plugin, 60), 0);
        EXPECT_EQ(create(other, 60), 0);
        std::vector<std::vector<uint8_t>> fields;
        fields.push_back(render(plugin, 60, 5));
        if (disturb) {
            for (uint32_t n : {40u, 5u, 45u}) render(other, 60, n);  // every page change draws
            for (int i = 0; i < 100; ++i) (void)std::rand();
        }
        fields.push_back(render(plugin, 60, 35));
        fields.push_back(render(plugin, 60, 5));
        plugin.destroy(), other.destroy();
        return fields;
    };
    const auto quiet = renderPages(false);
    EXPECT_EQ(renderPages(true), quiet);
    EXPECT_NE(quiet[0], quiet[2]) << "page 1 seen again has letters from further on in the sequence";
}

TEST_F(LettersTest, FailuresLogTheirNumbersAndTheNextFieldWorks) {
    struct Case {
        qbxhost::Call call;
        int32_t line;
        int32_t result;  // of the failing field: a piece image only skips its piece
    };
    const Case cases[] = {{qbxhost::Call::getField, 238, -1},         {qbxhost::Call::allocImage, 244, -1},
                          {qbxhost::Call::createBoxImage, 475, -1},   {qbxhost::Call::boundingBox, 1646, -1},
                          {qbxhost::Call::penPosition, 1668, -1},     {qbxhost::Call::createLineImage, 555, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Plugin plugin("qbx12");
        plugin.info();
        setTransition(plugin, 0);
        ASSERT_EQ(create(plugin, 60), 0);
        qbxhost::clearJournal();
        qbxhost::failCall(c.call, 1);
        int32_t result = 0;
        const auto failed = render(plugin, 60, 3, 0, &result);
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(qbxhost::journal().size(), 1u);
        EXPECT_EQ(qbxhost::journal()[0].line, c.line);
        EXPECT_EQ(qbxhost::journal()[0].code, 0x0BD60000u);
        const auto next = render(plugin, 60, 3, 0, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(qbxhost::journal().size(), 1u);
        if (c.result == 0) {
            EXPECT_NE(failed, next) << "the skipped piece is drawn at the next field";
        }
        plugin.destroy();
    }
    EXPECT_EQ(qbxhost::liveImages(), 0) << "every image of a failed field is freed";
}

TEST_F(LettersTest, ListFailuresFreeThePartialListAndAreBuiltAgain) {
    struct Case {
        const char* plugin;
        int32_t allocation;  // after create: 1 the box's node, 2 and on the pieces
        int32_t line;
    };
    const Case cases[] = {{"qbx12", 1, 482}, {"qbx12", 3, 1679}, {"qbx16", 2, 1663}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Plugin plugin(c.plugin, true);
        plugin.info();
        ASSERT_EQ(create(plugin, 60), 0);
        qbxhost::clearJournal();
        plugin.failAllocation(c.allocation);
        int32_t result = 0;
        render(plugin, 60, 20, 0, &result);
        EXPECT_EQ(result, -1);
        ASSERT_EQ(qbxhost::journal().size(), 1u);
        EXPECT_EQ(qbxhost::journal()[0].line, c.line);
        plugin.failAllocation(0);
        render(plugin, 60, 20, 0, &result);
        EXPECT_EQ(result, 0);
        plugin.destroy();
    }
    // A render message without a title.
    Plugin plugin("qbx12");
    plugin.info();
    ASSERT_EQ(create(plugin, 60), 0);
    qbxhost::clearJournal();
    OperatorMessage message{};
    message.action = kActionRender;
    message.fieldCount = 60;
    message.fieldNumber = 0;
    EXPECT_EQ(plugin.act(message), -1);
    ASSERT_EQ(qbxhost::journal().size(), 1u);
    EXPECT_EQ(qbxhost::journal()[0].line, 1688);
    int32_t result = -1;
    render(plugin, 60, 0, 0, &result);  // the field not handed back is the host's again
    EXPECT_EQ(result, 0);
    plugin.destroy();
    EXPECT_EQ(qbxhost::liveImages(), 0);
}
