#include "video/convert.h"

#include "colour.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace video {
namespace {

constexpr int kScaleFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP | SWS_FULL_CHR_H_INT;

bool isChromaPlane(const AVPixFmtDescriptor& desc, int plane) {
    if (desc.flags & AV_PIX_FMT_FLAG_RGB) return false;
    for (int c = 1; c < 3 && c < desc.nb_components; ++c)
        if (desc.comp[c].plane == plane) return true;
    return false;
}

// Field-wise views of a picture: every other row from `parity`.  They stay
// inside the planes only when the picture height is a multiple of twice the
// chroma period; other heights go through a padded copy first.
int fieldPeriod(const AVPixFmtDescriptor& desc) { return 2 << desc.log2_chroma_h; }

// Planes of Y, Cb and Cr to host pixels (key 0, Cr, Cb, Y), and back.
void interleavePlanes(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* pixels, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        auto load = [&](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)); };
        const __m128i Y = load(y), B = load(cb), R = load(cr);
        const __m128i keyCr[2] = {_mm_unpacklo_epi8(zero, R), _mm_unpackhi_epi8(zero, R)};
        const __m128i cbY[2] = {_mm_unpacklo_epi8(B, Y), _mm_unpackhi_epi8(B, Y)};
        __m128i* out = reinterpret_cast<__m128i*>(pixels + 4 * i);
        for (int h = 0; h < 2; ++h) {
            _mm_storeu_si128(out + 2 * h, _mm_unpacklo_epi16(keyCr[h], cbY[h]));
            _mm_storeu_si128(out + 2 * h + 1, _mm_unpackhi_epi16(keyCr[h], cbY[h]));
        }
    }
#endif
    for (uint8_t* p = pixels + 4 * i; i < count; ++i, p += 4) p[0] = 0, p[1] = cr[i], p[2] = cb[i], p[3] = y[i];
}

void splitPlanes(const uint8_t* pixels, uint8_t* y, uint8_t* cb, uint8_t* cr, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; i + 16 <= count; i += 16) {
        __m128i px[4];
        for (int k = 0; k < 4; ++k) px[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4 * i) + k);
        // Byte `shift / 8` of each pixel, sixteen of them (each at most 255:
        // the packs do not saturate).
        auto channel = [&](int shift) {
            __m128i c[4];
            for (int k = 0; k < 4; ++k) c[k] = _mm_and_si128(_mm_srli_epi32(px[k], shift), low);
            return _mm_packus_epi16(_mm_packs_epi32(c[0], c[1]), _mm_packs_epi32(c[2], c[3]));
        };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), channel(24));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + i), channel(16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + i), channel(8));
    }
#endif
    for (const uint8_t* p = pixels + 4 * i; i < count; ++i, p += 4) y[i] = p[3], cb[i] = p[2], cr[i] = p[1];
}

int swsColourSpace(YccMatrix m) {
    if (m.kr == kBt709.kr) return SWS_CS_ITU709;
    if (m.kr == kBt2020.kr) return SWS_CS_BT2020;
    return SWS_CS_ITU601;
}

bool fullRange(AVPixelFormat format, AVColorRange range) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc && (desc->flags & AV_PIX_FMT_FLAG_RGB)) return true;
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P: return true;
        default: return range == AVCOL_RANGE_JPEG;
    }
}

}  // namespace

ColourDescription defaultColour(int32_t height) {
    ColourDescription c;
    if (height > 576) {
        c.space = AVCOL_SPC_BT709;
        c.primaries = AVCOL_PRI_BT709;
        c.transfer = AVCOL_TRC_BT709;
    } else {
        c.space = height > 480 ? AVCOL_SPC_BT470BG : AVCOL_SPC_SMPTE170M;
        c.primaries = height > 480 ? AVCOL_PRI_BT470BG : AVCOL_PRI_SMPTE170M;
        c.transfer = AVCOL_TRC_BT709;
    }
    c.range = AVCOL_RANGE_MPEG;
    return c;
}

YccMatrix matrixOf(AVColorSpace space, int32_t height) {
    switch (space) {
        case AVCOL_SPC_BT709: return kBt709;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return kBt2020;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
        case AVCOL_SPC_FCC: return kBt601;
        default: return height > 576 ? kBt709 : kBt601;
    }
}

