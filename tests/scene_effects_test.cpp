// The scene transitions qbx1, qbx2 and qbx10 end to end: real plug-ins,
// real titles, the build's data pack, fields of 180 x 144.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "colour.h"
#include "effect_test_support.h"
#include "plugin_harness.h"
#include "png_io.h"
#include "qbxhost.h"
#include "scene_driver.h"
#include "scene_timing.h"
#include "titles.h"

namespace fs = std::filesystem;
using namespace effects;

namespace {

int fieldWidth = 180, fieldHeight = 144;

// A still picture with the texture of a real scene: soft light, coloured
// areas, fine grain and sharp edges, the same at every field so that two
// fields differ only by what the effect draws.
// Made in RGB, as a camera's picture is, so that every pixel lies in the
// colours that RGB can hold.
bool stillField(uint32_t, HostImage& field) {
    uint32_t grain = 12345;
    for (int y = 0; y < field.height; ++y)
        for (int x = 0; x < field.width; ++x) {
            grain = grain * 1103515245u + 12345u;
            const double fx = double(x) / field.width, fy = double(y) / field.height;
            const double light = 50 + 120 * (0.5 + 0.5 * std::sin(3.1 * fx + 1.7 * fy)) * (1 - 0.4 * fy);
            const bool edge = (x / 23 + y / 17) % 5 == 0;
            const double noise = int((grain >> 16) % 13) - 6 + (edge ? 45 : 0);
            auto channel = [&](double v) { return uint8_t(std::clamp(v + noise, 0.0, 255.0)); };
            const YCbCr c = yCbCrFromRgb(channel(light * (0.8 + 0.3 * fx)), channel(light * (1.0 - 0.2 * fy)),
                                         channel(light * (0.7 + 0.3 * std::sin(5 * fx))));
            uint8_t* p = field.pixels + 4 * (size_t(y) * field.width + x);
            p[0] = 0, p[1] = c.cr, p[2] = c.cb, p[3] = c.y;
        }
    return true;
}

struct Difference {
    double mean[3] = {0, 0, 0};  // Y, Cb, Cr
    int largest[3] = {0, 0, 0};
    size_t pixels = 0;
};

// Per channel over the pixels where `mask` is set (all when empty).
Difference difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                      const std::vector<bool>& mask = {}) {
    Difference d;
    double sum[3] = {0, 0, 0};
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        if (!mask.empty() && !mask[i / 4]) continue;
        ++d.pixels;
        for (int c = 0; c < 3; ++c) {
            const int delta = std::abs(int(a[i + 3 - c]) - int(b[i + 3 - c]));
            sum[c] += delta;
            d.largest[c] = std::max(d.largest[c], delta);
        }
    }
    for (int c = 0; c < 3; ++c) d.mean[c] = d.pixels ? sum[c] / double(d.pixels) : 0;
    return d;
}

using Settings = std::vector<std::pair<int, int32_t>>;

class SceneEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // QBX_SCENE_FIELD=720x288 measures at a real field size (the
        // seamlessness figures; the golden fields are 180 x 144).
        if (const char* size = std::getenv("QBX_SCENE_FIELD")) std::sscanf(size, "%dx%d", &fieldWidth, &fieldHeight);
        setUpEffectHost(fieldWidth, fieldHeight, output);
        title = makeTitle("Hello qbx\nsecond line\n---\nPage two");
    }
    void TearDown() override { setenv("VLHOME", dataPack().c_str(), 1); }

    static qbxhost::TitleHandle makeTitle(const std::string& text) {
        return makeTestTitle(text, fieldWidth, 2 * fieldHeight);
    }

    // Loads the settings' defaults, then the given settings and transition
    // length, and creates the effect.
    int32_t create(const Plugin& plugin, uint32_t fieldCount, const Settings& settings, uint32_t transition) const {
        plugin.info();
        for (const auto& [index, value] : settings) plugin.record()[index] = value;
        reinterpret_cast<NumberParam*>(plugin.tag(kTagParam2))->value = transition;
        OperatorMessage message{};
        message.action = kActionCreate;
        message.fieldCount = fieldCount;
        message.title = title.get();
        return plugin.act(message);
    }

    // Renders one field; the field handed back, or empty when none was.
    std::vector<uint8_t> render(const Plugin& plugin, uint32_t fieldCount, uint32_t fieldNumber, uint8_t flags,
                                int32_t* result = nullptr) {
        output.clear();
        OperatorMessage message{};
        message.action = kActionRender;
        message.fieldCount = fieldCount;
        message.fieldNumber = fieldNumber;
        message.flags = flags;
        message.title = title.get();
        const int32_t r = plugin.act(message);
        if (result) *result = r;
        return output;
    }
    // The parity of field n.
    std::vector<uint8_t> render(const Plugin& plugin, uint32_t fieldCount, uint32_t fieldNumber) {
        return render(plugin, fieldCount, fieldNumber, fieldNumber % 2 ? kLowerField : 0);
    }

    std::vector<uint8_t> output;
    qbxhost::TitleHandle title;
};

