/*
 * Decodes one source audio stream, resamples each decoded frame to the chosen encoder's rate,
 * sample format and layout, and queues the samples in a FIFO. It then encodes them in fixed-size
 * frames and hands every packet to the caller's sink. open must succeed before write or finish.
 * write feeds one packet to the decoder and drains it; each frame goes through convert into the
 * FIFO, then through encode once a full frame is queued. finish flushes the decoder, the
 * resampler's delayed samples, the FIFO's remainder and finally the encoder. Output timestamps
 * count samples from start_, the first decoded frame's time in 1/sample-rate units.
 */
#include "video/audio.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

namespace video {
namespace {

// Turns a libav error code into readable text for the error messages.
std::string avText(int rc) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, text, sizeof text);
    return text;
}

// The rate among the encoder's own nearest to `wanted` (any, if it lists none).
int supportedRate(const AVCodec* codec, int wanted) {
    // An encoder with no list takes any rate, so the source's rate is kept.
    if (!codec->supported_samplerates) return wanted;
    int best = codec->supported_samplerates[0];
    // The list ends at a zero entry, and ties keep the earlier rate. Example: for 44100 and 48000
    // with 32000 wanted, the distances are 12100 and 16000, so 44100 is chosen.
    for (const int* r = codec->supported_samplerates; *r; ++r)
        if (std::abs(*r - wanted) < std::abs(best - wanted)) best = *r;
    return best;
}

}  // namespace

// Also runs after an open that stopped partway, so any pointer here may still be null.
AudioTranscoder::~AudioTranscoder() {
    avcodec_free_context(&decoder_);
    avcodec_free_context(&encoder_);
    swr_free(&resampler_);
    if (fifo_) av_audio_fifo_free(fifo_);
    av_frame_free(&decoded_);
    av_packet_free(&packet_);
}

bool AudioTranscoder::open(const AVCodecParameters* source, AVRational sourceTimeBase, const AVOutputFormat* format,
                           AVStream* stream, std::string& name, std::string& error) {
    sourceTimeBase_ = sourceTimeBase;
    const AVCodec* decoder = avcodec_find_decoder(source->codec_id);
    if (!decoder) {
        error = "there is no decoder for it";
        return false;
    }
    decoder_ = avcodec_alloc_context3(decoder);
    decoded_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!decoder_ || !decoded_ || !packet_ || avcodec_parameters_to_context(decoder_, source) < 0) {
        error = "out of memory";
        return false;
    }
    // Lets the decoder report best_effort_timestamp in the source time base, which drainDecoder
    // rescales.
    decoder_->pkt_timebase = sourceTimeBase;
    if (const int rc = avcodec_open2(decoder_, decoder, nullptr); rc < 0) {
        error = "its decoder refused it: " + avText(rc);
        return false;
    }
    // Both values are needed to set up the encoder and the resampler below.
    if (decoder_->sample_rate <= 0 || decoder_->ch_layout.nb_channels <= 0) {
        error = "it does not say its sample rate or channels";
        return false;
    }

    // AAC first: every player takes it; then what the container prefers.
    const AVCodec* encoder = nullptr;
    // Tried in order, skipping AV_CODEC_ID_NONE and codecs the container refuses. The first codec
    // with an encoder available here is used, with 16-bit PCM as the last resort.
    for (const AVCodecID id : {AV_CODEC_ID_AAC, format->audio_codec, AV_CODEC_ID_PCM_S16LE}) {
        if (id == AV_CODEC_ID_NONE || avformat_query_codec(format, id, FF_COMPLIANCE_NORMAL) != 1) continue;
        if ((encoder = avcodec_find_encoder(id))) break;
    }
    if (!encoder) {
        error = "the container takes no audio codec that can be encoded here";
        return false;
    }
    encoder_ = avcodec_alloc_context3(encoder);
    if (!encoder_) {
        error = "out of memory";
        return false;
    }
    encoder_->sample_rate = supportedRate(encoder, decoder_->sample_rate);
    // Uses the first sample format the encoder lists, or S16 when it lists none.
    encoder_->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // Past 7.1 the encoders take no layout; a known order of the channels
    // keeps the resampler's mixing meaningful.
    const int channels = std::min(decoder_->ch_layout.nb_channels, 8);
    // Example: a 10-channel source is clamped to 8 and gets the default 8-channel layout, while a
    // native stereo layout is copied as it is.
    if (decoder_->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && channels == decoder_->ch_layout.nb_channels)
        av_channel_layout_copy(&encoder_->ch_layout, &decoder_->ch_layout);
    else
        av_channel_layout_default(&encoder_->ch_layout, channels);
    // One tick per sample, so a frame's pts can advance by its sample count.
    encoder_->time_base = AVRational{1, encoder_->sample_rate};
    // 96 kb/s per channel, capped: stereo gets 192000, and six channels would get 576000 but are
    // capped at 512000.
    encoder_->bit_rate = std::min<int64_t>(96000LL * channels, 512000);
    if (format->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int rc = avcodec_open2(encoder_, encoder, nullptr); rc < 0) {
        error = std::string("the ") + encoder->name + " encoder refused it: " + avText(rc);
        return false;
    }
    // Encoders that report no frame size keep the default chunk of 1024 samples.
    if (encoder_->frame_size > 0) frameSize_ = encoder_->frame_size;
    if (avcodec_parameters_from_context(stream->codecpar, encoder_) < 0) {
        error = "out of memory";
        return false;
    }
    stream->time_base = encoder_->time_base;

    // Matches drainDecoder, which gives frames with an unspecified order the default layout for
    // their channel count.
    AVChannelLayout inLayout{};
    if (decoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, decoder_->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &decoder_->ch_layout);
    const int rc = swr_alloc_set_opts2(&resampler_, &encoder_->ch_layout, encoder_->sample_fmt, encoder_->sample_rate,
                                       &inLayout, decoder_->sample_fmt, decoder_->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (rc < 0 || swr_init(resampler_) < 0) {
        error = "its samples cannot be converted for the encoder";
        return false;
    }
    // The FIFO starts with room for one frame; av_audio_fifo_write enlarges it as needed.
    fifo_ = av_audio_fifo_alloc(encoder_->sample_fmt, encoder_->ch_layout.nb_channels, frameSize_);
    if (!fifo_) {
        error = "out of memory";
        return false;
    }
    name = encoder->name;
    return true;
}

