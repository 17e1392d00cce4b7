// The frei0r filters driven the way a frei0r host drives them, in this
// process: their parameters, instances side by side, bad parameters, the
// alpha channel.  (frei0r_hosts_test.cpp runs them in FFmpeg and melt.)
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "loaded_filter.h"

namespace {

std::string filterDirectory() {
    const char* bin = std::getenv("QBX_BIN");
    return std::string(bin ? bin : ".") + "/../frei0r";
}

struct Filter : qbxfrei0r::LoadedFilter {
    explicit Filter(const std::string& effect) : LoadedFilter(filterDirectory() + "/" + effect + ".so") {
        if (init) init();
    }

    int paramIndex(f0r_instance_t, const std::string& name) const {
        f0r_plugin_info_t info{};
        pluginInfo(&info);
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t p{};
            paramInfo(&p, i);
            if (name == p.name) return i;
        }
        return -1;
    }
    void setNumber(f0r_instance_t instance, const std::string& name, double value) const {
        const int i = paramIndex(instance, name);
        ASSERT_GE(i, 0) << name;
        set(instance, &value, i);
    }
    void setText(f0r_instance_t instance, const std::string& name, const std::string& text) const {
        const int i = paramIndex(instance, name);
        ASSERT_GE(i, 0) << name;
        const char* value = text.c_str();
        set(instance, &value, i);
    }
};

constexpr int kWidth = 160, kHeight = 120;

// A picture that changes with the frame, with an alpha of its own per pixel,
// so that a frame put out of place or an alpha not kept shows.
std::vector<uint32_t> picture(int frame) {
    std::vector<uint32_t> p(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t r = uint8_t(x * 255 / kWidth), g = uint8_t(y * 255 / kHeight), b = uint8_t(frame * 40);
            const uint8_t a = uint8_t((x + 3 * y) % 256);
            p[size_t(y) * kWidth + x] = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
        }
    return p;
}

std::vector<uint32_t> renderFrame(const Filter& filter, f0r_instance_t instance, int frame) {
    const std::vector<uint32_t> in = picture(frame);
    std::vector<uint32_t> out(in.size(), 0xDEADBEEF);
    filter.update(instance, frame / 25.0, in.data(), out.data());
    return out;
}

// Every parameter of every filter: named without spaces, explained, and
// each number read back gives the same setting when set again.
TEST(Frei0rFilters, ParametersReadBackAsTheSettingsTheyGave) {
    for (int n = 1; n <= 17; ++n) {
        const std::string effect = "qbx" + std::to_string(n);
        Filter filter(effect);
        ASSERT_TRUE(filter.complete()) << effect << ": " << dlerror();
        f0r_plugin_info_t info{};
        filter.pluginInfo(&info);
        EXPECT_EQ(std::string(info.name), effect);
        EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
        EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
        EXPECT_NE(std::string(info.explanation).find(effect), std::string::npos);
        f0r_instance_t instance = filter.construct(kWidth, kHeight);
        ASSERT_NE(instance, nullptr);
        std::set<std::string> names;
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t p{};
            filter.paramInfo(&p, i);
            const std::string name = p.name;
            SCOPED_TRACE(effect + " " + name);
            EXPECT_TRUE(names.insert(name).second);
            EXPECT_EQ(name.find(' '), std::string::npos);
            EXPECT_FALSE(std::string(p.explanation).empty());
            if (p.type != F0R_PARAM_DOUBLE) continue;
            double initial = -1;
            filter.get(instance, &initial, i);
            EXPECT_TRUE(initial >= 0 && initial <= 1) << initial;
            for (double v : {0.0, 1.0, 1.0 / 3.0, 0.5, 0.123456789, 0.999, initial}) {
                filter.set(instance, &v, i);
                double back = -1;
                filter.get(instance, &back, i);
                EXPECT_EQ(back, v);
            }
        }
        for (const char* expected : {"title", "title_file", "length", "field_order", "field_rate"})
            EXPECT_TRUE(names.count(expected)) << effect << " " << expected;
        // The effect's own settings and entries follow the five above.
        EXPECT_GT(info.num_params, 5) << effect;
        filter.destruct(instance);
    }
}

