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

// How to call the program, for --help and after a wrong command.
inline constexpr const char* USAGE =
    "使い方: kelvra-check-cli <コマンド> [引数] [--config PATH] [--jobs N] [--ocr | --no-ocr]\n"
    "  config [PATH]      設定ファイル（省略時は実行ファイルと同じフォルダの config.yaml）を読み込んで内容を表示します\n"
    "  scan DIR [--json]  フォルダ内のファイルを検査し、1ファイル1行（--json なら JSON）で結果を表示します\n"
    "  prepare IN OUT [--dry-run | --yes] [--allow-same-folder] [--shrink oversize|all|never]\n"
    "                     [--keep-covered-text] [--keep-protection] [--password-file FILE]\n"
    "                     IN を検査し、書き出し画面で既定の選択をすべて受け入れた場合と同じ内容を OUT に書き出します\n"
    "                     （--dry-run は計画の表示のみ。書き出しには --yes が必要です）\n"
    "                     黒塗りの下に隠れている文字は削除して書き出します（--keep-covered-text で残します）\n"
    "                     PDFの印刷・コピーなどの制限は解除して書き出します（--keep-protection で残します）\n"
    "                     開くのにパスワードが必要なPDFは、FILE（UTF-8、1行に「ファイル名<タブ>パスワード」）に\n"
    "                     あるものだけパスワードを解除して書き出します（パスワードはコマンドラインに書かないでください）\n"
    "  --jobs N           同時に検査するファイル数（1〜8。省略時は CPU のコア数）\n"
    "  --ocr | --no-ocr   scan と prepare で、画像のみのページと画像ファイルの文字を読み取って（文字認識）\n"
    "                     個人情報パターンを検出するか（省略時は設定ファイルの ocr.enabled に従います）\n";

// Options
inline constexpr const char* CONFIG_OPTION_NEEDS_PATH = "--config には設定ファイルのパスを指定してください";
inline constexpr const char* PASSWORD_FILE_OPTION_NEEDS_PATH =
    "--password-file にはパスワードを書いたファイルを指定してください";
inline constexpr const char* SHRINK_OPTION_INVALID =
    "--shrink には oversize（200MBを超えるPDFだけ）、all（すべてのPDF）、never（圧縮しない）のいずれかを指定してください";
// 「--jobs には同時に検査するファイル数を 1〜{max} の整数で指定してください」
std::string jobs_option_invalid(unsigned max_jobs);
// 「不明なオプションです: {option}」
std::string unknown_option(const std::string& option);
// 「不明なコマンドです: {command}」
std::string unknown_command(const std::string& command);

// config
// 「pii_detection.patterns の「{name}」: 」, before why the pattern is refused.
std::string pattern_refused(const std::string& name);
inline constexpr const char* SETTINGS_WOULD_FAIL_EVERY_FILE =
    "このままではすべてのファイルの検査が失敗します。設定ファイルを修正してください。";

// scan
// Standard output could not take the whole result (a full disk or a closed
// pipe behind a redirection): what was printed is not the whole answer.
inline constexpr const char* OUTPUT_NOT_WRITTEN =
    "結果を最後まで出力できませんでした（出力先のディスクの空き容量や、パイプの相手を確認してください）";
inline constexpr const char* SCAN_NEEDS_ONE_FOLDER =
    "scan には検査するフォルダを1つ指定してください（例: kelvra-check-cli scan 証拠フォルダ）";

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
