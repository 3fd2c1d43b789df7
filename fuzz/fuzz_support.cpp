/*
 * Writes fuzz input to disk so that code taking a path can read it, and maps a leading byte to a
 * variant. input_file and scratch_path share one folder named after the process id, created on the
 * first call that needs it.
 */
#include "fuzz_support.hpp"

#include <fstream>
#include <map>
#include <unistd.h>

namespace kelvra::fuzz {
namespace {

// Removed with everything in it when the process ends normally.
struct _Folder {
  std::filesystem::path path;
  _Folder() : path(std::filesystem::temp_directory_path() / ("kelvra_fuzz_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~_Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const std::filesystem::path& _folder() {
  static const _Folder folder;
  return folder.path;
}

}  // namespace

const std::filesystem::path& input_file(const std::uint8_t* data, std::size_t size, const std::string& extension) {
  static std::map<std::string, std::filesystem::path> paths;
  auto& path = paths[extension];
  if (path.empty()) path = _folder() / ("input" + extension);
  // Truncation keeps the tail of a longer earlier input out of this one.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

std::filesystem::path scratch_path(const std::string& name) { return _folder() / name; }

const Config& shipped_config() {
  static const Config config = load_config(std::filesystem::path(KELVRA_SOURCE_DIR) / "config.yaml");
  return config;
}

Choice choose(const std::uint8_t* data, std::size_t size, std::size_t count) {
  if (size == 0) return Choice{0, data, 0};
  // With a count of 6, byte 8 picks variant 2. A count of 0 would divide by zero.
  return Choice{data[0] % count, data + 1, size - 1};
}

}  // namespace kelvra::fuzz
