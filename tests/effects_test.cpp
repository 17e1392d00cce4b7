// The effects of the box group, the title ball and the panels, end to end:
// real plug-ins, real titles, the build's data pack, fields of 180 x 144.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ball_driver.h"
#include "colour.h"
#include "effects_fixture.h"

TEST_F(EffectsTest, EveryEffectMatchesItsGoldenFields) {
    struct Case {
        const char* plugin;
        const char* suffix = "";  // of the golden files' names
        int field = -1;           // a settings field to set, -1 none
        int32_t value = 0;
    };
    // qbx9 also with the edge pass (four samples) and with a softness of 60
    // (a smaller box, the title blurred into its texture).
    const Case cases[] = {{"qbx9"}, {"qbx9", "-aa4", 6, 1}, {"qbx9", "-soft60", 10, 60}, {"qbx3"}, {"qbx4"},
                          {"qbx5"}, {"qbx6"}, {"qbx7"}, {"qbx8"}};
    const uint32_t fieldCount = 60;
    for (const Case& c : cases) {
        const std::string name = std::string(c.plugin) + c.suffix;
        SCOPED_TRACE(name);
        Plugin plugin(c.plugin);
        plugin.info();
        if (c.field >= 0) plugin.record()[c.field] = c.value;
        ASSERT_EQ(create(plugin, fieldCount), 0);
        for (uint32_t n : {0u, 15u, 31u, 45u}) {
            int32_t result = -1;
            const auto field = render(plugin, fieldCount, n, n % 2 ? kLowerField : 0, &result);
            ASSERT_EQ(result, 0) << "field " << n;
            ASSERT_EQ(field.size(), size_t(kFieldWidth) * kFieldHeight * 4);
            expectGolden(name + "-field" + std::to_string(n), field);
        }
        plugin.destroy();
        EXPECT_TRUE(qbxhost::journal().empty());
    }
}

TEST_F(EffectsTest, TheTitleIsRenderedOncePerPage) {
    Plugin plugin("qbx9");
    plugin.info();
    title = makeTitle("one\n---\ntwo\n---\nthree");
    ASSERT_EQ(create(plugin, 30), 0);  // ten fields a page
    std::vector<uint32_t> buildsAt;
    for (uint32_t n = 0; n < 32; ++n) {
        const int32_t before = qbxhost::callCount(qbxhost::Call::createBoxImage);
        int32_t result = -1;
        render(plugin, 30, n, 0, &result);
        ASSERT_EQ(result, 0) << n;
        if (qbxhost::callCount(qbxhost::Call::createBoxImage) != before) buildsAt.push_back(n);
    }
    EXPECT_EQ(buildsAt, (std::vector<uint32_t>{0, 10, 20}));
    // Back to the first page, then forward again: rebuilt each time.
    const int32_t before = qbxhost::callCount(qbxhost::Call::createBoxImage);
    render(plugin, 30, 3);
    render(plugin, 30, 25);
    EXPECT_EQ(qbxhost::callCount(qbxhost::Call::createBoxImage) - before, 2);
    plugin.destroy();
}

// The box keeps its texture from field to field while the page, the frame
// size and the softness stay: each field must still be what a plug-in that
// renders it alone gives.
TEST_F(EffectsTest, AKeptTextureFollowsThePageAndTheSoftness) {
    title = makeTitle("one\n---\ntwo");
    const uint32_t fields = 20;  // ten fields a page
    auto alone = [&](const char* name, uint32_t n) {
        Plugin plugin(name);
        plugin.info();
        EXPECT_EQ(create(plugin, fields), 0);
        auto field = render(plugin, fields, n, n % 2 ? kLowerField : 0);
        plugin.destroy();
        return field;
    };
    const uint32_t sequence[] = {2, 3, 13, 14, 5};
    for (const char* name : {"qbx9", "qbx3"}) {
        SCOPED_TRACE(name);
        std::vector<std::vector<uint8_t>> expected;
        for (uint32_t n : sequence) expected.push_back(alone(name, n));
        Plugin plugin(name);
        plugin.info();
        ASSERT_EQ(create(plugin, fields), 0);
        for (size_t i = 0; i < std::size(sequence); ++i) {
            const auto field = render(plugin, fields, sequence[i], sequence[i] % 2 ? kLowerField : 0);
            EXPECT_FALSE(field.empty());
            EXPECT_TRUE(field == expected[i]) << "field " << sequence[i];
        }
        plugin.destroy();
    }

    // The softness blurs the texture, and the box is scaled by the setup:
    // the one fresh texture to hold it against comes from a page built anew.
    auto softenedAt = [&](uint32_t first, uint32_t n) {
        Plugin plugin("qbx9");
        plugin.info();
        EXPECT_EQ(create(plugin, fields), 0);
        render(plugin, fields, first);
        plugin.record()[10] = 60;
        auto field = render(plugin, fields, n);
        plugin.destroy();
        return field;
    };
    const auto samePage = softenedAt(3, 4), afterOtherPage = softenedAt(13, 4);
    EXPECT_FALSE(samePage.empty());
    EXPECT_TRUE(samePage == afterOtherPage) << "a texture of the old softness was kept";
}

