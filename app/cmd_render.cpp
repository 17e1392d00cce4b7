// qbx render: an effect over a video file or a built-in background, written
// as a video file, a PNG sequence or a contact sheet.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "plugins.h"
#include "video/render_job.h"

// Registers the render subcommand. Parsing fills a static Options, and the callback folds it into
// a video::RenderJob for video::runRender. A status from runRender other than zero becomes the
// command's exit status.
void addRenderCommand(CLI::App& app) {
    auto* command = app.add_subcommand("render", "Render an effect over video (no arguments: a short demo)");
    command->footer(
        "The title text: lines separated by line breaks or a written \\n; a line of --- starts the next page,\n"
        "for example --title 'Hello\\n---\\nWorld'.  Without -o and --contact-sheet the video goes to\n"
        "qbx-demo.mp4 (or qbx-EFFECT.mp4) in the current folder.  The output keeps the input's frame rate,\n"
        "scan and field order unless --rate, --scan or --field-order convert them.  The effect's clock is\n"
        "50 fields/s for 25-based rates (25, 50) and 60 for the others (23.976, 24, 29.97, 30, 59.94, 60).\n"
        "Over --input a title is needed (--title '' for none: the video without the effect).  The output is\n"
        "written beside its name and put in place when the render succeeds; it may not be a file the render\n"
        "reads.  Ctrl-C stops with status 130 (SIGTERM: 143, SIGHUP: 129) and leaves no file behind.");
    // An empty string, a zero or -1 here means the option was not given. The callback copies a
    // field into the job only when it is set, so otherwise the job keeps its own default.
    struct Options {
        std::string effect;
        std::string input, background = "gradient", size, rate, clock, fieldOrder, scan;
        double duration = 0;
        std::string title, titleFile;
        std::vector<std::string> settings, choices;
        std::string preset, gap;
        int transition = -1;
        int effectThreads = 0;
        bool draft = false, keepGoing = false;
        std::string output, codec, quality = "fast", contactSheet, pluginPath;
    };
    // Static so that the fields outlive this function: CLI11 writes into them while parsing, and
    // the callback reads them later.
    static Options o;
    command->add_option("effect", o.effect, "effect, qbx1 to qbx17 (default qbx9)");
    auto* input = command->add_option("-i,--input", o.input, "video file to put the title over");
    auto* background = command->add_option("--background", o.background,
                                           "without --input: gradient, bars, colour:#RRGGBB or an image file")
                           ->capture_default_str();
    auto* size = command->add_option("--size", o.size, "without --input: frame size WxH (default 1280x720)");
    // Over a video file, the frames and their size come from the file. So --input cannot be given
    // together with --background or --size.
    input->excludes(background)->excludes(size);
    auto* duration =
        command->add_option("--duration", o.duration, "seconds (default: the whole input, or 6 over a background)");
    command->add_option("--rate", o.rate,
                        "frames per second of the output, converting the input's (25, 29.97, 30000/1001 ...)");
    command->add_option("--clock", o.clock, "the effect's fields per second, 50 or 60 (default: by the frame rate)")
        ->check(CLI::IsMember({"50", "60"}));
    command->add_option("--field-order", o.fieldOrder, "which field comes first (default: the input's, else tff)")
        ->check(CLI::IsMember({"tff", "bff"}));
    command->add_option("--scan", o.scan,
                        "interlaced: fields woven into frames; progressive: whole frames (one per field of an interlaced input)")
        ->check(CLI::IsMember({"interlaced", "progressive"}));
    auto* title = command->add_option("--title", o.title, "title text (see below)");
    auto* titleFile = command->add_option("--title-file", o.titleFile, "title file, plain text or .json");
    title->excludes(titleFile);
    command->add_option("--set", o.settings, "setting NAME=VALUE or INDEX=VALUE (qbx info EFFECT lists them)");
    command->add_option("--preset", o.preset, "settings record file (raw little-endian; short files set the first fields)");
    command->add_option("--transition", o.transition, "transition length in frames (effects with one)");
    command->add_option("--choice", o.choices, "choice entry ENTRY=INDEX (qbx6, qbx7, qbx8)");
    command->add_option("--gap", o.gap, "page gap of the rolls and crawls, NUM/DEN frame heights (default 1/1)");
    command->add_flag("--draft", o.draft, "no anti-aliasing pass");
    auto* output = command->add_option("-o,--output", o.output, "out.mp4 (H.264), out.mov (ProRes) or frames/%05d.png");
    command->add_option("--codec", o.codec, "h264, prores or ffv1 (lossless, into .mkv); default by the extension")
        ->check(CLI::IsMember({"h264", "prores", "ffv1"}));
    command->add_option("--quality", o.quality,
                        "H.264: fast (default; leaves a core to the effect), good or best (slower, smaller files)")
        ->check(CLI::IsMember({"fast", "good", "best"}));
    command->add_option("--contact-sheet", o.contactSheet, "PNG with a grid of frames across the effect");
    command->add_option("--effect-threads", o.effectThreads,
                        "copies of the effect rendering alternate frames at once, 1 to 8 (default: 2 with three\n"
                        "cores or more, or two cores and only a contact sheet; else 1); the pictures are the same")
        ->check(CLI::Range(1, 8));
    command->add_flag("--keep-going", o.keepGoing, "pass the video through where the effect fails a field");
    command->add_option("--plugin-path", o.pluginPath, "load the plug-in from this file")->group("");

    // The callback keeps the option handles for title, duration and output so that it can ask
    // whether each was given at all. The stored value can't tell that: --title '' still means "no
    // title", and -o '' must be refused.
    command->callback([title, duration, output] {
        video::RenderJob job;
        std::string error;
        // check prints the message that the parser just called left in error, then ends the
        // command with status 1.
        auto check = [&](bool ok) {
            if (!ok) {
                std::fprintf(stderr, "qbx render: %s\n", error.c_str());
                throw CLI::RuntimeError(1);
            }
        };
        // job.effect must be settled before pluginFile is worked out, since pluginFile is given
        // job.effect. An empty name keeps the job's default effect.
        if (!o.effect.empty()) job.effect = o.effect;
        job.pluginFile = video::pluginFile(job.effect, o.pluginPath, programDirectory());
        job.input = o.input;
        // The background is parsed even when --input is given. In that case it is the default
        // "gradient", because the two options exclude each other.
        check(video::parseBackground(o.background, job.background, error));
        if (!o.size.empty()) check(video::parseSize(o.size, job.width, job.height, error));
        if (duration->count() > 0) job.duration = o.duration;  // 0 too: it is refused, not taken as "whole"
        if (!o.rate.empty()) {
            AVRational rate{};
            check(video::parseFrameRate(o.rate, rate, error));
            job.rate = rate;
        }
        // IsMember lets only "50" or "60" through, so any value other than "60" means 50.
        if (!o.clock.empty()) job.clock = o.clock == "60" ? 60 : 50;
        if (!o.fieldOrder.empty()) job.fieldOrder = o.fieldOrder == "bff" ? video::FieldOrder::bff : video::FieldOrder::tff;
        if (!o.scan.empty()) job.progressive = o.scan == "progressive";
        // Taken whenever --title was given, even as an empty string. Per the footer, over --input
        // an empty title means the video without the effect.
        if (title->count() > 0) job.title = o.title;
        job.titleFile = o.titleFile;
        video::EffectOptions& effect = job.effectOptions;
        effect.settings = o.settings;
        effect.preset = o.preset;
        effect.choices = o.choices;
        // -1 is the "not given" marker, so a transition of 0 frames is still passed on.
        if (o.transition != -1) effect.transition = o.transition;
        if (!o.gap.empty()) check(video::parseGap(o.gap, effect.gapNumerator, effect.gapDenominator, error));
        effect.draft = o.draft;
        // A bare -o with an empty name is an error. Otherwise the empty name would fall through to
        // the default file name below.
        if (output->count() > 0 && o.output.empty()) {
            error = "-o: give a file name (out.mp4, out.mov or frames/%05d.png)";
            check(false);
        }
        job.output = o.output;
        job.codec = o.codec;
        job.quality = o.quality;
        job.contactSheet = o.contactSheet;
        // A default video name is used only when neither -o nor --contact-sheet was given, so a
        // contact sheet alone writes no video. With no effect named, the output is qbx-demo.mp4;
        // with "render qbx3" it is qbx-qbx3.mp4.
        if (job.output.empty() && job.contactSheet.empty())
            job.output = o.effect.empty() ? "qbx-demo.mp4" : "qbx-" + o.effect + ".mp4";
        job.keepGoing = o.keepGoing;
        // The Range check refuses an explicit 0. So 0 here only means the option was absent, and
        // the job keeps its own choice of thread count.
        if (o.effectThreads > 0) job.effectThreads = o.effectThreads;
        // runRender's status is passed through unchanged as the exit status, for example the
        // signal statuses the footer lists.
        if (const int status = video::runRender(job); status != 0) throw CLI::RuntimeError(status);
    });
}
