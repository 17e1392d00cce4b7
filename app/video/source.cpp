/*
 * Opens a video file with FFmpeg, decodes its pictures in order into host frames and passes the
 * audio packets it meets to a sink. It also loads one picture scaled to cover a frame, parses the
 * --background argument and draws the made backgrounds. VideoInput::open fills InputFormat from
 * the first decoded picture and from a second, packet-only pass over the file, and keeps that
 * picture in State so the first read hands it out. Every later picture comes from State::decode,
 * which pulls packets, counts the video ones and sends audio to the sink or queues it.
 * Background::setup must run before render; loadPicture reaches into VideoInput::State through its
 * friendship.
 */
#include "video/source.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace video {
namespace {

// The buffer starts zeroed, so the string is still terminated if av_strerror writes nothing.
std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The two orders whose name starts with T map to tff, the two starting with B to bff; unset or
// other values give unknown.
FieldOrder orderOf(AVFieldOrder order) {
    switch (order) {
        case AV_FIELD_PROGRESSIVE: return FieldOrder::progressive;
        case AV_FIELD_TT:
        case AV_FIELD_TB: return FieldOrder::tff;
        case AV_FIELD_BB:
        case AV_FIELD_BT: return FieldOrder::bff;
        default: return FieldOrder::unknown;
    }
}

}  // namespace

// Everything one open file needs. The end of input moves through two flags: flushing once no more
// packets can be read, then ended once the decoder has nothing left.
struct VideoInput::State {
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* picture = nullptr;
    int stream = -1;
    bool havePicture = false;  // `picture` holds a frame not yet handed out
    // Set once av_read_frame has failed and the decoder was sent the null packet; after that
    // decode reads no more packets.
    bool flushing = false;
    // Once set, read returns false without calling decode again.
    bool ended = false;
    // Handed to PictureReader::read; true when the first picture is interlaced or the order is tff
    // or bff.
    bool perField = false;
    std::string cutShort;  // why the reading ended before the file's end, if it did
    int64_t packetsRead = 0;            // of the video stream
    int64_t readEnd = AV_NOPTS_VALUE;   // the greatest timestamp read plus its duration
    int64_t step = 1;     // a picture's length in the time base
    int64_t nextPts = 0;  // for a picture without a timestamp
    InputFormat info;
    PictureReader reader;

    // Takes over each cloned audio packet; while unset, the packets wait in pendingAudio.
    std::function<void(AVPacket*)> audioSink;
    std::vector<AVPacket*> pendingAudio;  // read before there was a sink

    // Packets the sink never took are freed here. The FFmpeg free calls also accept the nulls left
    // by a failed open, so a partly opened State is released the same way.
    ~State() {
        for (AVPacket*& p : pendingAudio) av_packet_free(&p);
        av_frame_free(&picture);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }

