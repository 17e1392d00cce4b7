/*
 * Writes rendered frames with FFmpeg as a video file or a numbered PNG sequence, together with
 * audio streams copied or re-encoded from the source; it also writes single PNG files and a
 * contact sheet of thumbnails. VideoOutput::open checks the name and codec, chooses an encoder and
 * pixel format, and starts writing into a hidden temporary file or staging folder. convert turns a
 * host frame into an encoder picture, and encode and writeCopied feed the muxer under one mutex.
 * finish flushes everything and only then renames the result into place; until then the State
 * destructor deletes the partial output, so a file of the target name survives a failed render.
 * ContactSheet picks evenly spaced frame numbers in setup, scales each such frame into its cell in
 * add and writes the sheet in finish.
 */
#include "video/output.h"

#include "video/audio.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace video {
namespace {

// FFmpeg's text for an error code, for the messages below.
std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The extension with its dot, lowercased byte by byte so that "CLIP.MOV" compares equal to ".mov";
// empty when the name has none.
std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Creates every missing folder above `path`; a bare file name has no parent and needs nothing. On
// failure the message names the folder.
bool makeParentFolder(const std::string& path, std::string& error) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) {
        error = parent.string() + ": cannot make the folder: " + ec.message();
        return false;
    }
    return true;
}

// The names a frame pattern's file name gives, as a regular expression:
// %d, %Nd and %0Nd a frame number, %% a '%'.  Nothing when the name holds no
// number, or something the frame writer does not take.
std::optional<std::regex> frameNames(const std::string& name) {
    // For "%05d.png" the loop yields ([0-9]{5}|[1-9][0-9]{5,})\.png: the '%' starts a directive,
    // the digits run to j = 3 where 'd' stands, atoi of "05" gives 5, the leading '0' asks for
    // zero padding, and the '.' is escaped.
    std::string expression;
    bool number = false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c != '%') {
            // Characters that mean something in a regular expression are escaped so they match
            // only themselves.
            if (std::strchr("\\^$.|?*+()[]{}", c)) expression += '\\';
            expression += c;
            continue;
        }
        if (i + 1 < name.size() && name[i + 1] == '%') {
            expression += '%';
            ++i;
            continue;
        }
        // j runs over the width digits. The directive is refused when it does not end in 'd', when
        // a second number appears, or when more than three characters lie between '%' and 'd', so
        // "%0123d" fails. A trailing '%' is refused too.
        size_t j = i + 1;
        while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) ++j;
        if (j >= name.size() || name[j] != 'd' || number || j - i > 4) return std::nullopt;
        // A bare "%d" or "%0d" has no width and gives 0, and a width of 1 is handled like no
        // width: any number without leading zeros.
        const int digits = j > i + 1 ? std::atoi(name.substr(i + 1, j - i - 1).c_str()) : 0;
        const bool zeros = name[i + 1] == '0';
        // A number of at least `digits` digits, padded to them with zeros or
        // spaces, and written whole past them.
        if (digits > 1 && zeros)
            expression += "([0-9]{" + std::to_string(digits) + "}|[1-9][0-9]{" + std::to_string(digits) + ",})";
        else
            expression += digits > 1 ? " *(0|[1-9][0-9]*)" : "(0|[1-9][0-9]*)";
        number = true;
        // Setting i to j makes the loop's ++i step past the 'd'.
        i = j;
    }
    // A name with only literal text or "%%" has no frame number, so it yields nothing.
    if (!number) return std::nullopt;
    return std::regex(expression);
}

// The folder a path lies in, with "." for a bare name, so that directory iteration and
// equivalent() get a real folder.
std::filesystem::path folderOf(const std::filesystem::path& path) {
    return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

}  // namespace

