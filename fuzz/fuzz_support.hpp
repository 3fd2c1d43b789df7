#pragma once
// Fuzz input handed to code that reads files: written to one temporary file
// per process, reused for every input.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kelvra::fuzz {

// The path of a file holding exactly `data`, named with `extension`.
const std::filesystem::path& input_file(const std::uint8_t* data, std::size_t size, const std::string& extension);

// A second path in the same temporary folder (for writers' outputs).
std::filesystem::path scratch_path(const std::string& name);

}  // namespace kelvra::fuzz
