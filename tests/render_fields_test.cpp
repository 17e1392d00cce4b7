// Fields, colour conversion and the small parsers of qbx render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <random>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "colour.h"
#include "engine/isa.h"

#include "video/convert.h"
#include "video/effect.h"
#include "video/frame.h"
#include "video/render_job.h"
#include "video/source.h"
#include "catalogue.h"

using namespace video;

namespace {

// A frame whose every pixel names its line and column: Y = line, Cb = column.
HostFrame numberedFrame(int32_t w, int32_t h) {
    HostFrame frame;
    frame.resize(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = frame.row(y) + x * 4;
            p[0] = 0, p[1] = 128, p[2] = static_cast<uint8_t>(x), p[3] = static_cast<uint8_t>(y);
        }
    return frame;
}

struct Image {
    std::vector<uint8_t> pixels;
    HostImage image{};
    Image(int16_t w, int16_t h) : pixels(static_cast<size_t>(w) * h * 4, 0xEE) {
        image.pixels = pixels.data();
        image.width = w;
        image.height = h;
    }
};

AVFrame* yuv420(int w, int h) {
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    f->colorspace = AVCOL_SPC_BT470BG;
    f->color_range = AVCOL_RANGE_MPEG;
    EXPECT_EQ(av_frame_get_buffer(f, 0), 0);
    return f;
}

}  // namespace

TEST(Fields, SplitTakesLinesOfItsParityAndWeaveRestoresTheFrame) {
    const HostFrame frame = numberedFrame(6, 8);
    HostFrame woven;
    woven.resize(6, 8);
    for (int parity = 0; parity < 2; ++parity) {
        Image field(6, 4);
        extractField(frame, parity, field.image);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                EXPECT_EQ(field.pixels[(y * 6 + x) * 4 + 3], 2 * y + parity) << "parity " << parity;
                EXPECT_EQ(field.pixels[(y * 6 + x) * 4 + 2], x);
            }
        weaveField(field.image, parity, woven);
    }
    EXPECT_EQ(woven.pixels, frame.pixels);
}

TEST(Fields, MismatchedSizesCopyOnlyWhatBothHave) {
    const HostFrame frame = numberedFrame(4, 6);
    Image field(8, 5);  // wider and taller than the frame's fields
    extractField(frame, 1, field.image);
    EXPECT_EQ(field.pixels[3], 1);                      // line 1
    EXPECT_EQ(field.pixels[(2 * 8) * 4 + 3], 5);        // line 5
    EXPECT_EQ(field.pixels[(3 * 8) * 4 + 3], 0xEE);     // no line 7: untouched
    EXPECT_EQ(field.pixels[(0 * 8 + 5) * 4 + 3], 0xEE); // beyond the frame's width
    HostFrame small;
    small.resize(4, 6);
    weaveField(field.image, 0, small);  // must stay inside `small`
    EXPECT_EQ(small.row(4)[3], 5);
}

// The field handed to a plug-in is not cleared first, so every pixel must
// come from the frame or be transparent black where the frame has none.
TEST(Fields, AWholeFieldIsTheFramesLinesAndTransparentBlackBeyond) {
    const HostFrame frame = numberedFrame(4, 7);  // odd: the lower field has three lines
    const uint8_t clear[4] = {0x00, 0x80, 0x80, 0x10};
    struct Case {
        int16_t width, height;
        int parity;
        int lines, columns;  // what the frame has for the field
    };
    for (const Case c : {Case{4, 4, 0, 4, 4}, Case{4, 3, 1, 3, 4}, Case{4, 4, 1, 3, 4}, Case{6, 3, 0, 3, 4}}) {
        Image field(c.width, c.height);
        extractWholeField(frame, c.parity, field.image);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const uint8_t* p = field.pixels.data() + (static_cast<size_t>(y) * c.width + x) * 4;
                if (y < c.lines && x < c.columns) {
                    EXPECT_EQ(p[3], 2 * y + c.parity);
                    EXPECT_EQ(p[2], x);
                } else {
                    EXPECT_EQ(std::memcmp(p, clear, 4), 0) << c.width << "x" << c.height << " at " << x << "," << y;
                }
            }
    }
}

