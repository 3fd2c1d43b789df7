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

}  // namespace kelvra::testing