// A rolling or crawling box keeps its texture from field to field and makes
// again only the rows its title reaches in the field or reached in the one
// before.  Each field must still be what a plug-in that renders it after
// one first field gives (the first sets the box up, at the softness and
// frame size of that field): forward, back, with a softness between (the
// texture made whole and blurred) and at another frame size.
TEST_F(EffectsTest, AMovingBoxTextureKeepsOnlyWhatTheTitleLeaves) {
    title = makeTitle("one\ntwo\nthree\n---\nfour\nfive");
    const uint32_t fields = 40;
    struct Step {
        uint32_t field;
        int32_t softness = 0;
        int32_t width = kFieldWidth, height = kFieldHeight;
    };
    // Back only before the roll's first line has left the layer: a line
    // that has left is gone for good.
    const Step steps[] = {{1},  {2}, {3, 60}, {4}, {14}, {13}, {6, 0, 150, 120}, {7, 0, 150, 120}, {8},
                          {30}, {39}};
    auto renderStep = [&](Plugin& plugin, const Step& step) {
        plugin.record()[10] = step.softness;
        qbxhost::setFieldFormat(step.width, step.height);
        return render(plugin, fields, step.field, step.field % 2 ? kLowerField : 0);
    };
    auto setUp = [&](Plugin& plugin) {
        qbxhost::setFieldFormat(kFieldWidth, kFieldHeight);
        plugin.info();
        EXPECT_EQ(create(plugin, fields), 0);
        renderStep(plugin, Step{0});
    };
    for (const char* name : {"qbx4", "qbx5"}) {
        SCOPED_TRACE(name);
        std::vector<std::vector<uint8_t>> expected;
        for (const Step& step : steps) {
            Plugin plugin(name);
            setUp(plugin);
            expected.push_back(renderStep(plugin, step));
            plugin.destroy();
        }
        Plugin plugin(name);
        setUp(plugin);
        for (size_t i = 0; i < std::size(steps); ++i) {
            const auto field = renderStep(plugin, steps[i]);
            EXPECT_FALSE(field.empty());
            EXPECT_TRUE(field == expected[i]) << "step " << i << ", field " << steps[i].field;
        }
        plugin.destroy();
        EXPECT_TRUE(qbxhost::journal().empty());
    }
    qbxhost::setFieldFormat(kFieldWidth, kFieldHeight);
}

TEST_F(EffectsTest, SixtyFieldsASecondChangeOnlyTheSpeed) {
    Plugin plugin("qbx9");
    plugin.info();
    ASSERT_EQ(create(plugin, 1000), 0);
    // One second in: field 60 at 60 fields a second poses the box as field 50 at 50.
    const auto at60 = render(plugin, 1000, 60, kRate60);
    const auto at50 = render(plugin, 1000, 50, 0);
    const auto field60at50 = render(plugin, 1000, 60, 0);
    EXPECT_EQ(at60, at50);
    EXPECT_NE(field60at50, at50);
    plugin.destroy();
}

TEST_F(EffectsTest, WithoutTheEdgePassTheSupersamplingChoiceChangesNothing) {
    auto renderWith = [&](int32_t aaChoice, uint8_t flags) {
        Plugin plugin("qbx9");
        plugin.info();
        plugin.record()[6] = aaChoice;
        EXPECT_EQ(create(plugin, 60), 0);
        const auto field = render(plugin, 60, 20, flags);
        plugin.destroy();
        return field;
    };
    const auto plain = renderWith(0, 0);
    EXPECT_EQ(renderWith(1, kNoEdgePass), plain);
    EXPECT_NE(renderWith(1, 0), plain) << "the edge pass smooths the box's edges";
}

