/*
 * Turns the structure of a PDF into a finding on its password, permissions and pages. detect_pdf
 * reads the structure once, converts each media box to millimetres and has its size and
 * orientation judged; the two verdicts together decide whether the page is listed as a mismatch.
 * The per-page vectors grow in step, so index i in each of them describes page i + 1, while the
 * mismatch list holds page numbers counted from 1.
 */
#include "detectors/pdf_detector.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "detectors/internal/pdf_detector.hpp"
#include "platform/pdf/pdf_limits.hpp"
#include "platform/qpdf/pdf_structure.hpp"

namespace kelvra {
namespace {

std::pair<double, double> _short_long(double a, double b) { return {std::min(a, b), std::max(a, b)}; }

// Sorting both pairs makes the comparison independent of orientation. With a 210 x 297 sheet and a
// tolerance of 2, a 297 x 211 page is compared as 211 with 210 and 297 with 297, and matches.
bool _matches(std::pair<double, double> page, std::pair<double, double> sheet, double tolerance) {
  const auto [page_short, page_long] = _short_long(page.first, page.second);
  const auto [sheet_short, sheet_long] = _short_long(sheet.first, sheet.second);
  return std::abs(page_short - sheet_short) <= tolerance && std::abs(page_long - sheet_long) <= tolerance;
}

// The service wants A4 upright and A3 on its side.
bool _is_mismatch(PageSize size, PageOrientation orientation) {
  return (size == PageSize::A4 && orientation == PageOrientation::LANDSCAPE) ||
         (size == PageSize::A3 && orientation == PageOrientation::PORTRAIT);
}

}  // namespace

PageSize _judge_size(double width_mm, double height_mm, const PdfConfig& config) {
  const std::pair<double, double> page{width_mm, height_mm};
  // A4 is tried first, so it wins if the tolerance is wide enough for both sheets.
  if (_matches(page, config.a4_mm, config.size_tolerance_mm)) return PageSize::A4;
  if (_matches(page, config.a3_mm, config.size_tolerance_mm)) return PageSize::A3;
  return PageSize::UNSUPPORTED;
}

PageOrientation _judge_orientation(double width_mm, double height_mm) {
  // A square page counts as portrait.
  return height_mm >= width_mm ? PageOrientation::PORTRAIT : PageOrientation::LANDSCAPE;
}

PdfFinding detect_pdf(const std::filesystem::path& path, const PdfConfig& config, platform::PdfSession* session) {
  const platform::PdfStructure structure = platform::read_pdf_structure(path, session);
  if (structure.needs_password) return PdfFinding{.has_password = true};

  PdfFinding finding;
  // Losing any one of the three permissions is enough, but an unencrypted file is never
  // restricted.
  finding.has_permission_restriction =
      structure.encrypted && !(structure.allow_print_low_res && structure.allow_print_high_res &&
                               structure.allow_extract_all);
  int number = 0;
  for (const auto& box : structure.media_boxes) {
    ++number;
    // Judged by the unrotated media box: /Rotate and the crop box do not count.
    const double width = std::abs(box[2] - box[0]) * _PT_TO_MM;
    // The corners may come in either order, hence abs. A side of 842 points gives 842 * 25.4 / 72,
    // about 297.04 mm.
    const double height = std::abs(box[3] - box[1]) * _PT_TO_MM;
    finding.page_sizes_mm.emplace_back(width, height);
    finding.page_size_judgments.push_back(_judge_size(width, height, config));
    finding.page_orientations.push_back(_judge_orientation(width, height));
    if (_is_mismatch(finding.page_size_judgments.back(), finding.page_orientations.back())) {
      finding.orientation_mismatch_pages.push_back(number);
    }
  }
  return finding;
}

}  // namespace kelvra