bool AudioTranscoder::convert(const AVFrame* decoded, std::string& error) {
    AVFrame* out = av_frame_alloc();
    if (!out) {
        error = "out of memory";
        return false;
    }
    out->format = encoder_->sample_fmt;
    out->sample_rate = encoder_->sample_rate;
    av_channel_layout_copy(&out->ch_layout, &encoder_->ch_layout);
    // The resampler sizes the output itself, and follows a stream whose
    // rate or channels change midway.
    int rc = swr_convert_frame(resampler_, out, decoded);
    // These codes mean the frames no longer match the resampler's setup. It is reconfigured from
    // the frames and the conversion is tried once more; a flush (null input) is never
    // reconfigured.
    const bool changed = rc == AVERROR_INPUT_CHANGED || rc == AVERROR_OUTPUT_CHANGED ||
                         rc == (AVERROR_INPUT_CHANGED | AVERROR_OUTPUT_CHANGED);
    if (decoded && changed && swr_config_frame(resampler_, out, decoded) >= 0 && swr_init(resampler_) >= 0)
        rc = swr_convert_frame(resampler_, out, decoded);
    bool ok = rc >= 0;
    if (!ok)
        error = "the audio's samples cannot be converted for the encoder: " + avText(rc);
    else if (out->nb_samples > 0 &&
             av_audio_fifo_write(fifo_, reinterpret_cast<void**>(out->extended_data), out->nb_samples) != out->nb_samples) {
        error = "out of memory";
        ok = false;
    }
    av_frame_free(&out);
    return ok;
}

