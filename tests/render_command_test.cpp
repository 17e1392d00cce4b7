// qbx render and qbx bench as a user runs them, with the stand-in plug-in of
// fake_plugin.cpp, and their files read back with FFmpeg's libraries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <functional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "render_clip_maker.h"

namespace fs = std::filesystem;

namespace {

std::string bin() {
    const char* dir = std::getenv("QBX_BIN");
    return dir ? dir : ".";
}
std::string fake() { return bin() + "/fake_plugin.so"; }

struct Result {
    int status;
    std::string text;  // standard output and standard error
};

Result run(const std::string& arguments, const std::string& prefix = "") {
    const std::string command = prefix + bin() + "/qbx " + arguments + " 2>&1";
    Result result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.text.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Renders with the stand-in as qbx9 over a flat grey of Y 71.
Result render(const std::string& arguments) {
    return run("render qbx9 --plugin-path " + fake() + " --background colour:#404040 --size 320x240 " + arguments);
}

struct Clip {
    int frames = 0;
    int width = 0, height = 0;
    double rate = 0;
    int interlaced = -1, topFirst = -1;  // of the first frame
    std::vector<std::vector<uint8_t>> grey;  // every frame as 8-bit grey
    std::vector<double> times;               // of every frame, seconds
    AVRational aspect{0, 1};
    double rotation = 0;                     // of the display matrix
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    int audioStreams = 0;
    AVPixelFormat pixels = AV_PIX_FMT_NONE;
    std::vector<uint8_t> luma;  // the first plane of frame 0 as stored (8-bit)
    // Every plane of every frame as stored: rows of samples, padding dropped.
    struct Plane {
        int rows = 0, rowBytes = 0;
        std::vector<uint8_t> bytes;
        bool operator==(const Plane&) const = default;
    };
    std::vector<std::vector<Plane>> planes;
};

// What a rendered 320x240 clip must be: scan, field order (-1: not
// checked), frame count and rate.
struct ClipExpectation {
    int interlaced, topFirst, frames;
    double rate;
};

void expectClip(const Clip& clip, const ClipExpectation& expected, const std::string& label) {
    EXPECT_EQ(clip.frames, expected.frames) << label;
    EXPECT_EQ(clip.width, 320);
    EXPECT_EQ(clip.height, 240);
    EXPECT_NEAR(clip.rate, expected.rate, 0.01) << label;
    EXPECT_EQ(clip.interlaced, expected.interlaced) << label;
    if (expected.topFirst >= 0) {
        EXPECT_EQ(clip.topFirst, expected.topFirst) << label;
    }
}

// Decodes the best stream of `type` in the file: `opened` sees the file and
// the stream's index first, then `each` every decoded frame in order.
// False when the file or such a stream is not there.
bool decodeStream(const std::string& path, AVMediaType type,
                  const std::function<void(AVFormatContext&, int)>& opened,
                  const std::function<void(const AVFrame&)>& each) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, type, -1, -1, &codec, 0);
    if (stream < 0) {
        avformat_close_input(&format);
        return false;
    }
    opened(*format, stream);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) each(*frame);
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        receive();
    }
    avcodec_send_packet(decoder, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return true;
}

Clip readClip(const std::string& path) {
    Clip clip;
    AVRational timeBase{1, 1};
    auto opened = [&](AVFormatContext& format, int stream) {
        AVStream* video = format.streams[stream];
        clip.rate = av_q2d(video->avg_frame_rate);
        timeBase = video->time_base;
        clip.aspect = av_guess_sample_aspect_ratio(&format, video, nullptr);
        clip.range = video->codecpar->color_range;
        if (const uint8_t* matrix = av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, nullptr))
            clip.rotation = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        for (unsigned i = 0; i < format.nb_streams; ++i)
            clip.audioStreams += format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    };
    auto each = [&](const AVFrame& picture) {
        const AVFrame* frame = &picture;
        if (clip.frames++ == 0) {
            clip.width = frame->width;
            clip.height = frame->height;
            clip.interlaced = frame->interlaced_frame;
            clip.topFirst = frame->top_field_first;
            clip.pixels = AVPixelFormat(frame->format);
            for (int y = 0; y < frame->height; ++y)
                clip.luma.insert(clip.luma.end(), frame->data[0] + y * frame->linesize[0],
                                 frame->data[0] + y * frame->linesize[0] + frame->width);
        }
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
        std::vector<Clip::Plane> planes;
        for (int p = 0; desc && p < av_pix_fmt_count_planes(AVPixelFormat(frame->format)); ++p) {
            Clip::Plane plane;
            const bool chroma = p == 1 || p == 2;
            plane.rows = chroma ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
            plane.rowBytes = av_image_get_linesize(AVPixelFormat(frame->format), frame->width, p);
            for (int y = 0; y < plane.rows; ++y)
                plane.bytes.insert(plane.bytes.end(), frame->data[p] + y * frame->linesize[p],
                                   frame->data[p] + y * frame->linesize[p] + plane.rowBytes);
            planes.push_back(std::move(plane));
        }
        clip.planes.push_back(std::move(planes));
        clip.times.push_back(frame->best_effort_timestamp == AV_NOPTS_VALUE
                                 ? -1.0
                                 : static_cast<double>(frame->best_effort_timestamp) * av_q2d(timeBase));
        std::vector<uint8_t> grey(static_cast<size_t>(frame->width) * frame->height);
        SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                         frame->height, AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr);
        uint8_t* dst[4] = {grey.data()};
        const int stride[4] = {frame->width};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
        sws_freeContext(sws);
        clip.grey.push_back(std::move(grey));
    };
    decodeStream(path, AVMEDIA_TYPE_VIDEO, opened, each);
    return clip;
}

class RenderCommand : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(testing::TempDir()) / ("qbx_render_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The stand-in inverts a box: over grey 71 it reads bright.
bool inverted(const Clip& clip, int frame, int x, int y) { return clip.grey[frame][y * clip.width + x] > 128; }

}  // namespace

TEST_F(RenderCommand, Mp4IsMarkedWithItsScanAndFieldOrder) {
    struct Case {
        const char* options;
        ClipExpectation expected;
    } cases[] = {
        {"--scan interlaced", 1, 1, 10, 25},
        {"--scan interlaced --field-order bff", 1, 0, 10, 25},
        {"--scan progressive", 0, -1, 20, 50},
        {"--scan interlaced --rate 30", 1, 1, 12, 30},
    };
    for (const Case& c : cases) {
        const Result result = render("--duration 0.4 " + std::string(c.options) + " -o " + path("out.mp4"));
        ASSERT_EQ(result.status, 0) << c.options << "\n" << result.text;
        EXPECT_NE(result.text.find("wrote " + path("out.mp4")), std::string::npos) << result.text;
        expectClip(readClip(path("out.mp4")), c.expected, c.options);
    }
}

