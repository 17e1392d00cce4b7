#include "video/render_job.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/log.h>
}

#include "titles.h"
#include "vltext.h"
#include "video/output.h"
#include "video/pipeline.h"
#include "video/title_layout.h"

namespace video {

const char* const kDemoTitle =
    "qbx\n3D titles over video\n---\nTitles on boxes, balls and panels\nletters that wave, spin and fly\n---\n"
    "qbx render EFFECT --title \"Your text\"\nqbx info --all";

bool clock60(AVRational frameRate) {
    if (frameRate.den <= 0 || frameRate.num <= 0) return false;
    // The 25-based rates (12.5, 25, 50, 100) are timed at 50 fields a second;
    // the 30-, 60- and 24-based ones (and 1000/1001 of them) at 60.
    const double f = av_q2d(frameRate);
    for (const double base : {12.5, 25.0, 50.0, 100.0})
        if (std::fabs(f - base) < base * 0.002) return false;
    return true;
}

std::shared_ptr<const HostFrame> interpolateField(const HostFrame& frame, int parity) {
    auto out = std::make_shared<HostFrame>(frame);
    const int32_t h = frame.height;
    const size_t bytes = static_cast<size_t>(frame.width) * 4;
    for (int32_t y = 1 - parity; y < h; y += 2) {
        // The lines of the other field are the mean of their neighbours of
        // this one (at the edges, the one neighbour).
        const int32_t above = y - 1 >= 0 ? y - 1 : y + 1;
        const int32_t below = y + 1 < h ? y + 1 : above;
        if (above >= h) continue;
        const uint8_t* a = frame.row(above);
        const uint8_t* b = frame.row(below);
        uint8_t* o = out->row(y);
        for (size_t i = 0; i < bytes; ++i) o[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
    }
    return out;
}

bool parseFrameRate(const std::string& text, AVRational& rate, std::string& error) {
    error = "--rate " + text + ": give frames per second from 1 to 240, for example 25, 29.97 or 30000/1001";
    char* end = nullptr;
    const double a = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(a)) return false;
    double value = a;
    AVRational exact{0, 1};
    if (*end == '/') {
        const char* denominator = end + 1;
        const double b = std::strtod(denominator, &end);
        if (end == denominator || !(b >= 1) || b > 1e6 || a != std::floor(a) || b != std::floor(b) || a > 1e9)
            return false;
        value = a / b;
        exact = AVRational{static_cast<int>(a), static_cast<int>(b)};
    }
    if (*end != '\0' || !(value >= 1) || value > 240) return false;
    if (exact.num == 0) {
        // 29.97 is written for 30000/1001; so are the other NTSC rates.
        const double base = std::round(value * 1.001);
        if (value != std::floor(value) && std::fabs(value * 1.001 - base) < 0.002 * base)
            exact = AVRational{static_cast<int>(base) * 1000, 1001};
        else
            exact = av_d2q(value, 100000);
    }
    av_reduce(&rate.num, &rate.den, exact.num, exact.den, INT32_MAX);
    error.clear();
    return true;
}

bool parseSize(const std::string& text, int32_t& width, int32_t& height, std::string& error) {
    const size_t x = text.find_first_of("xX");
    long w = 0, h = 0;
    bool ok = x != std::string::npos && x > 0 && x + 1 < text.size();
    if (ok) {
        char* end = nullptr;
        w = std::strtol(text.c_str(), &end, 10);
        ok = end == text.c_str() + x;
        h = std::strtol(text.c_str() + x + 1, &end, 10);
        ok = ok && *end == '\0';
    }
    if (!ok || w < 16 || h < 16 || w > 3840 || h > 2160 || w % 2 != 0 || h % 2 != 0) {
        error = "--size " + text + ": write WIDTHxHEIGHT with even numbers from 16x16 to 3840x2160, for example 1280x720";
        return false;
    }
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

std::string titleFromArgument(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Fields done, fields per second and time left on one line of standard
// error while it is a terminal.
class Progress {
public:
    Progress(std::string label, int64_t total) : label_(std::move(label)), total_(total), live_(isatty(2) != 0) {}

    void update(int64_t done) {
        if (!live_) return;
        const auto now = Clock::now();
        if (done < total_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const double elapsed = secondsSince(start_);
        const double rate = elapsed > 0 ? done / elapsed : 0;
        const int64_t left = rate > 0 ? static_cast<int64_t>((total_ - done) / rate + 0.5) : 0;
        constexpr int kBar = 24;
        const int filled = total_ > 0 ? static_cast<int>(kBar * done / total_) : kBar;
        std::string bar(filled, '#');
        bar.append(kBar - filled, '-');
        std::fprintf(stderr, "\r\033[K%s [%s] %lld/%lld frames  %.1f frames/s  %lld:%02lld left", label_.c_str(),
                     bar.c_str(), static_cast<long long>(done), static_cast<long long>(total_), rate,
                     static_cast<long long>(left / 60), static_cast<long long>(left % 60));
        std::fflush(stderr);
    }

    // Clears the bar so that a message can take the line.
    void clear() {
        if (live_) std::fprintf(stderr, "\r\033[K");
    }

private:
    std::string label_;
    int64_t total_;
    bool live_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
};

// One output frame to render: for each line parity the picture whose lines
// it shows and the effect's field number; `first` is rendered first (the
// earlier field).  A progressive frame has one picture and one number.
struct Work {
    int64_t frame = -1;
    int64_t pts = 0;  // in the output's time base
    std::shared_ptr<const HostFrame> source[2];
    uint32_t n[2] = {0, 0};
    int first = 0;
    std::shared_ptr<const AVFrame> original;  // the decoded picture of a frame kept as it was
    std::shared_ptr<const HostFrame> stored;  // a clip shown turned: `original` in host pixels, as stored
    std::shared_ptr<HostFrame> target;  // what the effect draws on: each line from its field's source
};

struct Rendered {
    int64_t frame = -1;
    int64_t pts = 0;
    std::shared_ptr<HostFrame> picture;
    std::shared_ptr<const HostFrame> given;   // what the effect was given, with `original`
    std::shared_ptr<const AVFrame> original;
    // What rendering the frame said, told when the frame is written, in order.
    std::vector<std::string> messages;  // journal lines and warnings
    std::string error;                  // a field failed and the render stops
    int failed = 0;                     // fields failed and passed through (--keep-going)
    int logged = 0;                     // fields rendered with a failure in the journal
    double effectSeconds = 0;
};

// How source pictures become output frames.
enum class Conversion : uint8_t {
    keep,     // frame for frame, scan and field order as they are
    reorder,  // interlaced, the other field order: fields move by one
    bob,      // interlaced to progressive: one frame per field
    pairs,    // progressive of 50 or 60 to interlaced: two frames woven into one
    split,    // progressive to interlaced at its own rate: two moments of one picture
    resample, // another frame rate: each output field shows the source's moment of its time
};

// The first fault of any thread wins; the others stop when they see it.
class Fault {
public:
    void set(const std::string& message) {
        std::lock_guard lock(mutex_);
        if (message_.empty()) message_ = message;
    }
    std::string get() {
        std::lock_guard lock(mutex_);
        return message_;
    }

private:
    std::mutex mutex_;
    std::string message_;
};

// Ctrl-C, SIGTERM and SIGHUP (the terminal closed) end a render between
// frames: the renderer sees the number here, stops the threads and removes
// the unfinished file.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void onStopSignal(int number) { stopSignal = number; }

// The handlers for the length of one render, then the ones before.
class StopSignals {
public:
    StopSignals() {
        stopSignal = 0;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
        sigaction(SIGHUP, &action, &oldHup_);
    }
    ~StopSignals() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        sigaction(SIGHUP, &oldHup_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    struct sigaction oldHup_ {};
};

// The cores this process may run on.
int usableCores() {
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) != 0) return 1;
    return std::max(1, CPU_COUNT(&all));
}

// When there are more cores than effect threads, each effect thread has a
// core to itself and the decoding and encoding share the rest: they then
// never take an effect's core from it between two fields.  The conversion
// of rendered frames for the encoder goes where there is room (below).
// Otherwise nothing is pinned.
class CoreSplit {
public:
    explicit CoreSplit(int effects) {
        CPU_ZERO(&all_);
        CPU_ZERO(&others_);
        if (sched_getaffinity(0, sizeof all_, &all_) != 0 || CPU_COUNT(&all_) <= effects) return;
        others_ = all_;
        for (int i = CPU_SETSIZE - 1; i >= 0 && static_cast<int>(effect_.size()) < effects; --i) {
            if (!CPU_ISSET(i, &all_)) continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(i, &one);
            effect_.push_back(one);
            CPU_CLR(i, &others_);
        }
        split_ = true;
    }
    void effectThread(int i) const {
        if (split_) pin(effect_[static_cast<size_t>(i)]);
    }
    void otherThread() const { pin(others_); }
    // The conversion between the effects and the encoder may take any core,
    // a little behind the other threads: it fills the time an effect's core
    // waits for the encoder's, and leaves that core to an effect with work.
    void converterThread() const {
        if (!split_) return;
        pin(all_);
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kConverterNice);
    }
    void anyCore() const { pin(all_); }

private:
    // Measured on two cores: converting at the effects' priority slowed a
    // render whose effect is the bottleneck by about a tenth; at 5 it did not.
    static constexpr int kConverterNice = 5;
    void pin(const cpu_set_t& set) const {
        if (split_) pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    }
    cpu_set_t all_, others_;
    std::vector<cpu_set_t> effect_;
    bool split_ = false;
};

// The clockwise quarter turns that bring a clip's stored pictures upright
// as its display matrix shows them; -1 for a matrix that mirrors or turns
// by other angles.
int uprightTurns(const std::vector<uint8_t>& displayMatrix) {
    if (displayMatrix.size() != 36) return 0;
    int32_t m[9];
    std::memcpy(m, displayMatrix.data(), sizeof m);
    if (static_cast<double>(m[0]) * m[4] - static_cast<double>(m[1]) * m[3] < 0) return -1;
    const double counterClockwise = av_display_rotation_get(m);
    if (std::isnan(counterClockwise)) return 0;
    const long quarters = std::lround(counterClockwise / 90);
    if (std::fabs(counterClockwise - 90.0 * static_cast<double>(quarters)) > 1) return -1;
    return static_cast<int>(((-quarters) % 4 + 4) % 4);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "qbx render: %s\n", message.c_str());
    return 1;
}

std::string rateText(AVRational r) {
    char text[32];
    const double f = av_q2d(r);
    std::snprintf(text, sizeof text, f == std::floor(f) ? "%.0f" : "%.2f", f);
    return text;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    // stat follows symbolic links; a hard link shares the inode.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int runRender(const RenderJob& job) {
    std::string error;
    // Nothing a render reads may be what it writes: the reader would see the
    // file change under it, and the source would be lost.
    struct Named {
        const char* option;
        std::string path;
    };
    const Named reads[] = {{"--input", job.input},
                           {"--background", job.background.kind == BackgroundSpec::Kind::image ? job.background.image : ""},
                           {"--title-file", job.titleFile},
                           {"--preset", job.effectOptions.preset}};
    const Named writes[] = {{"-o", job.output}, {"--contact-sheet", job.contactSheet}};
    for (const Named& w : writes) {
        if (w.path.empty()) continue;
        for (const Named& r : reads) {
            if (!r.path.empty() && sameFile(r.path, w.path))
                return fail(std::string(w.option) + " " + w.path + " is the same file as " + r.option + " " + r.path +
                            "; write the output to another name");
            // PNG frames are put in place at the end, over any file of the
            // same name: one the render reads would be lost.
            if (writtenOverBy(w.path, r.path))
                return fail(std::string(w.option) + " " + w.path + " would write over " + r.option + " " + r.path +
                            "; write the frames to another folder or name");
        }
    }
    const StopSignals stopSignals;
    // Frames of several megabytes come and go many times a second; kept in
    // the heap instead of being mapped and zeroed by the kernel each time.
    mallopt(M_MMAP_THRESHOLD, 512 << 20);
    mallopt(M_TRIM_THRESHOLD, 1024 << 20);
    // The libraries' own chatter (encoder statistics) is not for our users;
    // their errors come back to us as results.
    av_log_set_level(AV_LOG_ERROR);

    // ---- the title ------------------------------------------------------
    qbxhost::TitleModel model;
    bool withoutTitle = false;
    if (!job.titleFile.empty()) {
        if (!qbxhost::readTitleFile(job.titleFile, model, error)) return fail(error);
    } else if (job.title && job.title->find_first_not_of(" \t") == std::string::npos) {
        // An empty title: no text, so no effect either (the effects draw
        // their title; a blank one would fail them or leave an empty box).
        // The model is only laid out; the effect is not run.
        if (!qbxhost::parseTitleText("x", "--title", model, error)) return fail(error);
        withoutTitle = true;
    } else if (job.title) {
        if (!qbxhost::parseTitleText(titleFromArgument(*job.title), "--title", model, error)) return fail(error);
    } else if (!job.input.empty()) {
        // The demo's text has no place in a user's video.
        return fail("--input " + job.input +
                    ": say what the title is with --title 'TEXT' (\\n between lines), --title-file FILE, or "
                    "--title '' for none");
    } else {
        if (!qbxhost::parseTitleText(kDemoTitle, "--title", model, error)) return fail(error);
    }

    // ---- the source and its timing --------------------------------------
    // Output frames follow the source's pictures one for one (or as --scan
    // and --field-order convert them); the effect's field number is the
    // presentation time on its clock of 50 or 60 fields a second.
    VideoInput input;
    Background background;
    int32_t width = job.width, height = job.height;
    ColourDescription colour;
    bool rate60 = false;
    Conversion mode = Conversion::keep;
    bool interlaced = false;             // the output
    FieldOrder order = FieldOrder::tff;  // of the output
    FieldOrder inputOrder = FieldOrder::tff;
    AVRational frameRate{50, 1}, timeBase{1, 50};  // of the output
    AVRational inputRate{25, 1};
    double seconds = 0;  // how much of the source is rendered
    int64_t frames = 0;  // output frames expected
    int64_t fields = 0;  // the effect's length on its clock
    OutputSpec wanted;
    int turns = 0;  // clockwise quarter turns from the stored pictures to the ones the effect draws on
    if (!job.input.empty()) {
        if (!input.open(job.input, error)) return fail(error);
        const InputFormat& f = input.format();
        width = f.width;
        height = f.height;
        colour = f.colour;
        if (f.frameRate.num > 0 && f.frameRate.den > 0) inputRate = f.frameRate;
        const bool inputInterlaced = f.order == FieldOrder::tff || f.order == FieldOrder::bff;
        if (inputInterlaced) inputOrder = f.order;
        interlaced = job.progressive ? !*job.progressive : inputInterlaced;
        order = job.fieldOrder ? *job.fieldOrder : inputOrder;
        if (job.rate && av_cmp_q(*job.rate, inputRate) != 0)
            mode = Conversion::resample;
        else if (inputInterlaced && interlaced)
            mode = order == inputOrder ? Conversion::keep : Conversion::reorder;
        else if (inputInterlaced)
            mode = Conversion::bob;
        else if (interlaced)
            mode = av_q2d(inputRate) > 40 ? Conversion::pairs : Conversion::split;
        const double length = av_q2d(av_mul_q(AVRational{static_cast<int>(std::min<int64_t>(f.endPts - f.startPts, INT32_MAX)), 1}, f.timeBase));
        seconds = job.duration ? std::min(*job.duration, length) : length;
        if (job.duration && *job.duration > length + 1e-6)
            std::fprintf(stderr, "qbx render: note: %s lasts %.2f s; the render ends there\n", job.input.c_str(), length);
        frameRate = inputRate;
        timeBase = f.timeBase;
        int64_t count = f.frameCount > 0 ? f.frameCount : std::llround(length * av_q2d(inputRate));
        if (mode == Conversion::bob) {
            frameRate = av_mul_q(inputRate, AVRational{2, 1});
            timeBase = av_mul_q(f.timeBase, AVRational{1, 2});
            count *= 2;
        } else if (mode == Conversion::pairs) {
            frameRate = av_mul_q(inputRate, AVRational{1, 2});
            count /= 2;
        } else if (mode == Conversion::resample) {
            frameRate = *job.rate;
            timeBase = av_inv_q(frameRate);
            count = std::max<int64_t>(1, std::llround(length * av_q2d(frameRate)));
        }
        frames = job.duration ? std::min<int64_t>(count, std::llround(std::ceil(seconds * av_q2d(frameRate) - 1e-6)))
                              : count;
        wanted.aspect = f.aspect;
        wanted.displayMatrix = f.displayMatrix;
        // A clip shown turned (a phone held upright): the effect draws on
        // the pictures as they are shown, which are turned back for the
        // file; it keeps the clip's rotation.
        turns = uprightTurns(f.displayMatrix);
        if (turns != 0 && (turns < 0 || interlaced || inputInterlaced)) {
            std::fprintf(stderr,
                         "qbx render: note: %s is shown %s; the title is drawn on its pictures as they are stored\n",
                         job.input.c_str(), turns < 0 ? "mirrored or at an angle" : "turned, and interlaced");
            turns = 0;
        }
    } else {
        if (!background.setup(job.background, width, height, error)) return fail(error);
        colour = defaultColour(height);
        interlaced = job.progressive && !*job.progressive;
        order = job.fieldOrder ? *job.fieldOrder : FieldOrder::tff;
        constexpr double kDemoSeconds = 6;
        seconds = job.duration ? *job.duration : kDemoSeconds;
        frameRate = job.rate ? *job.rate : AVRational{interlaced ? 25 : 50, 1};
        timeBase = av_inv_q(frameRate);
        frames = std::llround(seconds * av_q2d(frameRate));
    }
    // The effect's clock goes with the rate of what is written, unless asked.
    rate60 = job.clock ? *job.clock == 60 : clock60(frameRate);
    constexpr double kMaxSeconds = 86400;  // a day
    if (job.duration && !(*job.duration > 0 && *job.duration <= kMaxSeconds))
        return fail("--duration: give a length of more than 0 seconds and at most a day (86400)");
    if (!(seconds > 0)) return fail("--input " + job.input + ": the video has no length to render");
    if (seconds > kMaxSeconds) return fail("--input " + job.input + ": longer than a day; give --duration up to 86400 seconds");
    if (width > 3840 || height > 2160)
        return fail("the frames are " + std::to_string(width) + "x" + std::to_string(height) +
                    "; the effects draw frames up to 3840x2160");
    // The size the effect draws at: the pictures as they are shown.
    const int32_t shownWidth = turns % 2 ? height : width, shownHeight = turns % 2 ? width : height;
    const int clock = rate60 ? 60 : 50;
    fields = std::max<int64_t>(1, std::llround(seconds * clock));
    if (frames < 1 || fields > UINT32_MAX)
        return fail("the effect would last " + std::to_string(frames) + " frames; nothing to render");
    const int firstParity = order == FieldOrder::bff ? 1 : 0;

    // ---- the effect -----------------------------------------------------
    std::vector<std::string> titleWarnings;
    const bool plainTitle = job.titleFile.empty() || std::filesystem::path(job.titleFile).extension() != ".json";
    qbxhost::TitleHandle title = layOutTitle(model, shownWidth, shownHeight, plainTitle, titleWarnings, error);
    if (!title) return fail(error);
    if (!withoutTitle) {
        for (const std::string& w : qbxhost::missingCharacters(model)) titleWarnings.push_back(w);
        for (const std::string& w : titleWarnings) std::fprintf(stderr, "qbx render: warning: %s\n", w.c_str());
    }
    // Copies of the effect render alternate frames side by side, each with a
    // copy of the plug-in, a host state and a title of its own (a title's
    // fonts are for one thread at a time).  The first is the plug-in as
    // loaded, with the process's host state.  By default two copies where
    // there are three cores or more, or two and nothing to encode: on two,
    // decoding and encoding 1080 H.264 keep the second core busy, and a
    // second copy gains nothing.
    const int coreCount = usableCores();
    int copies = coreCount >= 3 || (coreCount == 2 && job.output.empty()) ? 2 : 1;
    if (job.effectThreads) copies = *job.effectThreads;
    if (withoutTitle) copies = 1;
    std::vector<qbxhost::TitleHandle> moreTitles;
    std::vector<std::unique_ptr<Effect>> effects;
    EffectOptions options = job.effectOptions;
    options.rate60 = rate60;
    for (int i = 0; i < copies; ++i) {
        if (i > 0) {
            std::vector<std::string> again;  // said once above
            moreTitles.push_back(layOutTitle(model, shownWidth, shownHeight, plainTitle, again, error));
            if (!moreTitles.back()) return fail(error);
        }
        auto effect = std::make_unique<Effect>();
        if (!effect->load(job.effect, job.pluginFile, error, i > 0) || !effect->configure(options, error))
            return fail(error);
        effects.push_back(std::move(effect));
    }
    auto showJournal = [&] {
        for (const auto& effect : effects)
            for (const std::string& line : effect->newJournalEntries()) std::fprintf(stderr, "%s\n", line.c_str());
    };
    if (withoutTitle) {
        std::fprintf(stderr, "qbx render: note: the title is empty; the video is written without the effect\n");
    } else {
        for (int i = 0; i < copies; ++i) {
            VtTitle* own = i == 0 ? title.get() : moreTitles[static_cast<size_t>(i - 1)].get();
            if (!effects[static_cast<size_t>(i)]->create(own, static_cast<uint32_t>(fields), shownWidth, shownHeight,
                                                         error)) {
                showJournal();
                return fail(error);
            }
        }
    }

    // ---- the outputs ----------------------------------------------------
    std::unique_ptr<VideoOutput> output;
    if (!job.output.empty()) {
        output = std::make_unique<VideoOutput>();
        wanted.path = job.output;
        wanted.width = width;
        wanted.height = height;
        wanted.frameRate = frameRate;
        wanted.timeBase = timeBase;
        wanted.order = interlaced ? order : FieldOrder::progressive;
        wanted.colour = colour;
        wanted.codec = job.codec;
        wanted.quality = job.quality;
        if (!job.input.empty()) {
            wanted.audio = input.format().audio;
            wanted.sourcePixels = input.format().pixels;
        }
        std::string warning;
        if (!output->open(wanted, error, warning)) return fail(error);
        if (!warning.empty()) std::fprintf(stderr, "qbx render: warning: %s\n", warning.c_str());
    }
    Fault fault;
    if (!job.input.empty()) {
        // The audio goes over packet for packet, up to where the render ends.
        const InputFormat& f = input.format();
        const double videoStart = static_cast<double>(f.startPts) * av_q2d(f.timeBase);
        VideoOutput* audioOut = output.get();
        input.setAudioSink([&fault, audioOut, videoStart, seconds, &f](AVPacket* packet) {
            AVRational tb{1, 1};
            for (const CopiedStream& a : f.audio)
                if (a.index == packet->stream_index) tb = a.timeBase;
            const bool late = packet->pts != AV_NOPTS_VALUE &&
                              static_cast<double>(packet->pts) * av_q2d(tb) >= videoStart + seconds;
            std::string audioError;
            if (!audioOut || late)
                av_packet_free(&packet);
            else if (!audioOut->writeCopied(packet, audioError))
                fault.set(audioError);
        });
        if (!f.audio.empty() && !output)
            std::fprintf(stderr, "qbx render: note: the audio of %s is not written to a contact sheet\n",
                         job.input.c_str());
    }
    std::unique_ptr<ContactSheet> sheet;
    if (!job.contactSheet.empty()) {
        sheet = std::make_unique<ContactSheet>();
        if (!sheet->setup(job.contactSheet, frames, shownWidth, shownHeight, error)) return fail(error);
    }

    // ---- the pipeline ---------------------------------------------------
    // Frame k goes to copy k % copies and comes back through that copy's own
    // queue: the writer takes the frames in order from the queues in turn.
    std::vector<std::unique_ptr<BoundedQueue<Work>>> toRender;
    std::vector<std::unique_ptr<BoundedQueue<Rendered>>> toWrite;
    for (int i = 0; i < copies; ++i) {
        toRender.push_back(std::make_unique<BoundedQueue<Work>>(3));
        toWrite.push_back(std::make_unique<BoundedQueue<Rendered>>(3));
    }
    auto closeToRender = [&] {
        for (auto& q : toRender) q->close();
    };
    auto cancelAll = [&] {
        for (auto& q : toRender) q->cancel();
        for (auto& q : toWrite) q->cancel();
    };

    const CoreSplit cores(copies);
    // The pictures decoded and drawn on; about as many come back each frame
    // as are taken, so a few in stock do.
    FramePool pictures(4);
    std::thread producer([&] {
        cores.otherThread();
        int64_t k = 0;
        auto emit = [&](Work work) {
            work.frame = k++;
            // The picture the effect draws on is made here, beside the
            // decoding, so that the renderer's core does only the effect.
            // Each field shows its own source lines, also where the plug-in
            // fails and --keep-going passes the video through.
            work.target = pictures.take();
            *work.target = *work.source[0];
            if (work.source[1] != work.source[0]) {
                for (int32_t y = 1; y < shownHeight; y += 2)
                    std::copy_n(work.source[1]->row(y), static_cast<size_t>(shownWidth) * 4, work.target->row(y));
            }
            return toRender[static_cast<size_t>(work.frame % copies)]->push(std::move(work));
        };
        auto fieldAt = [&](double t) {
            return static_cast<uint32_t>(std::clamp<int64_t>(std::llround(std::max(0.0, t) * clock), 0, fields - 1));
        };
        const double outRate = av_q2d(frameRate);
        const double frameTime = 1.0 / outRate;
        if (job.input.empty()) {
            for (; k < frames;) {
                Work work;
                work.pts = k;
                auto picture = [&](double t) {
                    std::shared_ptr<HostFrame> frame = pictures.take();
                    background.render(t, *frame);
                    return std::shared_ptr<const HostFrame>(std::move(frame));
                };
                const double t = static_cast<double>(k) / outRate;
                work.first = firstParity;
                work.source[firstParity] = picture(t);
                work.n[firstParity] = fieldAt(t);
                work.source[1 - firstParity] = interlaced ? picture(t + frameTime / 2) : work.source[firstParity];
                work.n[1 - firstParity] = interlaced ? fieldAt(t + frameTime / 2) : fieldAt(t);
                if (!emit(std::move(work))) break;
            }
            closeToRender();
            return;
        }
        const InputFormat& f = input.format();
        const double tick = av_q2d(f.timeBase);
        const double half = 0.5 / av_q2d(inputRate);  // between the fields of a frame
        const int inputFirst = inputOrder == FieldOrder::bff ? 1 : 0;
        // Another frame rate: the source is a sequence of moments (a
        // progressive picture, or one field of an interlaced frame), and
        // each output field shows the latest moment at or before its time,
        // its own lines where it has them.
        struct Moment {
            double time = 0;
            std::shared_ptr<const HostFrame> frame;
            int parity = -1;  // of a field; -1: a whole picture
            std::shared_ptr<const HostFrame> alone;  // the field with its other lines made
        };
        Moment current;
        Work pending;
        int64_t nextFrame = 0;
        int nextField = 0;  // of nextFrame, in time order
        auto lines = [](Moment& m, int parity) -> std::shared_ptr<const HostFrame> {
            if (m.parity < 0 || m.parity == parity) return m.frame;
            if (!m.alone) m.alone = interpolateField(*m.frame, m.parity);
            return m.alone;
        };
        auto resampleUntil = [&](double until) {
            while (nextFrame < frames) {
                const double tau = static_cast<double>(nextFrame) / outRate + (nextField == 1 ? 0.5 / outRate : 0);
                if (tau >= until - 1e-9) break;
                if (!interlaced) {
                    Work w;
                    w.pts = nextFrame++;
                    w.source[0] = w.source[1] = lines(current, current.parity < 0 ? 0 : 1 - current.parity);
                    w.n[0] = w.n[1] = fieldAt(tau);
                    if (!emit(std::move(w))) return false;
                    continue;
                }
                const int parity = nextField == 0 ? firstParity : 1 - firstParity;
                pending.source[parity] = lines(current, parity);
                pending.n[parity] = fieldAt(tau);
                if (nextField == 0) {
                    nextField = 1;
                    continue;
                }
                pending.first = firstParity;
                pending.pts = nextFrame++;
                nextField = 0;
                if (!emit(std::exchange(pending, Work{}))) return false;
            }
            return true;
        };
        std::shared_ptr<const HostFrame> previous;
        double previousTime = 0;
        int64_t previousPts = 0;
        int64_t step = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(inputRate), f.timeBase));
        for (int64_t index = 0;; ++index) {
            std::shared_ptr<HostFrame> frame = pictures.take();
            int64_t pts = 0;
            std::string readError;
            std::shared_ptr<const AVFrame> original;
            if (!input.read(*frame, pts, readError, mode == Conversion::keep ? &original : nullptr)) {
                if (!readError.empty()) fault.set(readError);
                break;
            }
            const double t = static_cast<double>(pts - f.startPts) * tick;
            if (t >= seconds - 1e-9 && index > 0) break;
            std::shared_ptr<const HostFrame> picture = std::move(frame), stored;
            if (turns != 0) {
                std::shared_ptr<HostFrame> shown = pictures.take();
                turnFrame(*picture, turns, *shown);
                stored = std::exchange(picture, std::move(shown));
            }
            Work work;
            work.pts = pts;
            bool ok = true;
            switch (mode) {
                case Conversion::resample: {
                    const bool fielded = f.order == FieldOrder::tff || f.order == FieldOrder::bff;
                    for (int i = 0; i < (fielded ? 2 : 1) && ok; ++i) {
                        Moment m{t + i * half, picture, fielded ? (i == 0 ? inputFirst : 1 - inputFirst) : -1, nullptr};
                        if (current.frame) ok = resampleUntil(m.time);
                        current = std::move(m);
                    }
                    break;
                }
                case Conversion::keep:
                    work.original = std::move(original);
                    work.stored = std::move(stored);
                    work.first = interlaced ? inputFirst : 0;
                    work.source[0] = work.source[1] = picture;
                    work.n[work.first] = fieldAt(t);
                    work.n[1 - work.first] = interlaced ? fieldAt(t + half) : fieldAt(t);
                    ok = emit(std::move(work));
                    break;
                case Conversion::reorder:
                    // The field that came second moves into the next frame,
                    // where it comes first: a delay of one field.  The first
                    // frame's missing field is made from its other one.
                    work.first = firstParity;
                    work.source[firstParity] = previous ? previous : interpolateField(*picture, 1 - firstParity);
                    work.n[firstParity] = fieldAt(previous ? previousTime + half : t - half);
                    work.source[1 - firstParity] = picture;
                    work.n[1 - firstParity] = fieldAt(t);
                    ok = emit(std::move(work));
                    break;
                case Conversion::bob:
                    for (int i = 0; i < 2 && ok; ++i) {
                        const int parity = i == 0 ? inputFirst : 1 - inputFirst;
                        Work moment;
                        moment.pts = 2 * pts + i * step;
                        moment.first = 0;
                        moment.source[0] = moment.source[1] = interpolateField(*picture, parity);
                        moment.n[0] = moment.n[1] = fieldAt(t + i * half);
                        ok = emit(std::move(moment));
                    }
                    break;
                case Conversion::pairs:
                    if (index % 2 == 0) break;  // waits for its partner
                    work.pts = previousPts;
                    work.first = firstParity;
                    work.source[firstParity] = previous;
                    work.n[firstParity] = fieldAt(previousTime);
                    work.source[1 - firstParity] = picture;
                    work.n[1 - firstParity] = fieldAt(t);
                    ok = emit(std::move(work));
                    break;
                case Conversion::split:
                    work.first = firstParity;
                    work.source[0] = work.source[1] = picture;
                    work.n[firstParity] = fieldAt(t);
                    work.n[1 - firstParity] = fieldAt(t + half);
                    ok = emit(std::move(work));
                    break;
            }
            if (!ok) break;
            previous = picture;
            previousTime = t;
            previousPts = pts;
        }
        // The source has ended: its last moment fills the frames left.
        if (mode == Conversion::resample && current.frame && fault.get().empty())
            resampleUntil(std::numeric_limits<double>::infinity());
        closeToRender();
    });

    const auto start = Clock::now();
    double effectSeconds = 0;
    int64_t fieldsDone = 0, failed = 0, framesDone = 0, logged = 0;
    std::string renderError;
    // The encoder takes the converted pictures on a thread of its own, so
    // that the next frame's conversion runs beside it, on whichever core
    // has room.
    struct Converted {
        VideoOutput::Picture picture;
        int64_t pts = 0;
    };
    BoundedQueue<Converted> toEncode(2);
    std::thread encoder;
    if (output)
        encoder = std::thread([&] {
            cores.otherThread();
            Converted item;
            while (stopSignal == 0 && toEncode.pop(item)) {
                std::string encodeError;
                if (!output->encode(std::move(item.picture), item.pts, encodeError)) {
                    fault.set(encodeError);
                    break;
                }
            }
            // Whatever ended the encoding lets the converter go.
            toEncode.cancel();
        });
    std::thread consumer([&] {
        cores.converterThread();
        Progress progress(job.effect, frames);
        Rendered item;
        for (int64_t k = 0; stopSignal == 0 && toWrite[static_cast<size_t>(k % copies)]->pop(item); ++k) {
            if (!item.messages.empty()) {
                progress.clear();
                for (const std::string& line : item.messages) std::fprintf(stderr, "%s\n", line.c_str());
            }
            effectSeconds += item.effectSeconds;
            failed += item.failed;
            logged += item.logged;
            if (!item.error.empty()) {
                renderError = item.error;
                break;
            }
            if (output) {
                std::string convertError;
                std::shared_ptr<HostFrame> back;  // a clip shown turned: the picture as the file stores it
                if (turns != 0) {
                    back = pictures.take();
                    turnFrame(*item.picture, 4 - turns, *back);
                }
                VideoOutput::Picture picture = output->convert(back ? *back : *item.picture, convertError,
                                                               item.given.get(), item.original.get());
                if (!picture) fault.set(convertError);
                if (!picture || !toEncode.push({std::move(picture), item.pts})) break;
            }
            if (sheet && sheet->wants(item.frame)) sheet->add(item.frame, *item.picture);
            fieldsDone += 2;
            ++framesDone;
            progress.update(framesDone);
        }
        progress.clear();
        // The encoder takes what is queued and stops (at once on a stop
        // signal); after a failure that is at most two frames more, whose
        // file is then removed.  Whatever ended the writing ends the rest.
        toEncode.close();
        cancelAll();
    });

    // One copy of the effect at work: both fields of each of its frames.
    auto renderFrames = [&](int copy) {
        Effect& effect = *effects[static_cast<size_t>(copy)];
        BoundedQueue<Work>& in = *toRender[static_cast<size_t>(copy)];
        BoundedQueue<Rendered>& out = *toWrite[static_cast<size_t>(copy)];
        Work work;
        while (stopSignal == 0 && in.pop(work)) {
            Rendered done;
            done.frame = work.frame;
            done.pts = work.pts;
            done.picture = std::move(work.target);
            struct Pass {
                uint32_t n;
                int parity;
                const HostFrame* source;
            };
            const Pass passes[2] = {{work.n[work.first], work.first, work.source[work.first].get()},
                                    {work.n[1 - work.first], 1 - work.first, work.source[1 - work.first].get()}};
            for (const Pass& pass : passes) {
                if (withoutTitle) break;
                const auto t0 = Clock::now();
                std::string fieldError;
                const bool ok = effect.render(pass.n, pass.parity == 1, *pass.source, *done.picture, fieldError);
                done.effectSeconds += secondsSince(t0);
                // A failure the effect logged but did not return leaves the
                // field as the video was: said per field, counted for the end.
                bool loggedFailure = false;
                for (const Effect::JournalLine& line : effect.newJournal()) {
                    if (line.level >= 4) {
                        loggedFailure = true;
                        done.messages.push_back("qbx render: warning: field " + std::to_string(pass.n) + ": " + line.text);
                    } else {
                        done.messages.push_back(line.text);
                    }
                }
                if (ok && loggedFailure) ++done.logged;
                if (!ok) {
                    if (!job.keepGoing) {
                        done.error = fieldError;
                        break;
                    }
                    ++done.failed;
                }
            }
            const bool passThrough = work.original && work.source[0] == work.source[1];
            if (passThrough) {
                done.given = work.stored ? work.stored : work.source[0];
                done.original = std::move(work.original);
            }
            const bool failedHere = !done.error.empty();
            if (!out.push(std::move(done)) || failedHere) break;
        }
        out.close();
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < copies; ++i)
        helpers.emplace_back([&, i] {
            cores.effectThread(i);
            renderFrames(i);
        });
    cores.effectThread(0);
    renderFrames(0);
    for (std::thread& helper : helpers) helper.join();
    // Every copy has stopped; the producer may still be waiting for room.
    for (auto& q : toRender) q->cancel();
    producer.join();
    consumer.join();
    if (encoder.joinable()) encoder.join();
    const int stoppedBy = stopSignal;
    cores.anyCore();
    for (const auto& effect : effects) effect->destroy();
    showJournal();
    if (stoppedBy != 0) {
        output.reset();  // removes the unfinished file
        std::string kept;
        if (!job.output.empty()) kept += job.output;
        if (!job.contactSheet.empty()) kept += (kept.empty() ? "" : " and ") + job.contactSheet;
        std::fprintf(stderr, "qbx render: stopped by %s after %lld of %lld frames%s\n",
                     stoppedBy == SIGINT ? "Ctrl-C" : stoppedBy == SIGHUP ? "SIGHUP" : "SIGTERM", static_cast<long long>(framesDone),
                     static_cast<long long>(frames), kept.empty() ? "" : ("; " + kept + " not written").c_str());
        return 128 + stoppedBy;
    }
    if (!renderError.empty()) return fail(renderError);
    if (std::string f = fault.get(); !f.empty()) return fail(f);
    if (output && !output->finish(error)) return fail(error);
    if (output && !output->note().empty()) std::fprintf(stderr, "qbx render: note: %s\n", output->note().c_str());
    if (sheet && !sheet->finish(error)) return fail(error);

    const double wall = secondsSince(start);
    if (failed > 0)
        std::fprintf(stderr, "qbx render: warning: %lld fields failed and show the video unchanged\n",
                     static_cast<long long>(failed));
    const int64_t calls = fieldsDone;
    if (!job.quiet)
        std::fprintf(stderr, "%s: %lld fields in %.1f s, %.1f ms per field in the effect; the effect's clock: %d fields/s\n",
                     job.effect.c_str(), static_cast<long long>(calls), wall,
                     calls > 0 ? 1000.0 * effectSeconds / calls : 0.0, clock);
    const std::string shape = std::to_string(width) + "x" + std::to_string(height) + ", " + rateText(frameRate) +
                              " frames/s " +
                              (interlaced ? (order == FieldOrder::bff ? "interlaced, lower field first"
                                                                      : "interlaced, upper field first")
                                          : "progressive");
    if (output && !job.quiet) {
        const size_t streams = output->copiedStreams(), again = output->reencodedStreams();
        std::string audio;
        if (streams == 1) audio = again ? ", the audio encoded again" : ", the audio copied";
        if (streams > 1)
            audio = ", " + std::to_string(streams) + " audio streams " +
                    (again ? "(" + std::to_string(again) + " encoded again)" : std::string("copied"));
        std::printf("wrote %s (%s, %s, %lld frames%s)\n", job.output.c_str(), output->codecName().c_str(),
                    shape.c_str(), static_cast<long long>(framesDone), audio.c_str());
    }
    if (sheet && !job.quiet) std::printf("wrote %s (contact sheet)\n", job.contactSheet.c_str());
    if (!job.input.empty() && !input.cutShort().empty())
        std::fprintf(stderr,
                     "qbx render: warning: %s could not be read to its end (%s): it may be cut short or damaged; "
                     "the %lld frames before that were written\n",
                     job.input.c_str(), input.cutShort().c_str(), static_cast<long long>(framesDone));
    if (logged > 0) {
        std::fprintf(stderr,
                     "qbx render: warning: the effect logged failures on %lld fields, which may show the video "
                     "without the title%s\n",
                     static_cast<long long>(logged), job.keepGoing ? "" : " (status 2; --keep-going accepts them)");
        if (!job.keepGoing) return 2;
    }
    return 0;
}

}  // namespace video
