#include "platform/ocr/language_data.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/os/filesystem.hpp"

namespace kelvra::platform {
namespace {

struct _CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::filesystem::path bundled_language_data_folder(const std::filesystem::path& executable) {
  return executable.parent_path() / "tessdata";
}

std::string language_data_folder() {
#if defined(_WIN32)
  // Only our own copy: TESSDATA_PREFIX, left by another program's
  // installer, may name data of another version or without Japanese.
  if (const std::optional<std::filesystem::path> exe = executable_path()) {
    return path_to_utf8(bundled_language_data_folder(*exe)) + "/";
  }
#endif
  return {};
}

bool read_language_file(const char* name, std::vector<char>* data) {
  if (name == nullptr || data == nullptr) return false;
  const std::unique_ptr<std::FILE, _CloseFile> file(open_for_reading(utf8_to_path(name)));
  if (!file || !seek_file(file.get(), 0, SEEK_END)) return false;
  const std::int64_t size = tell_file(file.get());
  if (size < 0 || !seek_file(file.get(), 0, SEEK_SET)) return false;
  data->resize(static_cast<std::size_t>(size));
  return size == 0 || std::fread(data->data(), 1, data->size(), file.get()) == data->size();
}

}  // namespace kelvra::platform