    // Decodes until a picture is ready; false at the end or on a fault.
    bool decode(std::string& error) {
        for (;;) {
            // Asking for a picture first drains anything the decoder already holds; EAGAIN means
            // it needs another packet.
            int rc = avcodec_receive_frame(decoder, picture);
            if (rc == 0) return true;
            if (rc == AVERROR_EOF) {
                ended = true;
                return false;
            }
            if (rc != AVERROR(EAGAIN)) {
                error = path + ": the video cannot be decoded: " + avError(rc);
                return false;
            }
            // While draining, EAGAIN means the decoder has no pictures left.
            if (flushing) {
                ended = true;
                return false;
            }
            // The packet is read into the one reused AVPacket, which is unreferenced at the bottom
            // of the loop.
            rc = av_read_frame(format, packet);
            if (rc < 0) {
                // Past a cut-off or damaged part nothing more can be read;
                // the pictures before it are still the file's.
                cutShort = rc != AVERROR_EOF ? avError(rc) : endedEarly();
                // The null packet puts the decoder into drain mode, and continue lets the loop
                // collect the pictures it still buffers.
                flushing = true;
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            if (packet->stream_index == stream) {
                // Counted so endedEarly can compare against the index. readEnd keeps the largest
                // pts plus duration, with a negative duration counted as 0: pts 3000 with duration
                // 1000 makes it at least 4000.
                ++packetsRead;
                if (packet->pts != AV_NOPTS_VALUE)
                    readEnd = std::max(readEnd == AV_NOPTS_VALUE ? packet->pts : readEnd,
                                       packet->pts + std::max<int64_t>(packet->duration, 0));
                rc = avcodec_send_packet(decoder, packet);
                // A damaged packet is skipped as a player would.
                (void)rc;
            } else if (isAudio(packet->stream_index)) {
                // The packet is cloned because `packet` is unreferenced below; the clone belongs
                // to the sink or, until one is set, to pendingAudio. A failed clone is dropped.
                AVPacket* copy = av_packet_clone(packet);
                if (copy && audioSink)
                    audioSink(copy);
                else if (copy)
                    pendingAudio.push_back(copy);
            }
            av_packet_unref(packet);
        }
    }

    // A file cut off after its index or header was written ends early
    // without an error: what the index lists or the header's length tells.
    // Empty when it was all there.
    std::string endedEarly() const {
        // Example: an index of 250 pictures with 180 packets read gives "its index lists 250
        // pictures, 180 were there".
        const AVStream* video = format->streams[stream];
        if (video->nb_frames > 0 && packetsRead < video->nb_frames)
            return "its index lists " + std::to_string(video->nb_frames) + " pictures, " +
                   std::to_string(packetsRead) + " were there";
        // Without any timestamp the end cannot be compared with the header.
        if (readEnd == AV_NOPTS_VALUE) return "";
        const double end = av_q2d(video->time_base) * static_cast<double>(readEnd);
        double length = -1;  // where the header says the pictures end, in seconds
        // With time base 1/90000, start 0 and duration 900000, the length is 10 s.
        if (video->duration > 0) {
            const int64_t start = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
            length = av_q2d(video->time_base) * static_cast<double>(start + video->duration);
        } else if (format->duration > 0 && format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM) {
            // A Matroska file gives the length of the whole file alone.
            const int64_t start = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
            // The file's duration is in AV_TIME_BASE units (microseconds), hence the division.
            length = static_cast<double>(start + format->duration) / AV_TIME_BASE;
        }
        // Only a gap over one second counts, and a length left at -1 never passes. Pictures ending
        // at 7.4 s of 10 s give "the pictures end at 7 s of the 10 s its header gives".
        if (length - end > 1.0)
            return "the pictures end at " + std::to_string(static_cast<int>(end)) + " s of the " +
                   std::to_string(static_cast<int>(length + 0.5)) + " s its header gives";
        return "";
    }

    // A linear search of the audio streams that open recorded.
    bool isAudio(int index) const {
        for (const CopiedStream& a : info.audio)
            if (a.index == index) return true;
        return false;
    }
};

VideoInput::VideoInput() : state_(std::make_unique<State>()) {}
VideoInput::~VideoInput() = default;

const InputFormat& VideoInput::format() const { return state_->info; }
const std::string& VideoInput::cutShort() const { return state_->cutShort; }

namespace {

// The pictures of a stream: how many, and the span of their timestamps
// (reading the packets only, without decoding).
struct PacketSpan {
    // -1 when the file could not be opened or scanned again; 0 or more after a scan.
    int64_t count = -1;
    int64_t first = AV_NOPTS_VALUE;
    int64_t end = AV_NOPTS_VALUE;  // the greatest timestamp plus its duration
};

// Uses a second, separate opening of the file, so the main decoder's reading position is
// untouched. Packets without a duration count as one step long.
PacketSpan scanPackets(const std::string& path, int stream, int64_t step) {
    PacketSpan span;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return span;
    // The index check keeps a file that opens differently the second time from reaching past
    // nb_streams.
    if (avformat_find_stream_info(format, nullptr) >= 0 && stream < static_cast<int>(format->nb_streams)) {
        AVPacket* packet = av_packet_alloc();
        span.count = 0;
        while (packet && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) {
                ++span.count;
                if (packet->pts != AV_NOPTS_VALUE) {
                    if (span.first == AV_NOPTS_VALUE || packet->pts < span.first) span.first = packet->pts;
                    const int64_t end = packet->pts + (packet->duration > 0 ? packet->duration : step);
                    if (span.end == AV_NOPTS_VALUE || end > span.end) span.end = end;
                }
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return span;
}

}  // namespace

// Meant to be called once per VideoInput before read. Any failure leaves State half filled, and
// the destructor releases what was made.
bool VideoInput::open(const std::string& path, std::string& error) {
    State& s = *state_;
    s.path = path;
    int rc = avformat_open_input(&s.format, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        error = path + ": cannot be opened: " + avError(rc);
        return false;
    }
    rc = avformat_find_stream_info(s.format, nullptr);
    if (rc < 0) {
        error = path + ": not a video file FFmpeg can read: " + avError(rc);
        return false;
    }
    const AVCodec* codec = nullptr;
    // `codec` receives the decoder for the chosen stream; both are needed below.
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (s.stream < 0 || codec == nullptr) {
        error = path + ": has no video stream that can be decoded";
        return false;
    }
    AVStream* stream = s.format->streams[s.stream];
    // Audio streams with a known codec are recorded; their codecpar pointers belong to `format`
    // and stay valid only while the input is open.
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        const AVStream* other = s.format->streams[i];
        if (other->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && other->codecpar->codec_id != AV_CODEC_ID_NONE)
            s.info.audio.push_back({static_cast<int>(i), other->codecpar, other->time_base});
    }
    s.decoder = avcodec_alloc_context3(codec);
    s.packet = av_packet_alloc();
    s.picture = av_frame_alloc();
    if (!s.decoder || !s.packet || !s.picture) {
        error = "out of memory";
        return false;
    }
    avcodec_parameters_to_context(s.decoder, stream->codecpar);
    s.decoder->thread_count = 1;  // one core is the effect's
    rc = avcodec_open2(s.decoder, codec, nullptr);
    if (rc < 0) {
        error = path + ": the decoder cannot be opened: " + avError(rc);
        return false;
    }
    // The first picture is decoded now to learn the size, scan and colour, and is kept
    // (havePicture) for the first read.
    if (!s.decode(error)) {
        // An empty error means the stream ended cleanly without a single picture.
        if (error.empty()) error = path + ": has no pictures";
        return false;
    }
    s.havePicture = true;

    InputFormat& info = s.info;
    info.width = s.picture->width;
    info.height = s.picture->height;
    // loadPicture looks for the text "even width" in this message to accept odd-sized images, so
    // the wording matters.
    if (info.width < 2 || info.height < 2 || info.width % 2 != 0 || info.height % 2 != 0) {
        error = path + ": the pictures are " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                "; the effects need an even width and height";
        return false;
    }
    info.frameRate = av_guess_frame_rate(s.format, stream, s.picture);
    // The decoded picture knows its field order better than the container,
    // whose guess comes from the stream headers.
    info.order = s.picture->interlaced_frame ? (s.picture->top_field_first ? FieldOrder::tff : FieldOrder::bff)
                                             : orderOf(stream->codecpar->field_order);
    // Decides whether PictureReader converts the pictures as two fields.
    s.perField = s.picture->interlaced_frame || info.order == FieldOrder::tff || info.order == FieldOrder::bff;
    info.colour.space = s.picture->colorspace;
    info.colour.primaries = s.picture->color_primaries;
    info.colour.transfer = s.picture->color_trc;
    info.colour.range = s.picture->color_range;
    // The YUVJ formats carry full-range samples even when the frame's own range is unset.
    switch (s.picture->format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P: info.colour.range = AVCOL_RANGE_JPEG; break;
        default: break;
    }
    // Every other range, unspecified included, is taken as limited (MPEG) range.
    if (info.colour.range != AVCOL_RANGE_JPEG) info.colour.range = AVCOL_RANGE_MPEG;
    // Unspecified colour fields take the defaults for this picture height; an RGB matrix is
    // replaced as well.
    const ColourDescription fallback = defaultColour(info.height);
    if (info.colour.space == AVCOL_SPC_UNSPECIFIED || info.colour.space == AVCOL_SPC_RGB)
        info.colour.space = fallback.space;
    if (info.colour.primaries == AVCOL_PRI_UNSPECIFIED) info.colour.primaries = fallback.primaries;
    if (info.colour.transfer == AVCOL_TRC_UNSPECIFIED) info.colour.transfer = fallback.transfer;
    info.pixels = static_cast<AVPixelFormat>(s.picture->format);
    info.timeBase = stream->time_base;
    // A missing or negative time base falls back to 1/90000.
    if (info.timeBase.num <= 0 || info.timeBase.den <= 0) info.timeBase = AVRational{1, 90000};
    AVRational rate = info.frameRate.num > 0 && info.frameRate.den > 0 ? info.frameRate : AVRational{25, 1};
    // One picture's length in the time base, for pictures that do not say.
    s.step = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), info.timeBase));
    const PacketSpan span = scanPackets(path, s.stream, s.step);
    // The header's count wins; otherwise the scan's count, which is -1 when the scan failed.
    info.frameCount = stream->nb_frames > 0 ? stream->nb_frames : span.count;
    // The first decoded picture's time wins, then the scan's smallest pts, then 0.
    info.startPts = s.picture->best_effort_timestamp != AV_NOPTS_VALUE ? s.picture->best_effort_timestamp
                    : span.first != AV_NOPTS_VALUE                     ? span.first
                                                                       : 0;
    // Without a usable scanned end, the end is estimated from the count: start 0, an unknown count
    // (-1, raised to 1) and step 3600 give 3600.
    info.endPts = span.end != AV_NOPTS_VALUE && span.end > info.startPts
                      ? span.end
                      : info.startPts + std::max<int64_t>(info.frameCount, 1) * s.step;
    // So a first picture without a timestamp is placed at startPts.
    s.nextPts = info.startPts;
    info.aspect = av_guess_sample_aspect_ratio(s.format, stream, s.picture);
    // An unknown or invalid pixel aspect is taken as square.
    if (info.aspect.num <= 0 || info.aspect.den <= 0) info.aspect = AVRational{1, 1};
    size_t matrixSize = 0;
    // A display matrix is nine 32-bit values, 36 bytes; shorter side data is ignored.
    if (const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
        matrix && matrixSize >= 36)
        info.displayMatrix.assign(matrix, matrix + 36);
    return true;
}

