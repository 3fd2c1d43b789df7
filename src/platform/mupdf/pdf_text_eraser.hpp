#pragma once
// Characters taken out of a PDF's page content where covering boxes hide
// them, so that they can no longer be copied, searched or extracted; nothing
// else of the page changes (MuPDF's content filter).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/mupdf/pdf_content.hpp"

namespace kelvra::platform {

// Where characters are to be removed: a box in the page space of
// PdfPageContent and, for a filled path, the path, whose fill decides point by
// point as it does for the covered-text check.
struct PdfEraseArea {
  PdfBox box;
  std::optional<PdfFilledPath> path;
};

struct PdfPageErase {
  int page = 0;  // 1-based
  std::vector<PdfEraseArea> areas;
};

// Writes `output`: `input` with every character of the listed pages' content
// (form XObjects drawn there included) whose box centre lies in one of the
// page's areas, by the same rule and the same character boxes as the
// covered-text check, removed from the content; the others keep their place.
// Annotations, images and vector art are left as they are. Returns the number
// of glyphs removed. Throws Error (PDF_EDIT_FAILED with
// PdfEditStep::ERASE_COVERED_TEXT, PDF_EDIT_PASSWORD, PDF_OVER_LIMIT).
std::size_t erase_covered_text(const std::filesystem::path& input, const std::filesystem::path& output,
                               const std::vector<PdfPageErase>& pages);

}  // namespace kelvra::platform
