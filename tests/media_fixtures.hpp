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

// The header of an MPEG-1 Layer III frame (128 kbit/s, 44.1 kHz).
inline const std::string MPEG_FRAME_HEADER("\xFF\xFB\x90\x00", 4);
// Tags and no audio: the ID3v2 title of mp3_with_tags, one frame header
// without its audio data, the ID3v1 tag.
std::string mp3_tags_around_a_frame_header();
// The tags of mp4_with_tags and no media at all.
std::string mp4_tags_without_media();

}  // namespace kelvra::testing