// Frame 0 in PNGs: which lines carry which field and what the plug-in was
// told.  Box rows are frame lines 60 to 119; the stand-in puts field n's box
// at x = 4 n (+ 20 in a lower field), 40 pixels wide.
TEST_F(RenderCommand, PngFramesWeaveTheFieldsInTheirOrder) {
    struct Case {
        const char* options;
        int evenBoxX, oddBoxX;  // box starts on even and odd lines of frame 0
        int frames;
    } cases[] = {
        {"--scan interlaced", 0, 24, 5},                       // field 0 upper, field 1 lower
        {"--scan interlaced --field-order bff", 4, 20, 5},     // field 0 lower, field 1 upper
        {"--scan progressive", 0, 20, 10},                     // field 0 for both parities
        {"--scan progressive --set offset-x=100", 100, 120, 10},
        {"--scan progressive --transition 30", 30, 50, 10},
    };
    for (const Case& c : cases) {
        fs::remove_all(path("frames"));
        const Result result = render("--duration 0.2 " + std::string(c.options) + " -o " + path("frames/%03d.png"));
        ASSERT_EQ(result.status, 0) << c.options << "\n" << result.text;
        int files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(path("frames"))) ++files;
        EXPECT_EQ(files, c.frames) << c.options;
        const Clip first = readClip(path("frames/001.png"));
        ASSERT_EQ(first.frames, 1) << c.options;
        ASSERT_EQ(first.width, 320);
        for (int y : {80, 100}) {
            EXPECT_TRUE(inverted(first, 0, c.evenBoxX + 2, y)) << c.options << " even line";
            EXPECT_FALSE(inverted(first, 0, c.evenBoxX + 42, y)) << c.options << " even line";
            EXPECT_TRUE(inverted(first, 0, c.oddBoxX + 2, y + 1)) << c.options << " odd line";
            EXPECT_FALSE(inverted(first, 0, c.oddBoxX + 42, y + 1)) << c.options << " odd line";
        }
        EXPECT_FALSE(inverted(first, 0, c.evenBoxX + 2, 40)) << "above the box";
    }
}

TEST_F(RenderCommand, PresetSetsLeadingFieldsAndSetOverridesIt) {
    std::vector<int32_t> fields(9, 0);
    fields[8] = 60;  // offset-x
    {
        std::ofstream out(path("short.preset"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(fields.data()), fields.size() * 4);
    }
    const Result a = render("--duration 0.04 --scan progressive --preset " + path("short.preset") + " -o " +
                            path("a/%03d.png"));
    ASSERT_EQ(a.status, 0) << a.text;
    EXPECT_TRUE(inverted(readClip(path("a/001.png")), 0, 62, 80));
    const Result b = render("--duration 0.04 --scan progressive --preset " + path("short.preset") +
                            " --set 8=100 -o " + path("b/%03d.png"));
    ASSERT_EQ(b.status, 0) << b.text;
    const Clip clip = readClip(path("b/001.png"));
    EXPECT_FALSE(inverted(clip, 0, 62, 80));
    EXPECT_TRUE(inverted(clip, 0, 102, 80));
}

TEST_F(RenderCommand, InputKeepsSizeRateAndFieldOrder) {
    struct Case {
        const char* make;
        ClipExpectation expected;
    } cases[] = {
        {"--scan interlaced --field-order bff --duration 0.4", 1, 0, 10, 25},
        {"--scan progressive --rate 60 --duration 0.2", 0, -1, 12, 60},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(render(std::string(c.make) + " -o " + path("clip.mp4")).status, 0);
        const Result result = run("render qbx9 --plugin-path " + fake() + " --title T --input " + path("clip.mp4") +
                                  " -o " + path("out.mp4"));
        ASSERT_EQ(result.status, 0) << c.make << "\n" << result.text;
        expectClip(readClip(path("out.mp4")), c.expected, c.make);
    }
}

TEST_F(RenderCommand, OptionErrorsAreOneLineAndStatusOne) {
    {
        std::ofstream out(path("odd.preset"), std::ios::binary);
        out << "12345";
        const int32_t deep[5] = {2, 90, 8, 0x7A8080FF, -5};
        std::ofstream(path("deep.preset"), std::ios::binary).write(reinterpret_cast<const char*>(deep), sizeof deep);
        // A named pipe that nothing writes to: read as empty, not waited on.
        ASSERT_EQ(mkfifo(path("pipe.txt").c_str(), 0600), 0);
    }
    struct Case {
        std::string options;
        const char* message;
    } cases[] = {
        {"--set nosuch=1", "has no setting 'nosuch'; its settings are surface, light"},
        {"--set 17=1", "settings 0 to 16"},
        {"--set pitch=abc", "not a 32-bit integer"},
        {"--set pitch", "write NAME=VALUE"},
        {"--set depth=-5", "--set depth=-5: depth of qbx9 is 0 to 3"},
        {"--set light=100000", "light of qbx9 is 0 to 100"},
        {"--set 8=101", "offset-x of qbx9 is -100 to 100"},
        {"--set heading-speed=-181", "-180 to 180"},
        {"--preset " + path("deep.preset"), "field 4 (depth) is -5; qbx9 takes 0 to 3"},
        {"--size 100", "--size 100"},
        {"--transition 400", "0 to 300"},
        {"--choice 0=1", "entry 0 of qbx9 is not a choice"},
        {"--choice 3=5", "choices 0 to 2"},
        {"--choice 9=1", "--choice 9=1: entry 9 of qbx9 is not a choice"},
        {"--gap 1/0", "--gap 1/0"},
        {"--preset " + path("odd.preset"), "not a preset"},
        {"--preset " + path("none.preset"), "none.preset: cannot be opened"},
        // Files that never end or are no files: refused without reading on.
        {"--preset /dev/zero", "/dev/zero: more than 68 bytes is not a preset of qbx9"},
        {"--preset " + dir.string(), ": is a folder, not a file"},
        {"--title-file /dev/zero", "/dev/zero: is larger than 67108864 bytes"},
        {"--title-file " + path("pipe.txt"), "pipe.txt: the title is empty"},
        {"--background colour:#12", "colour:#RRGGBB"},
        {"--background " + path("none.png"), "not gradient, bars"},
        {"--duration -1", "--duration: give a length of more than 0 seconds"},
        {"--duration 0", "--duration: give a length of more than 0 seconds"},
        {"--duration 1e12", "at most a day (86400)"},
        {"--title-file " + path("none.txt"), "none.txt"},
        {"-o " + path("out.png"), "number pattern"},
        {"-o " + path("out.xyz"), "unknown kind of file"},
        {"-o " + path("x.mp4") + " --codec prores", "--codec prores: write it into .mov"},
        {"-o ''", "-o: give a file name"},
    };
    for (const Case& c : cases) {
        const bool ownOutput = c.options.rfind("-o ", 0) == 0, ownDuration = c.options.rfind("--duration ", 0) == 0;
        const Result result = run("render qbx9 --plugin-path " + fake() + (ownDuration ? " " : " --duration 0.04 ") +
                                  c.options + (ownOutput ? "" : " -o " + path("x.mp4")));
        EXPECT_EQ(result.status, 1) << c.options;
        EXPECT_NE(result.text.find(c.message), std::string::npos) << c.options << "\n" << result.text;
    }
    for (const std::string& arguments :
         std::vector<std::string>{"render qbx99", "render --rate 0.5", "render --input " + path("none.mp4"), "render --scan sideways"}) {
        const Result result = run(arguments + " -o " + path("x.mp4"));
        EXPECT_EQ(result.status, 1) << arguments;
        EXPECT_FALSE(result.text.empty()) << arguments;
    }
    EXPECT_FALSE(fs::exists(path("x.mp4")));
    const Result unknown = run("rendr qbx9");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.text.find("qbx: no command 'rendr'; the commands are"), std::string::npos) << unknown.text;
    const Result info = run("info qbx9");
    EXPECT_NE(info.text.find("depth                      2            2         0..3"), std::string::npos) << info.text;
}