// A clip shown turned is drawn on turned and turned back: each quarter puts
// the corners where a turn clockwise puts them, and the turns that add up to
// a whole one give the frame back, across the blocks the pixels move in.
TEST(Fields, TurnsMoveCornersClockwiseAndTurningBackRestores) {
    HostFrame frame;
    frame.resize(37, 70);  // past one block each way, neither a multiple of it
    for (size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = static_cast<uint8_t>(i * 7 + i / 251);
    auto pixel = [](const HostFrame& f, int x, int y) {
        uint32_t word;
        std::memcpy(&word, f.row(y) + 4 * x, 4);
        return word;
    };
    const uint32_t topLeft = pixel(frame, 0, 0), topRight = pixel(frame, 36, 0), bottomLeft = pixel(frame, 0, 69);
    struct Case {
        int quarters, width, height;
        int topLeftX, topLeftY;  // where the top left corner goes
        int topRightX, topRightY;
        int bottomLeftX, bottomLeftY;
    } cases[] = {
        {0, 37, 70, 0, 0, 36, 0, 0, 69},
        {1, 70, 37, 69, 0, 69, 36, 0, 0},
        {2, 37, 70, 36, 69, 0, 69, 36, 0},
        {3, 70, 37, 0, 36, 0, 0, 69, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quarters);
        HostFrame turned, back;
        turnFrame(frame, c.quarters, turned);
        ASSERT_EQ(turned.width, c.width);
        ASSERT_EQ(turned.height, c.height);
        EXPECT_EQ(pixel(turned, c.topLeftX, c.topLeftY), topLeft);
        EXPECT_EQ(pixel(turned, c.topRightX, c.topRightY), topRight);
        EXPECT_EQ(pixel(turned, c.bottomLeftX, c.bottomLeftY), bottomLeft);
        turnFrame(turned, 4 - c.quarters, back);
        EXPECT_EQ(back.width, frame.width);
        EXPECT_TRUE(back.pixels == frame.pixels);
    }
}

// The frames of a render come back to their pool from whichever thread lets
// go last, keep their pixels' storage for the next picture of that size, and
// may outlive the pool.
TEST(Fields, APoolHandsOutAgainWhatItsHoldersLetGo) {
    std::shared_ptr<HostFrame> late;
    {
        FramePool pool(2);
        std::shared_ptr<HostFrame> first = pool.take();
        first->resize(64, 8);
        const uint8_t* storage = first->pixels.data();
        first.reset();
        std::shared_ptr<HostFrame> again = pool.take();
        again->reshape(64, 8);
        EXPECT_EQ(again->pixels.data(), storage);

        // Let go of on other threads, more than the pool keeps.
        std::vector<std::shared_ptr<HostFrame>> held;
        for (int i = 0; i < 5; ++i) held.push_back(pool.take());
        std::vector<std::thread> threads;
        for (auto& frame : held) threads.emplace_back([f = std::move(frame)]() mutable { f.reset(); });
        for (std::thread& t : threads) t.join();
        late = pool.take();
    }
    late->resize(4, 4);
    late.reset();  // after its pool: freed, nothing touched that is gone
}

TEST(Colour, StudioEncodingMatchesSwscale) {
    const uint8_t colours[][3] = {{0, 0, 0},       {255, 255, 255}, {255, 0, 0},   {0, 255, 0},  {0, 0, 255},
                                  {255, 255, 0},   {0, 255, 255},   {255, 0, 255}, {128, 128, 128},
                                  {12, 200, 77},   {191, 64, 3},    {1, 2, 254}};
    constexpr int kRun = 16;  // each colour over a run of pixels: no edge filtering
    const int n = static_cast<int>(std::size(colours));
    const int w = n * kRun;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * 3 * 2);
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) rgb[(row * w + x) * 3 + c] = colours[x / kRun][c];
    std::vector<uint8_t> planes(static_cast<size_t>(w) * 2 * 3);
    SwsContext* sws = sws_getContext(w, 2, AV_PIX_FMT_RGB24, w, 2, AV_PIX_FMT_YUV444P,
                                     SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    const int* table = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(sws, table, 1, table, 0, 0, 1 << 16, 1 << 16);
    const uint8_t* src[4] = {rgb.data()};
    const int srcStride[4] = {w * 3};
    uint8_t* dst[4] = {planes.data(), planes.data() + 2 * w, planes.data() + 4 * w};
    const int dstStride[4] = {w, w, w};
    sws_scale(sws, src, srcStride, 0, 2, dst, dstStride);
    sws_freeContext(sws);
    for (int i = 0; i < n; ++i) {
        const int x = i * kRun + kRun / 2;
        const Ycc ours = studioFromRgb(colours[i][0], colours[i][1], colours[i][2]);
        EXPECT_NEAR(ours.y, dst[0][x], 1) << "colour " << i;
        EXPECT_NEAR(ours.cb, dst[1][x], 1) << "colour " << i;
        EXPECT_NEAR(ours.cr, dst[2][x], 1) << "colour " << i;
    }
}

