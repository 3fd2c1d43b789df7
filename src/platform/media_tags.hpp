#pragma once
// The tag keys of an audio or video file, in TagLib's simplified form
// (TITLE, ARTIST, ...), read without changing the file.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvra::platform {

class MediaTagError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MediaTagKeys {
  // False when TagLib does not know the format; `keys` is then empty.
  bool recognised = false;
  // In TagLib's order; empty when the file has no tags.
  std::vector<std::string> keys;
  friend bool operator==(const MediaTagKeys&, const MediaTagKeys&) = default;
};

// Throws MediaTagError when the file cannot be opened for reading.
MediaTagKeys read_media_tag_keys(const std::filesystem::path& path);

}  // namespace kelvra::platform
