#pragma once
// The marker segments of a JPEG held in memory (a photo file, or an image
// stream inside a PDF): whether it carries an Exif block with GPS entries,
// and the same bytes with the segments that may hold personal data cut out;
// and the orientation of a TIFF file, which is the Exif block's structure.
// Pixels are never decoded: the compressed picture data is copied byte for
// byte.
//
// What a cleaned JPEG keeps: the frame, tables and scans; the JFIF header
// (without its thumbnail); the ICC colour profile (APP2 ICC_PROFILE); the
// Adobe segment (APP14), which tells how the colour channels are meant.
// Everything else goes: Exif and XMP (APP1), multi-picture data and other
// APP2 blocks, APP3 to APP13, APP15, comments, and whatever follows the end
// of the first picture (a second picture of a multi-picture file, with its
// own thumbnail and Exif block).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::platform {

struct JpegMetadata {
  bool exif = false;  // an APP1 segment with an Exif block
  bool gps = false;   // the GPS directory of that block holds at least one entry
  // The Exif orientation when it turns or mirrors the picture (2 to 8).
  std::optional<std::uint16_t> orientation;
  friend bool operator==(const JpegMetadata&, const JpegMetadata&) = default;
};

// Reads the segments before the first scan. Bytes that are not a JPEG, or
// that break off, yield what was found up to there.
JpegMetadata read_jpeg_metadata(std::string_view jpeg);

// The orientation tag of a TIFF file's first image (the same values and
// meaning as Exif's) when it turns or mirrors the picture (2 to 8); nothing
// for any other value, a missing tag or bytes that are no TIFF.
std::optional<std::uint16_t> tiff_orientation(std::string_view tiff);

// How many image directories a TIFF file chains, each naming the next, when
// there are at most `max_pages`: linear in the chain (every offset is seen
// once), no pixel read. Nothing for a chain that breaks off, leads back or
// is longer, and for bytes that are no TIFF.
std::optional<int> tiff_page_count(std::string_view tiff, int max_pages);

// For an image stream inside a PDF: the cleaned JPEG, without an Exif block
// at all (a PDF viewer draws the stream as it is stored, whatever the Exif
// orientation says). Bytes that cannot be followed after the first scan go
// along unchanged. Nothing when there is nothing to cut or the segments
// cannot be followed to the first scan.
std::optional<std::string> without_jpeg_metadata(std::string_view jpeg);

// For a photo file: the cleaned JPEG. An Exif orientation other than
// "upright" stays as the only entry of a minimal Exif block, so that the
// photo is not shown turned after cleaning. Throws Error (IMAGE_) when the
// segments cannot be followed to the end of the first picture or the
// picture is larger than MAX_IMAGE_PIXELS.
std::string jpeg_file_without_metadata(std::string_view jpeg);

}  // namespace kelvra::platform