// The first call returns the picture open decoded, after which each call decodes one more.
bool VideoInput::read(HostFrame& frame, int64_t& pts, std::string& error, std::shared_ptr<const AVFrame>* original) {
    State& s = *state_;
    if (!s.havePicture) {
        if (s.ended || !s.decode(error)) return false;
    }
    s.havePicture = false;
    // Pictures without a time follow the one before.
    pts = s.picture->best_effort_timestamp != AV_NOPTS_VALUE ? s.picture->best_effort_timestamp : s.nextPts;
    // Example: pts 7200 with no packet duration and step 3600 sets the next fallback time to
    // 10800.
    s.nextPts = pts + (s.picture->pkt_duration > 0 ? s.picture->pkt_duration : s.step);
    // Every picture is checked against the size open recorded, since PictureReader and later
    // stages work to that size.
    if (s.picture->width != s.info.width || s.picture->height != s.info.height) {
        error = s.path + ": the picture size changes within the video";
        return false;
    }
    const bool ok = s.reader.read(*s.picture, s.perField, frame, error);
    if (!ok) error = s.path + ": " + error;
    if (ok && original) {
        // The clone references the decoded buffers, so it stays valid after the unref below; the
        // deleter frees it with av_frame_free.
        AVFrame* copy = av_frame_clone(s.picture);
        *original = copy ? std::shared_ptr<const AVFrame>(copy, [](const AVFrame* f) {
            AVFrame* p = const_cast<AVFrame*>(f);
            av_frame_free(&p);
        })
                         : nullptr;
    }
    // Releases the buffers so `picture` can take the next decoded frame.
    av_frame_unref(s.picture);
    return ok;
}

