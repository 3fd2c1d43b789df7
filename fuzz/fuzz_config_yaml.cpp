// The configuration loader on arbitrary files: a message, never a crash.
#include <cstdint>

#include "config.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    (void)kelvra::load_config(kelvra::fuzz::input_file(data, size, ".yaml"));
  } catch (const kelvra::Error&) {
  }
  return 0;
}
