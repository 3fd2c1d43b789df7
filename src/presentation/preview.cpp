#include "presentation/preview.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "detectors/pii_detector.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/mupdf/pdf_render.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/os/safe_write.hpp"
#include "processors/evidence_stamp.hpp"
#include "text/file_name.hpp"

namespace kelvra {

namespace {

bool _has_password(const FileRecord& record) { return record.pdf_finding && record.pdf_finding->has_password; }

// Whether the scan found personal information in the text of page
// `page_index`: only then are the page's characters read again to mark it.
bool _pii_in_page_text(const FileRecord& record, int page_index) {
  if (!record.pii_finding) return false;
  for (const PiiMatch& match : record.pii_finding->matches) {
    // The marks are placed by the PDF's own characters, so a match from another source gives no
    // reason to read them.
    if (match.source != PiiSource::PDF_TEXT) continue;
    if (std::ranges::find(match.pages, page_index + 1) != match.pages.end()) return true;
  }
  return false;
}

// The pattern matches of a PDF page's text; none where the page cannot be
// read again (the scan's finding still says what was found).
std::vector<PiiMark> _text_layer_marks(const FileRecord& record, int page_index, const PiiPatterns* patterns) {
  if (patterns == nullptr || record.support().family != FormatFamily::PDF || !_pii_in_page_text(record, page_index)) {
    return {};
  }
  try {
    return find_pii_marks(platform::pdf_page_chars(record.path, page_index), *patterns);
  } catch (const std::exception&) {
    return {};
  }
}

// The marks of the page: its text layer's, and the places the scan kept of
// what recognition read on it (a picture is never recognised again here).
// Shown with the patterns only, as the text layer's.
std::vector<PiiMark> _pii_marks(const FileRecord& record, int page_index, const PiiPatterns* patterns) {
  std::vector<PiiMark> marks = _text_layer_marks(record, page_index, patterns);
  if (patterns == nullptr || !record.pii_finding) return marks;
  for (const PiiPlace& place : record.pii_finding->recognized_places) {
    if (place.page != page_index + 1) continue;
    marks.push_back({.category = place.category,
                     .box = {.x0 = place.x0, .top = place.top, .x1 = place.x1, .bottom = place.bottom}});
  }
  return marks;
}

// What one unit of the record's boxes is on the rendered picture, in its
// pixels: a PDF's points on a page rendered at PREVIEW_DPI, an image's own
// pixels.
double _pixels_per_unit(const FileRecord& record) {
  return record.support().family == FormatFamily::PDF ? PREVIEW_DPI / 72.0 : 1.0;
}

// Places on the page, in the record's units from the displayed page's
// top-left corner, laid on the fitted picture.
class _PageMarker {
 public:
  // Holds a reference and draws into the picture in place, so the marker must not outlive it.
  _PageMarker(platform::RasterImage& fitted, double scale) : fitted_(fitted), scale_(scale) {}

  void outline(double x0, double top, double x1, double bottom, platform::Rgb8 colour) {
    // A line of 2 px keeps a small box visible at the preview's scale.
    platform::draw_rectangle_outline(fitted_, _x(x0), _y(top), _x(x1), _y(bottom), colour, 2);
  }

  // The corners are held inside the picture after the margin is added: a box starting at pixel 0
  // would otherwise begin at -1, and the loops below would blend pixels that do not exist.
  void highlight(const platform::PdfBox& box, platform::Rgb8 colour) {
    // One pixel of margin: a match on small print stays visible when fitted.
    const int left = std::max(_x(box.x0) - 1, 0);
    const int top = std::max(_y(box.top) - 1, 0);
    const int right = std::min(_x(box.x1) + 1, fitted_.width - 1);
    const int bottom = std::min(_y(box.bottom) + 1, fitted_.height - 1);
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) platform::blend_pixel(fitted_, x, y, colour, 70);
    }
    platform::draw_rectangle_outline(fitted_, left, top, right, bottom, colour, 1);
  }

 private:
  int _x(double units) const { return _pixel(units, fitted_.width); }
  int _y(double units) const { return _pixel(units, fitted_.height); }
  int _pixel(double units, int limit) const {
    return std::clamp(static_cast<int>(std::lround(units * scale_)), 0, std::max(limit - 1, 0));
  }