PictureReader::~PictureReader() {
    sws_freeContext(sws_);
    av_frame_free(&padded_);
}

bool PictureReader::read(const AVFrame& picture, bool perField, HostFrame& out, std::string& error) {
    const auto format = static_cast<AVPixelFormat>(picture.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    const int32_t w = picture.width, h = picture.height;
    if (desc == nullptr || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) || w < 1 || h < 2) {
        error = "a decoded picture has a form that cannot be converted";
        return false;
    }
    perField = perField && desc->log2_chroma_h > 0;
    const AVFrame* source = &picture;
    if (perField && h % fieldPeriod(*desc) != 0) {
        // Pad with copies of the last rows of each field so that both field
        // views have every chroma row they read.
        const int32_t padded = (h + fieldPeriod(*desc) - 1) / fieldPeriod(*desc) * fieldPeriod(*desc);
        if (!padded_ || padded_->width != w || padded_->height != padded || padded_->format != format) {
            av_frame_free(&padded_);
            padded_ = av_frame_alloc();
            if (!padded_) {
                error = "out of memory";
                return false;
            }
            padded_->width = w;
            padded_->height = padded;
            padded_->format = format;
            if (av_frame_get_buffer(padded_, 0) < 0) {
                av_frame_free(&padded_);
                error = "out of memory";
                return false;
            }
        }
        const int planes = av_pix_fmt_count_planes(format);
        for (int i = 0; i < planes; ++i) {
            const bool chroma = isChromaPlane(*desc, i);
            const int rows = chroma ? AV_CEIL_RSHIFT(h, desc->log2_chroma_h) : h;
            const int rowsPadded = chroma ? AV_CEIL_RSHIFT(padded, desc->log2_chroma_h) : padded;
            const int bytes = av_image_get_linesize(format, w, i);
            if (bytes <= 0) continue;
            for (int r = 0; r < rowsPadded; ++r) {
                int from = r;
                while (from >= rows) from -= 2;
                from = std::max(from, 0);
                std::memcpy(padded_->data[i] + static_cast<ptrdiff_t>(r) * padded_->linesize[i],
                            picture.data[i] + static_cast<ptrdiff_t>(from) * picture.linesize[i], bytes);
            }
        }
        source = padded_;
    }

    const int32_t sliceH = perField ? h / 2 : h;
    sws_ = sws_getCachedContext(sws_, w, sliceH, format, w, sliceH, AV_PIX_FMT_YUV444P, kScaleFlags, nullptr,
                                nullptr, nullptr);
    if (!sws_) {
        error = std::string("no conversion from pixel format ") + desc->name;
        return false;
    }
    const bool rgb = desc->flags & AV_PIX_FMT_FLAG_RGB;
    const YccMatrix sourceMatrix = matrixOf(picture.colorspace, h);
    // YUV to YUV keeps its matrix here (ours converts below, in one step
    // with the interleave); RGB is encoded straight to BT.601.
    const int* table = sws_getCoefficients(rgb ? SWS_CS_ITU601 : swsColourSpace(sourceMatrix));
    sws_setColorspaceDetails(sws_, table, fullRange(format, picture.color_range) ? 1 : 0, table, 0, 0, 1 << 16,
                             1 << 16);

    const size_t planeSize = static_cast<size_t>(w) * h;
    planes_.resize(planeSize * 3);
    uint8_t* yuv[3] = {planes_.data(), planes_.data() + planeSize, planes_.data() + 2 * planeSize};
    for (int parity = 0; parity < (perField ? 2 : 1); ++parity) {
        const uint8_t* src[4] = {};
        int srcStride[4] = {};
        for (int i = 0; i < 4; ++i) {
            if (!source->data[i]) continue;
            src[i] = source->data[i] + (perField ? parity * source->linesize[i] : 0);
            srcStride[i] = source->linesize[i] * (perField ? 2 : 1);
        }
        uint8_t* dst[4] = {};
        int dstStride[4] = {};
        for (int i = 0; i < 3; ++i) {
            dst[i] = yuv[i] + (perField ? parity * w : 0);
            dstStride[i] = w * (perField ? 2 : 1);
        }
        sws_scale(sws_, src, srcStride, 0, sliceH, dst, dstStride);
    }
    if (perField && h % 2 != 0) {
        // An odd last line belongs to the first field; repeat its neighbour.
        for (int i = 0; i < 3; ++i) std::memcpy(yuv[i] + (h - 1) * size_t(w), yuv[i] + (h - 3) * size_t(w), w);
    }

    out.reshape(w, h);  // every pixel is written below
    const MatrixConversion matrix = rgb ? MatrixConversion() : MatrixConversion(sourceMatrix, kBt601);
    // A row at a time, so that the matrix converts what the interleave
    // wrote while it is still in the cache.
    for (int32_t y = 0; y < h; ++y) {
        const size_t at = static_cast<size_t>(y) * w;
        uint8_t* row = out.pixels.data() + 4 * at;
        interleavePlanes(yuv[0] + at, yuv[1] + at, yuv[2] + at, row, static_cast<size_t>(w));
        matrix.apply(row, static_cast<size_t>(w));
    }
    return true;
}