// Whether rendering to `pattern` could overwrite the input `path`. Both must lie in the same
// folder on disk; equivalent() reports an error, and so the answer is no, when either folder is
// missing. A single input file is at risk when its name fits the pattern. An input that is itself
// a sequence is at risk when some file in its folder fits both patterns, e.g. "1000.png" for input
// "%04d.png" and output "%d.png".
bool writtenOverBy(const std::string& pattern, const std::string& path) {
    const std::filesystem::path target(pattern), read(path);
    const std::optional<std::regex> written = frameNames(target.filename().string());
    if (!written || path.empty()) return false;
    std::error_code ec;
    if (!std::filesystem::equivalent(folderOf(target), folderOf(read), ec) || ec) return false;
    const std::optional<std::regex> sequence = frameNames(read.filename().string());
    if (!sequence) return std::regex_match(read.filename().string(), *written);
    // A sequence that is read: the frames of it in its folder.
    for (std::filesystem::directory_iterator it(folderOf(read), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (std::regex_match(name, *sequence) && std::regex_match(name, *written)) return true;
    }
    return false;
}

// For "out/clip.mp4" in process 1234 this gives "out/.clip.qbx-1234.part.mp4", in the same folder
// as the target, so the final rename stays inside one folder.
std::string temporaryBeside(const std::string& path) {
    const std::filesystem::path target(path);
    // Hidden, with the process number so that two renders to one name do
    // not write into each other's file; the extension stays last for tools
    // that look at it.
    const std::string name = "." + target.stem().string() + ".qbx-" + std::to_string(getpid()) + ".part" +
                             target.extension().string();
    return (target.parent_path() / name).string();
}

// Renames the finished temporary over `path`, replacing a file of that name. On failure the
// temporary is deleted so no hidden part file is left, and the old file stays.
bool commitFile(const std::string& temporary, const std::string& path, std::string& error) {
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": cannot be put in place: " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// Writes a whole buffer so that `path` either keeps its old content or gets all of the new one: a
// regular file or a new name goes through a temporary beside it and commitFile.
bool writeFileWhole(const std::string& path, const void* data, size_t size, std::string& error) {
    std::error_code ec;
    // Something that exists but is not a regular file, such as a device or a pipe, is written to
    // directly instead of being renamed over.
    const bool direct = std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec);
    const std::string target = direct ? path : temporaryBeside(path);
    bool ok = false;
    if (std::FILE* file = std::fopen(target.c_str(), "wb")) {
        // fclose runs even after a short write, and its result counts too, since buffered data may
        // only fail to reach the disk when the file is closed.
        ok = std::fwrite(data, 1, size, file) == size;
        ok = std::fclose(file) == 0 && ok;
    }
    if (!ok) {
        error = path + ": cannot be written: " + std::strerror(errno);
        if (!direct) std::remove(target.c_str());
        return false;
    }
    return direct || commitFile(target, path, error);
}

namespace {

// Moves every frame of the staging folder into `folder`, then removes the
// staging folder; a frame that cannot be moved ends it, and the rest go.
// Frames of the pattern already in the folder that this render did not
// write (an earlier, longer render's) stay, and `note` says so: they are
// the user's files, but whatever reads the sequence would take them too.
bool commitFrames(const std::string& staging, const std::filesystem::path& folder, const std::string& pattern,
                  std::string& error, std::string& note) {
    // Frames are listed first and sorted, so they move in name order, which is frame order for
    // zero-padded names. After a failure, the frames moved so far stay in the folder.
    std::error_code ec;
    std::vector<std::filesystem::path> frames;
    for (std::filesystem::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
        frames.push_back(it->path());
    std::sort(frames.begin(), frames.end());
    // A listing error sets ok to false, so the loop below moves nothing.
    bool ok = !ec;
    if (ec) error = pattern + ": the frames cannot be put in place: " + ec.message();
    for (const std::filesystem::path& frame : frames) {
        if (!ok) break;
        const std::filesystem::path to = folder / frame.filename();
        if (std::rename(frame.c_str(), to.c_str()) != 0) {
            error = to.string() + ": cannot be put in place: " + std::strerror(errno);
            ok = false;
        }
    }
    // The staging folder is removed in every case, taking with it any frames not moved after a
    // failure; an error from this removal is ignored.
    std::filesystem::remove_all(staging, ec);
    if (!ok) return false;
    // The names just moved in; only other names that fit the pattern count as older frames.
    std::set<std::string> written;
    for (const std::filesystem::path& frame : frames) written.insert(frame.filename().string());
    if (const std::optional<std::regex> names = frameNames(std::filesystem::path(pattern).filename().string())) {
        size_t older = 0;
        std::string first;
        for (std::filesystem::directory_iterator it(folderOf(pattern), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (written.count(name) || !std::regex_match(name, *names)) continue;
            ++older;
            // The smallest such name goes into the note. With 00000 to 00099 written and 00100 to
            // 00149 left from before, the note reports 50 older frames starting at 00100.png.
            if (first.empty() || name < first) first = name;
        }
        if (older > 0)
            note = std::to_string(older) + " older frame" + (older == 1 ? "" : "s") + " of " + pattern +
                   " from before this render (" + first + (older == 1 ? "" : " ...") +
                   ") are still in the folder; remove them before reading the sequence";
    }
    return true;
}

}  // namespace

// Everything one output holds between open and finish. The FFmpeg objects belong to it and are
// freed by its destructor, which also deletes the temporary file or staging folder unless finish
// committed them.
struct VideoOutput::State {
    OutputSpec wanted;
    std::string codecName;
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = nullptr;
    PictureWriter writer;
    // Starting at INT64_MIN lets the first frame keep whatever timestamp it brings.
    int64_t next = INT64_MIN;  // the least timestamp the next frame may have
    // headerWritten and finished bound the window in which packets may reach the muxer; the audio
    // paths check them under `muxing` before each write.
    bool headerWritten = false;
    bool finished = false;
    std::mutex muxing;  // the video and the copied streams are written from two threads
    // One output stream fed from input stream `input`; timeBase is that input's time base, which
    // its packets are rescaled from.
    struct Copy {
        int input = -1;
        AVStream* stream = nullptr;
        AVRational timeBase{1, 1};
        std::unique_ptr<AudioTranscoder> transcoder;  // for a codec the container cannot hold
    };
    std::vector<Copy> copies;
    std::string temporary;  // written here, renamed to the path when finished
    std::string staging;    // PNG frames: written into this hidden folder, moved out when finished
    // Set only by a successful commit in finish; it keeps the destructor from deleting the result.
    bool committed = false;
    std::string note;       // for the user, once finished

    // Also runs after a failed open: the free calls accept null pointers, and pb is closed only
    // for containers that write through it.
    ~State() {
        av_packet_free(&packet);
        avcodec_free_context(&encoder);
        if (format) {
            if (!(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
            avformat_free_context(format);
        }
        // A render that never reached a successful finish leaves no partial output behind.
        if (!temporary.empty() && !committed) std::remove(temporary.c_str());
        if (!staging.empty() && !committed) {
            std::error_code ec;
            std::filesystem::remove_all(staging, ec);
        }
    }

    // Where a re-encoded stream's packets go: into the file beside the video.
    AudioTranscoder::Sink audioSink(const Copy& copy) {
        // The lambda refers to the Copy inside `copies`, which must not grow while a sink is in
        // use; copies grows only in open.
        return [this, &copy](AVPacket* packet, std::string& error) {
            // Packets leave the transcoder in its encoder's time base and are rescaled to the time
            // base the muxer settled on for the stream.
            av_packet_rescale_ts(packet, copy.transcoder->encoderTimeBase(), copy.stream->time_base);
            packet->stream_index = copy.stream->index;
            std::lock_guard lock(muxing);
            // Packets that arrive before the header or after the trailer are dropped as a success,
            // so a late audio packet does not fail a finished render.
            if (!headerWritten || finished) return true;
            const int rc = av_interleaved_write_frame(format, packet);
            if (rc < 0) error = "writing the audio failed: " + avError(rc);
            return rc >= 0;
        };
    }

    // Moves every packet the encoder has ready into the file. EAGAIN means the encoder wants more
    // frames and EOF that a flush has ended; both end the loop without an error. It runs after
    // each sent frame and once more after the flush in finish.
    bool drain(std::string& error) {
        for (;;) {
            int rc = avcodec_receive_packet(encoder, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) {
                error = wanted.path + ": encoding failed: " + avError(rc);
                return false;
            }
            // The stream's time base may differ from the encoder's once the header is written, so
            // each packet is rescaled: going from 1/25 to 1/12800 turns pts 3 into 1536.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The lock is taken per packet, not per drain, so audio from the other thread can be
            // interleaved between video packets.
            std::lock_guard lock(muxing);
            rc = av_interleaved_write_frame(format, packet);
            if (rc < 0) {
                error = wanted.path + ": writing failed: " + avError(rc);
                return false;
            }
        }
    }
};

VideoOutput::VideoOutput() : state_(std::make_unique<State>()) {}
VideoOutput::~VideoOutput() = default;

const std::string& VideoOutput::codecName() const { return state_->codecName; }
const std::string& VideoOutput::note() const { return state_->note; }
size_t VideoOutput::copiedStreams() const { return state_->copies.size(); }
// Re-encoded streams are the copies that own a transcoder; copiedStreams counts them as well.
size_t VideoOutput::reencodedStreams() const {
    return static_cast<size_t>(std::count_if(state_->copies.begin(), state_->copies.end(),
                                             [](const State::Copy& c) { return c.transcoder != nullptr; }));
}

// Checks the name and codec, builds the muxer, the video encoder and the audio streams, and writes
// the header. A false return leaves whatever was made to the State destructor. `warning` gathers
// notes joined by "; " for a render that goes ahead.
bool VideoOutput::open(const OutputSpec& wanted, std::string& error, std::string& warning) {
    State& s = *state_;
    s.wanted = wanted;
    const std::string ext = lowerExtension(wanted.path);
    // A '%' anywhere in the path marks a numbered image sequence, written by FFmpeg's image2
    // muxer.
    const bool sequence = wanted.path.find('%') != std::string::npos;
    if (ext == ".png" && !sequence) {
        error = "-o " + wanted.path + ": a PNG sequence needs a number pattern, for example frames/%05d.png";
        return false;
    }
    if (!makeParentFolder(wanted.path, error)) return false;

    const AVOutputFormat* container = sequence ? av_guess_format("image2", nullptr, nullptr)
                                               : av_guess_format(nullptr, wanted.path.c_str(), nullptr);
    // Only PNG sequences are written; any other extension with a '%', or a name FFmpeg cannot
    // place in a container, is refused.
    if (!container || (sequence && ext != ".png")) {
        error = "-o " + wanted.path + ": unknown kind of file; write .mp4, .mkv, .mov or frames/%05d.png";
        return false;
    }

    const AVCodec* codec = nullptr;
    AVPixelFormat pixels = AV_PIX_FMT_YUV420P;
    if (!wanted.codec.empty() && sequence) {
        error = "--codec: PNG frames are PNG; give -o a video file";
        return false;
    }
    // The codec is checked before any encoder lookup; an empty codec leaves the choice to the
    // extension below.
    if (!wanted.codec.empty() && wanted.codec != "h264" && wanted.codec != "prores" && wanted.codec != "ffv1") {
        error = "--codec " + wanted.codec + ": write h264, prores or ffv1";
        return false;
    }
    // The accepted containers are .mkv or .avi for FFV1, and .mov or .mkv for ProRes.
    if (wanted.codec == "ffv1" && ext != ".mkv" && ext != ".avi") {
        error = "--codec ffv1: write it into .mkv";
        return false;
    }
    if (wanted.codec == "prores" && ext != ".mov" && ext != ".mkv") {
        error = "--codec prores: write it into .mov";
        return false;
    }
    if (wanted.codec == "ffv1") {
        codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
        s.codecName = "FFV1, lossless";
        // The source's own format where FFV1 has it; else 4:4:4 (10-bit for
        // deeper sources).
        const AVPixFmtDescriptor* source = av_pix_fmt_desc_get(wanted.sourcePixels);
        // The fallback depends on the depth of the source's first component. It is then replaced
        // by the source format itself if the encoder's list holds that format.
        pixels = source && source->comp[0].depth > 8 ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV444P;
        for (const AVPixelFormat* p = codec ? codec->pix_fmts : nullptr; p && *p != AV_PIX_FMT_NONE; ++p)
            if (*p == wanted.sourcePixels) pixels = *p;
    } else if (sequence) {
        codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
        pixels = AV_PIX_FMT_RGB24;
        s.codecName = "PNG";
    } else if (wanted.codec == "prores" || (wanted.codec.empty() && ext == ".mov")) {
        codec = avcodec_find_encoder_by_name("prores_ks");
        pixels = AV_PIX_FMT_YUV422P10LE;
        s.codecName = "ProRes 422";
    } else {
        // H.264 and its MPEG-4 fallback keep the 4:2:0 format set above; libx264 is preferred by
        // name, then any H.264 encoder this FFmpeg has.
        codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
        s.codecName = "H.264";
        if (!codec) {
            codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
            s.codecName = "MPEG-4 part 2";
            warning = "this FFmpeg has no H.264 encoder; writing MPEG-4 part 2 instead";
        }
    }
    if (!codec) {
        error = "-o " + wanted.path + ": this FFmpeg has no encoder for it";
        return false;
    }

    // The frames of a sequence go into a hidden folder beside them and are
    // moved into place when the render has succeeded, as a video file is.
    std::string url = wanted.path;
    const std::filesystem::path target(wanted.path);
    // A sequence whose '%' lies only in the folder part writes its frames directly and gets no
    // staging folder.
    if (sequence && target.filename().string().find('%') != std::string::npos) {
        std::string folder = (target.parent_path() / ".qbx-frames-XXXXXX").string();
        // mkdtemp replaces the X's in place with a unique suffix and creates the folder, so two
        // renders into one folder get separate staging folders.
        if (!mkdtemp(folder.data())) {
            error = wanted.path + ": cannot be written: " + std::strerror(errno);
            return false;
        }
        s.staging = folder;
        // The muxer is given the staging path; finish later moves the frames to the real folder
        // under the same file names.
        url = (std::filesystem::path(folder) / target.filename()).string();
    }
    int rc = avformat_alloc_output_context2(&s.format, container, nullptr, url.c_str());
    if (rc < 0 || !s.format) {
        error = "-o " + wanted.path + ": " + avError(rc);
        return false;
    }
    s.encoder = avcodec_alloc_context3(codec);
    s.packet = av_packet_alloc();
    s.stream = avformat_new_stream(s.format, nullptr);
    if (!s.encoder || !s.packet || !s.stream) {
        error = "out of memory";
        return false;
    }
    const bool interlaced = wanted.order == FieldOrder::tff || wanted.order == FieldOrder::bff;
    AVCodecContext* e = s.encoder;
    e->width = wanted.width;
    e->height = wanted.height;
    e->pix_fmt = pixels;
    // Without an explicit time base the encoder counts in frames: 25 fps gives 1/25, so pts n is
    // frame n.
    e->time_base = wanted.timeBase.num > 0 ? wanted.timeBase : av_inv_q(wanted.frameRate);
    e->framerate = wanted.frameRate;
    e->sample_aspect_ratio = wanted.aspect;
    e->color_primaries = wanted.colour.primaries;
    e->color_trc = wanted.colour.transfer;
    // PNG frames are full-range RGB whatever the source. A video keeps the source's matrix; its
    // range is full only when the source is full (JPEG) range, and studio for any other range
    // value.
    e->colorspace = sequence ? AVCOL_SPC_RGB : wanted.colour.space;
    e->color_range = sequence || wanted.colour.range == AVCOL_RANGE_JPEG ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    // The effect has one core to itself; the encoder shares the other with
    // the decoder (a render with --quality good or best trades that for size).
    e->thread_count = wanted.quality == "fast" ? 1 : 2;
    if (interlaced && !sequence) {
        e->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        e->field_order = wanted.order == FieldOrder::tff ? AV_FIELD_TT : AV_FIELD_BB;
    } else if (!sequence) {
        e->field_order = AV_FIELD_PROGRESSIVE;
    }
    // Containers that keep codec setup in their header need the encoder to produce it as
    // extradata, and that must be requested before avcodec_open2.
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (codec->id == AV_CODEC_ID_H264) {
        // The quality name picks the x264 preset (best is slow, good is medium, anything else
        // veryfast), and the same crf 18 is set for all three.
        av_opt_set(e->priv_data, "preset",
                   wanted.quality == "best" ? "slow" : wanted.quality == "good" ? "medium" : "veryfast", 0);
        av_opt_set(e->priv_data, "crf", "18", 0);
        // The stream headers say the field order too, not only the pictures.
        if (interlaced) av_opt_set(e->priv_data, "x264-params", wanted.order == FieldOrder::tff ? "tff=1" : "bff=1", 0);
    } else if (codec->id == AV_CODEC_ID_MPEG4) {
        e->flags |= AV_CODEC_FLAG_QSCALE;
        // A fixed quantiser of 3, given through the lambda scale.
        e->global_quality = FF_QP2LAMBDA * 3;
    } else if (codec->id == AV_CODEC_ID_PRORES) {
        e->profile = 2;  // 422 standard
    } else if (codec->id == AV_CODEC_ID_FFV1) {
        // FFV1 version 3 with per-slice checksums, so damage in a slice can be detected on
        // decoding.
        e->level = 3;
        av_opt_set(e->priv_data, "slicecrc", "1", 0);
    }
    rc = avcodec_open2(e, codec, nullptr);
    if (rc < 0) {
        error = "-o " + wanted.path + ": the " + s.codecName + " encoder refused the format: " + avError(rc);
        return false;
    }
    // The stream takes the encoder's parameters only after avcodec_open2, once any extradata
    // exists; the time base set here is a request that the header write may change.
    avcodec_parameters_from_context(s.stream->codecpar, e);
    s.stream->time_base = e->time_base;
    s.stream->avg_frame_rate = wanted.frameRate;
    s.stream->sample_aspect_ratio = wanted.aspect;
    // Audio goes only into video files; the first stream without codec parameters ends the loop,
    // and later streams are skipped.
    for (const CopiedStream& a : wanted.audio) {
        if (sequence || !a.codec) break;
        const AVCodecDescriptor* desc = avcodec_descriptor_get(a.codec->codec_id);
        const std::string name = desc ? desc->name : "unknown";
        const std::string said = std::string("the audio stream ") + std::to_string(a.index) + " (" + name +
                                 ") cannot be stored in a " + ext + " file";
        // Any answer other than 1, including 0 and a negative "unknown", is treated as a codec the
        // container cannot hold.
        if (avformat_query_codec(s.format->oformat, a.codec->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
            // Encoded again in a codec the container takes, and said.
            auto transcoder = std::make_unique<AudioTranscoder>();
            // The output stream is made before the transcoder opens, and the transcoder describes
            // it with the encoder it picks.
            AVStream* stream = avformat_new_stream(s.format, nullptr);
            std::string encoder, why;
            if (!stream) {
                error = "out of memory";
                return false;
            }
            if (!transcoder->open(a.codec, a.timeBase, s.format->oformat, stream, encoder, why)) {
                // A stream made but not described cannot stay in the file.
                error = "-o " + wanted.path + ": " + said + ", and cannot be encoded again: " + why +
                        "; write .mkv or .mov to keep it";
                return false;
            }
            warning += (warning.empty() ? "" : "; ") + said + "; it is encoded again as " + encoder;
            // `input` is the source stream index that writeCopied matches packets against.
            s.copies.push_back({a.index, stream, a.timeBase, std::move(transcoder)});
            continue;
        }
        AVStream* copy = avformat_new_stream(s.format, nullptr);
        if (!copy || avcodec_parameters_copy(copy->codecpar, a.codec) < 0) {
            error = "out of memory";
            return false;
        }
        // Clearing the tag lets the muxer choose the tag its own container uses for the codec,
        // instead of carrying the source's.
        copy->codecpar->codec_tag = 0;
        // Copied packets arrive in the input's time base; writeCopied rescales them to whatever
        // the muxer settles on for this stream.
        copy->time_base = a.timeBase;
        s.copies.push_back({a.index, copy, a.timeBase, nullptr});
    }
    // 36 bytes is a display matrix of nine 32-bit values; a matrix of any other size is ignored.
    if (wanted.displayMatrix.size() == 36 && (sequence || ext == ".mkv"))
        warning += (warning.empty() ? "" : "; ") + std::string("the clip's rotation cannot be stored in ") +
                   (sequence ? "PNG frames" : "this FFmpeg's Matroska files") +
                   "; players show the pictures unrotated (write .mp4 or .mov to keep it)";
    // The matrix is attached to every video file, .mkv included, before the header is written.
    if (wanted.displayMatrix.size() == 36 && !sequence) {
        if (uint8_t* matrix = av_stream_new_side_data(s.stream, AV_PKT_DATA_DISPLAYMATRIX, 36))
            std::copy(wanted.displayMatrix.begin(), wanted.displayMatrix.end(), matrix);
    }
    // Muxers flagged AVFMT_NOFILE open their own files and get no temporary here; a sequence's
    // frames go to the staging folder instead.
    if (!(s.format->oformat->flags & AVFMT_NOFILE)) {
        // The file of that name, if any, stays as it is until the render has
        // succeeded.
        s.temporary = temporaryBeside(wanted.path);
        rc = avio_open(&s.format->pb, s.temporary.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) {
            // Cleared so that the destructor does not try to remove a file that was never made.
            s.temporary.clear();
            error = wanted.path + ": cannot be written: " + avError(rc);
            return false;
        }
    }
    rc = avformat_write_header(s.format, nullptr);
    if (rc < 0) {
        error = wanted.path + ": cannot be written: " + avError(rc);
        return false;
    }
    // From here on packets may reach the muxer. The picture writer is set up last, for the pixel
    // format and field layout chosen above.
    s.headerWritten = true;
    return s.writer.setup(wanted.width, wanted.height, pixels, wanted.colour, interlaced && !sequence, error);
}

void VideoOutput::PictureFree::operator()(AVFrame* picture) const { av_frame_free(&picture); }

// Turns a rendered host frame into an encoder picture through the PictureWriter. When both the
// unrendered `source` and the decoded `original` are given, passThrough then gets them, the
// rendered frame and whether the output is not progressive.
VideoOutput::Picture VideoOutput::convert(const HostFrame& frame, std::string& error, const HostFrame* source,
                                          const AVFrame* original) {
    State& s = *state_;
    Picture picture(s.writer.newPicture());
    if (!picture) {
        error = "out of memory";
        return nullptr;
    }
    if (!s.writer.write(frame, *picture, error)) return nullptr;
    if (source && original) passThrough(*source, frame, *original, s.wanted.order != FieldOrder::progressive, *picture);
    return picture;
}

// Takes ownership of the picture; it is freed on return, after avcodec_send_frame has taken its
// own reference.
bool VideoOutput::encode(Picture picture, int64_t pts, std::string& error) {
    State& s = *state_;
    // Timestamps must rise for the encoder; a repeated one moves on.
    picture->pts = std::max(pts, s.next);
    s.next = picture->pts + 1;
    const bool interlaced = s.wanted.order == FieldOrder::tff || s.wanted.order == FieldOrder::bff;
    // The field flags are set on every picture, as the encoder reads them from the frame.
    picture->interlaced_frame = interlaced ? 1 : 0;
    picture->top_field_first = s.wanted.order == FieldOrder::tff ? 1 : 0;
    picture->sample_aspect_ratio = s.wanted.aspect;
    const int rc = avcodec_send_frame(s.encoder, picture.get());
    if (rc < 0) {
        error = s.wanted.path + ": encoding failed: " + avError(rc);
        return false;
    }
    return s.drain(error);
}

// Takes ownership of `packet` and frees it on every path, including packets of streams that are
// not copied.
bool VideoOutput::writeCopied(AVPacket* packet, std::string& error) {
    State& s = *state_;
    bool ok = true;
    for (const State::Copy& copy : s.copies) {
        // At most one copy matches, so each path ends the loop with break.
        if (copy.input != packet->stream_index) continue;
        if (copy.transcoder) {
            ok = copy.transcoder->write(packet, s.audioSink(copy), error);
            if (!ok) error = s.wanted.path + ": " + error;
            break;
        }
        av_packet_rescale_ts(packet, copy.timeBase, copy.stream->time_base);
        packet->stream_index = copy.stream->index;
        // pos -1 drops the byte position, which referred to the input file.
        packet->pos = -1;
        std::lock_guard lock(s.muxing);
        // Before the header or after finish the packet is dropped silently, as in audioSink.
        if (!s.headerWritten || s.finished) break;
        const int rc = av_interleaved_write_frame(s.format, packet);
        if (rc < 0) {
            error = s.wanted.path + ": writing the audio failed: " + avError(rc);
            ok = false;
        }
        break;
    }
    av_packet_free(&packet);
    return ok;
}

// Flushes and closes the output and puts it in place; it returns true at once when no header was
// written or finish already ran. The video encoder is flushed and drained first and the
// transcoders flush their audio next; then, under the lock, `finished` is set so that no further
// packet reaches the muxer after the trailer.
bool VideoOutput::finish(std::string& error) {
    State& s = *state_;
    if (!s.headerWritten || s.finished) return true;
    avcodec_send_frame(s.encoder, nullptr);
    if (!s.drain(error)) return false;
    for (const State::Copy& copy : s.copies)
        if (copy.transcoder && !copy.transcoder->finish(s.audioSink(copy), error)) {
            error = s.wanted.path + ": " + error;
            return false;
        }
    std::lock_guard lock(s.muxing);
    s.finished = true;
    int rc = av_write_trailer(s.format);
    if (rc < 0) {
        error = s.wanted.path + ": cannot be finished: " + avError(rc);
        return false;
    }
    // A sequence commits by moving its frames; a video file commits by closing pb and renaming the
    // temporary.
    if (!s.staging.empty()) {
        s.committed = commitFrames(s.staging, folderOf(s.wanted.path), s.wanted.path, error, s.note);
        return s.committed;
    }
    if (s.temporary.empty()) return true;
    // pb is closed before the rename, so everything buffered is on disk under the temporary name
    // first.
    rc = avio_closep(&s.format->pb);
    if (rc < 0) {
        error = s.wanted.path + ": cannot be written: " + avError(rc);
        return false;
    }
    s.committed = commitFile(s.temporary, s.wanted.path, error);
    return s.committed;
}

// Encodes one tightly packed RGB24 picture with FFmpeg's PNG encoder and writes it whole through
// writeFileWhole; `rgb` must hold at least width x height x 3 bytes.
bool writePngFile(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgb,
                  std::string& error) {
    if (width < 1 || height < 1 || rgb.size() < static_cast<size_t>(width) * height * 3) {
        error = path + ": no picture to write";
        return false;
    }
    if (!makeParentFolder(path, error)) return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    AVCodecContext* e = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = false;
    if (e && picture && packet) {
        e->width = width;
        e->height = height;
        e->pix_fmt = AV_PIX_FMT_RGB24;
        e->time_base = AVRational{1, 1};
        picture->format = AV_PIX_FMT_RGB24;
        picture->width = width;
        picture->height = height;
        if (avcodec_open2(e, codec, nullptr) >= 0 && av_frame_get_buffer(picture, 0) >= 0) {
            // Rows are copied one at a time because the frame's linesize may be padded beyond
            // width x 3.
            for (int32_t y = 0; y < height; ++y)
                std::copy_n(rgb.data() + static_cast<size_t>(y) * width * 3, static_cast<size_t>(width) * 3,
                            picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0]);
            // Sending null flushes the encoder, so the single packet is ready to receive.
            if (avcodec_send_frame(e, picture) >= 0 && avcodec_send_frame(e, nullptr) >= 0 &&
                avcodec_receive_packet(e, packet) >= 0) {
                ok = writeFileWhole(path, packet->data, static_cast<size_t>(packet->size), error);
            } else {
                error = path + ": the PNG could not be made";
            }
        } else {
            error = path + ": the PNG could not be made";
        }
    } else {
        error = "out of memory";
    }
    // Each free call accepts null, so one cleanup serves every path.
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&e);
    return ok;
}

// Sizes the sheet and chooses which frames fill it; frames are then offered to add in any order,
// and finish writes the sheet.
bool ContactSheet::setup(const std::string& path, int64_t frameCount, int32_t width, int32_t height,
                         std::string& error) {
    if (lowerExtension(path) != ".png") {
        error = "--contact-sheet " + path + ": the sheet is a PNG file (name it .png)";
        return false;
    }
    path_ = path;
    width_ = width;
    height_ = height;
    picks_.clear();
    const int64_t cells = std::min<int64_t>(kCells, std::max<int64_t>(frameCount, 0));
    // The picks are evenly spaced and rounded: i x (frameCount - 1) / (cells - 1), with half a
    // step added before dividing. 4 cells over 10 frames give 0, 3, 6, 9, and with two or more
    // cells the last pick is always frameCount - 1.
    for (int64_t i = 0; i < cells; ++i)
        picks_.push_back(cells == 1 ? 0 : (i * (frameCount - 1) + (cells - 1) / 2) / (cells - 1));
    // Cells are at most 320 wide and keep the frame's shape, and they are at least 2 high:
    // 1920x1080 gives 320x180.
    cellWidth_ = std::min(width, 320);
    cellHeight_ = std::max(2, static_cast<int32_t>(int64_t(height) * cellWidth_ / width));
    constexpr int32_t gap = 4;
    // With no frames the sheet is still sized for one empty cell.
    const int32_t columns = static_cast<int32_t>(std::min<int64_t>(kColumns, std::max<int64_t>(cells, 1)));
    const int32_t rows = static_cast<int32_t>((std::max<int64_t>(cells, 1) + kColumns - 1) / kColumns);
    // A 4-pixel gap lies around and between all cells: three cells of 320 across make 3 x 320 + 4
    // x 4 = 976 pixels.
    sheetWidth_ = columns * cellWidth_ + (columns + 1) * gap;
    sheetHeight_ = rows * cellHeight_ + (rows + 1) * gap;
    // Every byte starts at 24, so the gaps and any cell that receives no frame keep that value.
    rgb_.assign(static_cast<size_t>(sheetWidth_) * sheetHeight_ * 3, 24);
    return true;
}

// Whether frame `index` is one of the picks, found by a plain search of at most kCells entries.
bool ContactSheet::wants(int64_t index) const { return std::find(picks_.begin(), picks_.end(), index) != picks_.end(); }

void ContactSheet::add(int64_t index, const HostFrame& frame) {
    // Frames of another size are ignored, since the cell size and the plane split rely on width_ x
    // height_.
    if (frame.width != width_ || frame.height != height_) return;
    for (size_t cell = 0; cell < picks_.size(); ++cell) {
        if (picks_[cell] != index) continue;
        const size_t planeSize = static_cast<size_t>(width_) * height_;
        std::vector<uint8_t> planes(planeSize * 3);
        const uint8_t* p = frame.pixels.data();
        // Host pixels are key, Cr, Cb, Y, so bytes 3, 2 and 1 fill the Y, Cb and Cr planes that
        // YUV444P expects in that order.
        for (size_t i = 0; i < planeSize; ++i, p += 4) {
            planes[i] = p[3];
            planes[planeSize + i] = p[2];
            planes[2 * planeSize + i] = p[1];
        }
        // Area averaging is used for the large downscale to a thumbnail.
        SwsContext* sws = sws_getContext(width_, height_, AV_PIX_FMT_YUV444P, cellWidth_, cellHeight_,
                                         AV_PIX_FMT_RGB24, SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        // Without a scaler this frame's cell keeps the background.
        if (!sws) return;
        const int* table = sws_getCoefficients(SWS_CS_ITU601);
        // The input is read as BT.601 studio range (0) and the output written as full range (1),
        // with contrast and saturation at 1.0 in 16.16 fixed point, to match the host's pixel
        // format.
        sws_setColorspaceDetails(sws, table, 0, table, 1, 0, 1 << 16, 1 << 16);
        std::vector<uint8_t> thumb(static_cast<size_t>(cellWidth_) * cellHeight_ * 3);
        const uint8_t* src[4] = {planes.data(), planes.data() + planeSize, planes.data() + 2 * planeSize};
        const int srcStride[4] = {width_, width_, width_};
        uint8_t* dst[4] = {thumb.data()};
        const int dstStride[4] = {cellWidth_ * 3};
        sws_scale(sws, src, srcStride, 0, height_, dst, dstStride);
        sws_freeContext(sws);
        constexpr int32_t gap = 4;
        // Cells fill rows of kColumns from left to right: cell c sits at column c % kColumns and
        // row c / kColumns, so with 320-wide cells column 2 starts at 4 + 2 x 324 = 652.
        const int32_t x0 = gap + static_cast<int32_t>(cell % kColumns) * (cellWidth_ + gap);
        const int32_t y0 = gap + static_cast<int32_t>(cell / kColumns) * (cellHeight_ + gap);
        for (int32_t y = 0; y < cellHeight_; ++y)
            std::copy_n(thumb.data() + static_cast<size_t>(y) * cellWidth_ * 3, static_cast<size_t>(cellWidth_) * 3,
                        rgb_.data() + (static_cast<size_t>(y0 + y) * sheetWidth_ + x0) * 3);
    }
}

// Writes the sheet whole, with the background wherever no wanted frame arrived.
bool ContactSheet::finish(std::string& error) { return writePngFile(path_, sheetWidth_, sheetHeight_, rgb_, error); }

}  // namespace video
