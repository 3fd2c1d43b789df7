#pragma once
// What only the tests reach into: whether a media file still has tags.

#include <filesystem>

#include "platform/office_media/media_tag_remover.hpp"

namespace kelvra::platform {

// Whether the reader recognises the file and finds a tag block in it (ID3v1,
// ID3v2 or APE for MP3; an item list for MP4), even an empty one.
bool has_media_tags(const std::filesystem::path& path, MediaKind kind);

}  // namespace kelvra::platform
