#pragma once
// Text left under black-out boxes and highlighter marks of a PDF.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models.hpp"
#include "platform/mupdf/pdf_content.hpp"
#include "platform/mupdf/pdf_text_eraser.hpp"

namespace kelvra {

// Nothing when the check could not be run (the file or every one of its
// pages unreadable). Never throws. Pages that could not be read are left out
// and the rest checked; `reading`, if given, receives which pages were unread
// and, when a limit cut pages off, that limit.
// With a session, the pages' texts are kept in it for the personal-information search.
std::optional<RedactionFinding> detect_redaction_residue(const std::filesystem::path& path,
                                                         platform::PdfReading* reading = nullptr,
                                                         platform::PdfSession* session = nullptr);

// The boxes of `finding` judged hidden, read again from the file at `path`
// (the one the finding was made from) with what decides which characters
// they cover: their bounds and, for a filled path, the path. Page by page,
// for platform::erase_covered_text. Throws Error as visit_pdf_pages does, and
// Error (HIDDEN_BOX_NOT_FOUND) when a hidden box is no longer on its page
// (the file changed since it was checked).
std::vector<platform::PdfPageErase> hidden_box_areas(const std::filesystem::path& path,
                                                     const RedactionFinding& finding);

// How many boxes of the finding hide the text under them.
std::size_t hidden_box_count(const RedactionFinding& finding);

// What may cover text: its bounds, its kind and, for a filled path, the
// path itself, which decides character by character what it paints.
struct CoveringBox {
  double x0 = 0;
  double top = 0;
  double x1 = 0;
  double bottom = 0;
  CoverKind kind = CoverKind::FILLED_SHAPE;
  const platform::PdfFilledPath* path = nullptr;  // into the page it was made from
  friend bool operator==(const CoveringBox&, const CoveringBox&) = default;
};

}  // namespace kelvra