// With one copy of the effect and with two rendering alternate frames: the
// same messages, the same stop, the same pictures; a failure before and one
// after the plug-in took the field, which the host then takes back (the
// sanitizer build sees no leak).
TEST_F(RenderCommand, AFailedFieldShowsTheJournalAndStops) {
    for (const std::string copies : {"1", "2"})
    for (const auto& [fault, line] : {std::pair{"heading=3", "777"}, std::pair{"pitch-speed=3", "999"}}) {
        SCOPED_TRACE(copies + " copies, " + fault);
        const std::string threads = " --effect-threads " + copies;
        const Result result = render("--duration 0.2 --set " + std::string(fault) + threads + " -o " + path("out.mp4"));
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.text.find("journal level=4 line=" + std::string(line) + " source=fake code=0x0BD30000"),
                  std::string::npos)
            << result.text;
        EXPECT_NE(result.text.find("qbx render: qbx9 failed on field 3"), std::string::npos) << result.text;
        EXPECT_EQ(result.text.find("Sanitizer"), std::string::npos) << result.text;

        const Result kept = render("--duration 0.2 --scan interlaced --set " + std::string(fault) + " --keep-going" +
                                   threads + " -o " + path("frames/%02d.png"));
        ASSERT_EQ(kept.status, 0) << kept.text;
        EXPECT_NE(kept.text.find("1 fields failed"), std::string::npos) << kept.text;
        // Frame 1 holds fields 2 (box at 8, even lines) and 3 (failed: plain video).
        const Clip clip = readClip(path("frames/02.png"));
        ASSERT_EQ(clip.frames, 1);
        EXPECT_TRUE(inverted(clip, 0, 10, 80));
        for (int x = 0; x < 320; x += 8) EXPECT_FALSE(inverted(clip, 0, x, 81)) << x;
    }
}

TEST_F(RenderCommand, AFailureLoggedWithoutFailingIsAWarningWithItsField) {
    for (const bool keepGoing : {false, true}) {
        const Result result = render("--duration 0.2 --scan interlaced --set bank=3 --effect-threads 2 " +
                                     std::string(keepGoing ? "--keep-going " : "") + "-o " + path("out.mp4"));
        EXPECT_EQ(result.status, keepGoing ? 0 : 2) << result.text;
        EXPECT_NE(result.text.find("qbx render: warning: field 3: journal level=4 line=888"), std::string::npos)
            << result.text;
        EXPECT_NE(result.text.find("logged failures on 1 fields"), std::string::npos) << result.text;
        EXPECT_EQ(readClip(path("out.mp4")).frames, 5);
    }
}

TEST_F(RenderCommand, ContactSheetIsAGridOfFrames) {
    const Result result = render("--duration 0.2 --scan progressive --contact-sheet " + path("sheet.png"));
    ASSERT_EQ(result.status, 0) << result.text;
    const Clip sheet = readClip(path("sheet.png"));
    ASSERT_EQ(sheet.frames, 1);
    EXPECT_EQ(sheet.width, 4 * 320 + 5 * 4);  // 10 frames: 4 columns, 3 rows
    EXPECT_EQ(sheet.height, 3 * 240 + 4 * 4);
    EXPECT_FALSE(fs::exists(path("qbx-qbx9.mp4")));
}

TEST_F(RenderCommand, NoArgumentsWritesTheDemoHere) {
    fs::copy_file(fake(), path("qbx9.so"));
    const Result result = run("render --duration 0.1", "cd " + dir.string() + " && QBX_PLUGIN_DIR=" + dir.string() + " ");
    ASSERT_EQ(result.status, 0) << result.text;
    EXPECT_NE(result.text.find("wrote qbx-demo.mp4 (H.264, 1280x720, 50 frames/s progressive, 5 frames)"),
              std::string::npos)
        << result.text;
    EXPECT_NE(result.text.find("qbx9: 10 fields in"), std::string::npos) << result.text;
    EXPECT_EQ(readClip(path("qbx-demo.mp4")).frames, 5);
}

TEST_F(RenderCommand, BenchPrintsMillisecondsPerFieldAsJson) {
    const Result result = run("bench qbx9 --plugin-path " + fake() + " --size 320x240 --fields 4 --runs 3 --aa 1 --json");
    ASSERT_EQ(result.status, 0) << result.text;
    const auto list = nlohmann::json::parse(result.text);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["effect"], "qbx9");
    EXPECT_EQ(list[0]["size"], "320x240");
    EXPECT_EQ(list[0]["aa"], 1);
    const auto& ms = list[0]["ms_per_field"];
    EXPECT_LE(ms["min"].get<double>(), ms["median"].get<double>());
    EXPECT_LE(ms["median"].get<double>(), ms["max"].get<double>());

    const Result failing = run("bench qbx9 --plugin-path " + bin() + "/no_such.so --json");
    EXPECT_EQ(failing.status, 1);
}

TEST_F(RenderCommand, TheInputIsNeverTheOutput) {
    ASSERT_EQ(render("--duration 0.2 -o " + path("clip.mp4")).status, 0);
    const std::string before = readFile(path("clip.mp4"));
    fs::create_symlink(path("clip.mp4"), path("link.mp4"));
    fs::create_hard_link(path("clip.mp4"), path("hard.mp4"));
    fs::create_directories(path("sub"));
    for (const std::string& output : {path("clip.mp4"), path("sub/../clip.mp4"), path("link.mp4"), path("hard.mp4")}) {
        const Result result = run("render qbx9 --plugin-path " + fake() + " --title T -i " + path("clip.mp4") +
                                  " -o " + output);
        EXPECT_EQ(result.status, 1) << output;
        EXPECT_NE(result.text.find("is the same file as --input"), std::string::npos) << result.text;
    }
    const Result sheet = run("render qbx9 --plugin-path " + fake() + " --title T -i " + path("clip.mp4") +
                             " --contact-sheet " + path("link.mp4"));
    EXPECT_EQ(sheet.status, 1) << sheet.text;
    EXPECT_EQ(readFile(path("clip.mp4")), before);
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"clip.mp4", "hard.mp4", "link.mp4", "sub"}));
}

