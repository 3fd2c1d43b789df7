#pragma once
// The command line's own texts: its prefixes, progress lines and refusals.
// The texts it shares with the window (questions, findings, errors) come
// from their own modules.

#include <cstddef>
#include <string>

namespace kelvra::command_text {

inline constexpr const char* WARNING_PREFIX = "警告: ";
inline constexpr const char* ERROR_PREFIX = "エラー: ";
inline constexpr const char* LIST_SEPARATOR = "、";
inline constexpr const char* BULLET = "・";

// prepare
inline constexpr const char* PREPARE_NEEDS_TWO_FOLDERS =
    "prepare には入力フォルダと出力フォルダを指定してください（例: kelvra-check-cli prepare 証拠 提出用 --dry-run）";
inline constexpr const char* OUTPUT_IN_INPUT_REFUSED =
    "出力フォルダが入力フォルダと同じか、その中にあります。元のファイルが上書きされるおそれがあるため中止しました。\n"
    "それでも続ける場合は --allow-same-folder を付けてください。";
inline constexpr const char* NOTHING_WRITTEN_WITHOUT_YES =
    "何も書き出していません。書き出すには --yes を付けて実行してください（ファイルの変更には明示的な確認が必要です）。";
inline constexpr const char* DRY_RUN_CONFLICTS = "上書きされる既存のファイル:";
inline constexpr const char* WILL_OVERWRITE = "次の既存のファイルを上書きします:";
inline constexpr const char* WRONG_PASSWORD =
    "：パスワードファイルのパスワードが違うため、パスワードを解除せずにそのまま書き出します";

// 「書き出し計画（{n} 件）:」
std::string plan_heading(std::size_t items);
// 「以前の書き出しで残った一時ファイルを {n} 件削除しました。」
std::string stale_temporaries_removed(int count);
// 「書き出し中：{taken} / {total} 件目... {name}」
std::string writing_progress(std::size_t taken, std::size_t total, const std::string& name);
// 「書き出しを中止しました（{written} / {total} 件処理）。」 and, when the
// report was written, that it lists what was written.
std::string write_stopped(std::size_t written, std::size_t total, bool report_written);
// 「レポートを書き出せません：{reason}」
std::string report_not_written(const std::string& reason);

}  // namespace kelvra::command_text
