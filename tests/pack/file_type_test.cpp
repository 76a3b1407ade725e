// The output types render and video choose by a name's extension.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pack/encode.h"
#include "pack/render.h"

namespace {

using pack::AudioFileType;
using pack::VideoFileType;

TEST(FileTypes, TheExtensionOfTheLastPathComponentInAnyCase) {
    const struct {
        std::string name;
        std::optional<AudioFileType> audio;
        std::optional<VideoFileType> video;
    } cases[] = {
        {"song.wav", AudioFileType::Wav, std::nullopt},
        {"SONG.FLAC", AudioFileType::Flac, std::nullopt},
        {"out/Song.Wav", AudioFileType::Wav, std::nullopt},
        {"-", AudioFileType::Wav, std::nullopt}, // standard output
        {"tour.mp4", std::nullopt, VideoFileType::Mp4},
        {"TOUR.MKV", std::nullopt, VideoFileType::Matroska},
        {"a.b/tour.WebM", std::nullopt, VideoFileType::WebM},
        // A dot in a directory's name is no extension, nor is a name's end or another type's.
        {"renders.flac/song", std::nullopt, std::nullopt},
        {"videos.mp4/tour", std::nullopt, std::nullopt},
        {"song.", std::nullopt, std::nullopt},
        {"song", std::nullopt, std::nullopt},
        {"flac", std::nullopt, std::nullopt},
        {"song.mp3", std::nullopt, std::nullopt},
        {"tour.mp4.part", std::nullopt, std::nullopt},
        {"song.wave", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pack::AudioFileTypeFor(c.name), c.audio);
        EXPECT_EQ(pack::VideoFileTypeFor(c.name), c.video);
    }
}

} // namespace