PictureWriter::~PictureWriter() { sws_freeContext(sws_); }

bool PictureWriter::setup(int32_t width, int32_t height, AVPixelFormat format, const ColourDescription& colour,
                          bool perField, std::string& error) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc || width < 1 || height < 2) {
        error = "no such output picture format";
        return false;
    }
    width_ = width;
    height_ = height;
    format_ = format;
    colour_ = colour;
    rgb_ = desc->flags & AV_PIX_FMT_FLAG_RGB;
    perField_ = perField && desc->log2_chroma_h > 0 && height % 2 == 0;
    const YccMatrix target = matrixOf(colour.space, height);
    matrix_ = rgb_ ? MatrixConversion() : MatrixConversion(kBt601, target);
    const int32_t sliceH = perField_ ? height / 2 : height;
    sws_freeContext(sws_);
    sws_ = sws_getContext(width, sliceH, AV_PIX_FMT_YUV444P, width, sliceH, format, kScaleFlags, nullptr, nullptr,
                          nullptr);
    if (!sws_) {
        error = std::string("no conversion to pixel format ") + desc->name;
        return false;
    }
    const int* table = sws_getCoefficients(rgb_ ? SWS_CS_ITU601 : swsColourSpace(target));
    sws_setColorspaceDetails(sws_, table, 0, table, rgb_ || colour.range == AVCOL_RANGE_JPEG ? 1 : 0, 0, 1 << 16,
                             1 << 16);
    planes_.resize(static_cast<size_t>(width) * height * 3);
    return true;
}

AVFrame* PictureWriter::newPicture() const {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format_);
    if (!desc) return nullptr;
    AVFrame* picture = av_frame_alloc();
    if (!picture) return nullptr;
    picture->format = format_;
    picture->width = width_;
    // Room below the picture so that field views of any height stay inside.
    const int period = fieldPeriod(*desc);
    picture->height = (height_ + period - 1) / period * period;
    if (av_frame_get_buffer(picture, 0) < 0) {
        av_frame_free(&picture);
        return nullptr;
    }
    picture->height = height_;
    picture->color_primaries = colour_.primaries;
    picture->color_trc = colour_.transfer;
    picture->colorspace = rgb_ ? AVCOL_SPC_RGB : colour_.space;
    picture->color_range = rgb_ ? AVCOL_RANGE_JPEG : (colour_.range == AVCOL_RANGE_JPEG ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG);
    return picture;
}

bool PictureWriter::write(const HostFrame& frame, AVFrame& picture, std::string& error) {
    if (!sws_ || frame.width != width_ || frame.height != height_ || picture.width != width_ ||
        picture.height != height_ || picture.format != format_) {
        error = "a frame does not match the output";
        return false;
    }
    const size_t planeSize = static_cast<size_t>(width_) * height_;
    uint8_t* yuv[3] = {planes_.data(), planes_.data() + planeSize, planes_.data() + 2 * planeSize};
    // In rows: the matrix converts a row into a small buffer, which the
    // split reads while it is still in the cache.
    std::vector<uint8_t> row(matrix_.identity() ? 0 : static_cast<size_t>(width_) * 4);
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* pixels = frame.row(y);
        if (!matrix_.identity()) {
            matrix_.apply(pixels, row.data(), static_cast<size_t>(width_));
            pixels = row.data();
        }
        const size_t at = static_cast<size_t>(y) * width_;
        splitPlanes(pixels, yuv[0] + at, yuv[1] + at, yuv[2] + at, static_cast<size_t>(width_));
    }
    const int32_t sliceH = perField_ ? height_ / 2 : height_;
    for (int parity = 0; parity < (perField_ ? 2 : 1); ++parity) {
        const uint8_t* src[4] = {};
        int srcStride[4] = {};
        for (int i = 0; i < 3; ++i) {
            src[i] = yuv[i] + (perField_ ? parity * width_ : 0);
            srcStride[i] = width_ * (perField_ ? 2 : 1);
        }
        uint8_t* dst[4] = {};
        int dstStride[4] = {};
        for (int i = 0; i < 4; ++i) {
            if (!picture.data[i]) continue;
            dst[i] = picture.data[i] + (perField_ ? parity * picture.linesize[i] : 0);
            dstStride[i] = picture.linesize[i] * (perField_ ? 2 : 1);
        }
        sws_scale(sws_, src, srcStride, 0, sliceH, dst, dstStride);
    }
    return true;
}

