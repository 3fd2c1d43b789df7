// The image metadata reader (EXIF directories and the decoder's entries) on
// arbitrary files under each image extension, and the JPEG segment reader and
// cutter that look into images embedded in PDFs on the same bytes.
#include <array>
#include <cstdint>

#include "detectors/metadata_detector.hpp"
#include "platform/image/jpeg_segments.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array<const char*, 5> extensions = {".jpg", ".png", ".gif", ".bmp", ".tif"};
  const auto choice = kelvra::fuzz::choose(data, size, extensions.size());
  const auto finding = kelvra::detect_metadata(
      kelvra::fuzz::input_file(choice.data, choice.size, extensions[choice.variant]));
  if (finding && finding->has_metadata == finding->detected_fields.empty()) __builtin_trap();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto found = kelvra::platform::read_jpeg_metadata(bytes);
  if (found.gps && !found.exif) __builtin_trap();
  // What is cut is never longer (a JFIF header naming a thumbnail it does not
  // hold keeps its length), and leaves nothing more to cut.
  if (const auto cut = kelvra::platform::without_jpeg_metadata(bytes)) {
    if (cut->size() > size || kelvra::platform::without_jpeg_metadata(*cut)) __builtin_trap();
  }
  return 0;
}
