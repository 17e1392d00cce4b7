// Where rendered frames go: a video file, a numbered PNG sequence, a
// contact sheet.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "video/convert.h"
#include "video/frame.h"
#include "video/source.h"

namespace video {

struct OutputSpec {
    std::string path;  // "out.mp4", "out.mov" (ProRes), "frames/%05d.png"
    int32_t width = 0;
    int32_t height = 0;
    AVRational frameRate{25, 1};
    AVRational timeBase{0, 1};     // of the timestamps given to write; 0: 1 / frameRate
    AVRational aspect{1, 1};       // of a pixel
    std::vector<uint8_t> displayMatrix;  // 36 bytes: the rotation players apply
    std::vector<CopiedStream> audio;     // carried over packet for packet
    FieldOrder order = FieldOrder::progressive;  // tff or bff: woven fields, marked interlaced
    ColourDescription colour;
    std::string codec;  // "h264", "prores", "ffv1" (lossless); empty: by the file's extension
    std::string quality = "fast";  // H.264: fast (one thread, a quick preset), good, best
    // The source's pixel format: kept where the encoder takes it, so that
    // the video outside the title can be passed through sample for sample.
    AVPixelFormat sourcePixels = AV_PIX_FMT_NONE;
};

class VideoOutput {
public:
    VideoOutput();
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;
    ~VideoOutput();

    // `warning` receives a note for the user when the output falls back.
    bool open(const OutputSpec& wanted, std::string& error, std::string& warning);
    // A frame is written in two steps, so that a render can convert the
    // next frame on one thread while the encoder works on another (one
    // thread converts, one encodes).  convert() makes the picture the
    // encoder takes (empty, with `error`, on failure).  With `source` (the
    // host frame the effect was given) and `original` (the decoded picture
    // it was made from), every sample whose pixels the effect left as they
    // were is the original's own.
    struct PictureFree {
        void operator()(AVFrame* picture) const;
    };
    using Picture = std::unique_ptr<AVFrame, PictureFree>;
    Picture convert(const HostFrame& frame, std::string& error, const HostFrame* source = nullptr,
                    const AVFrame* original = nullptr);
    // Takes the picture over; `pts` in the time base: when the frame is shown.
    bool encode(Picture picture, int64_t pts, std::string& error);
    // A packet of one of the copied streams (input numbering), taken over;
    // dropped when that stream could not be carried.  Any thread.
    bool writeCopied(AVPacket* packet, std::string& error);
    // Flushes the encoder and closes the file.
    bool finish(std::string& error);
    // A note for the user from finish(), or empty.
    const std::string& note() const;
    // "H.264", "ProRes 422", "PNG" ...
    const std::string& codecName() const;
    // How many of the streams to copy the file carries.
    size_t copiedStreams() const;
    // How many of those are encoded again (their codec does not fit the file).
    size_t reencodedStreams() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// A grid of frames spread over the effect, written as one PNG.
class ContactSheet {
public:
    static constexpr int kColumns = 4;
    static constexpr int kCells = 12;

    bool setup(const std::string& path, int64_t frameCount, int32_t width, int32_t height, std::string& error);
    // Whether frame `index` is one of the sheet's.
    bool wants(int64_t index) const;
    void add(int64_t index, const HostFrame& frame);
    bool finish(std::string& error);

private:
    std::string path_;
    std::vector<int64_t> picks_;
    int32_t width_ = 0, height_ = 0;        // of a frame
    int32_t cellWidth_ = 0, cellHeight_ = 0;
    int32_t sheetWidth_ = 0, sheetHeight_ = 0;
    std::vector<uint8_t> rgb_;
};

// Files are written under a temporary name beside the target and renamed
// over it only once complete, so that a failed or stopped render leaves the
// file of that name as it was.
std::string temporaryBeside(const std::string& path);
// Whether the frames of `pattern` (PNG frames: a name that holds a number
// pattern, frames/%05d.png; false for any other path) would be written over
// the file `path`: one of the pattern's folder with a name the pattern gives.
// A `path` that is a pattern itself stands for the frames of it that exist.
bool writtenOverBy(const std::string& pattern, const std::string& path);
// Renames `temporary` to `path`; on failure removes it and says why.
bool commitFile(const std::string& temporary, const std::string& path, std::string& error);
// `size` bytes into `path`, whole or not at all: written beside it and put
// in place once complete, so that a full disk leaves the old file as it was.
// What is not a file (a device) is written directly.
bool writeFileWhole(const std::string& path, const void* data, size_t size, std::string& error);

// Writes 8-bit RGB rows as a PNG with FFmpeg's encoder.
bool writePngFile(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgb,
                  std::string& error);

}  // namespace video
