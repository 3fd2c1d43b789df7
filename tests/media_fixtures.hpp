#pragma once
// Tiny audio and video files: MPEG frames and an MP4 skeleton written byte by
// byte, tags added with TagLib.

#include <filesystem>
#include <map>
#include <string>

namespace kelvra::testing {

// A few silent MPEG-1 Layer III frames, no tag.
std::string make_mpeg_frames();
// An MP4 with only ftyp and an empty movie header, no tag.
std::string make_bare_mp4();
// A short PCM WAVE file, no tag.
std::string make_wav();

// Writes `bytes` to `path`, then the given TagLib properties (TITLE,
// ARTIST, ...) into the file's default tag.
void write_tagged(const std::filesystem::path& path, const std::string& bytes,
                  const std::map<std::string, std::string>& properties);

// An MP3 with an ID3v2 title and an ID3v1 tag around 40 silent frames,
// written byte by byte.
std::string mp3_with_tags();
// An MP4 whose movie box holds an iTunes title and artist, byte by byte.
std::string mp4_with_tags();

}  // namespace kelvra::testing
