// qbx render as a job: a source of frames, an effect driven field by field,
// and outputs, with decoding and encoding on threads of their own beside
// the rendering.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "video/effect.h"
#include "video/source.h"

namespace video {

// Whether the effect's clock for video of this frame rate is 60 fields a
// second (the 30-, 60- and 24-based rates) rather than 50 (25-based).
bool clock60(AVRational frameRate);

// The picture of one field alone: its lines kept, the other field's lines
// made from them (parity 0: lines 0, 2, 4 ... are kept).
std::shared_ptr<const HostFrame> interpolateField(const HostFrame& frame, int parity);

struct RenderJob {
    std::string effect = "qbx9";
    std::string pluginFile;  // resolved path of the plug-in

    std::string input;  // video file; empty: the background
    BackgroundSpec background;
    int32_t width = 1280;
    int32_t height = 720;
    std::optional<double> duration;  // seconds
    std::optional<AVRational> rate;  // frames/s of the output (--rate); unset: the input's
    std::optional<int> clock;        // the effect's fields a second, 50 or 60; unset: by the rate
    std::optional<FieldOrder> fieldOrder;
    std::optional<bool> progressive;  // --scan

    std::optional<std::string> title;  // plain-text form; unset: none given
    std::string titleFile;  // plain or JSON file
    EffectOptions effectOptions;

    std::string output;        // empty: no video written
    std::string codec;         // h264, prores, ffv1; empty: by the extension
    std::string quality = "fast";  // of H.264: fast, good, best
    std::string contactSheet;  // empty: none
    bool keepGoing = false;
    std::optional<int> effectThreads;  // copies of the effect at once; unset: by the cores and the output
    bool quiet = false;  // no summary lines: a render inside another command (the panel's preview)
};

// Runs the job; messages for a person go to standard error, the result line
// to standard output.  Returns the exit status.
int runRender(const RenderJob& job);

// Whether two paths name one file (after links, hard links too).
bool sameFile(const std::string& a, const std::string& b);

// A frame rate: "25", "29.97", "30000/1001"; the decimal forms of the
// 1000/1001 rates (23.976, 29.97, 59.94 ...) are taken as those exact rates.
bool parseFrameRate(const std::string& text, AVRational& rate, std::string& error);

// "1280x720": even sides, 16x16 to 3840x2160 (the largest frame the effects draw).
bool parseSize(const std::string& text, int32_t& width, int32_t& height, std::string& error);

// The title text of the command line: a two-character "\n" is a line break.
std::string titleFromArgument(const std::string& text);

// The title used when none is given: three pages.
extern const char* const kDemoTitle;

}  // namespace video
