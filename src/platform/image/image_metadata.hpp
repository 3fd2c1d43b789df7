#pragma once
// What an image file says about itself besides its pixels: the tags of the
// EXIF primary directory (IFD0, read with exiv2), whether the GPS directory
// holds anything, and the file-level entries that our own small walkers over
// the JPEG, PNG, GIF, BMP and TIFF structures find. The format is told by the
// content, not by the name.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.hpp"

namespace kelvra::platform {

// The names of the file-level entries, per format. Every entry that a file
// carries makes it count as carrying metadata, structural ones included, so
// this table is also what the user documentation lists.
struct ImageEntryName {
  std::string_view format;   // "JPEG", "PNG", "GIF", "BMP", "TIFF"
  std::string_view name;     // as reported; "<keyword>" and "<tag name>" stand for a family
  std::string_view meaning;  // Japanese, for the documentation
};
extern const std::vector<ImageEntryName> IMAGE_ENTRY_NAMES;

// An EXIF block (APP1 or eXIf) larger than this is reported but not parsed.
inline constexpr std::uint64_t MAX_EXIF_BYTES = 1024 * 1024;

// Names listed per list (IFD0 tags, file entries): a file of a million text
// chunks or 65,535 tags is reported by its first names; each list holds each
// name once, found by a hash set, so reading stays linear in the file.
inline constexpr std::size_t MAX_LISTED_IMAGE_ENTRIES = 1000;

struct ImageMetadata {
  std::string format;                  // one of the formats above
  std::vector<std::string> ifd0_tags;  // EXIF IFD0 tag names, in the file's order
  bool has_gps_entries = false;        // the GPS directory holds at least one entry
  std::vector<std::string> file_entries;  // decoder entries, first occurrence order, no repeats
  friend bool operator==(const ImageMetadata&, const ImageMetadata&) = default;
};

// Throws Error (IMAGE_METADATA_UNREADABLE, IMAGE_METADATA_TRUNCATED) when the
// content is none of the formats above, the file cannot be read, or its
// structure breaks off before the image data.
ImageMetadata read_image_metadata(const std::filesystem::path& path);

}  // namespace kelvra::platform
