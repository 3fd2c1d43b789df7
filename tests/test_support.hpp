#pragma once
// Helpers shared by the core tests: a temporary folder and small file writers.

#include <filesystem>
#include <string>

#include "config.hpp"

namespace kelvra::testing {

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& utf8_name) const;

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// The shipped config.yaml of the repository.
std::filesystem::path shipped_config_path();
const Config& shipped_config();

}  // namespace kelvra::testing