TEST_F(EffectsTest, FailuresLogTheirNumbersAndTheNextFieldWorks) {
    struct Case {
        qbxhost::Call call;
        int32_t k;
        int32_t line;
    };
    const Case cases[] = {{qbxhost::Call::getField, 1, 238},      {qbxhost::Call::allocImage, 1, 244},
                          {qbxhost::Call::allocImage, 2, 250},    {qbxhost::Call::allocImage, 3, 256},
                          {qbxhost::Call::createBoxImage, 1, 302}, {qbxhost::Call::createLineImage, 1, 317}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Plugin plugin("qbx9");
        plugin.info();
        ASSERT_EQ(create(plugin, 60), 0);
        qbxhost::clearJournal();
        qbxhost::failCall(c.call, c.k);
        int32_t result = 0;
        render(plugin, 60, 0, 0, &result);
        EXPECT_EQ(result, -1);
        ASSERT_EQ(qbxhost::journal().size(), 1u);
        EXPECT_EQ(qbxhost::journal()[0].line, c.line);
        EXPECT_EQ(qbxhost::journal()[0].code, 0x0BD30000u);
        render(plugin, 60, 0, 0, &result);
        EXPECT_EQ(result, 0);
        plugin.destroy();
    }
    EXPECT_EQ(qbxhost::liveImages(), 0) << "every image of a failed field is freed";
}

TEST_F(EffectsTest, AFailedSetupIsTriedAgainAtTheNextField) {
    Plugin plugin("qbx9");
    plugin.info();
    ASSERT_EQ(create(plugin, 60), 0);
    const fs::path empty = fs::temp_directory_path() / ("qbx-effects-empty-" + std::to_string(::getpid()));
    fs::create_directories(empty);
    setenv("VLHOME", empty.c_str(), 1);
    int32_t result = 0;
    render(plugin, 60, 0, 0, &result);
    EXPECT_EQ(result, -1);
    render(plugin, 60, 1, 0, &result);
    EXPECT_EQ(result, -1);
    ASSERT_EQ(qbxhost::journal().size(), 2u);
    EXPECT_EQ(qbxhost::journal()[1].line, 1036);
    setenv("VLHOME", dataPack().c_str(), 1);
    render(plugin, 60, 2, 0, &result);
    EXPECT_EQ(result, 0);
    plugin.destroy();
    fs::remove_all(empty);
}

TEST_F(EffectsTest, ADamagedBoxDepthShowsTheVideoAloneAndLogsOnce) {
    Plugin plugin("qbx3");
    plugin.info();
    plugin.record()[4] = 9;
    ASSERT_EQ(create(plugin, 60), 0);
    for (uint32_t n = 0; n < 3; ++n) {
        int32_t result = -1;
        const auto field = render(plugin, 60, n, 0, &result);
        EXPECT_EQ(result, 0);
        const std::vector<uint8_t> expected = videoAlone(n);  // the video alone
        EXPECT_EQ(field, expected) << "field " << n;
    }
    ASSERT_EQ(qbxhost::journal().size(), 1u);
    EXPECT_EQ(qbxhost::journal()[0].line, 1031);
    plugin.destroy();
}

TEST_F(EffectsTest, EffectsOfNoFieldsDoNotDivideByZero) {
    for (const char* name : {"qbx9", "qbx3", "qbx4", "qbx5", "qbx6", "qbx7", "qbx8"}) {
        SCOPED_TRACE(name);
        Plugin plugin(name);
        plugin.info();
        ASSERT_EQ(create(plugin, 0), 0);
        int32_t result = -1;
        render(plugin, 0, 0, 0, &result);
        EXPECT_EQ(result, 0);
        render(plugin, 0, 5, 0, &result);
        EXPECT_EQ(result, 0);
        plugin.destroy();
    }
}

TEST_F(EffectsTest, TheBallTurnsOnceAndTwiceOverTheEffect) {
    struct Case {
        uint32_t degrees, n, count;
        double start, angle;
    };
    const Case cases[] = {{360, 0, 100, 180, 180}, {360, 50, 100, 180, 360}, {720, 0, 100, -90, -90},
                          {720, 50, 100, -90, 270}, {360, 7, 0, 180, 180}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(effects::ballTurn(c.degrees, c.n, c.count, c.start), c.angle) << c.n << " of " << c.count;
}

TEST_F(EffectsTest, ABallMirrorOutsideTheTableMirrorsNothing) {
    auto renderMirror = [&](int32_t mirror) {
        Plugin plugin("qbx6");
        plugin.info();
        plugin.record()[1] = mirror;
        EXPECT_EQ(create(plugin, 60), 0);
        const auto field = render(plugin, 60, 0);
        plugin.destroy();
        return field;
    };
    const auto plain = renderMirror(0);
    EXPECT_EQ(renderMirror(7), plain);
    EXPECT_NE(renderMirror(1), plain);
}
