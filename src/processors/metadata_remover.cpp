#include "processors/metadata_remover.hpp"

#include <optional>
#include <string>

#include "detectors/format_detector.hpp"
#include "models.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/image/jpeg_segments.hpp"
#include "platform/image/png_chunks.hpp"
#include "platform/office_media/media_tag_remover.hpp"
#include "platform/os/safe_write.hpp"
#include "platform/qpdf/pdf_writer.hpp"

namespace kelvra {

namespace {

// The format dest is to hold: its extension's, else the source's.
std::optional<platform::ImageFormat> _target_format(const std::filesystem::path& dest,
                                                    std::optional<platform::ImageFormat> source) {
  const std::string extension = lower_extension(dest);
  if (extension == ".jpg" || extension == ".jpeg") return platform::ImageFormat::JPEG;
  if (extension == ".png") return platform::ImageFormat::PNG;
  return source;
}

}  // namespace

void strip_pdf_metadata(const std::filesystem::path& src, const std::filesystem::path& dest) {
  platform::write_replacing(dest, [&](const std::filesystem::path& temp) {
    platform::PdfEditDocument document = platform::PdfEditDocument::open(src);
    document.remove_info_and_xmp();
    document.remove_embedded_metadata();
    document.write(temp);
  });
}

void strip_image_metadata(const std::filesystem::path& src, const std::filesystem::path& dest) {
  const std::string bytes = platform::read_image_file(src);
  const std::optional<platform::ImageFormat> source = platform::sniff_image_format(bytes.substr(0, 8));
  const std::optional<platform::ImageFormat> target = _target_format(dest, source);
  if (source && target == source) {
    platform::write_bytes_replacing(dest, *source == platform::ImageFormat::JPEG
                                              ? platform::jpeg_file_without_metadata(bytes)
                                              : platform::png_without_metadata(bytes));
    return;
  }
  // A name that says the other format: only the pixel values travel, as
  // the codec writes nothing else.
  const platform::DecodedImage decoded = platform::decode_image_bytes(bytes);
  platform::write_bytes_replacing(dest, platform::encode_image(decoded.image, target.value_or(decoded.format)));
}

void strip_audio_video_metadata(const std::filesystem::path& src, const std::filesystem::path& dest) {
  // The content decides the container: src may be named like a temporary file.
  const auto signature = sniff_magic(src);
  platform::write_replacing(dest, [&](const std::filesystem::path& temp) {
    platform::copy_file_checked(src, temp);
    platform::copy_file_times(src, temp);
    if (signature == "MP3") platform::remove_media_tags(temp, platform::MediaKind::MP3);
    if (signature == "MP4") platform::remove_media_tags(temp, platform::MediaKind::MP4);
  });
}

void strip_metadata(const std::filesystem::path& src, const std::filesystem::path& dest,
                    const std::string& detected_format) {
  const FormatSupport& support = support_of(format_named(detected_format));
  if (!support.metadata_removal) {
    platform::copy_file_with_times(src, dest);
    return;
  }
  switch (support.family) {
    case FormatFamily::PDF: strip_pdf_metadata(src, dest); return;
    case FormatFamily::IMAGE: strip_image_metadata(src, dest); return;
    case FormatFamily::AUDIO_VIDEO: strip_audio_video_metadata(src, dest); return;
    case FormatFamily::OTHER: break;
  }
  platform::copy_file_with_times(src, dest);
}

}  // namespace kelvra
