#include "presentation/preview.hpp"

#include <exception>

#include "platform/image/image_codec.hpp"
#include "platform/mupdf/pdf_render.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/os/safe_write.hpp"
#include "processors/evidence_stamp.hpp"
#include "text/file_name.hpp"

namespace kelvra {

namespace {

bool _has_password(const FileRecord& record) { return record.pdf_finding && record.pdf_finding->has_password; }

platform::RasterImage _fit(const platform::RasterImage& image, int max_width, int max_height) {
  return platform::shrink_to_fit(platform::to_display_rgb(image), max_width, max_height);
}

std::optional<platform::RasterImage> _render_first_page(const std::filesystem::path& pdf) {
  if (platform::pdf_render_page_count(pdf) == 0) return std::nullopt;
  return platform::render_pdf_page(pdf, 0, PREVIEW_DPI);
}

}  // namespace

std::optional<platform::RasterImage> render_preview(const FileRecord& record, int max_width, int max_height) {
  if (_has_password(record)) return std::nullopt;
  try {
    std::optional<platform::RasterImage> picture;
    if (record.support().family == FormatFamily::PDF) {
      picture = _render_first_page(record.path);
    } else if (record.support().family == FormatFamily::IMAGE) {
      picture = platform::decode_image(record.path).image;
    }
    if (!picture) return std::nullopt;
    return _fit(*picture, max_width, max_height);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<platform::RasterImage> render_preview_with_stamp(const FileRecord& record, const std::string& label,
                                                               const EvidenceStampConfig& stamp_config, int max_width,
                                                               int max_height) {
  if (_has_password(record)) return std::nullopt;
  if (!record.support().preview) return std::nullopt;
  const bool pdf = record.support().family == FormatFamily::PDF;
  try {
    const platform::TemporaryFolder folder;
    std::optional<platform::RasterImage> picture;
    if (pdf) {
      const auto page1 = folder.path() / "page1.pdf";
      const auto stamped = folder.path() / "stamped.pdf";
      if (!platform::write_first_pdf_page(record.path, page1)) return std::nullopt;
      stamp_pdf(page1, stamped, label, stamp_config);
      picture = _render_first_page(stamped);
    } else {
      const std::string extension =
          text::split_extension(platform::path_to_utf8(record.path.filename())).extension;
      const auto stamped = folder.path() / platform::utf8_to_path("stamped" + extension);
      stamp_image(record.path, stamped, label, stamp_config);
      picture = platform::decode_image(stamped).image;
    }
    if (!picture) return std::nullopt;
    return _fit(*picture, max_width, max_height);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace kelvra
