// A video file made with FFmpeg's libraries from Debian: frames of 0xAARRGGBB pixels and 16-bit
// stereo audio in, H.264 and AAC in MP4 or Matroska, or VP9 and Opus in WebM, out, written
// through a file descriptor (the hidden file of files::StreamedOutput).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pack {

enum class VideoFileType { Mp4, Matroska, WebM };

// The type the output's name asks for by its extension (.mp4, .mkv, .webm, any letter case).
std::optional<VideoFileType> VideoFileTypeFor(const std::string& name);

struct VideoFormat {
    VideoFileType type = VideoFileType::Mp4;
    int width = 960, height = 720; // even
    int fps = 60;
    int audioRate = 44100; // of the samples given
    std::string title;     // the file's title tag
};

struct Encoder;
struct EncoderDeleter {
    void operator()(Encoder* encoder) const;
};
using EncoderHandle = std::unique_ptr<Encoder, EncoderDeleter>;

// An encoder writing to `fd` (seekable); nothing, with FFmpeg's reason in `why`.
EncoderHandle OpenEncoder(int fd, const VideoFormat& format, std::string& why);
// The next frame, width x height pixels; false with the reason.
bool EncodeFrame(Encoder& encoder, const std::vector<std::uint32_t>& pixels, std::string& why);
// Audio that follows what was given before, interleaved left, right.
bool EncodeAudio(Encoder& encoder, const std::vector<std::int16_t>& samples, std::string& why);
// Flushes the codecs and writes the container's index; false with the reason.
bool FinishEncoding(Encoder& encoder, std::string& why);

} // namespace pack