TEST(Colour, MatrixConversionOfKnownColoursAndRoundTrip) {
    const MatrixConversion to601(kBt709, kBt601), to709(kBt601, kBt709);
    // 75 % red and pure white in BT.709 and BT.601 studio coding.
    const Ycc red709{51, 109, 212}, red601{65, 100, 212};
    const Ycc red = to601.apply(red709);
    EXPECT_NEAR(red.y, red601.y, 1);
    EXPECT_NEAR(red.cb, red601.cb, 1);
    EXPECT_NEAR(red.cr, red601.cr, 1);
    const Ycc white = to601.apply(Ycc{235, 128, 128});
    EXPECT_EQ(white.y, 235);
    EXPECT_EQ(white.cb, 128);
    EXPECT_EQ(white.cr, 128);
    for (int y = 16; y <= 235; y += 31)
        for (int cb = 64; cb <= 192; cb += 32)
            for (int cr = 64; cr <= 192; cr += 32) {
                const Ycc in{uint8_t(y), uint8_t(cb), uint8_t(cr)};
                const Ycc mid = to601.apply(in);
                // Far colours leave the 8-bit range on the way and clamp.
                if (std::min({mid.y, mid.cb, mid.cr}) == 0 || std::max({mid.y, mid.cb, mid.cr}) == 255) continue;
                const Ycc back = to709.apply(mid);
                EXPECT_NEAR(back.y, in.y, 1);
                EXPECT_NEAR(back.cb, in.cb, 1);
                EXPECT_NEAR(back.cr, in.cr, 1);
            }
    EXPECT_TRUE(MatrixConversion(kBt601, kBt601).identity());
}

// Over runs of host pixels the conversion is the per-pixel one for every
// one of the 2^24 colours, at every instruction set the processor has, in
// both directions and with the key kept.
TEST(Colour, MatrixConversionOfRunsIsThePerPixelOneForEveryColour) {
    using qbx::engine::Isa;
    const Isa previous = qbx::engine::activeIsa();
    std::vector<uint8_t> every(size_t(1) << 26);
    for (uint32_t i = 0; i < (1u << 24); ++i) {
        uint8_t* p = &every[4 * size_t(i)];
        p[0] = uint8_t(i * 97u >> 5), p[1] = uint8_t(i), p[2] = uint8_t(i >> 8), p[3] = uint8_t(i >> 16);
    }
    const size_t converted = every.size() / 4 - 3;  // a remainder at every width of vector
    for (const MatrixConversion& matrix : {MatrixConversion(kBt709, kBt601), MatrixConversion(kBt601, kBt2020)}) {
        std::vector<uint8_t> expected = every;
        for (size_t i = 0; i < converted; ++i) {
            uint8_t* p = &expected[4 * i];
            const Ycc out = matrix.apply(Ycc{p[3], p[2], p[1]});
            p[1] = out.cr, p[2] = out.cb, p[3] = out.y;
        }
        for (Isa isa : qbx::engine::kIsaLevels) {
            if (!qbx::engine::setActiveIsa(isa)) continue;
            std::vector<uint8_t> run = every;
            matrix.apply(run.data(), converted);
            EXPECT_TRUE(run == expected) << qbx::engine::isaName(isa);
            // From one run into another: the same bytes, the key byte too,
            // and nothing written past the run.
            std::vector<uint8_t> into(every.size(), 0xEE);
            matrix.apply(every.data(), into.data(), converted);
            EXPECT_TRUE(std::equal(into.begin(), into.begin() + 4 * converted, expected.begin()))
                << qbx::engine::isaName(isa);
            EXPECT_EQ(into[4 * converted], 0xEE);
        }
    }
    qbx::engine::setActiveIsa(previous);
}