// PNG frames go into place at the end, over files of their names: never
// over a frame or picture the render reads.
TEST_F(RenderCommand, FramesAreNeverWrittenOverWhatTheRenderReads) {
    ASSERT_EQ(render("--duration 0.1 -o " + path("seq/%03d.png")).status, 0);
    const std::vector<std::string> frames = filesIn(dir / "seq");
    ASSERT_EQ(frames.size(), 5u);
    const std::string first = readFile(path("seq/001.png"));
    struct Case {
        std::string reads, output, message;
    } cases[] = {
        {"-i " + path("seq/%03d.png"), path("seq/%03d.png"), "would write over --input"},
        {"-i " + path("seq/%03d.png"), path("seq/../seq/%03d.png"), "would write over --input"},
        {"--background " + path("seq/002.png"), path("seq/%03d.png"), "would write over --background"},
    };
    for (const Case& c : cases) {
        const Result result =
            run("render qbx9 --plugin-path " + fake() + " --title T " + c.reads + " -o " + c.output);
        EXPECT_EQ(result.status, 1) << c.reads << " -o " << c.output;
        EXPECT_NE(result.text.find(c.message), std::string::npos) << result.text;
    }
    EXPECT_EQ(filesIn(dir / "seq"), frames);
    EXPECT_EQ(readFile(path("seq/001.png")), first);
    // Other names in the folder are no frames of the pattern: 001.png is
    // no name of %02d, which writes 01, 02 ... 99, 100 ...
    for (const char* other : {"seq/out-%03d.png", "seq/%02d.png"}) {
        const Result beside = run("render qbx9 --plugin-path " + fake() + " --title T --duration 0.04 -i " +
                                  path("seq/%03d.png") + " -o " + path(other));
        EXPECT_EQ(beside.status, 0) << other << "\n" << beside.text;
    }
    EXPECT_EQ(filesIn(dir / "seq"), (std::vector<std::string>{"001.png", "002.png", "003.png", "004.png", "005.png",
                                                              "01.png", "out-001.png"}));
    for (const char* other : {"01.png", "out-001.png"}) fs::remove(dir / "seq" / other);

    // A shorter render into the same frames: the frames past its end are an
    // earlier render's, and the user is told.
    const Result shorter = render("--duration 0.04 -o " + path("seq/%03d.png"));
    EXPECT_EQ(shorter.status, 0) << shorter.text;
    EXPECT_NE(shorter.text.find("note: 3 older frames of " + path("seq/%03d.png") + " from before this render (003.png ...)"),
              std::string::npos)
        << shorter.text;
}

TEST_F(RenderCommand, AFailedRenderLeavesTheFileOfThatNameAsItWas) {
    ASSERT_EQ(render("--duration 0.2 -o " + path("out.mp4") + " --contact-sheet " + path("sheet.png")).status, 0);
    const std::string video = readFile(path("out.mp4")), sheet = readFile(path("sheet.png"));
    const Result result = render("--duration 0.4 --set offset-x=50 --set heading=3 -o " + path("out.mp4") +
                                 " --contact-sheet " + path("sheet.png"));
    EXPECT_EQ(result.status, 1) << result.text;
    EXPECT_EQ(readFile(path("out.mp4")), video);
    EXPECT_EQ(readFile(path("sheet.png")), sheet);
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"out.mp4", "sheet.png"}));

    // PNG frames too: the frames written before the failure are not left
    // over those of the last render.
    ASSERT_EQ(render("--duration 0.1 -o " + path("frames/%02d.png")).status, 0);
    const std::vector<std::string> frames = filesIn(dir / "frames");
    ASSERT_EQ(frames.size(), 5u);
    const std::string first = readFile(path("frames/01.png"));
    const Result again = render("--duration 0.4 --set offset-x=50 --set heading=3 -o " + path("frames/%02d.png"));
    EXPECT_EQ(again.status, 1) << again.text;
    EXPECT_EQ(filesIn(dir / "frames"), frames);
    EXPECT_TRUE(readFile(path("frames/01.png")) == first);
}

// A file that cannot grow (a full disk, here a limit on file size) fails
// the render while the encoder is at work: said in one line, status 1,
// nothing left behind and the file of that name as it was.
TEST_F(RenderCommand, AWriteThatFailsMidwayStopsTheRender) {
    ASSERT_EQ(render("--duration 0.2 -o " + path("out.mkv")).status, 0);
    const std::string before = readFile(path("out.mkv"));
    for (const std::string copies : {"1", "2"}) {
        SCOPED_TRACE(copies + " copies");
        const Result result = run("render qbx9 --plugin-path " + fake() +
                                      " --background bars --size 320x240 --duration 30 --codec ffv1 --effect-threads " +
                                      copies + " -o " + path("out.mkv"),
                                  "trap '' XFSZ; ulimit -f 400; ");
        EXPECT_EQ(result.status, 1) << result.text;
        EXPECT_NE(result.text.find("out.mkv: writing failed: File too large"), std::string::npos) << result.text;
        EXPECT_EQ(std::count(result.text.begin(), result.text.end(), '\n'), 1) << result.text;
        EXPECT_EQ(readFile(path("out.mkv")), before);
        EXPECT_EQ(filesIn(dir), std::vector<std::string>{"out.mkv"});
    }
}

