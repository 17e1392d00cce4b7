// qbx render as a job: a source of frames, an effect driven field by field,
// and outputs, with decoding and encoding on threads of their own beside
// the rendering.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "video/effect.h"
#include "video/source.h"

namespace video {

// How a frame rate maps onto the effects' field clock of 50 or 60 fields a
// second.  25 and 29.97/30 frames hold two fields each; 50 and 59.94/60
// frames are one moment each (rendered for both parities, or woven in pairs).
struct RateInfo {
    bool rate60 = false;
    bool framePerField = false;  // 50p/60p: one frame per field moment
    bool exact = true;           // false: the rate is none of these; timing is approximate
};
RateInfo detectRate(AVRational frameRate);

struct RenderJob {
    std::string effect = "qbx9";
    std::string pluginFile;  // resolved path of the plug-in

    std::string input;  // video file; empty: the background
    BackgroundSpec background;
    int32_t width = 1280;
    int32_t height = 720;
    std::optional<double> duration;  // seconds
    std::optional<int> rate;         // 50 or 60
    std::optional<FieldOrder> fieldOrder;
    std::optional<bool> progressive;  // --scan

    std::optional<std::string> title;  // plain-text form; unset: none given
    std::string titleFile;  // plain or JSON file
    EffectOptions effectOptions;

    std::string output;        // empty: no video written
    std::string contactSheet;  // empty: none
    bool keepGoing = false;
};

// Runs the job; messages for a person go to standard error, the result line
// to standard output.  Returns the exit status.
int runRender(const RenderJob& job);

// Whether two paths name one file (after links, hard links too).
bool sameFile(const std::string& a, const std::string& b);

// "1280x720": even sides, 16x16 to 3840x2160 (the largest frame the effects draw).
bool parseSize(const std::string& text, int32_t& width, int32_t& height, std::string& error);

// The title text of the command line: a two-character "\n" is a line break.
std::string titleFromArgument(const std::string& text);

// The title used when none is given: three pages.
extern const char* const kDemoTitle;

}  // namespace video
