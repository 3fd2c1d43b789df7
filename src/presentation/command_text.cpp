/*
 * Builds the command-line messages whose wording depends on a value; each function only joins
 * strings and returns the text without a trailing newline, so ending the line is left to the
 * caller.
 */
#include "presentation/command_text.hpp"

namespace kelvra::command_text {

std::string jobs_option_invalid(unsigned max_jobs) {
  return "--jobs には同時に検査するファイル数を 1〜" + std::to_string(max_jobs) + " の整数で指定してください";
}

std::string unknown_option(const std::string& option) { return "不明なオプションです: " + option; }

std::string unknown_command(const std::string& command) { return "不明なコマンドです: " + command; }

std::string pattern_refused(const std::string& name) { return "pii_detection.patterns の「" + name + "」: "; }

std::string plan_heading(std::size_t items) { return "書き出し計画（" + std::to_string(items) + " 件）:"; }

std::string stale_temporaries_removed(int count) {
  return "以前の書き出しで残った一時ファイルを " + std::to_string(count) + " 件削除しました。";
}

std::string writing_progress(std::size_t taken, std::size_t total, const std::string& name) {
  std::string line = "書き出し中：";
  line.append(std::to_string(taken)).append(" / ").append(std::to_string(total)).append(" 件目... ").append(name);
  return line;
}

// With 3 written of 10 the line counts 3 / 10. The sentence pointing to the report is added only
// when report_written is true, so that nobody is sent to a report that is not there.
std::string write_stopped(std::size_t written, std::size_t total, bool report_written) {
  std::string line = "書き出しを中止しました（";
  line.append(std::to_string(written)).append(" / ").append(std::to_string(total)).append(" 件処理）。");
  if (report_written) line.append("書き出し済みのファイルはレポートに記載しています。");
  return line;
}

std::string report_not_written(const std::string& reason) { return "レポートを書き出せません：" + reason; }

}  // namespace kelvra::command_text