// Ctrl-C, SIGTERM and SIGHUP while the file is being written: one line, status
// 128 + the signal, the old file untouched, no temporary file left.
TEST_F(RenderCommand, AStoppedRenderSaysSoAndLeavesNoTrace) {
    ASSERT_EQ(render("--duration 0.2 -o " + path("out.mp4")).status, 0);
    const std::string before = readFile(path("out.mp4"));
    struct Case {
        int signal;
        const char* copies;  // of the effect side by side
        const char* output;
        const char* staged;  // what the render writes into first
    };
    for (const Case& c : {Case{SIGINT, "2", "out.mp4", ".part"}, Case{SIGTERM, "1", "out.mp4", ".part"},
                          Case{SIGHUP, "1", "out.mp4", ".part"}, Case{SIGINT, "1", "%04d.png", ".qbx-frames-"}}) {
        const int signal = c.signal;
        SCOPED_TRACE(std::string(c.output) + ", " + c.copies + " copies");
        const std::string log = (dir / "log.txt").string();
        const pid_t child = fork();
        if (child == 0) {
            const std::string command = "exec " + bin() + "/qbx render qbx9 --plugin-path " + fake() +
                                        " --size 640x480 --duration 3000 --effect-threads " + c.copies + " -o " +
                                        path(c.output) + " >" + log + " 2>&1";
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(child, 0);
        // Wait until the temporary file is being written (a frame is in
        // the frames' hidden folder).
        bool writing = false;
        for (int i = 0; i < 400 && !writing; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            for (const std::string& name : filesIn(dir))
                if (name.find(c.staged) != std::string::npos) {
                    std::error_code ec;
                    writing = writing || !fs::is_directory(dir / name, ec) || !fs::is_empty(dir / name, ec);
                }
        }
        EXPECT_TRUE(writing);
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        const std::string text = readFile(log);
        const char* said = signal == SIGINT    ? "qbx render: stopped by Ctrl-C"
                           : signal == SIGHUP ? "qbx render: stopped by SIGHUP"
                                              : "qbx render: stopped by SIGTERM";
        EXPECT_NE(text.find(said), std::string::npos)
            << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        fs::remove(log);
        EXPECT_EQ(readFile(path("out.mp4")), before);
        EXPECT_EQ(filesIn(dir), std::vector<std::string>{"out.mp4"});
    }
}

TEST_F(RenderCommand, NoDemoTextInAUsersClip) {
    ClipSpec wanted;
    wanted.pixels = AV_PIX_FMT_GRAY8;  // flat 8-bit grey: the stand-in's box reads back plainly
    ASSERT_TRUE(makeClip(path("clip.mp4"), wanted));
    const std::string over = "render qbx9 --plugin-path " + fake() + " -i " + path("clip.mp4") + " ";
    const Result none = run(over + "-o " + path("none.mp4"));
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.text.find("--title 'TEXT'"), std::string::npos) << none.text;
    EXPECT_FALSE(fs::exists(path("none.mp4")));

    // An empty title: the clip as it was, without the effect's box.
    const Result empty = run(over + "--title '' -o " + path("frames/%02d.png"));
    ASSERT_EQ(empty.status, 0) << empty.text;
    EXPECT_NE(empty.text.find("the title is empty"), std::string::npos) << empty.text;
    const Clip clip = readClip(path("frames/01.png"));
    const Clip source = readClip(path("clip.mp4"));
    ASSERT_EQ(clip.frames, 1);
    ASSERT_EQ(source.frames, 10);
    int far = 0;
    for (size_t i = 0; i < clip.grey[0].size(); ++i) far += std::abs(clip.grey[0][i] - source.grey[0][i]) > 2;
    EXPECT_EQ(far, 0);
}

// Where the stand-in's box starts on a line of frame `frame` (-1: no box):
// it tells the field number the effect was given.
int boxStart(const Clip& clip, int frame, int y) {
    for (int x = 0; x < clip.width; ++x)
        if (inverted(clip, frame, x, y)) return x;
    return -1;
}

// A file cut off short of what its index lists (MP4) or of the length its
// header gives (Matroska): the pictures there are rendered, and the user is
// told how far the file went.
TEST_F(RenderCommand, AClipCutShortIsRenderedAsFarAsItGoesAndSaidSo) {
    ClipSpec indexed;
    indexed.frames = 50;
    indexed.indexFirst = true;
    ASSERT_TRUE(makeClip(path("whole.mp4"), indexed));
    const std::string whole = readFile(path("whole.mp4"));
    std::ofstream(path("cut.mp4"), std::ios::binary).write(whole.data(), static_cast<std::streamsize>(whole.size() * 6 / 10));
    const std::string command = "render qbx9 --plugin-path " + fake() + " --title T -o " + path("out.mp4") + " -i ";
    const Result cut = run(command + path("cut.mp4"));
    EXPECT_EQ(cut.status, 0) << cut.text;
    EXPECT_NE(cut.text.find("cut.mp4 could not be read to its end (its index lists 50 pictures"), std::string::npos)
        << cut.text;
    const int written = readClip(path("out.mp4")).frames;
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 50);
    // A Matroska file says only its length.
    ClipSpec matroska;
    matroska.frames = 100;
    ASSERT_TRUE(makeClip(path("whole.mkv"), matroska));
    const std::string all = readFile(path("whole.mkv"));
    std::ofstream(path("cut.mkv"), std::ios::binary).write(all.data(), static_cast<std::streamsize>(all.size() / 2));
    const Result mkv = run(command + path("cut.mkv"));
    EXPECT_EQ(mkv.status, 0) << mkv.text;
    EXPECT_NE(mkv.text.find("cut.mkv could not be read to its end (the pictures end at"), std::string::npos)
        << mkv.text;
    for (const char* name : {"whole.mp4", "whole.mkv"}) {
        const Result whole = run(command + path(name));
        EXPECT_EQ(whole.status, 0) << whole.text;
        EXPECT_EQ(whole.text.find("could not be read"), std::string::npos) << whole.text;
    }
}

// Clips of many rates and scans come out at their own rate, time base and
// scan, frame for frame, and the field numbers follow the presentation
// time on the clock of 50 or 60 fields a second.
TEST_F(RenderCommand, TheClipKeepsItsTimingAndScan) {
    struct Case {
        const char* label;
        AVRational rate;
        AVRational timeBase;
        std::vector<int64_t> pts;  // empty: 0, 1, 2 ... in 1 / rate
        AVFieldOrder order;
        int clock;
    } cases[] = {
        {"23.976p", {24000, 1001}, {1, 24000}, {0, 1001, 2002, 3003, 4004, 5005, 6006, 7007}, AV_FIELD_PROGRESSIVE, 60},
        {"25p", {25, 1}, {0, 1}, {}, AV_FIELD_PROGRESSIVE, 50},
        {"15p", {15, 1}, {0, 1}, {}, AV_FIELD_PROGRESSIVE, 60},
        {"29.97i bff", {30000, 1001}, {1, 30000}, {0, 1001, 2002, 3003, 4004, 5005, 6006, 7007}, AV_FIELD_BB, 60},
        {"25i tff", {25, 1}, {0, 1}, {}, AV_FIELD_TT, 50},
        {"variable", {25, 1}, {1, 100}, {0, 4, 12, 16, 28, 32, 60, 64}, AV_FIELD_PROGRESSIVE, 50},
    };
    for (const Case& c : cases) {
        ClipSpec wanted;
        wanted.rate = c.rate;
        wanted.timeBase = c.timeBase;
        wanted.pts = c.pts;
        wanted.frames = 8;
        wanted.order = c.order;
        wanted.flat = 71;
        ASSERT_TRUE(makeClip(path("in.mp4"), wanted)) << c.label;
        const Clip in = readClip(path("in.mp4"));
        ASSERT_EQ(in.frames, 8) << c.label;
        const Result result = run("render qbx9 --plugin-path " + fake() + " --title T -i " + path("in.mp4") + " -o " +
                                  path("out.mp4"));
        ASSERT_EQ(result.status, 0) << c.label << "\n" << result.text;
        EXPECT_NE(result.text.find("clock: " + std::to_string(c.clock) + " fields/s"), std::string::npos) << result.text;
        const Clip out = readClip(path("out.mp4"));
        const bool interlaced = c.order != AV_FIELD_PROGRESSIVE;
        // (A variable rate's average depends on the last frame's length,
        // which the containers guess; its timestamps are what counts.)
        const double rate = c.pts.empty() || c.timeBase.den != 100 ? in.rate : out.rate;
        expectClip(out, {interlaced ? 1 : 0, interlaced ? (c.order == AV_FIELD_TT ? 1 : 0) : -1, 8, rate}, c.label);
        ASSERT_EQ(out.times.size(), in.times.size()) << c.label;
        for (size_t k = 0; k < in.times.size(); ++k) {
            EXPECT_NEAR(out.times[k], in.times[k], 1e-3) << c.label << " frame " << k;
            const double t = in.times[k] - in.times[0];
            const double half = interlaced ? 0.5 / av_q2d(c.rate) : 0;
            const int first = c.order == AV_FIELD_BB ? 1 : 0;
            for (int parity : {0, 1}) {
                const long n = std::lround((t + (parity == first ? 0 : half)) * c.clock);
                EXPECT_EQ(boxStart(out, static_cast<int>(k), 80 + parity), (4 * n) % 280 + parity * 20)
                    << c.label << " frame " << k << " parity " << parity;
            }
        }
    }
}

