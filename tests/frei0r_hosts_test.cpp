// The frei0r filters in FFmpeg and melt, as their users run them, against
// qbx render of the same clip with the same settings.  The clip is lossless
// RGB and the frames are compared as RGB: the colour path is the same, so
// the frames are equal byte for byte.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "loaded_filter.h"

namespace fs = std::filesystem;

namespace {

std::string bin() {
    const char* dir = std::getenv("QBX_BIN");
    return dir ? dir : ".";
}
std::string filters() { return fs::weakly_canonical(bin() + "/../frei0r").string(); }

// A folder of this process's own: CTest runs the cases side by side.
const std::string& scratch() {
    static const struct Folder {
        std::string path = testing::TempDir() + "/qbx-frei0r-hosts-" + std::to_string(getpid());
        Folder() { fs::create_directories(path); }
        ~Folder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

constexpr int kWidth = 192, kHeight = 144, kFrames = 12;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 3;

struct Output {
    int status = -1;
    std::string text;
};

// A command with a clean frei0r search path: the built filters only,
// unless another folder is given.
Output run(const std::string& command, std::vector<uint8_t>* bytes = nullptr, const std::string& folder = filters()) {
    const std::string home = scratch() + "/home";
    fs::create_directories(home);
    const std::string errors = scratch() + "/hosts-stderr.txt";
    const std::string full = "HOME=" + home + " FREI0R_PATH=" + folder + " " + command + " 2>" + errors +
                             (bytes ? "" : " >/dev/null");
    Output out;
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return out;
    char buffer[1 << 16];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (bytes) bytes->insert(bytes->end(), buffer, buffer + n);
    const int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (FILE* f = std::fopen(errors.c_str(), "r")) {
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.text.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

// A line break in a title given to FFmpeg: the line break itself (its
// filter graph, its filter options and the frei0r parameter list would
// each take a level of backslashes from a \\n).
constexpr const char* kBreak = "\n";

// The frames of a file (or PNG pattern) as RGB, back to back.
std::vector<uint8_t> rgbFrames(const std::string& file) {
    std::vector<uint8_t> bytes;
    const Output out = run("ffmpeg -nostdin -v error -i '" + file + "' -f rawvideo -pix_fmt rgb24 -", &bytes);
    EXPECT_EQ(out.status, 0) << out.text;
    return bytes;
}

// Half a second of a moving test picture, 25 frames a second, lossless RGB;
// the interlaced one says its upper field comes first.
const std::string& clip(bool interlaced = false) {
    auto make = [](bool fields) {
        const std::string p = scratch() + (fields ? "/interlaced.mkv" : "/clip.mkv");
        const Output out = run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
                               std::to_string(kHeight) + ":rate=25:duration=0.48 -c:v png " +
                               (fields ? "-field_order tt " : "") + "'" + p + "'");
        EXPECT_EQ(out.status, 0) << out.text;
        return p;
    };
    static const std::string progressive = make(false), upperFirst = make(true);
    return interlaced ? upperFirst : progressive;
}

// FFmpeg takes a filter's parameters by position: the values of the first
// parameters up to the last one given, the others at their defaults.
std::string positional(const std::string& effect, const std::map<std::string, std::string>& given) {
    const qbxfrei0r::LoadedFilter filter(filters() + "/" + effect + ".so");
    if (!filter.complete()) return "";
    [[maybe_unused]] const auto& [handle, init, pluginInfo, paramInfo, construct, destruct, set, get, update] = filter;
    init();
    f0r_plugin_info_t info{};
    pluginInfo(&info);
    f0r_instance_t instance = construct(kWidth, kHeight);
    std::vector<std::string> values;
    size_t last = 0;
    for (int i = 0; i < info.num_params; ++i) {
        f0r_param_info_t p{};
        paramInfo(&p, i);
        std::string value;
        char text[96];
        if (p.type == F0R_PARAM_DOUBLE) {
            double v = 0;
            get(instance, &v, i);
            std::snprintf(text, sizeof text, "%.17g", v);
            value = text;
        } else if (p.type == F0R_PARAM_COLOR) {
            f0r_param_color_t c{};
            get(instance, &c, i);
            std::snprintf(text, sizeof text, "%.9g/%.9g/%.9g", c.r, c.g, c.b);
            value = text;
        }
        if (const auto it = given.find(p.name); it != given.end()) {
            value = it->second;
            last = values.size() + 1;
        }
        values.push_back(value);
    }
    destruct(instance);
    std::string out;
    for (size_t i = 0; i < last; ++i) out += (i ? "|" : "") + values[i];
    return out;
}

std::string lengthValue(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", seconds / 600);
    return text;
}

std::vector<uint8_t> qbxRender(const std::string& arguments, bool interlaced = false) {
    const std::string dir = scratch() + "/qbx-render";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const Output out = run(bin() + "/qbx render " + arguments + " --input '" + clip(interlaced) + "' -o '" + dir + "/%03d.png'");
    EXPECT_EQ(out.status, 0) << out.text;
    return rgbFrames(dir + "/%03d.png");
}

class Frei0rHosts : public testing::Test {
protected:
    void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
        GTEST_SKIP() << "FFmpeg and melt are not built with the address sanitizer, so they cannot load filters that "
                        "are; frei0r_test drives these filters in an instrumented process";
#endif
    }
};

TEST_F(Frei0rHosts, FfmpegDrawsWhatQbxRenderDraws) {
    struct Case {
        const char* what;
        const char* effect;
        std::map<std::string, std::string> params;  // besides the title and the length
        std::string qbxArguments;
        bool interlacedClip = false;
    };
    const Case cases[] = {
        {"progressive", "qbx9", {{"field_order", "1"}}, ""},
        {"interlaced clip, upper first", "qbx9", {{"field_order", "0"}}, "", true},
        {"interlaced, upper first", "qbx9", {{"field_order", "0"}}, "--scan interlaced --field-order tff"},
        {"interlaced, lower first, a setting", "qbx9", {{"field_order", "0.5"}, {"pitch", "0.75"}},
         "--scan interlaced --field-order bff --set pitch=90"},
        {"letters, the clock of 60 fields a second", "qbx12", {{"field_rate", "1"}}, "--clock 60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto params = c.params;
        params["title"] = std::string("Over") + kBreak + "the top";
        params["length"] = lengthValue(0.48);
        const std::string out = scratch() + "/ffmpeg.mkv";
        const Output ffmpeg = run("ffmpeg -nostdin -v error -y -i '" + clip(c.interlacedClip) + "' -vf 'frei0r=filter_name=" +
                                  c.effect + ":filter_params=" + positional(c.effect, params) +
                                  "' -c:v png '" + out + "'");
        ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.text;
        const std::vector<uint8_t> got = rgbFrames(out);
        const std::vector<uint8_t> expected =
            qbxRender(std::string(c.effect) + " --title 'Over\\nthe top' --duration 0.48 " + c.qbxArguments,
                      c.interlacedClip);
        ASSERT_EQ(got.size(), kFrames * kFrameBytes);
        EXPECT_TRUE(got == expected);
        EXPECT_FALSE(got == rgbFrames(clip(c.interlacedClip))) << "no title drawn";
    }
}

// Every effect, at its defaults: each family reads its settings and entries
// its own way (qbx7 and qbx8 have only choice entries).
TEST_F(Frei0rHosts, EveryEffectInFfmpegDrawsWhatQbxRenderDraws) {
    const std::vector<uint8_t> original = rgbFrames(clip());
    for (int n = 1; n <= 17; ++n) {
        const std::string effect = "qbx" + std::to_string(n);
        SCOPED_TRACE(effect);
        const std::string out = scratch() + "/every.mkv";
        const Output ffmpeg = run("ffmpeg -nostdin -v error -y -i '" + clip() + "' -vf 'frei0r=" + effect +
                                  ":Every effect\n---\nPage two||" + lengthValue(0.48) + "' -c:v png '" + out + "'");
        ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.text;
        const std::vector<uint8_t> got = rgbFrames(out);
        EXPECT_FALSE(got == original) << "no title drawn";
        EXPECT_TRUE(got == qbxRender(effect + " --title 'Every effect\n---\nPage two' --duration 0.48"));
    }
}

TEST_F(Frei0rHosts, TwoInstancesInOneGraphEachDrawWhatItDrawsAlone) {
    const std::string length = lengthValue(0.48);
    const std::string a = positional("qbx13", {{"title", std::string("First") + kBreak + "---" + kBreak + "Page"}, {"length", length}});
    const std::string b = positional("qbx13", {{"title", "Second one"}, {"length", length}});
    const std::string outA = scratch() + "/a.mkv", outB = scratch() + "/b.mkv";
    const Output ffmpeg =
        run("ffmpeg -nostdin -v error -y -i '" + clip() + "' -filter_complex '[0:v]split[x][y];[x]frei0r=qbx13:" + a +
            "[a];[y]frei0r=qbx13:" + b + "[b]' -map '[a]' -c:v png '" + outA + "' -map '[b]' -c:v png '" + outB + "'");
    ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.text;
    const std::vector<uint8_t> gotA = rgbFrames(outA), gotB = rgbFrames(outB);
    ASSERT_EQ(gotA.size(), kFrames * kFrameBytes);
    EXPECT_TRUE(gotA == qbxRender("qbx13 --title 'First\\n---\\nPage' --duration 0.48"));
    EXPECT_TRUE(gotB == qbxRender("qbx13 --title 'Second one' --duration 0.48"));
}

// qbx install --frei0r DIR: FFmpeg finds the filters there, and they load
// everything from there, not from the build.
TEST_F(Frei0rHosts, InstalledFiltersLoadFromWhereTheyAreInstalled) {
    const std::string folder = scratch() + "/installed";
    const Output install = run(bin() + "/qbx install --frei0r '" + folder + "'");
    ASSERT_EQ(install.status, 0) << install.text;
    const std::string out = scratch() + "/installed.mkv";
    const Output ffmpeg = run("env LD_DEBUG=files ffmpeg -nostdin -v error -y -i '" + clip() +
                                  "' -vf 'frei0r=qbx9:Installed||" + lengthValue(0.48) + "' -c:v png '" + out + "'",
                              nullptr, folder);
    ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.text;
    EXPECT_NE(ffmpeg.text.find("calling init: " + folder + "/qbx/libqbxfrei0r.so"), std::string::npos);
    EXPECT_NE(ffmpeg.text.find("calling init: " + folder + "/qbx/libvltext.so"), std::string::npos);
    EXPECT_EQ(ffmpeg.text.find("calling init: " + fs::weakly_canonical(bin()).string()), std::string::npos);
    EXPECT_TRUE(rgbFrames(out) == qbxRender("qbx9 --title Installed --duration 0.48"));
}

TEST_F(Frei0rHosts, MeltDrawsTheTitle) {
    const std::string out = scratch() + "/melt.raw";
    fs::remove(out);
    // real_time=0 terminate_on_pause=1: every frame, and the end only after
    // the last; on a busy machine melt may otherwise end before the first.
    // Even so, under heavy load melt now and then ends having written
    // nothing and reports success, or never notices the end and waits for
    // good (its own threads, idle): such a run is stopped after a minute and
    // tried again, a few times at most.
    constexpr int kTimedOut = 124;  // timeout(1)
    Output melt;
    for (int attempt = 0; attempt < 3; ++attempt) {
        melt = run("timeout -k 5 60 melt -silent '" + clip() + "' -filter frei0r.qbx4 title='Rolling\\nup' length=" +
                   lengthValue(0.48) + " -consumer avformat:'" + out +
                   "' f=rawvideo pix_fmt=rgb24 an=1 real_time=0 terminate_on_pause=1");
        std::error_code missing;
        const auto bytes = fs::file_size(out, missing);
        if (melt.status != kTimedOut && (melt.status != 0 || (!missing && bytes > 0))) break;
    }
    ASSERT_EQ(melt.status, 0) << melt.text;
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(got.size(), kFrames * kFrameBytes);
    EXPECT_FALSE(got == rgbFrames(clip())) << "no title drawn";
    EXPECT_TRUE(got == qbxRender("qbx4 --title 'Rolling\\nup' --duration 0.48"));
}

TEST_F(Frei0rHosts, ABadParameterIsSaidAndTheFramesPassThrough) {
    const std::string out = scratch() + "/bad.mkv";
    const Output ffmpeg = run("ffmpeg -nostdin -v error -y -i '" + clip() +
                              "' -vf 'frei0r=filter_name=qbx9:filter_params=|/no/such/credits.txt' -c:v png '" + out +
                              "'");
    EXPECT_EQ(ffmpeg.status, 0) << ffmpeg.text;
    EXPECT_NE(ffmpeg.text.find("qbx9 (frei0r): title_file"), std::string::npos) << ffmpeg.text;
    EXPECT_NE(ffmpeg.text.find("/no/such/credits.txt"), std::string::npos) << ffmpeg.text;
    EXPECT_TRUE(rgbFrames(out) == rgbFrames(clip()));
}

}  // namespace
