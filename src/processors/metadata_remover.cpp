#include "processors/metadata_remover.hpp"


#include "detectors/format_detector.hpp"
#include "models.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/office_media/media_tag_remover.hpp"
#include "platform/os/safe_write.hpp"
#include "platform/qpdf/pdf_writer.hpp"

namespace kelvra {

namespace {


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
  const platform::DecodedImage decoded = platform::decode_image(src);
  const std::string extension = lower_extension(dest);
  platform::ImageFormat format = decoded.format;
  if (extension == ".jpg" || extension == ".jpeg") format = platform::ImageFormat::JPEG;
  if (extension == ".png") format = platform::ImageFormat::PNG;
  // Only the pixel values travel: the codec writes nothing else.
  platform::write_bytes_replacing(dest, platform::encode_image(decoded.image, format));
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