// --field-order and --scan convert when asked: a changed field order moves
// each second field into the next frame (a delay of one field); a
// progressive render of an interlaced clip gives a frame per field.
TEST_F(RenderCommand, ScanAndFieldOrderConvertOnlyWhenAsked) {
    ClipSpec wanted;
    wanted.frames = 6;
    wanted.order = AV_FIELD_TT;
    wanted.flat = 71;
    ASSERT_TRUE(makeClip(path("in.mp4"), wanted));
    const std::string over = "render qbx9 --plugin-path " + fake() + " --title T -i " + path("in.mp4") + " ";

    ASSERT_EQ(run(over + "--field-order bff -o " + path("bff.mp4")).status, 0);
    const Clip bff = readClip(path("bff.mp4"));
    expectClip(bff, {1, 0, 6, 25}, "bff");
    for (int k = 0; k < 6; ++k) {
        // Lower lines come first and carry the upper field's successor in
        // time: field 2k - 1; the upper lines field 2k.
        EXPECT_EQ(boxStart(bff, k, 80), (8 * k) % 280) << k;
        EXPECT_EQ(boxStart(bff, k, 81), (4 * std::max(0, 2 * k - 1)) % 280 + 20) << k;
    }

    ASSERT_EQ(run(over + "--scan progressive -o " + path("p.mp4")).status, 0);
    const Clip p = readClip(path("p.mp4"));
    expectClip(p, {0, -1, 12, 50}, "progressive");
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(boxStart(p, k, 80), (4 * k) % 280) << k;
        EXPECT_NEAR(p.times[k], k * 0.02, 1e-3) << k;
    }
}

// --rate converts the frame rate: every output field shows the source's
// picture (or field) of its presentation time, and the effect's field
// number follows that time on the clock of the output's rate (or the one
// --clock names).
TEST_F(RenderCommand, RateConvertsByPresentationTime) {
    struct Case {
        const char* label;
        AVRational in;
        AVFieldOrder order;
        const char* options;
        AVRational out;
        bool interlaced;
        int clock;
    } cases[] = {
        {"23.976p to 25p", {24000, 1001}, AV_FIELD_PROGRESSIVE, "--rate 25", {25, 1}, false, 50},
        {"25p to 29.97i", {25, 1}, AV_FIELD_PROGRESSIVE, "--rate 29.97 --scan interlaced", {30000, 1001}, true, 60},
        {"25i to 50p", {25, 1}, AV_FIELD_TT, "--rate 50/1 --scan progressive", {50, 1}, false, 50},
        {"30i bff to 24i bff", {30, 1}, AV_FIELD_BB, "--rate 24", {24, 1}, true, 60},
        {"25p on the clock of 60", {25, 1}, AV_FIELD_PROGRESSIVE, "--clock 60", {25, 1}, false, 60},
    };
    for (const Case& c : cases) {
        ClipSpec wanted;
        wanted.rate = c.in;
        wanted.frames = 8;
        wanted.order = c.order;
        wanted.flat = 40;
        wanted.flatStep = 8;
        ASSERT_TRUE(makeClip(path("in.mp4"), wanted)) << c.label;
        const Result result = run("render qbx9 --plugin-path " + fake() + " --title T -i " + path("in.mp4") + " " +
                                  c.options + " -o " + path("out.mp4"));
        ASSERT_EQ(result.status, 0) << c.label << "\n" << result.text;
        EXPECT_NE(result.text.find("clock: " + std::to_string(c.clock) + " fields/s"), std::string::npos) << result.text;
        const Clip out = readClip(path("out.mp4"));
        const double length = 8 / av_q2d(c.in);
        const int frames = static_cast<int>(std::lround(length * av_q2d(c.out)));
        const int topFirst = c.interlaced ? (c.order == AV_FIELD_BB ? 0 : 1) : -1;
        expectClip(out, {c.interlaced ? 1 : 0, topFirst, frames, av_q2d(c.out)}, c.label);
        const bool fielded = c.order != AV_FIELD_PROGRESSIVE;
        const int first = c.order == AV_FIELD_BB ? 1 : 0;
        for (int k = 0; k < out.frames; ++k) {
            EXPECT_NEAR(out.times[k] - out.times[0], k / av_q2d(c.out), 1e-3) << c.label << " frame " << k;
            for (int parity : {0, 1}) {
                const double tau = k / av_q2d(c.out) + (c.interlaced && parity != first ? 0.5 / av_q2d(c.out) : 0);
                // Which source picture is current then (a field of an
                // interlaced one counts from its own time), and which
                // field number the effect was given.
                const int moments = fielded ? 2 : 1;
                const int source = std::min(7, static_cast<int>(std::floor(tau * av_q2d(c.in) * moments + 1e-6)) / moments);
                const long n = std::min(std::lround(tau * c.clock), std::lround(length * c.clock) - 1);
                // (read back as full-range grey)
                EXPECT_NEAR(out.grey[k][(20 + parity) * out.width + 2], (24 + 8 * source) * 255.0 / 219, 2)
                    << c.label << " frame " << k << " parity " << parity;
                EXPECT_EQ(boxStart(out, k, 80 + parity), (4 * n) % 280 + parity * 20)
                    << c.label << " frame " << k << " parity " << parity;
            }
        }
    }
}

