#include "video/render_job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

#include "titles.h"
#include "video/output.h"
#include "video/pipeline.h"

namespace video {

const char* const kDemoTitle =
    "qbx\n3D titles over video\n---\nTitles on boxes, balls and panels\nletters that wave, spin and fly\n---\n"
    "qbx render EFFECT --title \"Your text\"\nqbx info --all";

RateInfo detectRate(AVRational frameRate) {
    RateInfo info;
    const double f = frameRate.den > 0 && frameRate.num > 0 ? av_q2d(frameRate) : 25.0;
    auto near = [&](double target) { return std::fabs(f - target) < 0.02; };
    if (near(25) || near(50)) {
        info.framePerField = near(50);
        return info;
    }
    if (near(30) || near(30000.0 / 1001) || near(60) || near(60000.0 / 1001)) {
        info.rate60 = true;
        info.framePerField = f > 45;
        return info;
    }
    // Other rates (film's 24, odd webcam rates) play on the nearest clock.
    info.exact = false;
    info.framePerField = f > 40;
    const double perField = info.framePerField ? f : 2 * f;
    info.rate60 = perField > 55;
    return info;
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
        std::fprintf(stderr, "\r\033[K%s [%s] %lld/%lld fields  %.1f fields/s  %lld:%02lld left", label_.c_str(),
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

struct Work {
    int64_t frame = -1;
    std::shared_ptr<const HostFrame> first;   // source of the first field (or the moment)
    std::shared_ptr<const HostFrame> second;  // source of the second field (interlaced)
};

struct Rendered {
    int64_t frame = -1;
    std::shared_ptr<HostFrame> picture;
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

// Ctrl-C and SIGTERM end a render between frames: the renderer sees the
// number here, stops the threads and removes the unfinished file.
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
    }
    ~StopSignals() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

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
        for (const Named& r : reads)
            if (!r.path.empty() && sameFile(r.path, w.path))
                return fail(std::string(w.option) + " " + w.path + " is the same file as " + r.option + " " + r.path +
                            "; write the output to another name");
    }
    const StopSignals stopSignals;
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

    // ---- the source -----------------------------------------------------
    VideoInput input;
    Background background;
    int32_t width = job.width, height = job.height;
    ColourDescription colour;
    RateInfo rate;
    AVRational fieldRate{50, 1};
    FieldOrder order = FieldOrder::tff;
    int64_t availableFields = -1;
    bool progressive = true;
    if (!job.input.empty()) {
        if (!input.open(job.input, error)) return fail(error);
        const InputFormat& f = input.format();
        width = f.width;
        height = f.height;
        colour = f.colour;
        rate = detectRate(f.frameRate);
        if (job.rate) rate.rate60 = *job.rate == 60;
        if (!rate.exact || job.rate) {
            fieldRate = AVRational{rate.rate60 ? 60 : 50, 1};
            if (!rate.exact)
                std::fprintf(stderr, "qbx render: note: %s runs at %s frames/s; the effect times it as %d fields/s\n",
                             job.input.c_str(), rateText(f.frameRate).c_str(), rate.rate60 ? 60 : 50);
        } else {
            fieldRate = rate.framePerField ? f.frameRate : av_mul_q(f.frameRate, AVRational{2, 1});
        }
        if (f.order == FieldOrder::tff || f.order == FieldOrder::bff) order = f.order;
        progressive = rate.framePerField;
        if (f.frameCount > 0) availableFields = rate.framePerField ? f.frameCount : 2 * f.frameCount;
        if (availableFields < 0 && !job.duration)
            return fail(job.input + ": the length of the video is not known; give --duration SECONDS");
    } else {
        if (!background.setup(job.background, width, height, error)) return fail(error);
        colour = defaultColour(height);
        rate.rate60 = job.rate && *job.rate == 60;
        fieldRate = AVRational{rate.rate60 ? 60 : 50, 1};
    }
    if (width > 3840 || height > 2160)
        return fail("the frames are " + std::to_string(width) + "x" + std::to_string(height) +
                    "; the effects draw frames up to 3840x2160");
    if (job.progressive) progressive = *job.progressive;
    if (job.fieldOrder) order = *job.fieldOrder;
    const bool interlaced = !progressive;
    const int firstParity = order == FieldOrder::bff ? 1 : 0;

    constexpr double kDemoSeconds = 6;
    const double seconds = job.duration ? *job.duration : kDemoSeconds;
    if (!(seconds > 0) || seconds > 86400) return fail("--duration: give a length of more than 0 seconds");
    int64_t fields = std::llround(seconds * av_q2d(fieldRate));
    if (job.duration && availableFields >= 0) fields = std::min(fields, availableFields);
    if (!job.duration && availableFields >= 0) fields = availableFields;
    if (interlaced) fields -= fields % 2;
    if (fields < 1 || fields > UINT32_MAX)
        return fail("the effect would last " + std::to_string(fields) + " fields; nothing to render");
    const int64_t frames = interlaced ? fields / 2 : fields;
    const AVRational frameRate = interlaced ? av_mul_q(fieldRate, AVRational{1, 2}) : fieldRate;

    // ---- the effect -----------------------------------------------------
    qbxhost::TitleHandle title = qbxhost::buildTitle(model, width, height, error);
    if (!title) return fail(error);
    Effect effect;
    EffectOptions options = job.effectOptions;
    options.rate60 = rate.rate60;
    if (!effect.load(job.effect, job.pluginFile, error) || !effect.configure(options, error)) return fail(error);
    auto showJournal = [&](Progress* progress) {
        const std::vector<std::string> lines = effect.newJournalEntries();
        if (lines.empty()) return;
        if (progress) progress->clear();
        for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
    };
    if (withoutTitle)
        std::fprintf(stderr, "qbx render: note: the title is empty; the video is written without the effect\n");
    else if (!effect.create(title.get(), static_cast<uint32_t>(fields), width, height, error)) {
        showJournal(nullptr);
        return fail(error);
    }

    // ---- the outputs ----------------------------------------------------
    std::unique_ptr<VideoOutput> output;
    if (!job.output.empty()) {
        output = std::make_unique<VideoOutput>();
        OutputSpec wanted;
        wanted.path = job.output;
        wanted.width = width;
        wanted.height = height;
        wanted.frameRate = frameRate;
        wanted.order = interlaced ? order : FieldOrder::progressive;
        wanted.colour = colour;
        std::string warning;
        if (!output->open(wanted, error, warning)) return fail(error);
        if (!warning.empty()) std::fprintf(stderr, "qbx render: warning: %s\n", warning.c_str());
    }
    std::unique_ptr<ContactSheet> sheet;
    if (!job.contactSheet.empty()) {
        sheet = std::make_unique<ContactSheet>();
        if (!sheet->setup(job.contactSheet, frames, width, height, error)) return fail(error);
    }

    // ---- the pipeline ---------------------------------------------------
    BoundedQueue<Work> toRender(3);
    BoundedQueue<Rendered> toWrite(3);
    Fault fault;
    int64_t framesRead = 0;

    std::thread producer([&] {
        int64_t inputIndex = -1;
        std::shared_ptr<const HostFrame> current;
        bool ended = false;
        auto picture = [&](int64_t field) -> std::shared_ptr<const HostFrame> {
            if (job.input.empty()) {
                auto frame = std::make_shared<HostFrame>();
                background.render(static_cast<double>(field) / av_q2d(fieldRate), *frame);
                return frame;
            }
            const int64_t wanted = rate.framePerField ? field : field / 2;
            while (!ended && inputIndex < wanted) {
                auto frame = std::make_shared<HostFrame>();
                std::string readError;
                if (!input.read(*frame, readError)) {
                    ended = true;
                    if (!readError.empty()) fault.set(readError);
                    return nullptr;
                }
                ++inputIndex;
                current = std::move(frame);
            }
            return inputIndex == wanted ? current : nullptr;
        };
        for (int64_t k = 0; k < frames; ++k) {
            Work work;
            work.frame = k;
            work.first = picture(interlaced ? 2 * k : k);
            if (interlaced && work.first) work.second = picture(2 * k + 1);
            if (!work.first || (interlaced && !work.second)) break;
            framesRead = k + 1;
            if (!toRender.push(std::move(work))) break;
        }
        toRender.close();
    });

    std::thread consumer([&] {
        Rendered item;
        while (toWrite.pop(item)) {
            std::string writeError;
            if (output && !output->write(*item.picture, writeError)) {
                fault.set(writeError);
                toWrite.cancel();
                toRender.cancel();
                return;
            }
            if (sheet && sheet->wants(item.frame)) sheet->add(item.frame, *item.picture);
        }
    });

    const auto start = Clock::now();
    double effectSeconds = 0;
    int64_t fieldsDone = 0, failed = 0, framesDone = 0, logged = 0;
    std::string renderError;
    Progress progress(job.effect, fields);
    Work work;
    while (renderError.empty() && stopSignal == 0 && toRender.pop(work)) {
        auto target = std::make_shared<HostFrame>(*work.first);
        // Where the plug-in fails and --keep-going passes the video through,
        // each field must show its own source lines.
        if (interlaced && work.second != work.first) {
            for (int32_t y = 1 - firstParity; y < height; y += 2)
                std::copy_n(work.second->row(y), static_cast<size_t>(width) * 4, target->row(y));
        }
        struct Pass {
            uint32_t n;
            int parity;
            const HostFrame* source;
        };
        Pass passes[2];
        if (interlaced) {
            passes[0] = {static_cast<uint32_t>(2 * work.frame), firstParity, work.first.get()};
            passes[1] = {static_cast<uint32_t>(2 * work.frame + 1), 1 - firstParity, work.second.get()};
        } else {
            passes[0] = {static_cast<uint32_t>(work.frame), 0, work.first.get()};
            passes[1] = {static_cast<uint32_t>(work.frame), 1, work.first.get()};
        }
        for (const Pass& pass : passes) {
            if (withoutTitle) break;
            const auto t0 = Clock::now();
            std::string fieldError;
            const bool ok = effect.render(pass.n, pass.parity == 1, *pass.source, *target, fieldError);
            effectSeconds += secondsSince(t0);
            // A failure the effect logged but did not return leaves the
            // field as the video was: said per field, counted for the end.
            bool loggedFailure = false;
            for (const Effect::JournalLine& line : effect.newJournal()) {
                progress.clear();
                if (line.level >= 4) {
                    loggedFailure = true;
                    std::fprintf(stderr, "qbx render: warning: field %u: %s\n", pass.n, line.text.c_str());
                } else {
                    std::fprintf(stderr, "%s\n", line.text.c_str());
                }
            }
            if (ok && loggedFailure) ++logged;
            if (!ok) {
                if (!job.keepGoing) {
                    renderError = fieldError;
                    break;
                }
                ++failed;
            }
        }
        if (!renderError.empty()) break;
        fieldsDone += interlaced ? 2 : 1;
        ++framesDone;
        progress.update(fieldsDone);
        if (!toWrite.push(Rendered{work.frame, std::move(target)})) break;
    }
    progress.clear();
    const int stoppedBy = stopSignal;
    if (!renderError.empty() || stoppedBy != 0) {
        toRender.cancel();
        toWrite.cancel();
    } else {
        toWrite.close();
    }
    producer.join();
    consumer.join();
    effect.destroy();
    showJournal(nullptr);
    if (stoppedBy != 0) {
        output.reset();  // removes the unfinished file
        std::string kept;
        if (!job.output.empty()) kept += job.output;
        if (!job.contactSheet.empty()) kept += (kept.empty() ? "" : " and ") + job.contactSheet;
        std::fprintf(stderr, "qbx render: stopped by %s after %lld of %lld frames%s\n",
                     stoppedBy == SIGINT ? "Ctrl-C" : "SIGTERM", static_cast<long long>(framesDone),
                     static_cast<long long>(frames), kept.empty() ? "" : ("; " + kept + " not written").c_str());
        return 128 + stoppedBy;
    }
    if (!renderError.empty()) return fail(renderError);
    if (std::string f = fault.get(); !f.empty()) return fail(f);
    if (output && !output->finish(error)) return fail(error);
    if (sheet && !sheet->finish(error)) return fail(error);

    const double wall = secondsSince(start);
    if (framesDone < frames)
        std::fprintf(stderr, "qbx render: note: the video ended after %lld of %lld frames; the effect is cut short\n",
                     static_cast<long long>(framesRead), static_cast<long long>(frames));
    if (failed > 0)
        std::fprintf(stderr, "qbx render: warning: %lld fields failed and show the video unchanged\n",
                     static_cast<long long>(failed));
    const int64_t calls = interlaced ? fieldsDone : 2 * fieldsDone;
    std::fprintf(stderr, "%s: %lld fields in %.1f s, %.1f ms per field in the effect\n", job.effect.c_str(),
                 static_cast<long long>(calls), wall, calls > 0 ? 1000.0 * effectSeconds / calls : 0.0);
    const std::string shape = std::to_string(width) + "x" + std::to_string(height) + ", " + rateText(frameRate) +
                              " frames/s " +
                              (interlaced ? (order == FieldOrder::bff ? "interlaced, lower field first"
                                                                      : "interlaced, upper field first")
                                          : "progressive");
    if (output)
        std::printf("wrote %s (%s, %s, %lld frames)\n", job.output.c_str(), output->codecName().c_str(),
                    shape.c_str(), static_cast<long long>(framesDone));
    if (sheet) std::printf("wrote %s (contact sheet)\n", job.contactSheet.c_str());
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