bool AudioTranscoder::encode(int samples, const Sink& sink, std::string& error) {
    AVFrame* frame = av_frame_alloc();
    if (!frame) {
        error = "out of memory";
        return false;
    }
    frame->format = encoder_->sample_fmt;
    frame->sample_rate = encoder_->sample_rate;
    frame->nb_samples = samples;
    av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout);
    bool ok = av_frame_get_buffer(frame, 0) >= 0;
    if (ok) {
        // The silence covers samples the FIFO cannot supply, so a padded last frame in finish ends
        // quietly.
        av_samples_set_silence(frame->extended_data, 0, samples, frame->ch_layout.nb_channels, encoder_->sample_fmt);
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame->extended_data), samples);
        // Example: with start_ 0 and 1024-sample frames, the pts values are 0, 1024, 2048 and so
        // on, whatever gaps the source timestamps have.
        frame->pts = start_ + written_;
        written_ += samples;
        if (const int rc = avcodec_send_frame(encoder_, frame); rc < 0) {
            error = "encoding the audio failed: " + avText(rc);
            ok = false;
        }
    } else {
        error = "out of memory";
    }
    av_frame_free(&frame);
    // Packets are collected after every frame sent, so the encoder's output does not pile up.
    return ok && drainEncoder(sink, error);
}

bool AudioTranscoder::drainEncoder(const Sink& sink, std::string& error) {
    for (;;) {
        const int rc = avcodec_receive_packet(encoder_, packet_);
        // EAGAIN means the codec needs more input and EOF means it is fully flushed; neither is an
        // error.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            error = "encoding the audio failed: " + avText(rc);
            return false;
        }
        const bool ok = sink(packet_, error);
        // The packet is reused on the next pass, so a sink must copy or reference what it keeps.
        av_packet_unref(packet_);
        if (!ok) return false;
    }
}

bool AudioTranscoder::drainDecoder(const Sink& sink, std::string& error) {
    for (;;) {
        const int rc = avcodec_receive_frame(decoder_, decoded_);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        // A damaged packet costs its own samples, not the render.
        if (rc < 0) return true;
        // Some containers leave the channels' order unsaid: the usual
        // layout for their number, as the resampler was told.
        if (decoded_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int n = decoded_->ch_layout.nb_channels;
            av_channel_layout_uninit(&decoded_->ch_layout);
            av_channel_layout_default(&decoded_->ch_layout, n);
        }
        // Set once, from the first frame only; later frames are placed by sample count alone.
        if (start_ == AV_NOPTS_VALUE) {
            const int64_t t = decoded_->best_effort_timestamp;
            start_ = t == AV_NOPTS_VALUE ? 0 : av_rescale_q(t, sourceTimeBase_, encoder_->time_base);
        }
        const bool ok = convert(decoded_, error);
        av_frame_unref(decoded_);
        if (!ok) return false;
        // Only whole frames are encoded here; a remainder waits for more input or for finish.
        while (av_audio_fifo_size(fifo_) >= frameSize_)
            if (!encode(frameSize_, sink, error)) return false;
    }
}

bool AudioTranscoder::write(const AVPacket* packet, const Sink& sink, std::string& error) {
    // After finish, further packets are ignored.
    if (finished_) return true;
    const int rc = avcodec_send_packet(decoder_, packet);
    if (rc < 0 && rc != AVERROR(EAGAIN)) return true;  // a damaged packet is passed over
    return drainDecoder(sink, error);
}

bool AudioTranscoder::finish(const Sink& sink, std::string& error) {
    // finished_ is set before the flush, so a second call does nothing even when this one fails.
    // Without an encoder there is nothing to flush.
    if (finished_ || !encoder_) return true;
    finished_ = true;
    // A null packet puts the decoder into draining mode, so drainDecoder receives its last frames.
    avcodec_send_packet(decoder_, nullptr);
    if (!drainDecoder(sink, error)) return false;
    // If no frame was ever decoded, timestamps start at zero.
    if (start_ == AV_NOPTS_VALUE) start_ = 0;
    // A null input makes the resampler give up the samples it still holds.
    if (!convert(nullptr, error)) return false;
    while (av_audio_fifo_size(fifo_) >= frameSize_)
        if (!encode(frameSize_, sink, error)) return false;
    if (const int rest = av_audio_fifo_size(fifo_); rest > 0) {
        // A short last frame where the encoder takes one, else padded with
        // silence.
        const bool shortOk = encoder_->codec->capabilities &
                             (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        // Example: with 1024-sample frames and 300 samples left, an encoder without either
        // capability gets a 1024-sample frame holding 724 samples of silence.
        if (!encode(shortOk ? rest : frameSize_, sink, error)) return false;
    }
    // A null frame flushes the encoder, and drainEncoder then ends at EOF.
    avcodec_send_frame(encoder_, nullptr);
    return drainEncoder(sink, error);
}

}  // namespace video