// Interlaced 4:2:0: chroma row 2k belongs to the upper field, 2k + 1 to the
// lower one.  Each field's colour must come out pure.
TEST(Colour, InterlacedChromaIsTakenPerField) {
    for (int h : {8, 12, 6, 10}) {  // 6 and 10: the padded path
        AVFrame* f = yuv420(16, h);
        for (int y = 0; y < h; ++y) std::memset(f->data[0] + y * f->linesize[0], 120, 16);
        for (int r = 0; r < (h + 1) / 2; ++r) {
            std::memset(f->data[1] + r * f->linesize[1], r % 2 ? 200 : 60, 8);
            std::memset(f->data[2] + r * f->linesize[2], r % 2 ? 60 : 200, 8);
        }
        PictureReader reader;
        HostFrame frame;
        std::string error;
        ASSERT_TRUE(reader.read(*f, true, frame, error)) << error;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint8_t* p = frame.row(y) + x * 4;
                EXPECT_NEAR(p[2], y % 2 ? 200 : 60, 1) << "h " << h << " line " << y;
                EXPECT_NEAR(p[1], y % 2 ? 60 : 200, 1) << "h " << h << " line " << y;
                EXPECT_NEAR(p[3], 120, 1);
            }
        if (h == 8) {
            // Frame-wise upsampling mixes the fields; the test must see that.
            ASSERT_TRUE(reader.read(*f, false, frame, error));
            int mixed = 0;
            for (int y = 0; y < h; ++y) mixed += std::abs(frame.row(y)[2] - (y % 2 ? 200 : 60)) > 8;
            EXPECT_GT(mixed, 0);
        }
        av_frame_free(&f);
    }
}

TEST(Colour, InterlacedOutputSubsamplesChromaPerField) {
    for (int h : {8, 6}) {
        HostFrame frame;
        frame.resize(16, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 16; ++x) {
                uint8_t* p = frame.row(y) + x * 4;
                p[1] = y % 2 ? 60 : 200, p[2] = y % 2 ? 200 : 60, p[3] = 100;
            }
        PictureWriter writer;
        std::string error;
        ColourDescription colour = defaultColour(576);
        ASSERT_TRUE(writer.setup(16, h, AV_PIX_FMT_YUV420P, colour, true, error)) << error;
        AVFrame* picture = writer.newPicture();
        ASSERT_NE(picture, nullptr);
        ASSERT_TRUE(writer.write(frame, *picture, error)) << error;
        for (int r = 0; r < (h + 1) / 2; ++r)
            for (int x = 0; x < 8; ++x) {
                EXPECT_NEAR(picture->data[1][r * picture->linesize[1] + x], r % 2 ? 200 : 60, 1) << "row " << r;
                EXPECT_NEAR(picture->data[2][r * picture->linesize[2] + x], r % 2 ? 60 : 200, 1) << "row " << r;
            }
        av_frame_free(&picture);
    }
}

// 4:4:4 BT.601 pictures carry every host pixel: written and read back, a
// frame of random colours (widths with and without a remainder after
// sixteen pixels) comes back byte for byte.
TEST(Colour, FullChromaPicturesCarryEveryPixelBothWays) {
    std::mt19937 random(3);
    for (const int32_t width : {48, 37}) {
        SCOPED_TRACE(width);
        const int32_t height = 10;
        HostFrame frame;
        frame.resize(width, height);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* p = frame.row(y) + 4 * x;
                p[1] = uint8_t(16 + random() % 225), p[2] = uint8_t(16 + random() % 225), p[3] = uint8_t(16 + random() % 220);
            }
        PictureWriter writer;
        std::string error;
        ASSERT_TRUE(writer.setup(width, height, AV_PIX_FMT_YUV444P, defaultColour(576), false, error)) << error;
        AVFrame* picture = writer.newPicture();
        ASSERT_NE(picture, nullptr);
        ASSERT_TRUE(writer.write(frame, *picture, error)) << error;
        picture->colorspace = AVCOL_SPC_BT470BG, picture->color_range = AVCOL_RANGE_MPEG;
        PictureReader reader;
        HostFrame back;
        ASSERT_TRUE(reader.read(*picture, false, back, error)) << error;
        av_frame_free(&picture);
        EXPECT_EQ(back.pixels, frame.pixels);
    }
}

