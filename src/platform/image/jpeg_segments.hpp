#pragma once
// The marker segments of a JPEG held in memory (an image stream inside a PDF):
// whether it carries an Exif block with GPS entries, and the same bytes with
// the segments that hold personal data cut out. Pixels are never decoded: the
// compressed picture data is copied byte for byte.

#include <optional>
#include <string>
#include <string_view>

namespace kelvra::platform {

struct JpegMetadata {
  bool exif = false;  // an APP1 segment with an Exif block
  bool gps = false;   // the GPS directory of that block holds at least one entry
  friend bool operator==(const JpegMetadata&, const JpegMetadata&) = default;
};

// Reads the segments before the first scan. Bytes that are not a JPEG, or
// that break off, yield what was found up to there.
JpegMetadata read_jpeg_metadata(std::string_view jpeg);

// The JPEG without its APP1 (Exif, XMP), APP13 (IPTC, Photoshop) and COM
// segments before the first scan; everything else, the colour profile and the
// Adobe colour-transform segment included, stays as it is. Nothing when there
// is nothing to cut or the segments cannot be followed to the first scan.
std::optional<std::string> without_jpeg_metadata(std::string_view jpeg);

}  // namespace kelvra::platform
