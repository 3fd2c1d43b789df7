#pragma once
// Small pictures of a file for the write review: a page of a PDF or the
// image itself, plain or as it will look stamped, with the boxes over text
// outlined where the scan found them. No toolkit here: the dialog turns the
// returned picture into a widget image.

#include <optional>
#include <string>

#include "config.hpp"
#include "models.hpp"
#include "platform/image/raster_image.hpp"

namespace kelvra {

inline constexpr int PREVIEW_MAX_WIDTH = 420;
inline constexpr int PREVIEW_MAX_HEIGHT = 560;
inline constexpr double PREVIEW_DPI = 150;
// The zoomed preview's bound: an A4 or A3 page at PREVIEW_DPI fits.
inline constexpr int PREVIEW_ZOOMED_MAX_SIDE = 2500;

// Outline colours of the covered boxes: text the box hides (or whose
// visibility could not be told), and text that shows through it.
inline constexpr platform::Rgb8 PREVIEW_HIDDEN_BOX_COLOR{220, 0, 0};
inline constexpr platform::Rgb8 PREVIEW_SHOWN_BOX_COLOR{255, 140, 0};
// Personal information the scan found in a page's text: a light wash with a
// thin frame over the matched characters, like a highlighter pen.
inline constexpr platform::Rgb8 PREVIEW_PII_MARK_COLOR{0, 102, 255};

// Pages the preview can show: a PDF's page count as the scan read it, one
// for an image, none where nothing can be shown.
int preview_page_count(const FileRecord& record);

// 8-bit RGB, or RGBA for an image with transparency, at most max_width x
// max_height pixels, of page `page_index` (0-based; PDFs only) with the
// scan's covered boxes on it outlined; nothing when no picture can be made
// (password, format without pages, no such page, any failure). With
// `pii_patterns`, on a PDF page where the scan found personal information in
// the text, the characters the patterns match are marked too, and so are the
// places the scan kept where recognised text matched (scanned pages, images). Never throws;
// the source is never changed.
std::optional<platform::RasterImage> render_preview(const FileRecord& record, int max_width = PREVIEW_MAX_WIDTH,
                                                    int max_height = PREVIEW_MAX_HEIGHT, int page_index = 0,
                                                    const PiiPatterns* pii_patterns = nullptr);

// The same with the label stamped by the real stamp on temporary copies in a
// temporary folder, which is always removed. Only the shown page of a PDF is
// copied and stamped, so the cost does not grow with the page count.
std::optional<platform::RasterImage> render_preview_with_stamp(const FileRecord& record, const std::string& label,
                                                               const EvidenceStampConfig& stamp_config,
                                                               int max_width = PREVIEW_MAX_WIDTH,
                                                               int max_height = PREVIEW_MAX_HEIGHT, int page_index = 0,
                                                               const PiiPatterns* pii_patterns = nullptr);

}  // namespace kelvra