// What else the clip carries comes out as it went in: the audio, the pixel
// aspect, the rotation and full range (converted for the effect and back).
TEST_F(RenderCommand, TheClipKeepsItsAudioAspectRotationAndRange) {
    ClipSpec wanted;
    wanted.aspect = {16, 15};
    wanted.rotation = 90;
    wanted.audio = true;
    wanted.pixels = AV_PIX_FMT_YUVJ420P;
    wanted.range = AVCOL_RANGE_JPEG;
    ASSERT_TRUE(makeClip(path("in.mp4"), wanted));
    const Clip in = readClip(path("in.mp4"));
    ASSERT_EQ(in.audioStreams, 1);
    for (const char* name : {"out.mp4", "out.mkv", "out.mov"}) {
        const Result result = run("render qbx9 --plugin-path " + fake() + " --title T -i " + path("in.mp4") + " -o " +
                                  path(name));
        ASSERT_EQ(result.status, 0) << result.text;
        EXPECT_NE(result.text.find("the audio copied"), std::string::npos) << result.text;
        const Clip out = readClip(path(name));
        EXPECT_EQ(out.frames, 10) << name;
        EXPECT_EQ(out.audioStreams, 1) << name;
        EXPECT_EQ(av_cmp_q(out.aspect, AVRational{16, 15}), 0) << name << " " << out.aspect.num << ":" << out.aspect.den;
        // (This FFmpeg's Matroska writer stores no rotation, and says so.)
        if (std::string(name) != "out.mkv") {
            EXPECT_NEAR(out.rotation, in.rotation, 0.01) << name;
        }
        if (std::string(name) == "out.mkv") {
            EXPECT_NE(result.text.find("rotation cannot be stored"), std::string::npos);
        }
        if (std::string(name) == "out.mov") continue;  // ProRes is 10-bit
        EXPECT_EQ(out.range, AVCOL_RANGE_JPEG) << name;
        // The effect draws on the pictures as they are shown: 240 x 320,
        // the stored ones turned a quarter clockwise (line y of those is
        // column y of these).  The stand-in effect's box, within lines 80 to
        // 159 of those, lies within columns 80 to 159 of the 320 x 240
        // pictures the file stores.  Outside them the full-range values come
        // back, up to the encoder's loss (taken as studio range they would
        // be off by 10 codes on average).
        auto inBand = [](int x) { return x >= 80 && x < 160; };
        double outside = 0;
        int outsideCount = 0, changedInBand = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const int difference = std::abs(out.luma[y * 320 + x] - in.luma[y * 320 + x]);
                if (inBand(x)) {
                    changedInBand += difference > 40;
                } else {
                    outside += difference;
                    ++outsideCount;
                }
            }
        EXPECT_LT(outside / outsideCount, 1.0) << name;
        EXPECT_GT(changedInBand, 1000) << name << ": the box is across the stored lines";
    }
}

// The first audio stream of a file: its codec, length and loudness (the
// root mean square of its first channel).
struct Audio {
    AVCodecID codec = AV_CODEC_ID_NONE;
    double seconds = 0;
    double rms = 0;
};

Audio readAudio(const std::string& path) {
    Audio audio;
    double sum = 0;
    int64_t samples = 0;
    auto opened = [&](AVFormatContext& format, int stream) {
        audio.codec = format.streams[stream]->codecpar->codec_id;
    };
    auto each = [&](const AVFrame& frame) {
        const auto fmt = AVSampleFormat(frame.format);
        const int step = av_sample_fmt_is_planar(fmt) ? 1 : frame.ch_layout.nb_channels;
        for (int i = 0; i < frame.nb_samples; ++i) {
            double v = 0;
            if (av_get_packed_sample_fmt(fmt) == AV_SAMPLE_FMT_FLT)
                v = reinterpret_cast<const float*>(frame.data[0])[i * step];
            else if (av_get_packed_sample_fmt(fmt) == AV_SAMPLE_FMT_S16)
                v = reinterpret_cast<const int16_t*>(frame.data[0])[i * step] / 32768.0;
            sum += v * v;
        }
        samples += frame.nb_samples;
        audio.seconds += static_cast<double>(frame.nb_samples) / frame.sample_rate;
    };
    decodeStream(path, AVMEDIA_TYPE_AUDIO, opened, each);
    audio.rms = samples > 0 ? std::sqrt(sum / samples) : 0;
    return audio;
}

// Audio the output file cannot hold as it is (PCM in MP4) is encoded again,
// and said; where the file holds it, it is copied as it is.
TEST_F(RenderCommand, AudioTheFileCannotHoldIsEncodedAgain) {
    ClipSpec wanted;
    wanted.frames = 25;  // a second, as long as the tone
    wanted.audio = true;
    wanted.audioCodec = AV_CODEC_ID_PCM_S16LE;
    ASSERT_TRUE(makeClip(path("in.mkv"), wanted));
    const Audio in = readAudio(path("in.mkv"));
    ASSERT_EQ(in.codec, AV_CODEC_ID_PCM_S16LE);
    struct Case {
        const char* name;
        AVCodecID codec;
        const char* said;
    } cases[] = {
        {"out.mp4", AV_CODEC_ID_AAC, "the audio encoded again"},
        {"out.mov", AV_CODEC_ID_PCM_S16LE, "the audio copied"},
    };
    for (const Case& c : cases) {
        const Result result = run("render qbx9 --plugin-path " + fake() + " --title T -i " + path("in.mkv") + " -o " +
                                  path(c.name));
        ASSERT_EQ(result.status, 0) << result.text;
        EXPECT_NE(result.text.find(c.said), std::string::npos) << result.text;
        const bool again = c.codec != in.codec;
        EXPECT_EQ(result.text.find("(pcm_s16le) cannot be stored in a .mp4 file; it is encoded again as aac") !=
                      std::string::npos,
                  again)
            << result.text;
        const Audio out = readAudio(path(c.name));
        EXPECT_EQ(out.codec, c.codec) << c.name;
        // The whole second, as loud as it was (a lossy codec's frames may
        // pad the ends a little).
        EXPECT_NEAR(out.seconds, in.seconds, 0.05) << c.name;
        EXPECT_NEAR(out.rms, in.rms, 0.02) << c.name;
    }
}

