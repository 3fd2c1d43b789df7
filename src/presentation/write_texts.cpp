/*
 * Builds the questions asked before and during a write and the messages that close it, as UTF-8
 * text with line breaks. The functions keep no state and show nothing themselves: the caller
 * passes in records, names or a RunStop and displays the string. Lists of files and warnings go
 * through capped, which keeps a dialog to a bounded height; the batch list of multi_batch_message
 * is shown in full. An empty result from completion_warnings_text or not_written_text means there
 * is nothing to show, so callers should test for it.
 */
#include "presentation/write_texts.hpp"

#include <algorithm>

#include "platform/os/filesystem.hpp"
#include "presentation/formatting.hpp"

namespace kelvra {

std::string capped(const std::vector<std::string>& lines) {
  // The smaller of the two, so that the end iterator below stays inside a list of fewer than 20
  // lines.
  const std::size_t shown = std::min<std::size_t>(lines.size(), 20);
  std::string text = join(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(shown)), "\n");
  if (lines.size() > 20) text += "\n...ほか" + std::to_string(lines.size() - 20) + "件";
  return text;
}

namespace {
std::vector<std::string> _bulleted(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back("・" + i);
  return out;
}
}  // namespace

std::string overwrite_question_text(const std::vector<std::string>& conflicts) {
  // The count is of all conflicts, also those that capped leaves out of the list.
  return "出力フォルダには同名のファイルが既に" + std::to_string(conflicts.size()) +
         "件あります。続行すると、これらのファイルは上書きされます。\n\n" + capped(_bulleted(conflicts)) + "\n\n続行しますか？";
}

// The text describes the compression to 300dpi and quotes the caption of its option in the review,
// so it has to follow any change to either.
std::string oversize_warning_text(const std::vector<FileRecord>& oversized) {
  std::vector<std::string> lines;
  for (const auto& r : oversized) {
    lines.push_back("・" + platform::path_to_utf8(r.path.filename()) + "（" + format_fixed(r.size_mb(), 1) + "MB）");
  }
  return "以下の" + std::to_string(oversized.size()) + "件は単体で200MBを超えており、このままではkelvraへ提出できません。\n\n" +
         capped(lines) +
         "\n\nPDFは書き出し時に画像を300dpi相当に圧縮して容量を減らします（確認画面の「容量を減らす（画像を300dpi相当に圧縮）」で選べます）。"
         "圧縮前後のサイズはレポートに記載します。圧縮しても200MBを超える場合と、PDF以外のファイルは、分割などの対処が別途必要です。";
}

std::string completion_warnings_text(const std::vector<std::string>& critical_lines,
                                     const std::vector<std::string>& check_lines,
                                     const std::vector<std::string>& sequence_lines,
                                     const std::string& report_file_name,
                                     const std::vector<std::string>& fixed_lines,
                                     const std::vector<std::string>& skipped_lines) {
  std::vector<std::string> issues = critical_lines;
  issues.insert(issues.end(), check_lines.begin(), check_lines.end());
  // fixed_lines are left out of this test on purpose: with corrections alone the result is empty
  // and no warning appears.
  if (issues.empty() && sequence_lines.empty() && skipped_lines.empty()) return "";
  // The order of the pushes is the order on screen. Each section is capped separately, so a long
  // list of skipped files cannot crowd out the findings.
  std::vector<std::string> sections;
  if (!skipped_lines.empty()) sections.push_back("【書き出さなかったファイル】\n" + capped(skipped_lines));
  if (!issues.empty()) {
    sections.push_back("【検出事項（そのまま提出すべきではありません。他のアプリで対処のうえ、再度読み込んで再検証してください）】\n" +
                       capped(issues));
  }
  if (!fixed_lines.empty()) sections.push_back("【本ツールで修正したもの】\n" + capped(fixed_lines));
  if (!sequence_lines.empty()) sections.push_back("【号証の連番・欠番チェック】\n" + capped(sequence_lines));
  return join(sections, "\n\n") + "\n\n詳細は「" + report_file_name + "」をご確認ください。";
}

