#pragma once
// Fuzz input handed to code that reads files: written to one temporary file
// per process, reused for every input.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "config.hpp"

namespace kelvra::fuzz {

// The path of a file holding exactly `data`, named with `extension`.
const std::filesystem::path& input_file(const std::uint8_t* data, std::size_t size, const std::string& extension);

// A second path in the same temporary folder (for writers' outputs).
std::filesystem::path scratch_path(const std::string& name);

// The repository's config.yaml, loaded once.
const Config& shipped_config();

// The first byte picks one of `count` variants (an extension, a writer); the
// rest is the file. Inputs of zero bytes pick variant 0 with an empty file.
struct Choice {
  std::size_t variant = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};
Choice choose(const std::uint8_t* data, std::size_t size, std::size_t count);

}  // namespace kelvra::fuzz
