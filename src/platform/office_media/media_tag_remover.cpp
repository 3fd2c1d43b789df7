/*
 * Opens a media file with TagLib as the kind the caller names, then reports whether it has tags,
 * tells how far it parses, or strips its tags in place. Each call opens the file afresh and closes
 * it on return, so no state passes between calls. The false given to the constructors skips the
 * audio properties, which nothing here needs.
 */
#include "platform/office_media/media_tag_remover.hpp"

#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>

#include "platform/office_media/test_seams.hpp"
#include "platform/os/filesystem.hpp"

namespace kelvra::platform {

namespace {

bool _mpeg_has_tags(TagLib::MPEG::File& file) {
  return file.hasID3v1Tag() || file.hasID3v2Tag() || file.hasAPETag();
}

}  // namespace

bool has_media_tags(const std::filesystem::path& path, MediaKind kind) {
  if (kind == MediaKind::MP3) {
    TagLib::MPEG::File file(path.c_str(), false);
    return file.isValid() && _mpeg_has_tags(file);
  }
  TagLib::MP4::File file(path.c_str(), false);
  return file.isValid() && file.hasMP4Tag();
}

MediaOpening media_file_opening(const std::filesystem::path& path, MediaKind kind) {
  if (kind == MediaKind::MP3) {
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid()) return MediaOpening::UNREADABLE;
    // The offset is negative when no MPEG frame was found; 0 is a frame at the very start of the
    // file and counts as audio.
    return file.firstFrameOffset() >= 0 ? MediaOpening::AUDIO_FRAMES : MediaOpening::CONTAINER;
  }
  TagLib::MP4::File file(path.c_str(), false);
  return file.isValid() ? MediaOpening::CONTAINER : MediaOpening::UNREADABLE;
}

void remove_media_tags(const std::filesystem::path& path, MediaKind kind) {
  bool ok = true;
  if (kind == MediaKind::MP3) {
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isValid() || !_mpeg_has_tags(file)) return;
    // A file that opened read-only fails here without a call to strip, and ends in the Error
    // below.
    ok = !file.readOnly() && file.strip(TagLib::MPEG::File::AllTags);
  } else {
    TagLib::MP4::File file(path.c_str(), false);
    if (!file.isValid() || !file.hasMP4Tag()) return;
    ok = !file.readOnly() && file.strip(TagLib::MP4::File::AllTags);
  }
  if (!ok) throw Error(ErrorCode::MEDIA_TAGS_NOT_REMOVED, {.path = path});
}

}  // namespace kelvra::platform