// A value and the setting it stands for: two values that round to the same
// step draw the same frame; one a step away draws another.
TEST(Frei0rFilters, ValuesRoundToTheNearestStepEverywhere) {
    Filter filter("qbx9");
    ASSERT_TRUE(filter.complete());
    auto draw = [&](double pitch) {
        f0r_instance_t instance = filter.construct(kWidth, kHeight);
        filter.setText(instance, "title", "Step");
        filter.setNumber(instance, "length", 1.0 / 600);
        filter.setNumber(instance, "pitch", pitch);
        const std::vector<uint32_t> out = renderFrame(filter, instance, 3);
        filter.destruct(instance);
        return out;
    };
    // pitch: -180 to 180, so a step is 1/360; 200.4/360 and 199.6/360 are step 200.
    const std::vector<uint32_t> step200 = draw(200.0 / 360);
    EXPECT_EQ(draw(200.4 / 360), step200);
    EXPECT_EQ(draw(199.6 / 360), step200);
    EXPECT_NE(draw(201.0 / 360), step200);
}

// Two instances of one effect, interleaved frame by frame, each draw what it
// draws alone: qbx13 takes the places its letters fly from from its random
// sequence, which lives in the plug-in's static storage.
TEST(Frei0rFilters, InstancesSideBySideDrawWhatEachDrawsAlone) {
    Filter filter("qbx13");
    ASSERT_TRUE(filter.complete());
    struct Setup {
        const char* title;
        double length;
    };
    const Setup setups[2] = {{"Alpha\n---\nBeta", 0.4 / 600}, {"Gamma rays\n---\nDelta", 0.6 / 600}};
    auto configure = [&](f0r_instance_t instance, const Setup& s) {
        filter.setText(instance, "title", s.title);
        filter.setNumber(instance, "length", s.length);
    };
    constexpr int kFrames = 8;
    std::vector<std::vector<uint32_t>> alone[2];
    for (int k = 0; k < 2; ++k) {
        f0r_instance_t instance = filter.construct(kWidth, kHeight);
        configure(instance, setups[k]);
        for (int f = 0; f < kFrames; ++f) alone[k].push_back(renderFrame(filter, instance, f));
        filter.destruct(instance);
    }
    EXPECT_NE(alone[0][2], alone[1][2]);
    f0r_instance_t a = filter.construct(kWidth, kHeight);
    f0r_instance_t b = filter.construct(kWidth, kHeight);
    configure(a, setups[0]);
    configure(b, setups[1]);
    for (int f = 0; f < kFrames; ++f) {
        EXPECT_EQ(renderFrame(filter, a, f), alone[0][size_t(f)]) << "frame " << f;
        EXPECT_EQ(renderFrame(filter, b, f), alone[1][size_t(f)]) << "frame " << f;
    }
    filter.destruct(b);
    filter.destruct(a);
}

// frei0r lets a host update two instances from two threads at once (an
// editor rendering two tracks): each still draws what it draws alone.
TEST(Frei0rFilters, InstancesOnTwoThreadsDrawWhatEachDrawsAlone) {
    Filter filter("qbx13");
    ASSERT_TRUE(filter.complete());
    const char* titles[2] = {"Left\n---\nthread", "Right thread"};
    constexpr int kFrames = 6;
    auto renderAll = [&](f0r_instance_t instance, std::vector<std::vector<uint32_t>>& out) {
        for (int f = 0; f < kFrames; ++f) out.push_back(renderFrame(filter, instance, f));
    };
    std::vector<std::vector<uint32_t>> alone[2], together[2];
    f0r_instance_t instances[2];
    for (int k = 0; k < 2; ++k) {
        instances[k] = filter.construct(kWidth, kHeight);
        filter.setText(instances[k], "title", titles[k]);
        filter.setNumber(instances[k], "length", 0.24 / 600);
        renderAll(instances[k], alone[k]);
        filter.destruct(instances[k]);
        instances[k] = filter.construct(kWidth, kHeight);
        filter.setText(instances[k], "title", titles[k]);
        filter.setNumber(instances[k], "length", 0.24 / 600);
    }
    std::thread left([&] { renderAll(instances[0], together[0]); });
    std::thread right([&] { renderAll(instances[1], together[1]); });
    left.join();
    right.join();
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(together[k] == alone[k]) << titles[k];
        filter.destruct(instances[k]);
    }
}