void expectGolden(const std::string& name, const std::vector<uint8_t>& field) {
    ::expectGolden(name, field, fieldWidth, fieldHeight);
}

// Settings of the chosen pairs: qbx1 and qbx2 in-scene 3 (tiles, extended
// records) mirrored horizontally, out-scene 15 (a page scene) mirrored
// vertically; qbx10 flip 4 mirrored both ways.
const Settings kChosenPair = {{0, 3}, {1, 1}, {2, 15}, {3, 2}};
const Settings kChosenFlip = {{0, 4}, {1, 3}};

}  // namespace

TEST_F(SceneEffectsTest, EveryTransitionMatchesItsGoldenFields) {
    struct Case {
        const char* plugin;
        const char* name;
        Settings settings;
        std::vector<uint32_t> fields;
    };
    // 60 fields, two pages, T = 5.  qbx1: period 30, transitions of 10
    // fields (in 0-9, out 20-29).  qbx2 and qbx10: period 25, transitions of
    // 10 fields at 0, 25 and 50, hold 10-24 and 35-49.
    const std::vector<uint32_t> single = {4, 15, 27, 36}, crossing = {4, 17, 29, 52};
    const Case cases[] = {
        {"qbx1", "qbx1-chosen", kChosenPair, single},
        {"qbx1", "qbx1-random", {}, single},
        {"qbx2", "qbx2-chosen", kChosenPair, crossing},
        {"qbx2", "qbx2-random", {}, crossing},
        {"qbx2", "qbx2-chosen-aa4", {{0, 3}, {1, 1}, {2, 15}, {3, 2}, {11, 1}}, {29}},
        {"qbx10", "qbx10-chosen", kChosenFlip, crossing},
        {"qbx10", "qbx10-random", {}, crossing},
        {"qbx10", "qbx10-chosen-aa4", {{0, 4}, {1, 3}, {9, 1}}, {29}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plugin plugin(c.plugin);
        ASSERT_EQ(create(plugin, 60, c.settings, 5), 0);
        for (uint32_t n : c.fields) {
            int32_t result = -1;
            const auto field = render(plugin, 60, n, n % 2 ? kLowerField : 0, &result);
            ASSERT_EQ(result, 0) << "field " << n;
            ASSERT_EQ(field.size(), size_t(fieldWidth) * fieldHeight * 4);
            expectGolden(std::string(c.name) + "-field" + std::to_string(n), field);
        }
        plugin.destroy();
        EXPECT_TRUE(qbxhost::journal().empty());
    }
    EXPECT_EQ(qbxhost::liveImages(), 0);
}

TEST(SceneTiming, PeriodLengthPageAndPhase) {
    struct Case {
        TransitionLayout layout;
        uint32_t fieldCount, pages, frames, n;
        uint32_t length, period, hold, page, phase;
    };
    const auto in = TransitionLayout::inAndOut, cross = TransitionLayout::crossing;
    const Case cases[] = {
        // qbx2, qbx10: L = 2T; P = (count - L) / N; two transitions do not fit: L = P / 2.
        {cross, 1000, 2, 25, 480, 50, 475, 375, 2, 5},
        {cross, 600, 3, 50, 0, 83, 166, 0, 1, 0},
        {cross, 600, 3, 50, 498, 83, 166, 0, 4, 0},    // past the last page: its out-scene
        {cross, 100, 2, 50, 30, 18, 37, 0, 1, 30},     // L = count / 2N first, then P / 2
        {cross, 100, 2, 0, 77, 0, 50, 50, 2, 27},      // T = 0: every field holds
        {cross, 3, 5, 50, 2, 0, 1, 1, 3, 0},           // fewer fields than pages: P at least 1
        {cross, 6, 2, 1, 2, 1, 2, 0, 2, 0},            // one-field transitions
        {cross, 100, 0, 50, 7, 0, 100, 100, 1, 7},     // no pages: one long hold
        // qbx1: L = 2T; P = count / N; P below 4T: L = P / 2.
        {in, 600, 3, 50, 199, 100, 200, 0, 1, 199},
        {in, 500, 3, 50, 170, 83, 166, 0, 2, 4},
        {in, 601, 3, 10, 600, 20, 200, 160, 4, 0},     // the field past N periods
        {in, 90, 3, 0, 45, 0, 30, 30, 2, 15},
        {in, 3, 1, 1, 2, 1, 3, 1, 1, 2},
        {in, 2, 3, 50, 1, 0, 0, 0, 0, 0},              // no period: nothing to show
        {in, 100, 0, 50, 1, 0, 100, 100, 1, 1},          // no pages: one long hold
    };
    for (const Case& c : cases) {
        const TransitionTiming t = transitionTiming(c.layout, c.fieldCount, c.pages, c.frames, c.n);
        SCOPED_TRACE(testing::Message() << (c.layout == in ? "qbx1" : "qbx2") << " count " << c.fieldCount << " pages "
                                        << c.pages << " T " << c.frames << " n " << c.n);
        EXPECT_EQ(t.length, c.length);
        EXPECT_EQ(t.period, c.period);
        EXPECT_EQ(t.hold, c.hold);
        EXPECT_EQ(t.page, c.page);
        EXPECT_EQ(t.phase, c.phase);
    }
}

TEST(SceneTiming, ScenesRunFromEndToStartInAndFromStartToEndOut) {
    // The in-scene: its end at the first field, its start at the last.
    EXPECT_EQ(inSceneMoment(100, 0).sceneTime, 16.666666f);
    EXPECT_EQ(inSceneMoment(100, 0).lightFade, 1.0);
    EXPECT_EQ(inSceneMoment(100, 99).sceneTime, 0.0f);
    EXPECT_EQ(inSceneMoment(100, 99).lightFade, 0.0);
    EXPECT_EQ(inSceneMoment(3, 1).sceneTime, 0.5f * 16.666666f);
    // qbx2's out-scene starts at 0 and stops one field short of its end.
    EXPECT_EQ(crossingOutSceneMoment(100, 0).sceneTime, 0.0f);
    EXPECT_EQ(crossingOutSceneMoment(100, 99).sceneTime, (1980.0f / 2000.0f) * 16.666666f);
    EXPECT_EQ(crossingOutSceneMoment(100, 99).lightFade, double(1980.0f / 2000.0f));
    // qbx1's out-scene runs over the last R fields of the period to its end.
    EXPECT_EQ(leavingSceneMoment(20, 200, 180).sceneTime, 0.0f);
    EXPECT_EQ(leavingSceneMoment(20, 200, 199).sceneTime, 16.666666f);
    EXPECT_EQ(leavingSceneMoment(20, 200, 199).lightFade, 1.0);
    // A above B counts modulo B.
    EXPECT_EQ(sceneMoment(30, 20).lightFade, 0.5);
    // One field: B = 0.  The page stands where the hold fields show it,
    // or for qbx2's in-scene not yet in.
    EXPECT_EQ(inSceneMoment(1, 0).sceneTime, 0.0f);
    EXPECT_EQ(inSceneMoment(1, 0).lightFade, 0.0);
    EXPECT_EQ(inSceneMoment(1, 0, kSceneFinish).sceneTime, 16.666666f);
    EXPECT_EQ(leavingSceneMoment(1, 3, 2).sceneTime, 0.0f);
    EXPECT_FALSE(std::isnan(leavingSceneMoment(1, 3, 2).lightFade));
}

TEST(SceneTiming, WhichScenesAFieldRuns) {
    struct Case {
        SceneKind kind;
        uint32_t page, phase;
        bool in, out;
    };
    // Two pages; L = 10, P = 40.
    const auto single = SceneKind::inAndOut, cross = SceneKind::crossing, flip = SceneKind::flip;
    const Case cases[] = {
        {single, 1, 0, true, false},   {single, 1, 9, true, false},  {single, 1, 10, false, false},
        {single, 2, 30, false, true},  {single, 3, 0, false, false},  // past the last page: nothing to carry
        {cross, 1, 0, true, false},    {cross, 2, 5, true, true},     {cross, 2, 10, false, false},
        {cross, 3, 5, false, true},    {cross, 4, 5, false, false},
        {flip, 1, 0, true, false},     {flip, 3, 9, true, false},     {flip, 4, 0, false, false},
        {flip, 2, 10, false, false},
    };
    for (const Case& c : cases) {
        TransitionTiming t{};
        t.length = 10, t.period = 40, t.page = c.page, t.phase = c.phase;
        const SceneField f = sceneField(c.kind, t, 2);
        EXPECT_EQ(f.inScene, c.in) << int(c.kind) << " page " << c.page << " phase " << c.phase;
        EXPECT_EQ(f.outScene, c.out) << int(c.kind) << " page " << c.page << " phase " << c.phase;
    }
}

TEST(SceneTiming, SceneNumbersNameTheirFiles) {
    struct Case {
        SceneKind kind;
        int32_t number;
        const char* file;
        bool extended;
    };
    const Case cases[] = {
        {SceneKind::crossing, 1, "/programs/qbx/scenes/qbx6_01.sce", true},
        {SceneKind::inAndOut, 10, "/programs/qbx/scenes/qbx6_10.sce", true},
        {SceneKind::crossing, 11, "/programs/qbx/scenes/qbx1_01.sce", false},
        {SceneKind::inAndOut, 24, "/programs/qbx/scenes/qbx1_14.sce", false},
        {SceneKind::flip, 4, "/programs/qbx/scenes/qbx5_04.sce", false},
        {SceneKind::flip, 13, "/programs/qbx/scenes/qbx5_03.sce", false},
        {SceneKind::crossing, -3, "/programs/qbx/scenes/qbx6_-3.sce", true},  // no such file: the load fails
    };
    for (const Case& c : cases) {
        const SceneFileName name = sceneFileName(c.kind, c.number);
        EXPECT_STREQ(name.suffix, c.file) << c.number;
        EXPECT_EQ(name.extended, c.extended) << c.number;
    }
}

// The random scenes follow the seed's draws, page change after page change
// (in-scene number, in-scene mirror, out-scene number, out-scene mirror),
// whatever another plug-in draws in between.
TEST_F(SceneEffectsTest, TheSeedReproducesTheSceneSequence) {
    title = makeTitle("one\n---\ntwo\n---\nthree");
    // 90 fields, three pages, T = 5: P = 26, a transition at 0, 26, 52 and 78.
    const uint32_t count = 90;
    const uint32_t fields[] = {3, 29, 55, 81};
    auto randomRun = [&](int32_t seed, bool interleaved) {
        std::vector<std::vector<uint8_t>> out;
        Plugin qbx2("qbx2"), other("qbx1");
        EXPECT_EQ(create(qbx2, count, {{13, seed}}, 5), 0);
        if (interleaved) {
            EXPECT_EQ(create(other, count, {{13, 777}}, 5), 0);
        }
        for (uint32_t n : fields) {
            out.push_back(render(qbx2, count, n));
            // qbx1's own page change makes it draw.
            if (interleaved) render(other, count, n);
        }
        qbx2.destroy();
        if (interleaved) other.destroy();
        return out;
    };
    const auto plain = randomRun(10, false);
    EXPECT_EQ(randomRun(10, true), plain);
    EXPECT_NE(randomRun(11, false), plain);

    RandomSequence draws;
    draws.seed(10);
    for (size_t k = 0; k < std::size(fields); ++k) {
        const SceneChoice in = chooseScene(draws, 0, 0, kTransitionDraw);
        const SceneChoice out = chooseScene(draws, 0, 0, kTransitionDraw);
        SCOPED_TRACE(testing::Message() << "field " << fields[k] << ": in " << in.number << "/" << in.mirror << ", out "
                                        << out.number << "/" << out.mirror);
        EXPECT_GE(in.number, 1);
        EXPECT_LE(in.number, 24);
        EXPECT_LE(out.mirror, 3);
        Plugin chosen("qbx2");
        ASSERT_EQ(create(chosen, count, {{0, in.number}, {1, in.mirror}, {2, out.number}, {3, out.mirror}}, 5), 0);
        EXPECT_EQ(render(chosen, count, fields[k]), plain[k]);
        chosen.destroy();
    }
}

TEST_F(SceneEffectsTest, WithoutTransitionsEveryFieldHoldsThePageFlat) {
    qbxhost::setFieldSource(stillField);
    for (const char* name : {"qbx1", "qbx2", "qbx10"}) {
        SCOPED_TRACE(name);
        Plugin plugin(name);
        ASSERT_EQ(create(plugin, 60, {{0, 5}, {2, 5}}, 5), 0);
        const auto hold = render(plugin, 60, 15, 0);  // a hold field of page 1 in every layout
        plugin.destroy();
        ASSERT_EQ(create(plugin, 60, {{0, 5}, {2, 5}}, 0), 0);
        for (uint32_t n : {0u, 1u, 9u}) EXPECT_EQ(render(plugin, 60, n, 0), hold) << n;
        plugin.destroy();
    }
}

// Transitions of a single field: qbx1 shows the page where the hold fields
// around it show it; qbx2 keeps the old page for that field.
TEST_F(SceneEffectsTest, ATransitionOfOneFieldShowsAWholePage) {
    qbxhost::setFieldSource(stillField);
    {
        Plugin plugin("qbx1");
        title = makeTitle("only page");
        ASSERT_EQ(create(plugin, 3, kChosenPair, 1), 0);  // P = 3, L = 1: in 0, hold 1, out 2
        const auto hold = render(plugin, 3, 1, 0);
        for (uint32_t n : {0u, 2u}) {
            const Difference d = difference(render(plugin, 3, n, 0), hold);
            for (int c = 0; c < 3; ++c) EXPECT_LE(d.largest[c], 4) << "field " << n << " channel " << c;
            for (int c = 0; c < 3; ++c) EXPECT_LT(d.mean[c], 1.2) << "field " << n << " channel " << c;
        }
        plugin.destroy();
    }
    {
        Plugin plugin("qbx2");
        title = makeTitle("page one\n---\npage two");
        ASSERT_EQ(create(plugin, 6, kChosenPair, 1), 0);  // L = 1, P = 2: transition at 2, holds at 1 and 3
        const auto oldPage = render(plugin, 6, 1, 0), newPage = render(plugin, 6, 3, 0);
        const auto transition = render(plugin, 6, 2, 0);
        const Difference d = difference(transition, oldPage);
        for (int c = 0; c < 3; ++c) EXPECT_LE(d.largest[c], 4) << c;
        EXPECT_GT(difference(transition, newPage).largest[0], 50) << "the new page is not in yet";
        plugin.destroy();
    }
    EXPECT_TRUE(qbxhost::journal().empty());
}

// Every failure with its number, and the next call works again.
TEST_F(SceneEffectsTest, FailuresLogTheirNumbersAndTheNextFieldWorks) {
    enum Source { host, allocation };
    struct Case {
        const char* plugin;
        Source source;
        qbxhost::Call call;
        int32_t k;
        uint32_t field;  // 30: pages 2 and 1 in qbx2 and qbx10
        int32_t line;
    };
    using C = qbxhost::Call;
    const Case cases[] = {
        {"qbx1", host, C::getField, 1, 0, 219},
        {"qbx1", host, C::allocImage, 1, 0, 225},
        {"qbx1", host, C::createBoxImage, 1, 0, 274},
        {"qbx1", host, C::createLineImage, 1, 0, 289},
        {"qbx1", allocation, C::count_, 1, 0, 303},
        {"qbx2", host, C::getField, 1, 0, 219},
        {"qbx2", host, C::allocImage, 1, 0, 225},
        {"qbx2", host, C::allocImage, 2, 0, 231},
        {"qbx2", allocation, C::count_, 1, 0, 237},
        {"qbx2", allocation, C::count_, 2, 0, 243},
        {"qbx2", allocation, C::count_, 3, 0, 249},
        {"qbx2", host, C::createBoxImage, 1, 0, 325},
        {"qbx2", host, C::createLineImage, 1, 0, 340},
        {"qbx2", allocation, C::count_, 4, 0, 354},
        {"qbx2", host, C::createBoxImage, 2, 30, 382},
        {"qbx2", host, C::createLineImage, 2, 30, 397},  // page 2 has one line
        {"qbx2", allocation, C::count_, 5, 30, 411},
        {"qbx10", host, C::getField, 1, 0, 219},
        {"qbx10", host, C::allocImage, 2, 0, 231},
        {"qbx10", allocation, C::count_, 3, 0, 249},
        {"qbx10", host, C::createBoxImage, 1, 0, 323},
        {"qbx10", host, C::createLineImage, 1, 0, 338},
        {"qbx10", allocation, C::count_, 4, 0, 352},
        {"qbx10", host, C::createBoxImage, 2, 30, 380},
        {"qbx10", host, C::createLineImage, 2, 30, 395},
        {"qbx10", allocation, C::count_, 5, 30, 409},
    };
    const uint32_t codes[] = {0x0BCB0000u, 0x0BCD0000u, 0x0BD40000u};  // 3019, 3021, 3028
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.plugin << " " << c.line);
        Plugin plugin(c.plugin, true);
        plugin.failAllocation(0);
        ASSERT_EQ(create(plugin, 60, {}, 5), 0);
        qbxhost::clearJournal();
        if (c.source == host) qbxhost::failCall(c.call, c.k);
        else plugin.failAllocation(c.k);
        int32_t result = 0;
        render(plugin, 60, c.field, 0, &result);
        EXPECT_EQ(result, -1);
        ASSERT_EQ(qbxhost::journal().size(), 1u);
        EXPECT_EQ(qbxhost::journal()[0].line, c.line);
        const uint32_t code = std::string(c.plugin) == "qbx1" ? codes[0] : std::string(c.plugin) == "qbx2" ? codes[1] : codes[2];
        EXPECT_EQ(qbxhost::journal()[0].code, code);
        plugin.failAllocation(0);
        render(plugin, 60, c.field, 0, &result);
        EXPECT_EQ(result, 0);
        plugin.destroy();
    }
    EXPECT_EQ(qbxhost::liveImages(), 0) << "every image of a failed field is freed";
}

