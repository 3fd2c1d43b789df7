#pragma once
// Text left under black-out boxes and highlighter marks of a PDF.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models.hpp"
#include "platform/mupdf/pdf_content.hpp"

namespace kelvra {

// Nothing when the check could not be run (the file or every one of its
// pages unreadable). Never throws. Pages that could not be read are left out
// and the rest checked; `reading`, if given, receives which pages were unread
// and, when a limit cut pages off, that limit.
// With a session, the pages' texts are kept in it for the personal-information search.
std::optional<RedactionFinding> detect_redaction_residue(const std::filesystem::path& path,
                                                         platform::PdfReading* reading = nullptr,
                                                         platform::PdfSession* session = nullptr);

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
