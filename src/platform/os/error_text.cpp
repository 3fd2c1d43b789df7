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

// The system errors worth a sentence of their own, by their error number:
// each adapter hands a failed system call on as a filesystem_error, never as
// a library's English text. The path that follows a reason says which file
// it concerns: a source for a read, the output file for a write.
struct _KnownError {
  std::errc code;
  const char* reason;
};
constexpr std::array<_KnownError, 17> _KNOWN_ERRORS = {{
    {std::errc::no_space_on_device, "保存先のディスクの空き容量が足りません"},
    {std::errc::file_too_large, "保存先に書き込めるファイルの大きさの上限を超えました"},
    {std::errc::no_such_file_or_directory, "ファイルまたはフォルダが見つかりません（移動または削除された可能性があります）"},
    {std::errc::permission_denied, "アクセスが拒否されました"},
    {std::errc::operation_not_permitted, "アクセスが拒否されました"},
    {std::errc::read_only_file_system, "保存先が読み取り専用です"},
    {std::errc::io_error, "読み書きの途中で入出力エラーが起きました"},
    {std::errc::is_a_directory, "ファイルの代わりに同じ名前のフォルダがあります"},
    {std::errc::not_a_directory, "フォルダの代わりに同じ名前のファイルがあります"},
    {std::errc::directory_not_empty, "同じ名前のフォルダがあるため置き換えられません"},
    {std::errc::file_exists, "同じ名前のファイルまたはフォルダが既にあります"},
    {std::errc::filename_too_long, "ファイル名またはパスが長すぎます"},
    {std::errc::too_many_symbolic_link_levels, "リンク（ショートカット）を経由する読み書きはしません"},
    {std::errc::too_many_files_open, "同時に開いているファイルが多すぎます"},
    {std::errc::not_enough_memory, "メモリが足りません"},
    {std::errc::device_or_resource_busy, "ファイルが使用中です"},
    {std::errc::cross_device_link, "一時ファイルを保存先に移せません（別のドライブです）"},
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
  if (_is_ascii(what)) return "処理中にエラーが起きました（" + what + "）";
  return what;
}

}  // namespace kelvra::platform
