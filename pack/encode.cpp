/*
 * Turns pictures and 16-bit stereo sound into a finished video file through FFmpeg. OpenEncoder
 * builds the whole chain inside one Encoder and writes the container's header; EncodeFrame and
 * EncodeAudio then feed it, and FinishEncoding, called last, empties it and writes the trailer.
 * Pictures go through the scaler straight to the video codec, while sound goes through the
 * resampler into a queue that is cut into codec-sized frames. Both end in Drain, which hands
 * packets to the container, whose bytes reach the descriptor through WritePacket and Seek.
 */
#include "pack/encode.h"

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pack/file_type.h"

namespace pack {

// The pointers start null so that EncoderDeleter can release an encoder that OpenEncoder left half
// built. nextFrame and nextSample are the timestamps of the next picture and the next audio frame,
// each counted in its codec's time base.
struct Encoder {
    int fd = -1;
    VideoFormat format;
    AVFormatContext* container = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scale = nullptr;
    SwrContext* resample = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    std::int64_t nextFrame = 0;
    std::int64_t nextSample = 0; // in the audio codec's rate
    int writeError = 0;
    bool headerWritten = false;
};

namespace {

std::string Reason(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// FFmpeg's write callback. write() may take only part of the buffer, so it loops until all of it
// is out; an interrupted call is simply repeated.
int WritePacket(void* opaque, std::uint8_t* buffer, int size) {
    auto* encoder = static_cast<Encoder*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = write(encoder->fd, buffer + done, static_cast<std::size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // Kept so that Written can report the system's own reason in place of the FFmpeg
            // call's message.
            encoder->writeError = errno;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* encoder = static_cast<Encoder*>(opaque);
    // FFmpeg asks for the file's size this way, not for a move, so the position is put back after
    // measuring.
    if (whence == AVSEEK_SIZE) {
        const off_t here = lseek(encoder->fd, 0, SEEK_CUR);
        const off_t end = lseek(encoder->fd, 0, SEEK_END);
        lseek(encoder->fd, here, SEEK_SET);
        return end;
    }
    // AVSEEK_FORCE is a hint FFmpeg may add to whence; lseek would reject it.
    const off_t at = lseek(encoder->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// Sends a frame (nothing: the end) and writes every packet the codec gives back.
int Drain(Encoder& e, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    int result = avcodec_send_frame(codec, frame);
    if (result < 0) return result;
    for (;;) {
        result = avcodec_receive_packet(codec, e.packet);
        // EAGAIN means the codec wants more input first, EOF that it is empty after the closing
        // null frame. Neither is a failure.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
        if (result < 0) return result;
        // A frame lasts until the next: the container's length then ends with the last one.
        if (codec == e.video && e.packet->duration == 0) e.packet->duration = 1;
        // The muxer may choose its own time base when the header is written. With a stream base of
        // 1/15360, picture 90 at 60 fps becomes 23040, still 1.5 seconds.
        av_packet_rescale_ts(e.packet, codec->time_base, stream->time_base);
        e.packet->stream_index = stream->index;
        // This call takes over the packet's data and leaves the packet blank, so the same one
        // serves the next round.
        result = av_interleaved_write_frame(e.container, e.packet);
        if (result < 0) return result;
    }
}

// Only negative results are failures, so calls that return a count can be passed in as they are.
// `why` is left untouched on success.
bool Failed(int result, const char* what, std::string& why) {
    if (result >= 0) return false;
    why = std::string(what) + ": " + Reason(result);
    return true;
}

// A failure that came from the file is told as the system's.
bool Written(Encoder& e, bool ok, std::string& why) {
    // writeError is never cleared: after one failed write each later call through here fails too,
    // with the same reason.
    if (e.writeError != 0) why = std::string("cannot write: ") + std::strerror(e.writeError);
    return ok && e.writeError == 0;
}

// Encodes the whole codec frames the queue holds (all of it, padded with silence, at the end).
int EncodeQueued(Encoder& e, bool end) {
    // A frame_size of 0 means the codec takes any length; 1024 is then used, the same fallback
    // that sized the sound frame in OpenEncoder. With 2500 samples queued and a size of 1024, two
    // frames go out and 452 wait; at the end those 452 are followed by 572 of silence.
    const int size = e.audio->frame_size > 0 ? e.audio->frame_size : 1024;
    while (av_audio_fifo_size(e.fifo) >= size || (end && av_audio_fifo_size(e.fifo) > 0)) {
        // The codec may still hold a reference to the buffer sent last time; this gives the frame
        // a fresh one in that case.
        int result = av_frame_make_writable(e.sound);
        if (result < 0) return result;
        const int got = av_audio_fifo_read(e.fifo, reinterpret_cast<void**>(e.sound->data), size);
        if (got < size)
            av_samples_set_silence(e.sound->data, got, size - got, e.audio->ch_layout.nb_channels,
                                   e.audio->sample_fmt);
        e.sound->nb_samples = size;
        // The audio time base is one over the sample rate, so a running sample count is the
        // timestamp.
        e.sound->pts = e.nextSample;
        e.nextSample += size;
        result = Drain(e, e.audio, e.audioStream, e.sound);
        if (result < 0) return result;
    }
    return 0;
}

} // namespace

void EncoderDeleter::operator()(Encoder* e) const {
    if (e->container != nullptr) avformat_free_context(e->container);
    if (e->io != nullptr) {
        // Freed through the context and not through the pointer first allocated, because FFmpeg
        // may have replaced the buffer since.
        av_freep(&e->io->buffer);
        avio_context_free(&e->io);
    }
    avcodec_free_context(&e->video);
    avcodec_free_context(&e->audio);
    sws_freeContext(e->scale);
    swr_free(&e->resample);
    if (e->fifo != nullptr) av_audio_fifo_free(e->fifo);
    av_frame_free(&e->picture);
    av_frame_free(&e->sound);
    av_packet_free(&e->packet);
    delete e;
}

std::optional<VideoFileType> VideoFileTypeFor(const std::string& name) {
    return TypeByExtension<VideoFileType>(name, {{"mp4", VideoFileType::Mp4},
                                                 {"mkv", VideoFileType::Matroska},
                                                 {"webm", VideoFileType::WebM}});
}

EncoderHandle OpenEncoder(int fd, const VideoFormat& format, std::string& why) {
    // Every failure is one line of the tool's; the libraries' own chatter stays out of it.
    av_log_set_level(AV_LOG_QUIET);
    // From here each early return releases what has been built so far through EncoderDeleter.
    EncoderHandle handle(new Encoder);
    Encoder& e = *handle;
    e.fd = fd;
    e.format = format;
    const bool webm = format.type == VideoFileType::WebM;
    const char* muxer = format.type == VideoFileType::Mp4 ? "mp4" : webm ? "webm" : "matroska";
    if (Failed(avformat_alloc_output_context2(&e.container, nullptr, muxer, nullptr),
               "the container", why))
        return nullptr;
    constexpr int IoBuffer = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(IoBuffer));
    // The callbacks receive the Encoder's address. It lives on the heap, so moving the handle does
    // not change it.
    e.io = avio_alloc_context(buffer, IoBuffer, 1, &e, nullptr, WritePacket, Seek);
    if (buffer == nullptr || e.io == nullptr) {
        why = "out of memory";
        return nullptr;
    }
    e.container->pb = e.io;
    // Tells FFmpeg that the io context belongs to the caller; EncoderDeleter frees it.
    e.container->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (!format.title.empty())
        av_dict_set(&e.container->metadata, "title", format.title.c_str(), 0);

    // The video: every frame of the screen at its instant, in 4:2:0 as every player takes.
    const AVCodec* videoCodec = avcodec_find_encoder_by_name(webm ? "libvpx-vp9" : "libx264");
    const AVCodec* audioCodec = avcodec_find_encoder_by_name(webm ? "libopus" : "aac");
    if (videoCodec == nullptr || audioCodec == nullptr) {
        why = std::string("FFmpeg has no ") + (videoCodec == nullptr ? "video" : "audio") +
              " encoder for this type";
        return nullptr;
    }
    e.video = avcodec_alloc_context3(videoCodec);
    e.video->width = format.width;
    e.video->height = format.height;
    e.video->time_base = AVRational{1, format.fps};
    e.video->framerate = AVRational{format.fps, 1};
    e.video->pix_fmt = AV_PIX_FMT_YUV420P;
    // At most ten seconds between key frames: 600 pictures at 60 fps.
    e.video->gop_size = 10 * format.fps;
    e.video->colorspace = AVCOL_SPC_SMPTE170M;
    e.video->color_range = AVCOL_RANGE_MPEG;
    e.video->thread_count = 0;
    // Such containers keep the codec's setup data in their header, not in the stream. The flag
    // must be set before the codec is opened, since the parameters copied to the stream afterwards
    // carry that data.
    if (e.container->oformat->flags & AVFMT_GLOBALHEADER)
        e.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Still pictures and flat colours: the fast settings keep them sharp at a modest size.
    if (webm) {
        av_opt_set(e.video->priv_data, "deadline", "realtime", 0);
        av_opt_set_int(e.video->priv_data, "cpu-used", 8, 0);
        av_opt_set_int(e.video->priv_data, "row-mt", 1, 0);
        av_opt_set_int(e.video->priv_data, "crf", 30, 0);
        // With no target bit rate, VP9's crf alone governs the quality.
        e.video->bit_rate = 0;
    } else {
        av_opt_set(e.video->priv_data, "preset", "veryfast", 0);
        av_opt_set(e.video->priv_data, "crf", "18", 0);
    }
    if (Failed(avcodec_open2(e.video, videoCodec, nullptr), "the video encoder", why))
        return nullptr;
    e.videoStream = avformat_new_stream(e.container, nullptr);
    e.videoStream->time_base = e.video->time_base;
    avcodec_parameters_from_context(e.videoStream->codecpar, e.video);

    // The audio: the program's mix, resampled where the codec wants another rate (Opus: 48 kHz).
    e.audio = avcodec_alloc_context3(audioCodec);
    e.audio->sample_rate = webm ? 48000 : format.audioRate;
    // The codec's first listed sample format is used; the resampler converts the 16-bit input to
    // it.
    e.audio->sample_fmt =
        audioCodec->sample_fmts != nullptr ? audioCodec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&e.audio->ch_layout, 2);
    e.audio->bit_rate = webm ? 160000 : 192000;
    e.audio->time_base = AVRational{1, e.audio->sample_rate};
    if (e.container->oformat->flags & AVFMT_GLOBALHEADER)
        e.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (Failed(avcodec_open2(e.audio, audioCodec, nullptr), "the audio encoder", why))
        return nullptr;
    e.audioStream = avformat_new_stream(e.container, nullptr);
    e.audioStream->time_base = e.audio->time_base;
    avcodec_parameters_from_context(e.audioStream->codecpar, e.audio);

    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    if (Failed(swr_alloc_set_opts2(&e.resample, &e.audio->ch_layout, e.audio->sample_fmt,
                                   e.audio->sample_rate, &stereo, AV_SAMPLE_FMT_S16,
                                   format.audioRate, 0, nullptr),
               "the resampler", why) ||
        Failed(swr_init(e.resample), "the resampler", why))
        return nullptr;
    e.fifo = av_audio_fifo_alloc(e.audio->sample_fmt, 2, 4096);
    e.scale =
        sws_getContext(format.width, format.height, AV_PIX_FMT_BGRA, format.width, format.height,
                       AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    e.picture = av_frame_alloc();
    e.sound = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (e.fifo == nullptr || e.scale == nullptr || e.picture == nullptr || e.sound == nullptr ||
        e.packet == nullptr) {
        why = "out of memory";
        return nullptr;
    }
    e.picture->format = AV_PIX_FMT_YUV420P;
    e.picture->width = format.width;
    e.picture->height = format.height;
    e.sound->format = e.audio->sample_fmt;
    av_channel_layout_copy(&e.sound->ch_layout, &e.audio->ch_layout);
    e.sound->sample_rate = e.audio->sample_rate;
    // Format, size, layout and sample count must be set before av_frame_get_buffer, which computes
    // the allocation from them.
    e.sound->nb_samples = e.audio->frame_size > 0 ? e.audio->frame_size : 1024;
    if (Failed(av_frame_get_buffer(e.picture, 0), "a frame", why) ||
        Failed(av_frame_get_buffer(e.sound, 0), "a frame", why))
        return nullptr;
    // Comes after both streams are described, since the header lists them.
    if (Failed(avformat_write_header(e.container, nullptr), "the container's header", why))
        return nullptr;
    e.headerWritten = true;
    return handle;
}

bool EncodeFrame(Encoder& e, const std::vector<std::uint32_t>& pixels, std::string& why) {
    if (Failed(av_frame_make_writable(e.picture), "a frame", why)) return false;
    // 0xAARRGGBB words are B, G, R, A bytes in memory.
    const auto* rows = reinterpret_cast<const std::uint8_t*>(pixels.data());
    // Bytes per row, with no padding. `pixels` must hold width x height words, as its length is
    // not checked here.
    const int pitch = e.format.width * 4;
    sws_scale(e.scale, &rows, &pitch, 0, e.format.height, e.picture->data, e.picture->linesize);
    e.picture->pts = e.nextFrame++;
    return Written(e, !Failed(Drain(e, e.video, e.videoStream, e.picture), "encoding video", why),
                   why);
}

bool EncodeAudio(Encoder& e, const std::vector<std::int16_t>& samples, std::string& why) {
    // Samples per channel: 1470 values are 735 stereo frames.
    const int frames = static_cast<int>(samples.size() / 2);
    // An upper bound that counts what the resampler already holds. From 44100 to 48000 Hz, 735
    // frames become about 800.
    const int room = swr_get_out_samples(e.resample, frames);
    // Planar formats use both pointers, interleaved ones only the first.
    std::vector<std::uint8_t*> planes(2, nullptr);
    if (Failed(av_samples_alloc(planes.data(), nullptr, 2, room, e.audio->sample_fmt, 0), "audio",
               why))
        return false;
    const auto* in = reinterpret_cast<const std::uint8_t*>(samples.data());
    const int got = swr_convert(e.resample, planes.data(), room, &in, frames);
    int result = got;
    // Zero is no failure: the resampler may keep a short input back until more arrives.
    if (got > 0) result = av_audio_fifo_write(e.fifo, reinterpret_cast<void**>(planes.data()), got);
    // av_samples_alloc puts both channels in one block, so freeing the first pointer frees
    // everything.
    av_freep(&planes[0]);
    if (Failed(result, "resampling audio", why)) return false;
    return Written(e, !Failed(EncodeQueued(e, false), "encoding audio", why), why);
}

bool FinishEncoding(Encoder& e, std::string& why) {
    // What the resampler holds back, then every codec frame, then the codecs' own delay.
    const int room = swr_get_out_samples(e.resample, 0);
    if (room > 0) {
        std::vector<std::uint8_t*> planes(2, nullptr);
        if (Failed(av_samples_alloc(planes.data(), nullptr, 2, room, e.audio->sample_fmt, 0),
                   "audio", why))
            return false;
        // A null input makes the resampler give up its remaining samples.
        const int got = swr_convert(e.resample, planes.data(), room, nullptr, 0);
        if (got > 0) av_audio_fifo_write(e.fifo, reinterpret_cast<void**>(planes.data()), got);
        av_freep(&planes[0]);
    }
    // The order matters: the queue must be emptied before the audio codec is told of the end, and
    // both codecs drained before the trailer. The first failure skips the rest.
    const bool ok = !Failed(EncodeQueued(e, true), "encoding audio", why) &&
                    !Failed(Drain(e, e.audio, e.audioStream, nullptr), "encoding audio", why) &&
                    !Failed(Drain(e, e.video, e.videoStream, nullptr), "encoding video", why) &&
                    !Failed(av_write_trailer(e.container), "the container's index", why);
    // Pushes out buffered bytes now, so that a failing write is in writeError before Written looks
    // at it.
    if (ok) avio_flush(e.io);
    return Written(e, ok, why);
}

} // namespace pack