// As many instances as an editor's tracks: each loads its own copy of the
// plug-in, and all of them draw.
TEST(Frei0rFilters, ManyInstancesAtOnceAllDraw) {
    Filter filter("qbx9");
    ASSERT_TRUE(filter.complete());
    std::vector<f0r_instance_t> instances;
    for (int k = 0; k < 24; ++k) {
        instances.push_back(filter.construct(kWidth, kHeight));
        ASSERT_NE(instances.back(), nullptr);
        filter.setText(instances.back(), "title", "Track " + std::to_string(k));
    }
    const std::vector<uint32_t> in = picture(1);
    for (f0r_instance_t instance : instances) EXPECT_NE(renderFrame(filter, instance, 1), in);
    for (f0r_instance_t instance : instances) filter.destruct(instance);
}

// A host that gives no time with the frames (FFmpeg passes its "no
// timestamp" for some inputs) gets them counted from the first, 25 a
// second on the clock of 50: the frames of a host that gives the times.
TEST(Frei0rFilters, FramesWithoutTimesAreCounted) {
    Filter filter("qbx9");
    ASSERT_TRUE(filter.complete());
    auto run = [&](bool timed) {
        f0r_instance_t instance = filter.construct(kWidth, kHeight);
        filter.setText(instance, "title", "Counted");
        filter.setNumber(instance, "length", 0.4 / 600);
        std::vector<std::vector<uint32_t>> frames;
        testing::internal::CaptureStderr();
        for (int f = 0; f < 6; ++f) {
            const std::vector<uint32_t> in = picture(f);
            std::vector<uint32_t> out(in.size());
            const double noTime = -9.2233720368547758e18 / 12800 * 1000;
            filter.update(instance, timed ? f / 25.0 : noTime, in.data(), out.data());
            frames.push_back(out);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("no time") != std::string::npos, !timed) << said;
        filter.destruct(instance);
        return frames;
    };
    const auto timed = run(true);
    EXPECT_NE(timed[1], timed[4]);
    EXPECT_EQ(run(false), timed);
}

// The effect draws over the picture and the alpha of every pixel stays the
// input's.
TEST(Frei0rFilters, TheTitleIsDrawnAndTheAlphaKept) {
    Filter filter("qbx9");
    ASSERT_TRUE(filter.complete());
    f0r_instance_t instance = filter.construct(kWidth, kHeight);
    filter.setText(instance, "title", "Alpha");
    const std::vector<uint32_t> in = picture(5);
    const std::vector<uint32_t> out = renderFrame(filter, instance, 5);
    size_t changed = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(out[i] >> 24, in[i] >> 24) << "pixel " << i;
        changed += (out[i] & 0xFFFFFF) != (in[i] & 0xFFFFFF);
    }
    EXPECT_GT(changed, in.size() / 20) << "no title drawn";
    filter.destruct(instance);
}

