#pragma once
// The evidence number burnt into the top right corner of every PDF page or
// of an image, in the configured style and position.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config.hpp"
#include "platform/image/font_raster.hpp"
#include "platform/qpdf/pdf_writer.hpp"

namespace kelvra {

// The font files tried for images, in order: the Windows fonts first, then
// the Japanese fonts a Linux machine usually has. Tests replace the list.
std::vector<std::filesystem::path> image_font_candidates();
void set_image_font_candidates(std::vector<std::filesystem::path> candidates);
void reset_image_font_candidates();

// Where a stamped copy took its label: one entry per page of the written
// file (one for an image), the label drawn on it or empty where it was not.
struct StampResult {
  std::vector<std::string> page_labels;
  // Pages (1-based) too small for the label even at MIN_PDF_STAMP_FONT_PT.
  std::vector<int> unplaced_pages;
};

// Writes a stamped copy: "PDF" through stamp_pdf, "JPEG" and "PNG" through
// stamp_image; any other format fails with a message naming it.
StampResult stamp_file(const std::filesystem::path& input_path, const std::filesystem::path& output_path,
                       const std::string& label, const EvidenceStampConfig& config, const std::string& detected_format);

StampResult stamp_pdf(const std::filesystem::path& input_path, const std::filesystem::path& output_path,
                      const std::string& label, const EvidenceStampConfig& config);

// The type of a PDF stamp shrinks to this at the least on a page too small
// for it at the configured size; a page smaller still is left unstamped.
inline constexpr double MIN_PDF_STAMP_FONT_PT = 4;

// Adds the label to one page of a document being written, at the top right
// of the page as displayed. False, and the page unchanged, when the page is
// too small for it (see _pdf_stamp_layout).
bool stamp_pdf_page(platform::PdfEditPage& page, const std::string& label, const EvidenceStampConfig& config);

// Saved in the source's format whatever output_path's extension says; a JPEG
// at the quality its source was written with, at most JPEG_QUALITY.
void stamp_image(const std::filesystem::path& input_path, const std::filesystem::path& output_path,
                 const std::string& label, const EvidenceStampConfig& config);

// Geometry, exposed for tests. PDF: points in the overlay of the displayed
// page, origin at its lower-left corner.
struct PdfStampLayout {
  double font_size = 0;
  double right_x = 0;
  double baseline_y = 0;
  std::optional<platform::PdfOverlayRectangle> box;
};

// Images: the label's right end and its ascender line, in pixels.
struct ImageStampAnchor {
  int font_px = 0;
  int x = 0;
  int y = 0;
};

}  // namespace kelvra
