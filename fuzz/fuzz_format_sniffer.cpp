// The signature table and the format decision on arbitrary heads.
#include <cstdint>
#include <string>

#include "detectors/format_detector.hpp"
#include "detectors/internal/format_detector.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string head(reinterpret_cast<const char*>(data), size);
  (void)kelvra::_sniff_head(head);
  for (const char* ext : {".pdf", ".docx", ".bin"}) {
    (void)kelvra::detect_format(kelvra::fuzz::input_file(data, size, ext));
  }
  return 0;
}
