#include "fuzz_support.hpp"

#include <fstream>
#include <map>
#include <unistd.h>

namespace kelvra::fuzz {
namespace {

const std::filesystem::path& _folder() {
  static const std::filesystem::path folder = [] {
    auto p = std::filesystem::temp_directory_path() / ("kelvra_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

}  // namespace

const std::filesystem::path& input_file(const std::uint8_t* data, std::size_t size, const std::string& extension) {
  static std::map<std::string, std::filesystem::path> paths;
  auto& path = paths[extension];
  if (path.empty()) path = _folder() / ("input" + extension);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

std::filesystem::path scratch_path(const std::string& name) { return _folder() / name; }

}  // namespace kelvra::fuzz
