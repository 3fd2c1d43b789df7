// The covered-text check and the body-text check on arbitrary files. Both
// handle every failure themselves: any exception that leaves them is a fault,
// and so is an account of unread pages that does not fit the finding.
#include <algorithm>
#include <cstdint>

#include "detectors/pii_detector.hpp"
#include "detectors/redaction_detector.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  const auto& path = fuzz::input_file(data, size, ".pdf");
  platform::PdfReading reading;
  const auto redaction = detect_redaction_residue(path, &reading);
  if (redaction && redaction->has_residual_text == redaction->pages_with_residual_text.empty()) __builtin_trap();
  // Every listed box is on a page named as having residue.
  if (redaction) {
    const auto& pages = redaction->pages_with_residual_text;
    for (const CoveredBox& box : redaction->covered_boxes) {
      if (std::find(pages.begin(), pages.end(), box.page) == pages.end()) __builtin_trap();
    }
  }
  // A finding exactly when some page was read; unread pages ascending, within
  // the document, and none of them with residue.
  if (redaction.has_value() == reading.nothing_read()) __builtin_trap();
  for (std::size_t i = 0; i < reading.unread_pages.size(); ++i) {
    const int page = reading.unread_pages[i];
    if (page < 1 || page > reading.page_count || (i > 0 && page <= reading.unread_pages[i - 1])) __builtin_trap();
    if (redaction && std::find(redaction->pages_with_residual_text.begin(), redaction->pages_with_residual_text.end(),
                               page) != redaction->pages_with_residual_text.end()) {
      __builtin_trap();
    }
  }
  platform::PdfReading text_reading;
  const PiiFinding pii = detect_pii_in_pdf_text(path, fuzz::shipped_config().pii_detection, &text_reading);
  if (pii.has_pii == pii.detected_categories.empty()) __builtin_trap();
  // Every match names pages of the document and a category that was detected.
  for (const PiiMatch& match : pii.matches) {
    if (std::find(pii.detected_categories.begin(), pii.detected_categories.end(), match.category) ==
        pii.detected_categories.end()) {
      __builtin_trap();
    }
    for (const int page : match.pages) {
      if (page < 1 || page > text_reading.page_count) __builtin_trap();
    }
  }
  if (text_reading.nothing_read() && pii.has_pii) __builtin_trap();
  return 0;
}
