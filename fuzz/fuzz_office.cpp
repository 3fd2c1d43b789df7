// The Office Open XML core-property readers on arbitrary files (zip and XML).
#include <array>
#include <cstdint>

#include "detectors/metadata_detector.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array<const char*, 3> extensions = {".docx", ".xlsx", ".pptx"};
  const auto choice = kelvra::fuzz::choose(data, size, extensions.size());
  const auto finding = kelvra::detect_metadata(
      kelvra::fuzz::input_file(choice.data, choice.size, extensions[choice.variant]));
  if (finding && finding->has_metadata == finding->detected_fields.empty()) __builtin_trap();
  return 0;
}
