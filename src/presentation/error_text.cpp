/*
 * Turns an exception into a sentence for the user: a filesystem_error is worded from its error
 * code and followed by its first path, while any other exception passes its own text through
 * unchanged.
 */
#include "presentation/error_text.hpp"

#include <filesystem>
#include <system_error>

#include "platform/filesystem.hpp"

namespace kelvra {
namespace {

// Comparing with std::errc goes through the code's error category, so the system's own error
// values match without being listed here. The first match wins.
std::string _reason(const std::error_code& code) {
  if (code == std::errc::no_such_file_or_directory) return "ファイルまたはフォルダが見つかりません（移動または削除された可能性があります）";
  if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted) return "アクセスが拒否されました";
  if (code == std::errc::no_space_on_device) return "ディスクの空き容量が足りません";
  if (code == std::errc::file_too_large) return "ファイルが大きすぎて書き込めません";
  if (code == std::errc::read_only_file_system) return "読み取り専用の場所には書き込めません";
  if (code == std::errc::not_a_directory) return "フォルダではありません";
  if (code == std::errc::is_a_directory) return "ファイルではなくフォルダです";
  if (code == std::errc::io_error) return "入出力エラーが発生しました";
  if (code == std::errc::file_exists) return "同じ名前のファイルが既にあります";
  // Never the system's English text; the code lets a helper look it up.
  return "ファイルの読み書きに失敗しました（システムのエラー番号 " + std::to_string(code.value()) + "）";
}

}  // namespace

std::string describe_error(const std::exception& error) {
  const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&error);
  if (fs_error == nullptr) return error.what();
  std::string text = _reason(fs_error->code());
  // An error without a path gets the reason alone; a second path, as in a rename, is not shown.
  if (!fs_error->path1().empty()) text += "：" + platform::path_to_utf8(fs_error->path1());
  return text;
}

}  // namespace kelvra
