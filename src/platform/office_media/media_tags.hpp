#pragma once
// The tag keys of an audio or video file, in TagLib's simplified form
// (TITLE, ARTIST, ...), read without changing the file.

#include <filesystem>
#include <string>
#include <vector>

#include "errors/error.hpp"

namespace kelvra::platform {

// TagLib follows nested MP4 atoms and nested ID3v2 chapter frames by
// recursion, so a hostile file can exhaust the stack (a few thousand levels
// do on a 1 MiB thread stack). Files are checked before TagLib sees them:
// real MP4 files nest their atoms about ten deep, and a podcast or audio
// book has at most some hundreds of chapters.
inline constexpr int MAX_MP4_ATOM_DEPTH = 64;
inline constexpr int MAX_ID3_CHAPTER_FRAMES = 1024;

struct MediaTagKeys {
  // False when TagLib does not know the format; `keys` is then empty.
  bool recognised = false;
  // In TagLib's order; empty when the file has no tags.
  std::vector<std::string> keys;
  friend bool operator==(const MediaTagKeys&, const MediaTagKeys&) = default;
};

// Throws Error (MEDIA_) when the file cannot be opened for reading or
// exceeds the bounds above.
MediaTagKeys read_media_tag_keys(const std::filesystem::path& path);

}  // namespace kelvra::platform
