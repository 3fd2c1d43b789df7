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
// and, when a limit cut pages off, the reason ("ページ数が多すぎる（上限 20000 ページ）").
std::optional<RedactionFinding> detect_redaction_residue(const std::filesystem::path& path,
                                                         platform::PdfReading* reading = nullptr);

// The notes of a finding, in order: its details, each page's followed by
// hidden_text_note when any of its boxes hides the text under it.
std::vector<std::string> redaction_notes(const RedactionFinding& finding);
// Only the hidden-text notes, one per such page in page order.
std::vector<std::string> hidden_text_notes(const RedactionFinding& finding);
// "{page}ページ目：黒塗り等の下の文字は画面に表示されていませんが、…"
std::string hidden_text_note(int page);

// What may cover text: its bounds, its kind text and, for a filled path, the
// path itself, which decides character by character what it paints.
struct CoveringBox {
  double x0 = 0;
  double top = 0;
  double x1 = 0;
  double bottom = 0;
  std::string kind;
  const platform::PdfFilledPath* path = nullptr;  // into the page it was made from
  friend bool operator==(const CoveringBox&, const CoveringBox&) = default;
};

}  // namespace kelvra
