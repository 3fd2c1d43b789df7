/*
 * Erases the text under boxes judged hidden, and separately runs the detector over a file to
 * confirm that no such box is left.
 */
#include "processors/redaction_finisher.hpp"

#include <memory>

#include "detectors/redaction_detector.hpp"
#include "errors/error.hpp"
#include "platform/mupdf/pdf_text_eraser.hpp"

namespace kelvra {

std::size_t finish_redaction(const std::filesystem::path& source, const RedactionFinding& finding,
                             const std::filesystem::path& output) {
  // The eraser and the count share this list: two pages with 2 and 1 areas return 3.
  const std::vector<platform::PdfPageErase> pages = hidden_box_areas(source, finding);
  platform::erase_covered_text(source, output, pages);
  std::size_t boxes = 0;
  for (const auto& page : pages) boxes += page.areas.size();
  return boxes;
}

void check_no_hidden_text(const std::filesystem::path& file) {
  const std::optional<RedactionFinding> left = detect_redaction_residue(file);
  // Without a finding nothing is known about the boxes, so this fails too.
  if (!left) {
    throw Error(ErrorCode::WRITTEN_NOT_REOPENED,
                {.path = file, .detail = "PDF", .cause = std::make_shared<Error>(ErrorCode::WRITTEN_TEXT_UNREADABLE)});
  }
  for (const CoveredBox& box : left->covered_boxes) {
    // The first hidden box ends the check and gives the error its page.
    if (box.verdict == CoveredTextVerdict::HIDDEN) {
      throw Error(ErrorCode::WRITTEN_HIDDEN_TEXT_LEFT, {.path = file, .figures = {box.page}});
    }
  }
}

}  // namespace kelvra