  platform::RasterImage& fitted_;
  double scale_;
};

// The page rendered at PREVIEW_DPI and fitted, with the record's covered
// boxes of that page outlined and the personal information of its text
// marked: their points scale as the picture did.
platform::RasterImage _fit_page(const platform::RasterImage& page, const FileRecord& record, int page_index,
                                int max_width, int max_height, const PiiPatterns* pii_patterns) {
  platform::RasterImage fitted = platform::shrink_to_fit(platform::to_display_rgb(page), max_width, max_height);
  if (page.width <= 0) return fitted;
  _PageMarker marker(fitted,
                     _pixels_per_unit(record) * static_cast<double>(fitted.width) / static_cast<double>(page.width));
  for (const PiiMark& mark : _pii_marks(record, page_index, pii_patterns)) {
    marker.highlight(mark.box, PREVIEW_PII_MARK_COLOR);
  }
  if (!record.redaction_finding) return fitted;
  for (const CoveredBox& box : record.redaction_finding->covered_boxes) {
    if (box.page != page_index + 1) continue;
    const bool shown = box.verdict == CoveredTextVerdict::SHOWN;
    marker.outline(box.x0, box.top, box.x1, box.bottom, shown ? PREVIEW_SHOWN_BOX_COLOR : PREVIEW_HIDDEN_BOX_COLOR);
  }
  return fitted;
}

// Checks the index against the file as it is now and not against the scan's page count, since the
// file may have changed since.
std::optional<platform::RasterImage> _render_pdf_page(const std::filesystem::path& pdf, int page_index) {
  if (page_index < 0 || page_index >= platform::pdf_render_page_count(pdf)) return std::nullopt;
  return platform::render_pdf_page(pdf, page_index, PREVIEW_DPI);
}

}  // namespace

int preview_page_count(const FileRecord& record) {
  if (_has_password(record) || !record.support().preview) return 0;
  if (record.support().family != FormatFamily::PDF) return 1;
  // The scan keeps one page size per page, so their number is the page count. Without a PDF
  // finding one page is assumed, which lets the first page still be tried.
  return record.pdf_finding ? static_cast<int>(record.pdf_finding->page_sizes_mm.size()) : 1;
}

std::optional<platform::RasterImage> render_preview(const FileRecord& record, int max_width, int max_height,
                                                    int page_index, const PiiPatterns* pii_patterns) {
  if (_has_password(record)) return std::nullopt;
  try {
    std::optional<platform::RasterImage> picture;
    if (record.support().family == FormatFamily::PDF) {
      picture = _render_pdf_page(record.path, page_index);
    } else if (record.support().family == FormatFamily::IMAGE && page_index == 0) {
      picture = platform::decode_image(record.path).image;
    }
    // Still empty for a page that does not exist, for an image asked for any page but 0, and for
    // families that are neither PDF nor image.
    if (!picture) return std::nullopt;
    return _fit_page(*picture, record, page_index, max_width, max_height, pii_patterns);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<platform::RasterImage> render_preview_with_stamp(const FileRecord& record, const std::string& label,
                                                               const EvidenceStampConfig& stamp_config, int max_width,
                                                               int max_height, int page_index,
                                                               const PiiPatterns* pii_patterns) {
  if (_has_password(record)) return std::nullopt;
  if (!record.support().preview) return std::nullopt;
  const bool pdf = record.support().family == FormatFamily::PDF;
  try {
    // Created inside the try block, so a failure here also gives an empty result. The picture is
    // held in memory and stays valid after the folder is gone.
    const platform::TemporaryFolder folder;
    std::optional<platform::RasterImage> picture;
    if (pdf) {
      const auto page = folder.path() / "page.pdf";
      const auto stamped = folder.path() / "stamped.pdf";
      if (!platform::write_single_pdf_page(record.path, page_index, page)) return std::nullopt;
      stamp_pdf(page, stamped, label, stamp_config);
      // The copy holds just the one page, so it is page 0 there whatever page_index was.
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
    // The marks belong to the source, so the original page_index and record are passed on. The
    // characters are read from record.path and not from the stamped copy, so the label itself is
    // never marked.
    return _fit_page(*picture, record, page_index, max_width, max_height, pii_patterns);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace kelvra
