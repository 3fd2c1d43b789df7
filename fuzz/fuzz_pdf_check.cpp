// The PDF page check and the document-information reader on arbitrary files:
// a finding or an Error, never a crash, a hang or unbounded memory.
#include <cstdint>

#include "detectors/metadata_detector.hpp"
#include "detectors/pdf_detector.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  const auto& path = fuzz::input_file(data, size, ".pdf");
  try {
    const PdfFinding f = detect_pdf(path, fuzz::shipped_config().pdf);
    if (f.page_sizes_mm.size() != f.page_size_judgments.size() ||
        f.page_sizes_mm.size() != f.page_orientations.size() || (f.has_password && f.has_permission_restriction)) {
      __builtin_trap();
    }
  } catch (const Error&) {
  }
  (void)detect_metadata(path);
  return 0;
}