// Queued packets reach the new sink in the order they were read; a null sink leaves the queue as
// it is.
void VideoInput::setAudioSink(std::function<void(AVPacket*)> sink) {
    State& s = *state_;
    s.audioSink = std::move(sink);
    if (!s.audioSink) return;
    for (AVPacket* p : s.pendingAudio) s.audioSink(p);
    s.pendingAudio.clear();
}

// Reuses VideoInput to decode the first picture of any file FFmpeg reads. The odd-size error is
// the only open failure tolerated, because decode has already filled `picture` by then.
bool loadPicture(const std::string& path, int32_t width, int32_t height, HostFrame& frame, std::string& error) {
    VideoInput input;
    if (!input.open(path, error)) {
        // Images of odd sizes are fine here: they are scaled anyway.
        if (error.find("even width") == std::string::npos) return false;
        error.clear();
    }
    VideoInput::State& s = *input.state_;
    if (!s.havePicture) {
        error = path + ": has no picture";
        return false;
    }
    const int32_t sw = s.picture->width, sh = s.picture->height;
    // Scale to cover the frame, then cut the middle out.
    const double scale = std::max(double(width) / sw, double(height) / sh);
    // The ceil and max keep the scaled picture at least as large as the frame despite rounding.
    const int32_t cw = std::max(width, static_cast<int32_t>(std::ceil(sw * scale)));
    const int32_t ch = std::max(height, static_cast<int32_t>(std::ceil(sh * scale)));
    SwsContext* sws = sws_getContext(sw, sh, static_cast<AVPixelFormat>(s.picture->format), cw, ch, AV_PIX_FMT_RGB24,
                                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!sws) {
        error = path + ": the picture cannot be converted";
        return false;
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(cw) * ch * 3);
    uint8_t* dst[4] = {rgb.data()};
    int stride[4] = {cw * 3};
    sws_scale(sws, s.picture->data, s.picture->linesize, 0, sh, dst, stride);
    sws_freeContext(sws);
    frame.resize(width, height);
    const int32_t x0 = (cw - width) / 2, y0 = (ch - height) / 2;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = rgb.data() + (static_cast<size_t>(y + y0) * cw + x0) * 3;
        uint8_t* out = frame.row(y);
        for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
            // Host pixels are four bytes: 0, Cr, Cb, Y.
            const Ycc c = studioFromRgb(in[0], in[1], in[2]);
            out[0] = 0;
            out[1] = c.cr;
            out[2] = c.cb;
            out[3] = c.y;
        }
    }
    return true;
}