// The pass-through as plainly as it can be said: a sample of the original
// picture is kept when every pixel of its block (for interlaced pictures with
// subsampled lines, of its field's block) is as given or as the frame drivers
// give it back.
void passThroughPlainly(const HostFrame& given, const HostFrame& rendered, const AVFrame& original,
                        bool interlaced, AVFrame& picture) {
    const int32_t w = rendered.width, h = rendered.height;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
    auto leftAsGiven = [&](int32_t x, int32_t y) {
        const uint8_t* g = given.row(y) + 4 * x;
        const uint8_t* r = rendered.row(y) + 4 * x;
        if (std::memcmp(g, r, 4) == 0) return true;
        const Rgb rgb = rgbFromYCbCr(g[3], g[2], g[1]);
        const YCbCr back = yCbCrFromRgb(rgb.r, rgb.g, rgb.b);
        return r[0] == 0 && r[1] == back.cr && r[2] == back.cb && r[3] == back.y;
    };
    for (int plane = 0; plane < av_pix_fmt_count_planes(static_cast<AVPixelFormat>(picture.format)); ++plane) {
        bool chroma = false;
        int bytes = 0;
        for (int c = 0; c < desc->nb_components; ++c)
            if (desc->comp[c].plane == plane) chroma = chroma || c == 1 || c == 2, bytes = desc->comp[c].step;
        const int sx = chroma ? desc->log2_chroma_w : 0, sy = chroma ? desc->log2_chroma_h : 0;
        for (int32_t py = 0; py < AV_CEIL_RSHIFT(h, sy); ++py) {
            int32_t y0 = py << sy, y1 = std::min(h, (py + 1) << sy);
            if (interlaced && sy > 0) y0 = (py >> 1) << (sy + 1), y1 = std::min(h, ((py >> 1) + 1) << (sy + 1));
            for (int32_t px = 0; px < AV_CEIL_RSHIFT(w, sx); ++px) {
                bool keep = true;
                for (int32_t y = y0; y < y1; ++y)
                    for (int32_t x = px << sx; x < std::min(w, (px + 1) << sx); ++x) keep = keep && leftAsGiven(x, y);
                if (keep)
                    std::memcpy(picture.data[plane] + py * picture.linesize[plane] + px * bytes,
                                original.data[plane] + py * original.linesize[plane] + px * bytes, bytes);
            }
        }
    }
}

AVFrame* randomPicture(AVPixelFormat format, int32_t w, int32_t h, std::mt19937& random) {
    AVFrame* picture = av_frame_alloc();
    picture->format = format, picture->width = w, picture->height = h;
    EXPECT_EQ(av_frame_get_buffer(picture, 0), 0);
    for (int plane = 0; plane < 4 && picture->buf[plane]; ++plane)
        for (size_t i = 0; i < picture->buf[plane]->size; ++i) picture->buf[plane]->data[i] = uint8_t(random());
    return picture;
}

