// The stamp and the metadata removal on arbitrary sources that claim to be a
// PDF, a JPEG or a PNG: a written file or an exception, and either way no
// file left behind but the finished output.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.hpp"
#include "processors/evidence_stamp.hpp"
#include "processors/metadata_remover.hpp"

namespace {

struct Variant {
  const char* extension;
  const char* format;
  bool stamp;
};

constexpr std::array<Variant, 6> _VARIANTS = {{{".pdf", "PDF", false},
                                               {".pdf", "PDF", true},
                                               {".jpg", "JPEG", false},
                                               {".jpg", "JPEG", true},
                                               {".png", "PNG", false},
                                               {".png", "PNG", true}}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvra;
  const auto choice = fuzz::choose(data, size, _VARIANTS.size());
  const Variant& v = _VARIANTS[choice.variant];
  const auto& source = fuzz::input_file(choice.data, choice.size, v.extension);
  const std::filesystem::path output_dir = fuzz::scratch_path("out");
  std::filesystem::create_directories(output_dir);
  const std::filesystem::path output = output_dir / (std::string("甲001") + v.extension);
  try {
    if (v.stamp) {
      stamp_file(source, output, "甲001", fuzz::shipped_config().evidence_stamp, v.format);
    } else {
      strip_metadata(source, output, v.format);
    }
  } catch (const std::exception&) {
    // A refused source must leave nothing behind.
    if (!std::filesystem::is_empty(output_dir)) __builtin_trap();
  }
  std::filesystem::remove_all(output_dir);
  return 0;
}
