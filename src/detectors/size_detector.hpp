#pragma once

#include <cstdint>
#include <filesystem>

namespace kelvra {

// Size in bytes, following a link to its target. Throws
// std::filesystem::filesystem_error when the file cannot be queried.
std::int64_t get_size_bytes(const std::filesystem::path& path);

}  // namespace kelvra