// Outside the title the output is the input, sample for sample, for 8- and
// 10-bit sources, progressive and interlaced, when the encoder is lossless.
TEST_F(RenderCommand, ALosslessRenderPassesTheVideoThroughOutsideTheTitle) {
    struct Case {
        AVPixelFormat pixels;
        AVFieldOrder order;
    } cases[] = {
        {AV_PIX_FMT_YUV420P, AV_FIELD_PROGRESSIVE},
        {AV_PIX_FMT_YUV420P, AV_FIELD_TT},
        {AV_PIX_FMT_YUV422P10LE, AV_FIELD_PROGRESSIVE},
        {AV_PIX_FMT_YUV420P10LE, AV_FIELD_BB},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(av_get_pix_fmt_name(c.pixels)) + (c.order == AV_FIELD_PROGRESSIVE ? " p" : " i");
        ClipSpec wanted;
        wanted.codec = "ffv1";
        wanted.pixels = c.pixels;
        wanted.order = c.order;
        wanted.frames = 4;
        ASSERT_TRUE(makeClip(path("in.mkv"), wanted)) << label;
        const Result result = run("render qbx9 --plugin-path " + fake() + " --title T -i " + path("in.mkv") +
                                  " --codec ffv1 -o " + path("out.mkv"));
        ASSERT_EQ(result.status, 0) << label << "\n" << result.text;
        EXPECT_NE(result.text.find("FFV1, lossless"), std::string::npos) << result.text;
        const Clip in = readClip(path("in.mkv")), out = readClip(path("out.mkv"));
        ASSERT_EQ(in.frames, 4) << label;
        ASSERT_EQ(out.frames, 4) << label;
        EXPECT_EQ(out.pixels, c.pixels) << label;
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(out.planes[k].size(), in.planes[k].size()) << label;
            for (size_t p = 0; p < in.planes[k].size(); ++p) {
                const Clip::Plane& a = in.planes[k][p];
                const Clip::Plane& b = out.planes[k][p];
                ASSERT_EQ(a.bytes.size(), b.bytes.size()) << label;
                const int scale = 240 / a.rows;  // frame lines per row of this plane
                int differ = 0, box = 0;
                for (int y = 0; y < a.rows; ++y) {
                    // The stand-in's box: frame lines 60 to 119, with a
                    // margin for colour shared with its neighbours.
                    const bool inBox = y * scale >= 56 && y * scale < 124;
                    for (int i = 0; i < a.rowBytes; ++i) {
                        const bool same = a.bytes[y * a.rowBytes + i] == b.bytes[y * a.rowBytes + i];
                        if (inBox)
                            box += !same;
                        else
                            differ += !same;
                    }
                }
                EXPECT_EQ(differ, 0) << label << " frame " << k << " plane " << p;
                if (p == 0) {
                    EXPECT_GT(box, 0) << label << " frame " << k << ": the title is drawn";
                }
            }
        }
    }
}

// Copies of the effect render alternate frames side by side; what is
// written must be what one copy draws, frame for frame and in order.  The
// clip moves and the effects animate, so a frame out of place shows.
TEST_F(RenderCommand, CopiesOfTheEffectDrawWhatOneDraws) {
    ClipSpec wanted;
    wanted.codec = "ffv1";
    wanted.order = AV_FIELD_TT;
    wanted.frames = 8;
    ASSERT_TRUE(makeClip(path("in.mkv"), wanted));
    for (const char* effect : {"qbx9", "qbx12", "qbx2"}) {
        std::vector<Clip> clips;
        for (const int copies : {1, 2, 3}) {
            const std::string out = path(std::string(effect) + "-" + std::to_string(copies) + ".mkv");
            const Result result = run(std::string("render ") + effect + " -i " + path("in.mkv") +
                                      " --title 'Side\\nby side' --codec ffv1 --effect-threads " +
                                      std::to_string(copies) + " -o " + out);
            ASSERT_EQ(result.status, 0) << effect << " " << copies << "\n" << result.text;
            clips.push_back(readClip(out));
            ASSERT_EQ(clips.back().frames, 8) << effect << " " << copies;
        }
        EXPECT_NE(clips[0].planes[2], clips[0].planes[5]) << effect << ": the frames differ";
        for (size_t c = 1; c < clips.size(); ++c)
            for (int k = 0; k < 8; ++k) {
                ASSERT_EQ(clips[c].planes[k].size(), clips[0].planes[k].size());
                for (size_t p = 0; p < clips[0].planes[k].size(); ++p) {
                    EXPECT_EQ(clips[c].planes[k][p].bytes, clips[0].planes[k][p].bytes)
                        << effect << " with " << c + 1 << " copies, frame " << k << " plane " << p;
                }
            }
    }
}

// The plain-text title shrinks to a portrait frame's width; a line of a
// title file that still runs off the frame is named in a warning.
TEST_F(RenderCommand, TitlesFitTheFrameOrSayWhichLineIsCut) {
    ClipSpec wanted;
    wanted.width = 360;
    wanted.height = 640;
    wanted.frames = 2;
    ASSERT_TRUE(makeClip(path("portrait.mp4"), wanted));
    {
        std::ofstream(path("big.json")) << R"({"style": {"size": "12%"}, "pages": [{"boxes": [{"lines": ["Hi", "A line far too long for this frame"]}]}]})";
    }
    const std::string over = "render qbx9 --plugin-path " + fake() + " -i " + path("portrait.mp4") + " -o " + path("out.mp4") + " ";
    const Result plain = run(over + "--title 'A rather long title line\\nand a second one'");
    ASSERT_EQ(plain.status, 0) << plain.text;
    EXPECT_EQ(plain.text.find("runs off"), std::string::npos) << plain.text;
    const Result big = run(over + "--title-file " + path("big.json"));
    ASSERT_EQ(big.status, 0) << big.text;
    EXPECT_NE(big.text.find("line 2 \"A line far too long for this frame\" runs off the 360x640 frame"), std::string::npos)
        << big.text;
    EXPECT_EQ(big.text.find("\"Hi\""), std::string::npos) << big.text;

    // Characters no installed font has are named (U+0378 is unassigned);
    // those a fallback font has (Chinese, Hebrew) are not.
    const Result missing = run(over + "--title 'Hello \xE6\xBC\xA2 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xCD\xB8'");
    ASSERT_EQ(missing.status, 0) << missing.text;
    EXPECT_NE(missing.text.find("--title: line 1: no installed font has \"\xCD\xB8\" (U+0378)"), std::string::npos)
        << missing.text;
}

// A character that the title's font lacks is drawn with a fallback font:
// two different Chinese characters, Devanagari and Arabic give different
// pictures (the font's empty box would be the same for each).
TEST_F(RenderCommand, MissingGlyphsComeFromAFallbackFont) {
    std::vector<std::string> pictures;
    for (const char* text : {"\xE6\xBC\xA2", "\xE5\xAD\x97", "\xE0\xA4\xA8", "\xD9\x85"}) {
        std::ofstream(path("t.txt")) << text;
        const Result result = run("title " + path("t.txt") + " -o " + path("t.png"));
        ASSERT_EQ(result.status, 0) << result.text;
        EXPECT_EQ(result.text.find("warning"), std::string::npos) << result.text;
        pictures.push_back(readFile(path("t.png")));
    }
    for (size_t i = 0; i < pictures.size(); ++i)
        for (size_t j = i + 1; j < pictures.size(); ++j) EXPECT_NE(pictures[i], pictures[j]) << i << " " << j;
}