// The pass-through against its plain statement over pictures of several
// formats and odd sizes, with rendered frames that mix pixels left as they
// were, pixels through the frame drivers and back (some with a key), and
// pixels the effect changed, alone and in runs.
TEST(Colour, PassThroughKeepsWhatThePlainStatementKeeps) {
    struct Case {
        AVPixelFormat format;
        int32_t width, height;
        bool interlaced;
    };
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, 64, 48, false},    {AV_PIX_FMT_YUV420P, 37, 23, true},
        {AV_PIX_FMT_YUV422P, 35, 20, true},     {AV_PIX_FMT_YUV444P, 33, 9, false},
        {AV_PIX_FMT_YUV420P10LE, 30, 18, true}, {AV_PIX_FMT_YUV410P, 41, 27, false},
        {AV_PIX_FMT_NV12, 22, 16, true},        {AV_PIX_FMT_GRAY8, 19, 7, false},
        {AV_PIX_FMT_YUYV422, 26, 10, false},
        // Wide enough for the runs of sixteen samples, with ends left over.
        {AV_PIX_FMT_YUV420P, 101, 22, true},    {AV_PIX_FMT_YUV422P, 70, 8, false},
    };
    std::mt19937 random(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(av_get_pix_fmt_name(c.format) + std::string(c.interlaced ? " interlaced" : ""));
        HostFrame given, rendered;
        given.resize(c.width, c.height), rendered.resize(c.width, c.height);
        for (uint8_t& b : given.pixels) b = uint8_t(random());
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) {
                const uint8_t* g = given.row(y) + 4 * x;
                uint8_t* r = rendered.row(y) + 4 * x;
                const Rgb rgb = rgbFromYCbCr(g[3], g[2], g[1]);
                const YCbCr back = yCbCrFromRgb(rgb.r, rgb.g, rgb.b);
                const uint8_t roundTrip[4] = {0, back.cr, back.cb, back.y};
                // A band of changed pixels across the middle, and single ones.
                const unsigned kind = (y > c.height / 3 && y < c.height / 2) ? 3 : random() % 16;
                if (kind < 6) std::memcpy(r, g, 4);
                else if (kind < 13) std::memcpy(r, roundTrip, 4);
                else if (kind == 13) std::memcpy(r, roundTrip, 4), r[0] = 7;
                else for (int i = 0; i < 4; ++i) r[i] = uint8_t(random());
            }
        AVFrame* original = randomPicture(c.format, c.width, c.height, random);
        AVFrame* fast = randomPicture(c.format, c.width, c.height, random);
        AVFrame* plain = av_frame_clone(fast);
        ASSERT_EQ(av_frame_make_writable(plain), 0);
        passThrough(given, rendered, *original, c.interlaced, *fast);
        passThroughPlainly(given, rendered, *original, c.interlaced, *plain);
        for (int plane = 0; plane < 4 && fast->data[plane]; ++plane)
            for (int y = 0; y < AV_CEIL_RSHIFT(c.height, plane == 0 ? 0 : av_pix_fmt_desc_get(c.format)->log2_chroma_h); ++y)
                ASSERT_EQ(std::memcmp(fast->data[plane] + y * fast->linesize[plane],
                                      plain->data[plane] + y * plain->linesize[plane],
                                      av_image_get_linesize(c.format, c.width, plane)),
                          0)
                    << "plane " << plane << ", row " << y;
        av_frame_free(&original), av_frame_free(&fast), av_frame_free(&plain);
    }
}

TEST(Rates, FrameRatesMapOntoTheFieldClock) {
    struct Case {
        AVRational rate;
        bool rate60;
    } cases[] = {
        {{25, 1}, false},       {{50, 1}, false},     {{25, 2}, false},        {{30000, 1001}, true},
        {{60000, 1001}, true},  {{30, 1}, true},      {{60, 1}, true},         {{24000, 1001}, true},
        {{24, 1}, true},        {{15, 1}, true},      {{0, 0}, false},  // unknown: PAL
    };
    for (const Case& c : cases) EXPECT_EQ(clock60(c.rate), c.rate60) << c.rate.num << "/" << c.rate.den;
}

TEST(Fields, AFieldAloneFillsTheOtherLinesFromItsNeighbours) {
    HostFrame frame;
    frame.resize(2, 5);
    for (int32_t y = 0; y < 5; ++y) std::fill_n(frame.row(y), 8, static_cast<uint8_t>(5 * y * y + 11));
    const auto upper = interpolateField(frame, 0);
    const auto lower = interpolateField(frame, 1);
    // Lines 11, 16, 31, 56, 91.
    const int wantUpper[5] = {11, 21, 31, 61, 91};  // 1 = (11+31+1)/2, 3 = (31+91+1)/2
    const int wantLower[5] = {16, 16, 36, 56, 56};  // edges repeat their one neighbour
    for (int32_t y = 0; y < 5; ++y) {
        EXPECT_EQ(upper->row(y)[7], wantUpper[y]) << y;
        EXPECT_EQ(lower->row(y)[7], wantLower[y]) << y;
    }
}

