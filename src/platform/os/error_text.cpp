#include "platform/os/error_text.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/os/filesystem.hpp"

namespace kelvra::platform {
namespace {

namespace fs = std::filesystem;

// The system errors worth a sentence of their own, and the texts that the
// libraries (qpdf, the C library) put into their messages for them. The path
// that follows a reason says which file it concerns: a source for a read, the
// output file for a write.
struct _KnownError {
  std::errc code;
  const char* library_text;
  const char* reason;
};
constexpr std::array<_KnownError, 17> _KNOWN_ERRORS = {{
    {std::errc::no_space_on_device, "No space left on device", "保存先のディスクの空き容量が足りません"},
    {std::errc::file_too_large, "File too large", "保存先に書き込めるファイルの大きさの上限を超えました"},
    {std::errc::no_such_file_or_directory, "No such file or directory",
     "ファイルまたはフォルダが見つかりません（移動または削除された可能性があります）"},
    {std::errc::permission_denied, "Permission denied", "アクセスが拒否されました"},
    {std::errc::operation_not_permitted, "Operation not permitted", "アクセスが拒否されました"},
    {std::errc::read_only_file_system, "Read-only file system", "保存先が読み取り専用です"},
    {std::errc::io_error, "Input/output error", "読み書きの途中で入出力エラーが起きました"},
    {std::errc::is_a_directory, "Is a directory", "ファイルの代わりに同じ名前のフォルダがあります"},
    {std::errc::not_a_directory, "Not a directory", "フォルダの代わりに同じ名前のファイルがあります"},
    {std::errc::directory_not_empty, "Directory not empty", "同じ名前のフォルダがあるため置き換えられません"},
    {std::errc::file_exists, "File exists", "同じ名前のファイルまたはフォルダが既にあります"},
    {std::errc::filename_too_long, "File name too long", "ファイル名またはパスが長すぎます"},
    {std::errc::too_many_symbolic_link_levels, "Too many levels of symbolic links",
     "リンク（ショートカット）を経由する読み書きはしません"},
    {std::errc::too_many_files_open, "Too many open files", "同時に開いているファイルが多すぎます"},
    {std::errc::not_enough_memory, "Cannot allocate memory", "メモリが足りません"},
    {std::errc::device_or_resource_busy, "Device or resource busy", "ファイルが使用中です"},
    {std::errc::cross_device_link, "Invalid cross-device link", "一時ファイルを保存先に移せません（別のドライブです）"},
}};

bool _is_ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string describe_error(const std::exception& error) {
  const std::string what = error.what();
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
    return "メモリが足りないため処理できません（ファイルが大きすぎるか、壊れている可能性があります）";
  }
  if (const auto* fs_error = dynamic_cast<const fs::filesystem_error*>(&error)) {
    const std::string path =
        fs_error->path1().empty() ? std::string() : "：" + platform::path_to_utf8(fs_error->path1());
    for (const auto& known : _KNOWN_ERRORS) {
      if (fs_error->code() == known.code) return known.reason + path;
    }
    // Never the library's English: the code lets a helper look it up.
    return "ファイルの読み書きに失敗しました（システムのエラー番号 " + std::to_string(fs_error->code().value()) + "）" +
           path;
  }
  for (const auto& known : _KNOWN_ERRORS) {
    if (what.find(known.library_text) != std::string::npos) return std::string(known.reason) + "（" + what + "）";
  }
  if (_is_ascii(what)) return "処理中にエラーが起きました（" + what + "）";
  return what;
}

}  // namespace kelvra::platform
