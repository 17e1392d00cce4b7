// Where the frames under the title come from: a video file read with
// FFmpeg's libraries, or a background made here.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include "video/convert.h"
#include "video/frame.h"

namespace video {

enum class FieldOrder : uint8_t { unknown, progressive, tff, bff };

// A stream that the output carries over as it is (audio).
struct CopiedStream {
    int index = -1;                          // in the input
    const AVCodecParameters* codec = nullptr;  // owned by the input
    AVRational timeBase{1, 1};
};

struct InputFormat {
    int32_t width = 0;
    int32_t height = 0;
    AVRational frameRate{0, 1};
    AVRational timeBase{1, 25};  // of the stream's timestamps
    int64_t startPts = 0;        // of the first picture, in the time base
    int64_t endPts = 0;          // where the last picture ends
    FieldOrder order = FieldOrder::unknown;
    ColourDescription colour;
    AVRational aspect{1, 1};  // of a pixel
    int64_t frameCount = -1;  // -1: not known
    std::vector<uint8_t> displayMatrix;  // 36 bytes when the stream has one (rotation)
    std::vector<CopiedStream> audio;
    AVPixelFormat pixels = AV_PIX_FMT_NONE;  // as decoded
};

// A video file, decoded frame by frame in order.
class VideoInput {
public:
    VideoInput();
    VideoInput(const VideoInput&) = delete;
    VideoInput& operator=(const VideoInput&) = delete;
    ~VideoInput();

    // Opens the file and decodes its first picture to learn its scan; counts
    // the frames when the container does not say.
    bool open(const std::string& path, std::string& error);
    const InputFormat& format() const;
    // The next frame and its presentation time in the stream's time base;
    // false at the end (error left empty) or on a fault.
    // With `original`, also the decoded picture itself.
    bool read(HostFrame& frame, int64_t& pts, std::string& error, std::shared_ptr<const AVFrame>* original = nullptr);
    // Why the reading ended before the end of the file (a cut-off or
    // damaged file: the pictures after that point are lost), or empty.
    const std::string& cutShort() const;
    // Where the packets of the audio streams go as they are read (the sink
    // takes each one over); those read before it is set are kept for it.
    void setAudioSink(std::function<void(AVPacket*)> sink);

    struct State;

private:
    friend bool loadPicture(const std::string&, int32_t, int32_t, HostFrame&, std::string&);
    std::unique_ptr<State> state_;
};

// One decoded picture of an image file, scaled to cover width x height and
// cut to it, in host pixels.
bool loadPicture(const std::string& path, int32_t width, int32_t height, HostFrame& frame, std::string& error);

// --background: "gradient", "bars", "colour:#RRGGBB" (also "color:") or an
// image file.
struct BackgroundSpec {
    enum class Kind : uint8_t { gradient, bars, colour, image } kind = Kind::gradient;
    Ycc colour{16, 128, 128};
    std::string image;
};
bool parseBackground(const std::string& text, BackgroundSpec& wanted, std::string& error);

// Pictures of a background over time.
class Background {
public:
    bool setup(const BackgroundSpec& wanted, int32_t width, int32_t height, std::string& error);
    // The picture at `seconds`; each field takes its own lines.
    void render(double seconds, HostFrame& frame) const;

private:
    BackgroundSpec spec_;
    int32_t width_ = 0, height_ = 0;
    HostFrame still_;  // image and colour backgrounds
};

}  // namespace video
