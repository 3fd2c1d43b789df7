#include "presentation/preview.hpp"

#include <algorithm>
#include <cmath>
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

// The page rendered at PREVIEW_DPI and fitted, with the record's covered
// boxes of that page outlined: their points, from the displayed page's
// top-left corner, scale as the picture did.
platform::RasterImage _fit_page(const platform::RasterImage& page, const FileRecord& record, int page_index,
                                int max_width, int max_height) {
  platform::RasterImage fitted = platform::shrink_to_fit(platform::to_display_rgb(page), max_width, max_height);
  if (!record.redaction_finding || page.width <= 0) return fitted;
  const double scale = PREVIEW_DPI / 72.0 * static_cast<double>(fitted.width) / static_cast<double>(page.width);
  const auto pixel = [&](double points, int limit) {
    return std::clamp(static_cast<int>(std::lround(points * scale)), 0, std::max(limit - 1, 0));
  };
  for (const CoveredBox& box : record.redaction_finding->covered_boxes) {
    if (box.page != page_index + 1) continue;
    const bool shown = box.verdict == CoveredTextVerdict::SHOWN;
    // A line of 2 px keeps a small box visible at the preview's scale.
    platform::draw_rectangle_outline(fitted, pixel(box.x0, fitted.width), pixel(box.top, fitted.height),
                                     pixel(box.x1, fitted.width), pixel(box.bottom, fitted.height),
                                     shown ? PREVIEW_SHOWN_BOX_COLOR : PREVIEW_HIDDEN_BOX_COLOR, 2);
  }
  return fitted;
}

std::optional<platform::RasterImage> _render_pdf_page(const std::filesystem::path& pdf, int page_index) {
  if (page_index < 0 || page_index >= platform::pdf_render_page_count(pdf)) return std::nullopt;
  return platform::render_pdf_page(pdf, page_index, PREVIEW_DPI);
}

}  // namespace

int preview_page_count(const FileRecord& record) {
  if (_has_password(record) || !record.support().preview) return 0;
  if (record.support().family != FormatFamily::PDF) return 1;
  return record.pdf_finding ? static_cast<int>(record.pdf_finding->page_sizes_mm.size()) : 1;
}

std::optional<platform::RasterImage> render_preview(const FileRecord& record, int max_width, int max_height,
                                                    int page_index) {
  if (_has_password(record)) return std::nullopt;
  try {
    std::optional<platform::RasterImage> picture;
    if (record.support().family == FormatFamily::PDF) {
      picture = _render_pdf_page(record.path, page_index);
    } else if (record.support().family == FormatFamily::IMAGE && page_index == 0) {
      picture = platform::decode_image(record.path).image;
    }
    if (!picture) return std::nullopt;
    return _fit_page(*picture, record, page_index, max_width, max_height);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<platform::RasterImage> render_preview_with_stamp(const FileRecord& record, const std::string& label,
                                                               const EvidenceStampConfig& stamp_config, int max_width,
                                                               int max_height, int page_index) {
  if (_has_password(record)) return std::nullopt;
  if (!record.support().preview) return std::nullopt;
  const bool pdf = record.support().family == FormatFamily::PDF;
  try {
    const platform::TemporaryFolder folder;
    std::optional<platform::RasterImage> picture;
    if (pdf) {
      const auto page = folder.path() / "page.pdf";
      const auto stamped = folder.path() / "stamped.pdf";
      if (!platform::write_single_pdf_page(record.path, page_index, page)) return std::nullopt;
      stamp_pdf(page, stamped, label, stamp_config);
      picture = _render_pdf_page(stamped, 0);
    } else {
      if (page_index != 0) return std::nullopt;
      const std::string extension =
          text::split_extension(platform::path_to_utf8(record.path.filename())).extension;
      const auto stamped = folder.path() / platform::utf8_to_path("stamped" + extension);
      stamp_image(record.path, stamped, label, stamp_config);
      picture = platform::decode_image(stamped).image;
    }
    if (!picture) return std::nullopt;
    return _fit_page(*picture, record, page_index, max_width, max_height);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace kelvra