// A bad parameter: one message on standard error, however many frames, and
// the frames as they came.
// A failure of every field (here the data pack missing) is one problem: said
// once, not once a frame with the field's number.
TEST(Frei0rFilters, AFailureOfEveryFieldIsSaidOnce) {
    const char* root = std::getenv("VLHOME");
    const std::string saved = root ? root : "";
    setenv("VLHOME", (testing::TempDir() + "/no-data-pack-here").c_str(), 1);
    Filter filter("qbx9");
    ASSERT_TRUE(filter.complete());
    f0r_instance_t instance = filter.construct(kWidth, kHeight);
    filter.setText(instance, "title", "Good");
    testing::internal::CaptureStderr();
    for (int f = 0; f < 6; ++f) EXPECT_EQ(renderFrame(filter, instance, f), picture(f)) << "frame " << f;
    const std::string said = testing::internal::GetCapturedStderr();
    filter.destruct(instance);
    if (root) setenv("VLHOME", saved.c_str(), 1);
    else unsetenv("VLHOME");
    const size_t at = said.find("passes through unchanged");
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find("passes through unchanged", at + 1), std::string::npos) << "said more than once: " << said;
}

TEST(Frei0rFilters, BadParametersPassTheFramesThroughWithOneMessage) {
    const std::string badJson = testing::TempDir() + "/frei0r-bad-font.json";
    {
        FILE* f = std::fopen(badJson.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(R"({"pages":[{"boxes":[{"lines":[{"text":"Hi","font":"No Such Font Anywhere"}]}]}]})", f);
        std::fclose(f);
    }
    struct Case {
        const char* what;
        const char* name;
        std::string text;  // for the strings
        double number;     // for the numbers
        const char* message;
    };
    const Case cases[] = {
        {"missing title file", "title_file", "/nonexistent/credits.txt", 0, "/nonexistent/credits.txt"},
        {"unknown font", "title_file", badJson, 0, "No Such Font Anywhere"},
        {"no title", "title", "", 0, "no title"},
        {"number above 1", "light", "", 1.5, "parameter light is 1.5"},
        {"number below 0", "length", "", -0.25, "parameter length is -0.25"},
        {"not a number", "pitch", "", NAN, "parameter pitch is nan"},
        {"clock not a number", "field_rate", "", NAN, "parameter field_rate is nan"},
    };
    Filter filter("qbx9");
    ASSERT_TRUE(filter.complete());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f0r_instance_t instance = filter.construct(kWidth, kHeight);
        filter.setText(instance, "title", "Good");
        if (std::string(c.name) == "title" || std::string(c.name) == "title_file")
            filter.setText(instance, c.name, c.text);
        else
            filter.setNumber(instance, c.name, c.number);
        testing::internal::CaptureStderr();
        for (int f = 0; f < 3; ++f) EXPECT_EQ(renderFrame(filter, instance, f), picture(f)) << "frame " << f;
        const std::string said = testing::internal::GetCapturedStderr();
        const size_t at = said.find(c.message);
        EXPECT_NE(at, std::string::npos) << said;
        EXPECT_EQ(said.find(c.message, at + 1), std::string::npos) << "said more than once: " << said;
        EXPECT_NE(said.find("pass through unchanged"), std::string::npos) << said;
        filter.destruct(instance);
    }
    // A colour out of range.
    {
        f0r_instance_t instance = filter.construct(kWidth, kHeight);
        filter.setText(instance, "title", "Good");
        const f0r_param_color_t colour{2.0f, 0.5f, 0.5f};
        filter.set(instance, const_cast<f0r_param_color_t*>(&colour), filter.paramIndex(instance, "light-colour"));
        testing::internal::CaptureStderr();
        EXPECT_EQ(renderFrame(filter, instance, 0), picture(0));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("light-colour is 2/0.5/0.5"), std::string::npos);
        filter.destruct(instance);
    }
    // A frame size the effects cannot draw.
    f0r_instance_t tiny = filter.construct(8, 8);
    ASSERT_NE(tiny, nullptr);
    filter.setText(tiny, "title", "Good");
    std::vector<uint32_t> in(64, 0x80402010), out(64, 0);
    testing::internal::CaptureStderr();
    filter.update(tiny, 0, in.data(), out.data());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("8x8"), std::string::npos);
    EXPECT_EQ(out, in);
    filter.destruct(tiny);
}

}  // namespace
