// An audio stream that the output container cannot hold as it is, decoded
// and encoded again in a codec the container takes.
#pragma once
#include <functional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libavutil/audio_fifo.h>
}

namespace video {

class AudioTranscoder {
public:
    AudioTranscoder() = default;
    AudioTranscoder(const AudioTranscoder&) = delete;
    AudioTranscoder& operator=(const AudioTranscoder&) = delete;
    ~AudioTranscoder();

    // Where each encoded packet goes, its timestamps in encoderTimeBase().
    using Sink = std::function<bool(AVPacket* packet, std::string& error)>;

    // Opens a decoder for `source` and an encoder for a codec that `format`
    // stores (AAC where it can), and describes it in `stream`.  `name` is the
    // encoder's codec ("aac").
    bool open(const AVCodecParameters* source, AVRational sourceTimeBase, const AVOutputFormat* format,
              AVStream* stream, std::string& name, std::string& error);
    // One packet of the source stream; its timestamps in the source time base.
    bool write(const AVPacket* packet, const Sink& sink, std::string& error);
    // Everything still held, then the encoder's end.
    bool finish(const Sink& sink, std::string& error);
    AVRational encoderTimeBase() const { return encoder_ ? encoder_->time_base : AVRational{1, 1}; }

private:
    bool convert(const AVFrame* decoded, std::string& error);  // null: the resampler's rest
    bool encode(int samples, const Sink& sink, std::string& error);
    bool drainDecoder(const Sink& sink, std::string& error);
    bool drainEncoder(const Sink& sink, std::string& error);

    AVCodecContext* decoder_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* decoded_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVRational sourceTimeBase_{1, 1};
    int frameSize_ = 1024;
    int64_t start_ = AV_NOPTS_VALUE;  // the first sample's time, in the encoder's time base
    int64_t written_ = 0;             // samples handed to the encoder
    bool finished_ = false;
};

}  // namespace video
