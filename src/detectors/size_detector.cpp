/*
 * Reports a file's size as a signed 64-bit byte count.
 */
#include "detectors/size_detector.hpp"

namespace kelvra {

std::int64_t get_size_bytes(const std::filesystem::path& path) {
  return static_cast<std::int64_t>(std::filesystem::file_size(path));
}

}  // namespace kelvra