// The spec is reset first, so "gradient" returns the defaults. Any text not recognised is taken as
// an image path without checking it here; setup reports a file it cannot read.
bool parseBackground(const std::string& text, BackgroundSpec& wanted, std::string& error) {
    wanted = BackgroundSpec{};
    if (text == "gradient") return true;
    if (text == "bars") {
        wanted.kind = BackgroundSpec::Kind::bars;
        return true;
    }
    for (const char* prefix : {"colour:", "color:"}) {
        const size_t n = std::strlen(prefix);
        if (text.compare(0, n, prefix) != 0) continue;
        const std::string hex = text.substr(n);
        // Exactly '#' followed by six hex digits.
        const bool ok = hex.size() == 7 && hex[0] == '#' &&
                        std::all_of(hex.begin() + 1, hex.end(), [](unsigned char c) { return std::isxdigit(c); });
        if (!ok) {
            error = "--background " + text + ": write the colour as colour:#RRGGBB";
            return false;
        }
        // "#FF8000" gives v = 0xFF8000: red 255, green 128, blue 0.
        const unsigned long v = std::stoul(hex.substr(1), nullptr, 16);
        wanted.kind = BackgroundSpec::Kind::colour;
        wanted.colour = studioFromRgb(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
        return true;
    }
    wanted.kind = BackgroundSpec::Kind::image;
    wanted.image = text;
    return true;
}

// Stores the spec and size for render; only image and colour backgrounds prepare still_ here.
bool Background::setup(const BackgroundSpec& wanted, int32_t width, int32_t height, std::string& error) {
    spec_ = wanted;
    width_ = width;
    height_ = height;
    if (wanted.kind == BackgroundSpec::Kind::image) {
        if (!loadPicture(wanted.image, width, height, still_, error)) {
            // A path that cannot be opened most likely means a mistyped keyword, so the message
            // lists the accepted forms.
            if (error.find("cannot be opened") != std::string::npos)
                error = "--background " + wanted.image + ": not gradient, bars, colour:#RRGGBB or a readable image";
            return false;
        }
    } else if (wanted.kind == BackgroundSpec::Kind::colour) {
        still_.resize(width, height);
        // Four bytes per pixel; only Cr, Cb and Y are written.
        for (size_t i = 0; i < still_.pixels.size(); i += 4) {
            still_.pixels[i + 1] = wanted.colour.cr;
            still_.pixels[i + 2] = wanted.colour.cb;
            still_.pixels[i + 3] = wanted.colour.y;
        }
    }
    return true;
}

namespace {

// Converts one pixel through the line converter.
void putRgb(uint8_t* out, float r, float g, float b) {
    const float rgb[3] = {r, g, b};
    studioLineFromRgb(rgb, out, 1);
}

// Deep gradient that pans and turns slowly, with soft discs of light
// drifting over it: enough movement to show the title is keyed over video.
void renderGradient(double t, HostFrame& frame) {
    // Time drives the angle, the pan and the disc paths, so every value of t gives a different
    // picture.
    const int32_t w = frame.width, h = frame.height;
    const float ft = static_cast<float>(t);
    // The angle swings between 0.45 and 0.75 radians.
    const float angle = 0.6f + 0.15f * std::sin(0.21f * ft);
    const float ca = std::cos(angle), sa = std::sin(angle);
    const float pan = 0.25f * std::sin(0.17f * ft) + 0.05f * ft;
    struct Disc {
        float x, y, r, cr, cg, cb;
    };
    Disc discs[5];
    for (int i = 0; i < 5; ++i) {
        const float k = float(i);
        // Each disc follows its own speeds and phases, so the discs do not move together.
        discs[i].x = w * (0.5f + 0.42f * std::sin(0.23f * ft * (1 + 0.3f * k) + 1.7f * k));
        discs[i].y = h * (0.5f + 0.38f * std::cos(0.19f * ft * (1 + 0.2f * k) + 2.3f * k));
        discs[i].r = h * (0.12f + 0.05f * k);
        discs[i].cr = 60 + 25 * k;
        discs[i].cg = 40 + 10 * (4 - k);
        discs[i].cb = 70 - 8 * k;
    }
    // Dividing by the diagonal makes u change by about 1 across the whole picture, one period of
    // the wave.
    const float diag = std::sqrt(float(w) * w + float(h) * h);
    // One period of the wave, looked up: a sine per pixel costs more than
    // the rest of the picture.
    constexpr int kWave = 1024;
    // Built once, on the first call, and shared by every later frame.
    static const std::vector<float> waveTable = [] {
        std::vector<float> t(kWave);
        for (int i = 0; i < kWave; ++i) t[i] = 0.5f + 0.5f * std::sin(6.2831853f * i / kWave);
        return t;
    }();
    std::vector<float> rgb(static_cast<size_t>(w) * 3);
    for (int32_t y = 0; y < h; ++y) {
        const float fy = float(y);
        for (int32_t x = 0; x < w; ++x) {
            const float u = (x * ca + fy * sa) / diag + pan;
            // The fractional part of u picks the entry; the mask keeps the index in 0 to 1023 even
            // when rounding reaches 1024.
            const float wave = waveTable[static_cast<int>((u - std::floor(u)) * kWave) & (kWave - 1)];
            const float nx = (x - 0.5f * w) / w, ny = (fy - 0.5f * h) / h;
            // At the corners nx and ny are ±0.5, so the vignette falls to 0.55.
            const float vignette = 1.0f - 0.9f * (nx * nx + ny * ny);
            rgb[x * 3 + 0] = (18 + 50 * wave) * vignette;
            rgb[x * 3 + 1] = (28 + 30 * (1 - wave)) * vignette;
            rgb[x * 3 + 2] = (70 + 60 * wave) * vignette;
        }
        for (const Disc& d : discs) {
            const float dy = fy - d.y;
            // Rows outside the disc are skipped; half is the half-width of its chord on this row.
            if (std::fabs(dy) >= d.r) continue;
            const float half = std::sqrt(d.r * d.r - dy * dy);
            // The chord is clipped to the frame, so discs partly outside are still drawn.
            const int32_t x0 = std::max(0, static_cast<int32_t>(d.x - half));
            const int32_t x1 = std::min(w, static_cast<int32_t>(d.x + half) + 1);
            for (int32_t x = x0; x < x1; ++x) {
                const float dx = x - d.x;
                const float q = 1.0f - (dx * dx + dy * dy) / (d.r * d.r);
                if (q <= 0) continue;
                const float a = q * q;  // soft edge, no rim
                rgb[x * 3 + 0] += d.cr * a;
                rgb[x * 3 + 1] += d.cg * a;
                rgb[x * 3 + 2] += d.cb * a;
            }
        }
        // Each row is converted as soon as it is built, so the RGB buffer holds only one line.
        studioLineFromRgb(rgb.data(), frame.row(y), w);
    }
}

// 75 % colour bars over the top two thirds; below them a grey ramp with a
// white block that runs across once every four seconds.
void renderBars(double t, HostFrame& frame) {
    // 191 is 75 % of 255.
    static constexpr uint8_t kBars[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                            {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
    const int32_t w = frame.width, h = frame.height;
    const int32_t split = h * 2 / 3;
    // At least 2 pixels wide, so narrow frames still show the block.
    const int32_t block = std::max(2, w / 16);
    const double phase = t / 4.0 - std::floor(t / 4.0);
    // The block crosses from 0 to w - block every four seconds: at t = 1 with w 1280 and block 80,
    // phase 0.25 puts it at x 300.
    const int32_t bx = static_cast<int32_t>(phase * (w - block));
    // Three kinds of line: the bars, the ramp, and the ramp with the block;
    // each is worked out once and copied.
    const size_t bytes = static_cast<size_t>(w) * 4;
    std::vector<uint8_t> bars(bytes), ramp(bytes), withBlock(bytes);
    for (int32_t x = 0; x < w; ++x) {
        // x * 8 / w picks one of eight equal bars; the min keeps the index at 7 or below.
        const uint8_t* c = kBars[std::min(7, x * 8 / w)];
        putRgb(&bars[x * 4], c[0], c[1], c[2]);
        const float v = 255.0f * x / std::max(1, w - 1);
        putRgb(&ramp[x * 4], v, v, v);
        if (x >= bx && x < bx + block) putRgb(&withBlock[x * 4], 235, 235, 235);
        else std::memcpy(&withBlock[x * 4], &ramp[x * 4], 4);
    }
    for (int32_t y = 0; y < h; ++y) {
        // The block takes the middle half of the ramp rows: with h 720, split 480 and rows 540 to
        // 659.
        const bool inBlock = y >= split + (h - split) / 4 && y < h - (h - split) / 4;
        const std::vector<uint8_t>& line = y < split ? bars : inBlock ? withBlock : ramp;
        std::memcpy(frame.row(y), line.data(), bytes);
    }
}

}  // namespace

// Image and colour backgrounds are copied from still_ whatever the time; bars and gradient are
// drawn again at the size setup stored.
void Background::render(double seconds, HostFrame& frame) const {
    switch (spec_.kind) {
        case BackgroundSpec::Kind::image:
        case BackgroundSpec::Kind::colour: frame = still_; return;
        case BackgroundSpec::Kind::bars:
            frame.resize(width_, height_);
            renderBars(seconds, frame);
            return;
        case BackgroundSpec::Kind::gradient:
            frame.resize(width_, height_);
            renderGradient(seconds, frame);
            return;
    }
}

}  // namespace video
