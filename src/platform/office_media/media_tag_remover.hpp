#pragma once
// Audio and video tags (TagLib): finding and removing them in place.

#include <filesystem>

#include "errors/error.hpp"

namespace kelvra::platform {

// The container is named by the caller because the file may carry a
// temporary name without a usable extension.
enum class MediaKind { MP3, MP4 };

// How far the reader gets into a file of the kind, in increasing order.
enum class MediaOpening {
  UNREADABLE,    // not recognised as the kind
  CONTAINER,     // recognised (for MP3, any file is)
  AUDIO_FRAMES,  // MP3 only: MPEG audio frames found
};
MediaOpening media_file_opening(const std::filesystem::path& path, MediaKind kind);

// Deletes every tag block and saves the file. A file the reader does not
// recognise, or one without tags, is left untouched. Throws Error (MEDIA_)
// when the tags are there but cannot be removed.
void remove_media_tags(const std::filesystem::path& path, MediaKind kind);

}  // namespace kelvra::platform