namespace {

// Per pixel, whether the effect left it as it was given: the same bytes, or
// the frame drivers' YCbCr to RGB and back of it (with key 0).
void markLeftAsGiven(const HostFrame& given, const HostFrame& rendered, std::vector<uint8_t>& same) {
    const int32_t w = rendered.width, h = rendered.height;
    same.resize(static_cast<size_t>(w) * h);
    std::vector<uint8_t> back(static_cast<size_t>(w) * 4);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* g = given.row(y);
        const uint8_t* r = rendered.row(y);
        roundTripRun(g, back.data(), static_cast<size_t>(w));
        uint8_t* out = same.data() + static_cast<size_t>(y) * w;
        int32_t x = 0;
#if defined(__SSE2__)
        // Sixteen pixels at a time: four words compared per vector, the masks
        // packed to bytes.
        auto same4 = [&](int32_t at) {
            auto load = [&](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * at)); };
            const __m128i rw = load(r);
            return _mm_or_si128(_mm_cmpeq_epi32(rw, load(g)), _mm_cmpeq_epi32(rw, load(back.data())));
        };
        for (; x + 16 <= w; x += 16) {
            const __m128i words = _mm_packs_epi16(_mm_packs_epi32(same4(x), same4(x + 4)),
                                                  _mm_packs_epi32(same4(x + 8), same4(x + 12)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(words, _mm_set1_epi8(1)));
        }
#endif
        for (; x < w; ++x) {
            uint32_t gw, rw, bw;
            std::memcpy(&gw, g + 4 * x, 4), std::memcpy(&rw, r + 4 * x, 4), std::memcpy(&bw, &back[4 * size_t(x)], 4);
            out[x] = uint8_t((rw == gw) | (rw == bw));
        }
    }
}

// Whether every pixel of frame lines y0 .. y1 - 1 and of columns
// px << sx .. was left as given, for each sample px of a row: `lines` gets
// the lines' AND, `keep` the columns'.
void keepSamples(const uint8_t* same, int32_t w, int32_t y0, int32_t y1, int sx, int32_t pw, uint8_t* lines,
                 uint8_t* keep) {
    const uint8_t* all = same + static_cast<size_t>(y0) * w;
    if (y1 - y0 > 1) {
        std::memcpy(lines, all, static_cast<size_t>(w));
        for (int32_t y = y0 + 1; y < y1; ++y) {
            const uint8_t* row = same + static_cast<size_t>(y) * w;
            int32_t x = 0;
#if defined(__SSE2__)
            for (; x + 16 <= w; x += 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines + x));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(lines + x), _mm_and_si128(a, b));
            }
#endif
            for (; x < w; ++x) lines[x] &= row[x];
        }
        all = lines;
    }
    if (sx == 0) {
        std::memcpy(keep, all, static_cast<size_t>(pw));
        return;
    }
    if (sx == 1) {  // 4:2:2 and 4:2:0: pairs of columns, an odd last one alone
        int32_t px = 0;
#if defined(__SSE2__)
        // Sixteen pairs at a time: each pair's AND in the low byte of its
        // 16-bit lane, the lanes packed back to bytes.
        const __m128i low = _mm_set1_epi16(0x00ff);
        for (; px + 16 <= w / 2; px += 16) {
            auto pairs = [&](int32_t at) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(all + 2 * at));
                return _mm_and_si128(_mm_and_si128(v, _mm_srli_epi16(v, 8)), low);
            };
            _mm_storeu_si128(reinterpret_cast<__m128i*>(keep + px), _mm_packus_epi16(pairs(px), pairs(px + 8)));
        }