TEST(Parsers, SizesGapsValuesAndBackgrounds) {
    int32_t w = 0, h = 0;
    std::string error;
    EXPECT_TRUE(parseSize("720x576", w, h, error));
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 576);
    for (const char* bad : {"720", "x576", "721x576", "3842x2160", "720x576x2", "-720x576", "8x8", "720x57a"})
        EXPECT_FALSE(parseSize(bad, w, h, error)) << bad;

    int16_t num = 0, den = 0;
    EXPECT_TRUE(parseGap("3/2", num, den, error));
    EXPECT_EQ(num, 3);
    EXPECT_EQ(den, 2);
    EXPECT_TRUE(parseGap("2", num, den, error));
    EXPECT_EQ(den, 1);
    for (const char* bad : {"1/0", "a/b", "1/", "40000/1", "1/-2"}) EXPECT_FALSE(parseGap(bad, num, den, error)) << bad;

    struct Value {
        const char* text;
        bool ok;
        int32_t value;
    } values[] = {{"30", true, 30},
                  {"-5", true, -5},
                  {"0x7A8080FF", true, 0x7A8080FF},
                  {"#FFFFFF", true, static_cast<int32_t>(0xEB8080FFu)},
                  {"#000000", true, 0x108080FF},
                  {"abc", false, 0},
                  {"99999999999", false, 0},
                  {"#12345", false, 0},
                  {"", false, 0}};
    for (const Value& v : values) {
        int32_t out = 0;
        EXPECT_EQ(parseSettingValue(v.text, out), v.ok) << v.text;
        if (v.ok) {
            EXPECT_EQ(out, v.value) << v.text;
        }
    }

    BackgroundSpec wanted;
    EXPECT_TRUE(parseBackground("colour:#FFFFFF", wanted, error));
    EXPECT_EQ(wanted.kind, BackgroundSpec::Kind::colour);
    EXPECT_EQ(wanted.colour.y, 235);
    EXPECT_TRUE(parseBackground("bars", wanted, error));
    EXPECT_EQ(wanted.kind, BackgroundSpec::Kind::bars);
    EXPECT_FALSE(parseBackground("color:#GG0000", wanted, error));

    EXPECT_EQ(titleFromArgument("One\\n---\\nTwo"), "One\n---\nTwo");
}

TEST(Backgrounds, GradientMovesAndStaysInStudioRange) {
    BackgroundSpec wanted;
    Background background;
    std::string error;
    ASSERT_TRUE(background.setup(wanted, 64, 36, error));
    HostFrame a, b;
    background.render(0, a);
    background.render(1, b);
    ASSERT_EQ(a.pixels.size(), 64u * 36 * 4);
    EXPECT_NE(a.pixels, b.pixels);
    for (size_t i = 0; i < a.pixels.size(); i += 4) {
        EXPECT_GE(a.pixels[i + 3], 16);
        EXPECT_LE(a.pixels[i + 3], 235);
    }
}

// Every default lies in the range the panels give its field, so that a
// render with no --set is never refused, and the ranges of the settings
// the panels show are all known.
TEST(Settings, EveryDefaultIsInsideItsRange) {
    int ranged = 0;
    for (const PluginTable* table : pluginCatalogue()) {
        for (size_t i = 0; i < table->settings.size(); ++i) {
            const SettingSpec& row = table->settings[i];
            const auto range = settingRange(*table, i);
            const std::string name = row.name;
            const bool shown = name.find("spare") == std::string::npos && name.find("colour") == std::string::npos;
            if (!range) {
                EXPECT_FALSE(shown) << table->name << " " << name << " has no range";
                continue;
            }
            ++ranged;
            EXPECT_LE(range->min, range->max);
            if (row.reset) {
                EXPECT_TRUE(row.value >= range->min && row.value <= range->max) << table->name << " " << name;
            }
        }
    }
    EXPECT_GT(ranged, 100);
    EXPECT_FALSE(settingRange(*findPlugin("qbx9"), 17));
}
