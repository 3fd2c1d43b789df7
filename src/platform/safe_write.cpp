#include "platform/safe_write.hpp"

#include <atomic>
#include <fstream>
#include <random>
#include <system_error>

namespace kelvra::platform {

namespace {

std::string _random_suffix() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  return std::to_string(rd()) + "_" + std::to_string(counter++);
}

std::filesystem::path _temp_beside(const std::filesystem::path& dest) {
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = dest;
    candidate += ".kelvra_" + _random_suffix() + ".tmp";
    if (!std::filesystem::exists(candidate, ec)) return candidate;
  }
  throw std::filesystem::filesystem_error("一時ファイルの名前を決められません", dest,
                                          std::make_error_code(std::errc::file_exists));
}

}  // namespace

void write_replacing(const std::filesystem::path& dest,
                     const std::function<void(const std::filesystem::path& temp)>& writer) {
  const std::filesystem::path temp = _temp_beside(dest);
  try {
    writer(temp);
    std::filesystem::rename(temp, dest);
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    throw;
  }
}

void write_bytes_replacing(const std::filesystem::path& dest, const std::string& bytes) {
  write_replacing(dest, [&](const std::filesystem::path& temp) {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      throw std::filesystem::filesystem_error("ファイルを書き込めません", dest,
                                              std::make_error_code(std::errc::io_error));
    }
  });
}

void copy_file_with_times(const std::filesystem::path& src, const std::filesystem::path& dest) {
  write_replacing(dest, [&](const std::filesystem::path& temp) {
    std::filesystem::copy_file(src, temp, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::last_write_time(temp, std::filesystem::last_write_time(src));
  });
}

TemporaryFolder::TemporaryFolder() {
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("kelvra_" + _random_suffix());
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::filesystem::filesystem_error("一時フォルダを作れません", base,
                                          std::make_error_code(std::errc::file_exists));
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kelvra::platform