#endif
        for (; px < w / 2; ++px) keep[px] = all[2 * px] & all[2 * px + 1];
        if (w % 2 != 0) keep[pw - 1] = all[w - 1];
        return;
    }
    for (int32_t px = 0; px < pw; ++px) {
        const int32_t x0 = px << sx, x1 = std::min(w, (px + 1) << sx);
        uint8_t both = 1;
        for (int32_t x = x0; x < x1; ++x) both &= all[x];
        keep[px] = both;
    }
}

// to[i] = from[i] where keep[i], for one-byte samples.
void keepBytes(const uint8_t* keep, const uint8_t* from, uint8_t* to, int32_t count) {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i mask = _mm_sub_epi8(zero, _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + i)));
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(_mm_and_si128(mask, f), _mm_andnot_si128(mask, t)));
    }
#endif
    for (; i < count; ++i) to[i] = keep[i] ? from[i] : to[i];
}

}  // namespace

void passThrough(const HostFrame& given, const HostFrame& rendered, const AVFrame& original, bool interlaced,
                 AVFrame& picture) {
    const int32_t w = rendered.width, h = rendered.height;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
    if (!desc || original.format != picture.format || original.width != w || original.height != h ||
        picture.width != w || picture.height != h || given.width != w || given.height != h ||
        (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)))
        return;
    static thread_local std::vector<uint8_t> same, lines, keep;
    markLeftAsGiven(given, rendered, same);
    lines.resize(static_cast<size_t>(w));
    // The samples kept, a row for each row of the plane: the two chroma
    // planes share theirs, and so do the two rows of one field's block.
    int keptSx = -1, keptSy = -1;
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(picture.format));
    for (int plane = 0; plane < planes; ++plane) {
        const bool chroma = isChromaPlane(*desc, plane);
        const int sx = chroma ? desc->log2_chroma_w : 0;
        const int sy = chroma ? desc->log2_chroma_h : 0;
        const int pw = AV_CEIL_RSHIFT(w, sx), ph = AV_CEIL_RSHIFT(h, sy);
        // Bytes of one sample of this plane (planar formats: one component).
        int bytes = 0;
        for (int c = 0; c < desc->nb_components; ++c)
            if (desc->comp[c].plane == plane) bytes = desc->comp[c].step;
        if (bytes <= 0) continue;
        // A full-resolution plane keeps a sample where its pixel was left
        // as given: the marks themselves.
        const bool ownPixels = sx == 0 && sy == 0;
        const bool made = ownPixels || (sx == keptSx && sy == keptSy);
        if (!made) {
            keep.resize(static_cast<size_t>(pw) * ph);
            keptSx = sx, keptSy = sy;
        }
        for (int32_t py = 0; py < ph; ++py) {
            // The frame lines this row of samples covers: its own block, and
            // for interlaced pictures the block of its field as well, which
            // the two rows of that block share.  A sample is kept when every
            // pixel of those lines and its columns was left as given.
            int32_t y0 = py << sy, y1 = std::min(h, (py + 1) << sy), row = py;
            if (interlaced && sy > 0) {
                y0 = (py >> 1) << (sy + 1);
                y1 = std::min(h, ((py >> 1) + 1) << (sy + 1));
                row = py & ~1;
            }
            uint8_t* const keepRow = ownPixels ? same.data() + static_cast<size_t>(py) * w
                                               : keep.data() + static_cast<size_t>(row) * pw;
            if (!made && row == py) keepSamples(same.data(), w, y0, y1, sx, pw, lines.data(), keepRow);
            const uint8_t* from = original.data[plane] + static_cast<ptrdiff_t>(py) * original.linesize[plane];
            uint8_t* to = picture.data[plane] + static_cast<ptrdiff_t>(py) * picture.linesize[plane];
            if (bytes == 1) {
                keepBytes(keepRow, from, to, pw);
            } else {
                for (int32_t px = 0; px < pw; ++px)
                    if (keepRow[px]) std::memcpy(to + px * bytes, from + px * bytes, bytes);
            }
        }
    }
}

}  // namespace video