std::string multi_batch_message(const std::vector<Batch>& report_batches, const std::string& output_dir,
                                const std::string& report_file_name) {
  std::vector<std::string> lines;
  // Each batch is listed with its folder and count, for example 「・提出用_02：7 件」.
  for (const auto& b : report_batches) lines.push_back("・" + b.folder_name() + "：" + std::to_string(b.items.size()) + " 件");
  return "合計サイズが200MBを超えるため、" + std::to_string(report_batches.size()) +
         "回に分けて提出する必要があります。「提出用_01」から順にご提出ください。\n\n" + join(lines, "\n") + "\n\n出力先：" +
         output_dir + "\n各「提出用_NN」フォルダの中身を、提出回ごとに手作業でkelvraにアップロードしてください。\n\n処理内容の詳細は「" +
         report_file_name + "」をご確認ください。";
}

std::string single_batch_message(std::size_t written, const std::string& output_dir, const std::string& report_file_name) {
  return std::to_string(written) + " 件のファイルを書き出しました。\n出力先：" + output_dir + "\n\n処理内容の詳細は「" +
         report_file_name + "」をご確認ください。";
}

std::string not_written_text(const RunStop& stop) {
  // Returns before the heading is added, so that abort_message can tell by an empty string that
  // there is no list.
  if (stop.not_written.empty()) return {};
  std::string text = "書き出していないファイル：\n";
  text.append(capped(_bulleted(stop.not_written)));
  return text;
}

std::string abort_message(const RunStop& stop, std::size_t written, const std::string& report_file_name) {
  std::string text = std::to_string(written);
  // A total of 10 with 4 written leaves 6. stop.total must be at least `written`, as the
  // subtraction is unsigned.
  text.append(" 件を書き出した時点で中止しました（残り ").append(std::to_string(stop.total - written));
  text.append(" 件は未処理のまま入力フォルダに残っています）。\n").append(run_stop_cause_text(stop));
  // The blank line is added only together with the list, so a stop without unwritten files leaves
  // no gap.
  if (const std::string left = not_written_text(stop); !left.empty()) text.append("\n\n").append(left);
  text.append("\n\n処理内容の詳細は「").append(report_file_name).append("」をご確認ください。");
  return text;
}

std::string changed_sources_question_text(const std::vector<std::string>& names) {
  std::string text = "次のファイルは読み込んだ後に削除・移動または変更されたため、読み込んだときのとおりには書き出せません。\n\n";
  text.append(capped(_bulleted(names)));
  // The wording fixes the meaning of the buttons: yes skips the files and goes on, no stops the
  // run. The caller's handling has to agree.
  text.append("\n\nこのファイルを書き出さずに続けますか？\n（「いいえ」を選ぶと書き出しを中止します。"
              "書き出すには、もう一度ファイルを読み込んでください）");
  return text;
}

std::string output_space_text(std::uintmax_t needed, std::uintmax_t available, const std::string& output_dir) {
  // Divides by 1024 × 1024, so 157286400 bytes show as 150.0. The cast comes first to keep the
  // fraction that integer division would drop.
  const auto mb = [](std::uintmax_t bytes) { return format_fixed(static_cast<double>(bytes) / 1048576.0, 1); };
  std::string text = "出力フォルダの空き容量が足りません：";
  text.append(output_dir).append("\n書き出しに必要な容量の目安：").append(mb(needed)).append(" MB　空き容量：");
  text.append(mb(available)).append(" MB\n空き容量を増やすか、別の出力フォルダを選んでください。");
  return text;
}

std::string write_refusal_text(WriteRefusal refusal, const std::string& output_dir) {
  // Has no default case, so a compiler with switch warnings on can point out a refusal added
  // without a text. The return after it serves only values outside the enumeration.
  switch (refusal) {
    case WriteRefusal::NOT_SCANNED:
      return "先にフォルダを読み込んでください。";
    case WriteRefusal::NO_OUTPUT_FOLDER:
      return "出力フォルダを選択してください。";
    case WriteRefusal::OUTPUT_FOLDER_MISSING:
      return "出力フォルダが見つかりません：" + output_dir;
    case WriteRefusal::OUTPUT_FOLDER_NOT_WRITABLE:
      return "出力フォルダにファイルを作成できません：" + output_dir +
             "\n読み取り専用になっていないか、書き込みの権限があるかをご確認ください。";
    case WriteRefusal::NOTHING_ELIGIBLE:
      return "書き出し対象のファイル（A・B分類）がありません。";
    case WriteRefusal::NOTHING_CHOSEN:
      return "書き出し対象として選択されているファイルがありません。一覧左端のチェックボックスをご確認ください。";
  }
  return {};
}

}  // namespace kelvra