// A copy of the data pack from which single files can be taken away.
class SceneSetupTest : public SceneEffectsTest {
protected:
    void SetUp() override {
        SceneEffectsTest::SetUp();
        home = fs::temp_directory_path() / ("qbx-scene-setup-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::copy(dataPack(), home, fs::copy_options::recursive);
        setenv("VLHOME", home.c_str(), 1);
    }
    void TearDown() override {
        SceneEffectsTest::TearDown();
        fs::remove_all(home);
    }
    fs::path home;
};

TEST_F(SceneSetupTest, EveryFailedSetupIsLoggedAndTriedAgainAtTheNextField) {
    struct Case {
        const char* plugin;
        Settings settings;
        const char* missing;  // below VLHOME
        int32_t line;
    };
    const char* thin = "programs/qbx/objects/box_standardthin.lwo.clw";
    const char* thick = "programs/qbx/objects/box_standardthick.lwo.clw";
    const Case cases[] = {
        {"qbx1", {{0, 3}, {2, 15}}, "programs/qbx/scenes/qbx6_03.sce", 1083},
        {"qbx1", {{0, 3}, {2, 15}, {9, 1}}, thin, 1096},
        {"qbx1", {{0, 3}, {2, 15}, {9, 3}}, thick, 1109},
        {"qbx1", {{0, 3}, {2, 15}}, "programs/qbx/scenes/qbx1_05.sce", 1132},
        {"qbx2", {{0, 3}, {2, 15}}, "programs/qbx/scenes/qbx6_03.sce", 1337},
        {"qbx2", {{0, 11}, {2, 15}}, "programs/qbx/scenes/qbx1_01.sce", 1337},  // 11: the first page scene
        {"qbx2", {{0, 3}, {2, 15}, {9, 1}}, thin, 1350},
        {"qbx2", {{0, 3}, {2, 15}, {9, 3}}, thick, 1363},
        {"qbx2", {{0, 3}, {2, 15}}, "programs/qbx/scenes/qbx1_05.sce", 1386},
        {"qbx2", {}, "programs/qbx/scenes", 1337},  // random: no scene at all
        {"qbx10", {{0, 4}}, "programs/qbx/scenes/qbx5_04.sce", 1154},
        {"qbx10", {{0, 14}}, "programs/qbx/scenes/qbx5_04.sce", 1154},  // 14 plays flip 4
        {"qbx10", {{0, 4}, {7, 0}}, thin, 1166},
        {"qbx10", {{0, 4}, {7, 3}}, thick, 1178},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.plugin << " " << c.line);
        Plugin plugin(c.plugin);
        plugin.info();
        for (const auto& [index, value] : c.settings) plugin.record()[index] = value;
        reinterpret_cast<NumberParam*>(plugin.tag(kTagParam2))->value = 5;
        OperatorMessage message{};
        message.action = kActionCreate;
        message.fieldCount = 60;
        message.title = title.get();
        ASSERT_EQ(plugin.act(message), 0);
        const fs::path file = home / c.missing, away = home / "away";
        fs::rename(file, away);
        qbxhost::clearJournal();
        int32_t result = 0;
        for (uint32_t n : {0u, 1u}) {
            render(plugin, 60, n, 0, &result);
            EXPECT_EQ(result, -1) << n;
        }
        ASSERT_EQ(qbxhost::journal().size(), 2u) << "each call tries the setup again";
        EXPECT_EQ(qbxhost::journal()[0].line, c.line);
        EXPECT_EQ(qbxhost::journal()[1].line, c.line);
        fs::rename(away, file);
        render(plugin, 60, 2, 0, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(qbxhost::journal().size(), 2u);
        plugin.destroy();
    }
    EXPECT_EQ(qbxhost::liveImages(), 0);
}

// Where a transition meets the hold phase the picture does not jump: for
// every scene of the three families, in both directions and with each
// mirror, the field at either end of a transition against the field it
// meets (the page flat, or the video alone where the page is not yet in or
// has left), over a still picture and with the same parity.  The figures
// are the mean and the largest difference of Y, Cb and Cr over the whole
// field and over the title's own pixels; QBX_SEAMLESS_REPORT=1 prints them.
TEST_F(SceneEffectsTest, TransitionsMeetTheHoldFieldsWithoutAJump) {
    qbxhost::setFieldSource(stillField);
    const bool report = std::getenv("QBX_SEAMLESS_REPORT") != nullptr;
    HostImage still{nullptr, int16_t(fieldWidth), int16_t(fieldHeight), {}, 0, 0};
    std::vector<uint8_t> video(size_t(fieldWidth) * fieldHeight * 4);
    still.pixels = video.data();
    stillField(0, still);

    struct Worst {
        Difference field, text;
        std::string where;
    };
    std::vector<std::pair<std::string, Worst>> worst;
    auto note = [&](const std::string& kind, const std::string& where, const std::vector<uint8_t>& transition,
                    const std::vector<uint8_t>& meets, const std::vector<uint8_t>& page) {
        std::vector<bool> text(page.size() / 4);
        for (size_t i = 0; i < text.size(); ++i) text[i] = std::memcmp(&page[4 * i], &video[4 * i], 4) != 0;
        const Difference whole = difference(transition, meets), own = difference(transition, meets, text);
        auto it = std::find_if(worst.begin(), worst.end(), [&](const auto& w) { return w.first == kind; });
        if (it == worst.end()) it = worst.insert(worst.end(), {kind, {}});
        Worst& w = it->second;
        for (int c = 0; c < 3; ++c) {
            if (whole.largest[c] > w.field.largest[c] || whole.mean[c] > w.field.mean[c]) w.where = where;
            w.field.largest[c] = std::max(w.field.largest[c], whole.largest[c]);
            w.field.mean[c] = std::max(w.field.mean[c], whole.mean[c]);
            w.text.largest[c] = std::max(w.text.largest[c], own.largest[c]);
            w.text.mean[c] = std::max(w.text.mean[c], own.mean[c]);
            // The colour conversions' truncation alone: Y one level lower on
            // average, no pixel more than a few levels off.
            EXPECT_LT(whole.mean[c], 1.2) << kind << " " << where << " channel " << c;
            EXPECT_LE(whole.largest[c], 4) << kind << " " << where << " channel " << c;
            EXPECT_LT(own.mean[c], 1.5) << kind << " " << where << " channel " << c;
        }
    };

    // qbx1: each scene carries the page in (fields 0 to 9) and out (90 to 99).
    title = makeTitle("Seamless\nthe page flat");
    for (int32_t scene = 1; scene <= 24; ++scene)
        for (int32_t mirror = 0; mirror < 4; ++mirror) {
            const std::string where = "scene " + std::to_string(scene) + " mirror " + std::to_string(mirror);
            Plugin plugin("qbx1");
            ASSERT_EQ(create(plugin, 100, {{0, scene}, {1, mirror}, {2, scene}, {3, mirror}}, 5), 0);
            const auto page = render(plugin, 100, 50, 0);
            note("qbx1 in, first field (page not in)", where, render(plugin, 100, 0, 0), video, page);
            note("qbx1 in, last field (page flat)", where, render(plugin, 100, 9, 0), render(plugin, 100, 10, 0), page);
            note("qbx1 out, first field (page flat)", where, render(plugin, 100, 90, 0), render(plugin, 100, 89, 0), page);
            note("qbx1 out, last field (page gone)", where, render(plugin, 100, 99, 0), video, page);
            plugin.destroy();
        }
    // qbx2 with the default length (L = 100): its out-scene stops a field
    // short of its end, and its in-scene starts at its end.
    title = makeTitle("Page one\n---\nPage two");
    for (int32_t scene = 1; scene <= 24; ++scene)
        for (int32_t mirror = 0; mirror < 4; ++mirror) {
            const std::string where = "scene " + std::to_string(scene) + " mirror " + std::to_string(mirror);
            Plugin plugin("qbx2");
            ASSERT_EQ(create(plugin, 1000, {{0, scene}, {1, mirror}, {2, scene}, {3, mirror}}, 50), 0);
            const auto first = render(plugin, 1000, 300, 0), second = render(plugin, 1000, 700, 0);
            note("qbx2 first field (old page flat, new not in)", where, render(plugin, 1000, 450, 0), first, first);
            note("qbx2 last field (new page flat, old gone)", where, render(plugin, 1000, 549, 0), second, second);
            plugin.destroy();
        }
    // qbx10: every flip, from the old page flat to the new page flat.
    for (int32_t scene = 1; scene <= 10; ++scene)
        for (int32_t mirror = 0; mirror < 4; ++mirror) {
            const std::string where = "flip " + std::to_string(scene) + " mirror " + std::to_string(mirror);
            Plugin plugin("qbx10");
            ASSERT_EQ(create(plugin, 100, {{0, scene}, {1, mirror}}, 5), 0);
            const auto first = render(plugin, 100, 30, 0), second = render(plugin, 100, 70, 0);
            note("qbx10 first field (old page flat)", where, render(plugin, 100, 45, 0), first, first);
            note("qbx10 last field (new page flat)", where, render(plugin, 100, 54, 0), second, second);
            plugin.destroy();
        }
    EXPECT_TRUE(qbxhost::journal().empty());
    if (!report) return;
    std::printf("field %dx%d; mean / largest difference of Y, Cb, Cr: whole field | title pixels\n", fieldWidth,
                fieldHeight);
    for (const auto& [kind, w] : worst)
        std::printf("%-48s %.3f %.3f %.3f / %d %d %d | %.3f %.3f %.3f / %d %d %d  (worst: %s)\n", kind.c_str(),
                    w.field.mean[0], w.field.mean[1], w.field.mean[2], w.field.largest[0], w.field.largest[1],
                    w.field.largest[2], w.text.mean[0], w.text.mean[1], w.text.mean[2], w.text.largest[0],
                    w.text.largest[1], w.text.largest[2], w.where.c_str());
}

// A scene file without records loads an empty scene; the box put in place
// of its first object is freed with it (the sanitizer build checks).
TEST_F(SceneSetupTest, AnEmptySceneWithABoxRendersNothingAndFreesTheBox) {
    fs::resize_file(home / "programs/qbx/scenes/qbx6_03.sce", 0);
    qbxhost::setFieldSource(stillField);
    Plugin plugin("qbx2");
    ASSERT_EQ(create(plugin, 60, {{0, 3}, {2, 3}, {9, 1}}, 5), 0);
    int32_t result = -1;
    const auto transition = render(plugin, 60, 29, 0, &result);
    EXPECT_EQ(result, 0);
    const auto hold = render(plugin, 60, 20, 0, &result);
    EXPECT_EQ(result, 0);
    // Neither page is drawn: the picture is the video alone.
    HostImage still{nullptr, int16_t(fieldWidth), int16_t(fieldHeight), {}, 0, 0};
    std::vector<uint8_t> video(size_t(fieldWidth) * fieldHeight * 4);
    still.pixels = video.data();
    stillField(0, still);
    EXPECT_LE(difference(transition, video).largest[0], 1);
    EXPECT_NE(hold, video) << "the hold shows the page";
    plugin.destroy();
    EXPECT_TRUE(qbxhost::journal().empty());
}
