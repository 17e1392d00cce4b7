// Clips of every kind a user brings, written with FFmpeg's libraries for the
// end-to-end tests of qbx render: rates, time bases, scan and field order,
// pixel formats and ranges, sample aspect, rotation and an audio stream.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

// Describes one clip for makeClip: a timeBase with num 0 falls back to 1 / rate, and a non-empty
// pts must hold at least `frames` entries, since frame k reads pts[k].
struct ClipSpec {
    int width = 320, height = 240;
    AVRational rate{25, 1};
    AVRational timeBase{0, 1};  // 0: 1 / rate
    int frames = 10;
    std::vector<int64_t> pts;   // in the time base; empty: one frame per tick of 1 / rate
    AVPixelFormat pixels = AV_PIX_FMT_YUV420P;
    const char* codec = "libx264";
    AVFieldOrder order = AV_FIELD_PROGRESSIVE;
    AVColorRange range = AVCOL_RANGE_MPEG;
    AVRational aspect{1, 1};  // of a pixel
    double rotation = 0;      // degrees, counter-clockwise, as the display matrix says
    bool audio = false;       // a second of a square wave
    AVCodecID audioCodec = AV_CODEC_ID_AAC;  // or a PCM codec (16-bit)
    // Luma values are stored through a plain cast with no clamping, so flat + (frames - 1) *
    // flatStep should stay within 0..255 to keep frames distinct.
    int flat = -1;            // 0 to 255: every picture flat grey of this luma (8-bit)
    int flatStep = 0;         // the grey of frame k is flat + k * flatStep, telling frames apart
    bool indexFirst = false;  // MP4: the index before the pictures, as for streaming
};

// Sample value of plane `plane` at (x, y) of frame `k`: a pattern with
// coloured, dark and bright areas (also below 16 and above 235) that moves,
// so that a lost, repeated or reordered frame or field shows.
inline int clipSample(int plane, int x, int y, int k, int depth) {
    // Luma mixes x, y and k, the second plane only x and k, the third all three; for example luma
    // at x = 2, y = 1, k = 1 is 6 + 2 + 7 = 15.
    const int v = plane == 0 ? (x * 3 + y * 2 + k * 7) % 256 : (plane == 1 ? (x * 5 + k * 11) % 256 : (y * 4 + x + k * 13) % 256);
    // Above 8 bits the value is shifted up and its top bits repeated below, so 0..255 spans the
    // full range: at depth 10, 255 becomes 1020 | 3 = 1023.
    return depth > 8 ? (v << (depth - 8)) | (v >> (16 - depth)) : v;
}

