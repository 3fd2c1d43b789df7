// The covered-text check and the body-text check on arbitrary files. Both
// handle every failure themselves: any exception that leaves them is a fault.
#include <cstdint>

#include "detectors/pii_detector.hpp"
#include "detectors/redaction_detector.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  const auto& path = fuzz::input_file(data, size, ".pdf");
  const auto redaction = detect_redaction_residue(path);
  if (redaction && redaction->has_residual_text == redaction->pages_with_residual_text.empty()) __builtin_trap();
  const PiiFinding pii = detect_pii_in_pdf_text(path, fuzz::shipped_config().pii_detection);
  if (pii.has_pii == pii.detected_categories.empty()) __builtin_trap();
  return 0;
}
