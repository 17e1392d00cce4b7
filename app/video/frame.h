// Frames of host pixels, the fields they are made of, and the colour
// arithmetic of the host's pixel format (key, Cr, Cb, Y; BT.601 studio range).
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vlimages.h"

namespace video {

// A whole frame in host pixels: 4 bytes per pixel in the order key, Cr, Cb,
// Y; rows follow without gaps.
struct HostFrame {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;

    // Every byte 0.
    void resize(int32_t w, int32_t h);
    // The size alone, for a caller that then writes every pixel: a frame of
    // the same size keeps its storage and whatever its pixels held.
    void reshape(int32_t w, int32_t h);
    uint8_t* row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * width * 4; }
    const uint8_t* row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * width * 4; }
};

// Frames handed out again once their last holder lets go of them.  A
// render makes two frames for each frame of video, 8 MB each at 1920x1080,
// and fresh memory costs a page fault per page besides its fill.  At most
// `keep` frames wait for their next use; the pool may be left before the
// frames it handed out.
class FramePool {
public:
    explicit FramePool(size_t keep);
    // A frame of any size and content, to be sized and written by the caller.
    std::shared_ptr<HostFrame> take();

private:
    struct Stock {
        std::mutex mutex;
        std::vector<std::unique_ptr<HostFrame>> frames;
        size_t keep = 0;
    };
    std::shared_ptr<Stock> stock_;
};

// The two fields of a frame by line parity: parity 0 holds frame lines 0, 2,
// 4 ..., parity 1 lines 1, 3, 5 ...  A field is width x height / 2.
// Both copy min(width) x min(field lines) and leave the rest as it is, so a
// mismatched image never reads or writes outside either buffer.
void extractField(const HostFrame& frame, int parity, HostImage& field);
void weaveField(const HostImage& field, int parity, HostFrame& frame);
// extractField, and transparent black wherever the frame has no pixel for
// the field (a frame smaller than the field): every pixel of the field is
// written.
void extractWholeField(const HostFrame& frame, int parity, HostImage& field);

// `from` turned clockwise by `quarters` quarter turns (0 to 3) into `to`:
// a quarter turn makes a W x H frame H x W.  Every pixel is moved, none
// changed, so turning back gives `from` again.
void turnFrame(const HostFrame& from, int quarters, HostFrame& to);

struct Ycc {
    uint8_t y, cb, cr;
};

// 8-bit RGB (full range) to BT.601 studio YCbCr, rounded.
Ycc studioFromRgb(uint8_t r, uint8_t g, uint8_t b);
// A line of R, G, B values (clamped to 0 .. 255 and truncated to bytes) to
// host pixels with a key of 0.
void studioLineFromRgb(const float* rgb, uint8_t* out, int32_t count);
// Host pixel word as the plug-ins store colours in settings: key in the low
// byte, then Cr, Cb, Y.
constexpr int32_t hostPixelWord(uint8_t key, Ycc c) {
    return static_cast<int32_t>(uint32_t(key) | uint32_t(c.cr) << 8 | uint32_t(c.cb) << 16 | uint32_t(c.y) << 24);
}

// The luma weights of a YCbCr matrix.
struct YccMatrix {
    double kr = 0.299;
    double kb = 0.114;
};
constexpr YccMatrix kBt601{0.299, 0.114};
constexpr YccMatrix kBt709{0.2126, 0.0722};
constexpr YccMatrix kBt2020{0.2627, 0.0593};

// Re-expresses studio-range YCbCr of one matrix in another (through linear
// RGB-prime, no transfer change), in 14-bit fixed point.  The host speaks
// BT.601; HD video usually BT.709.
class MatrixConversion {
public:
    MatrixConversion() = default;
    MatrixConversion(YccMatrix from, YccMatrix to);
    bool identity() const { return identity_; }
    Ycc apply(Ycc in) const;
    // In place over host pixels, or from one run of them into another (the
    // key byte copied).
    void apply(uint8_t* hostPixels, size_t count) const;
    void apply(const uint8_t* from, uint8_t* to, size_t count) const;

private:
    bool identity_ = true;
    int32_t m_[3][3] = {};
};

}  // namespace video
