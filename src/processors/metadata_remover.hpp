#pragma once
// A copy of a file without its document properties, EXIF data or tags.
//
// Every writer here goes through a temporary file beside dest that replaces
// dest only when complete: dest may be the source itself (an output folder
// equal to the input folder), and a failed step leaves nothing at dest.

#include <filesystem>
#include <string>

namespace kelvra {

// Writes dest from src by the detected content format: "PDF", "JPEG"/"PNG",
// "MP3"/"MP4"; anything else is copied with its timestamps. src may carry a
// temporary name without its extension. Errors go to the caller; the source
// is never changed.
void strip_metadata(const std::filesystem::path& src, const std::filesystem::path& dest,
                    const std::string& detected_format);

// Every /Info key deleted and the catalogue's XMP packet emptied; pages and
// everything else unchanged.
void strip_pdf_metadata(const std::filesystem::path& src, const std::filesystem::path& dest);

// The source's own bytes without what may hold personal data: the pixel
// data and what their display needs stay byte for byte (see jpeg_segments
// and png_chunks for what a JPEG or a PNG keeps). When dest's extension names
// the other of JPEG and PNG, the pixels of the first frame are encoded afresh
// in that format with nothing attached.
void strip_image_metadata(const std::filesystem::path& src, const std::filesystem::path& dest);

// A copy with its timestamps, then every tag removed from the copy. A file
// the tag reader does not recognise stays an exact copy.
void strip_audio_video_metadata(const std::filesystem::path& src, const std::filesystem::path& dest);

}  // namespace kelvra
