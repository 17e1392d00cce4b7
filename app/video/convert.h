// Between FFmpeg's pictures and host frames.  Decoded pictures of any pixel
// format become host pixels (4:4:4, BT.601 studio range) and back; pictures
// of interlaced video with vertically subsampled chroma are converted one
// field at a time, so that a field's colour never mixes with the other
// field's, which shows a different moment.
#pragma once
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "video/frame.h"

struct SwsContext;

namespace video {

struct ColourDescription {
    AVColorSpace space = AVCOL_SPC_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

// The description players assume for a picture of that height when a file
// says nothing: BT.601 up to 576 lines, BT.709 above.
ColourDescription defaultColour(int32_t height);
// The matrix of a description; unspecified goes by the picture height.
YccMatrix matrixOf(AVColorSpace space, int32_t height);

// Decoded pictures to host frames.  Keeps its scaler between calls.
class PictureReader {
public:
    PictureReader() = default;
    PictureReader(const PictureReader&) = delete;
    PictureReader& operator=(const PictureReader&) = delete;
    ~PictureReader();

    // `perField`: the picture is interlaced.  Every host pixel gets key 0.
    bool read(const AVFrame& picture, bool perField, HostFrame& out, std::string& error);

private:
    SwsContext* sws_ = nullptr;
    AVFrame* padded_ = nullptr;
    std::vector<uint8_t> planes_;
};

// Host frames to pictures of one output format.
class PictureWriter {
public:
    PictureWriter() = default;
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;
    ~PictureWriter();

    // `colour` describes the output; RGB formats get full-range RGB of the
    // host's BT.601 colours.
    bool setup(int32_t width, int32_t height, AVPixelFormat format, const ColourDescription& colour, bool perField,
               std::string& error);
    // A picture of the output format with room for field-wise conversion;
    // null when out of memory.  The caller owns it.
    AVFrame* newPicture() const;
    // Into a fresh picture of newPicture: an encoder may still hold the last.
    bool write(const HostFrame& frame, AVFrame& picture, std::string& error);

private:
    int32_t width_ = 0, height_ = 0;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    ColourDescription colour_;
    bool perField_ = false;
    bool rgb_ = false;
    MatrixConversion matrix_;
    SwsContext* sws_ = nullptr;
    std::vector<uint8_t> planes_;
};

// Where the effect left a pixel as it was given (the same host pixel, or the
// same after the frame drivers' round trip through RGB, which outside the
// title is all they do to it), `picture` takes the sample of `original`, the
// decoded picture the host pixel was made from, at its own bit depth.  A
// colour sample is taken when every pixel it covers (in either field, for
// `interlaced`) is left as it was.  Nothing when the formats or sizes differ.
void passThrough(const HostFrame& given, const HostFrame& rendered, const AVFrame& original, bool interlaced,
                 AVFrame& picture);

}  // namespace video