// Returns false on the first failure, and every later step is skipped through `ok`. Streams and
// codec parameters have to exist before the header is written, and packets come after it. Cleanup
// at the end runs on every path.
inline bool makeClip(const std::string& path, const ClipSpec& wanted) {
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()) < 0) return false;
    const AVCodec* codec = avcodec_find_encoder_by_name(wanted.codec);
    AVCodecContext* e = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVStream* stream = avformat_new_stream(format, nullptr);
    bool ok = e && stream;
    // A rate of 25/1 with no explicit time base gives 1/25, so frame k at pts k lands on tick k.
    const AVRational timeBase = wanted.timeBase.num > 0 ? wanted.timeBase : av_inv_q(wanted.rate);
    if (ok) {
        e->width = wanted.width;
        e->height = wanted.height;
        e->pix_fmt = wanted.pixels;
        e->time_base = timeBase;
        e->framerate = wanted.rate;
        e->sample_aspect_ratio = wanted.aspect;
        e->color_range = wanted.range;
        e->field_order = wanted.order;
        e->thread_count = 1;
        if (wanted.order != AV_FIELD_PROGRESSIVE) e->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        // The flag must be set before avcodec_open2 so that the codec puts its headers in
        // extradata, which the muxer needs in codecpar.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // x264 at qp 0 is lossless, so decoded samples equal clipSample's values; at most one of
        // the tff and bff lines runs.
        if (std::string(wanted.codec) == "libx264") {
            av_opt_set(e->priv_data, "preset", "ultrafast", 0);
            av_opt_set(e->priv_data, "qp", "0", 0);
            if (wanted.order == AV_FIELD_TT) av_opt_set(e->priv_data, "x264-params", "tff=1", 0);
            if (wanted.order == AV_FIELD_BB) av_opt_set(e->priv_data, "x264-params", "bff=1", 0);
        }
        // Parameters are copied only after opening, since extradata exists only once the encoder
        // is open.
        ok = avcodec_open2(e, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, e) >= 0;
    }
    if (ok) {
        stream->time_base = timeBase;
        stream->avg_frame_rate = wanted.rate;
        stream->sample_aspect_ratio = wanted.aspect;
        if (wanted.rotation != 0) {
            auto* matrix = reinterpret_cast<int32_t*>(
                av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
            // av_display_rotation_set takes degrees counter-clockwise and fills the 3x3 matrix in
            // 16.16 fixed point.
            if (matrix) av_display_rotation_set(matrix, wanted.rotation);
        }
    }
    // Audio: one second of a tone, before the header like the video.
    AVCodecContext* a = nullptr;
    AVStream* audioStream = nullptr;
    if (ok && wanted.audio) {
        const AVCodec* aac = avcodec_find_encoder(wanted.audioCodec);
        a = aac ? avcodec_alloc_context3(aac) : nullptr;
        audioStream = avformat_new_stream(format, nullptr);
        ok = a && audioStream;
        if (ok) {
            a->sample_rate = 48000;
            // The AAC encoder takes planar float; the PCM path here uses interleaved 16-bit.
            a->sample_fmt = wanted.audioCodec == AV_CODEC_ID_AAC ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
            av_channel_layout_default(&a->ch_layout, 2);
            a->time_base = AVRational{1, 48000};
            a->bit_rate = 128000;
            if (format->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            ok = avcodec_open2(a, aac, nullptr) >= 0 && avcodec_parameters_from_context(audioStream->codecpar, a) >= 0;
            audioStream->time_base = a->time_base;
        }
    }
    AVDictionary* muxing = nullptr;
    if (wanted.indexFirst) av_dict_set(&muxing, "movflags", "faststart", 0);
    // If `ok` is already false, the file is never opened. faststart makes the MP4 muxer move its
    // index ahead of the media data in the trailer.
    ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, &muxing) >= 0;
    av_dict_free(&muxing);
    AVPacket* packet = av_packet_alloc();
    // avformat_write_header may choose its own stream time base, so each packet is rescaled from
    // the codec's time base before writing.
    auto drain = [&](AVCodecContext* c, AVStream* s) {
        while (avcodec_receive_packet(c, packet) == 0) {
            av_packet_rescale_ts(packet, c->time_base, s->time_base);
            packet->stream_index = s->index;
            av_interleaved_write_frame(format, packet);
        }
    };
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(wanted.pixels);
    // The depth of the first component decides between 8-bit and 16-bit sample stores.
    const int depth = desc ? desc->comp[0].depth : 8;
    for (int k = 0; ok && k < wanted.frames; ++k) {
        AVFrame* frame = av_frame_alloc();
        frame->format = wanted.pixels;
        frame->width = wanted.width;
        frame->height = wanted.height;
        frame->color_range = wanted.range;
        ok = av_frame_get_buffer(frame, 0) >= 0;
        // Only the first three planes are filled. Chroma sizes round up, so a width of 321 in
        // 4:2:0 gives 161 chroma columns.
        for (int plane = 0; ok && plane < std::min(3, static_cast<int>(desc->nb_components)); ++plane) {
            const int w = plane ? AV_CEIL_RSHIFT(wanted.width, desc->log2_chroma_w) : wanted.width;
            const int h = plane ? AV_CEIL_RSHIFT(wanted.height, desc->log2_chroma_h) : wanted.height;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int v = wanted.flat >= 0 ? (plane == 0 ? wanted.flat + k * wanted.flatStep : 128) : clipSample(plane, x, y, k, depth);
                    // Squeezes 8-bit limited-range luma into 16..235: 0 becomes 16 and 255 becomes
                    // 16 + 219 = 235. Chroma and flat pictures are left unscaled.
                    if (wanted.range == AVCOL_RANGE_MPEG && depth == 8 && plane == 0 && wanted.flat < 0) v = 16 + v * 219 / 255;
                    uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
                    if (depth > 8)
                        reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(v);
                    else
                        row[x] = static_cast<uint8_t>(v);
                }
        }
        frame->pts = wanted.pts.empty() ? k : wanted.pts[k];
        frame->interlaced_frame = wanted.order != AV_FIELD_PROGRESSIVE;
        frame->top_field_first = wanted.order == AV_FIELD_TT;
        frame->sample_aspect_ratio = wanted.aspect;
        ok = ok && avcodec_send_frame(e, frame) >= 0;
        av_frame_free(&frame);
        drain(e, stream);
    }
    if (ok) {
        // A null frame flushes the frames the encoder still holds, such as x264's lookahead;
        // without it the last frames are lost.
        avcodec_send_frame(e, nullptr);
        drain(e, stream);
    }
    if (ok && a) {
        const int total = 48000;
        // A frame_size of 0 means the codec accepts any size, as PCM encoders do, so 1024 samples
        // per frame is used.
        const int frameSize = a->frame_size > 0 ? a->frame_size : 1024;
        for (int done = 0; ok && done < total; done += frameSize) {
            AVFrame* frame = av_frame_alloc();
            frame->format = a->sample_fmt;
            frame->nb_samples = frameSize;
            av_channel_layout_copy(&frame->ch_layout, &a->ch_layout);
            frame->sample_rate = 48000;
            ok = av_frame_get_buffer(frame, 0) >= 0;
            for (int c = 0; ok && c < 2; ++c)
                for (int i = 0; i < frameSize; ++i) {
                    // The value flips every 54 samples, giving a 108-sample square wave: about 444
                    // Hz at 48000 Hz, between 0 and 0.3.
                    const float v = 0.3f * static_cast<float>(((done + i) / 54) % 2);
                    if (a->sample_fmt == AV_SAMPLE_FMT_FLTP)
                        reinterpret_cast<float*>(frame->data[c])[i] = v;
                    else
                        reinterpret_cast<int16_t*>(frame->data[0])[2 * i + c] = static_cast<int16_t>(v * 32767);
                }
            // The audio time base is 1/48000, so the count of samples already sent is the pts.
            frame->pts = done;
            ok = ok && avcodec_send_frame(a, frame) >= 0;
            av_frame_free(&frame);
            // Audio packets are written after all the video, and av_interleaved_write_frame's
            // queue orders the two streams by time.
            drain(a, audioStream);
        }
        avcodec_send_frame(a, nullptr);
        drain(a, audioStream);
    }
    if (ok) ok = av_write_trailer(format) >= 0;
    av_packet_free(&packet);
    // Both contexts are freed whether or not they were allocated; the pb is closed only if
    // avio_open set it.
    avcodec_free_context(&e);
    avcodec_free_context(&a);
    if (format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}
