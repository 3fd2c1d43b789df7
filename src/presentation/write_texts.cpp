#include "presentation/write_texts.hpp"

#include <algorithm>

#include "platform/os/filesystem.hpp"
#include "presentation/formatting.hpp"

namespace kelvra {

std::string capped(const std::vector<std::string>& lines) {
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
  return "出力フォルダには同名のファイルが既に" + std::to_string(conflicts.size()) +
         "件あります。続行すると、これらのファイルは上書きされます。\n\n" + capped(_bulleted(conflicts)) + "\n\n続行しますか？";
}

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
                                     const std::vector<std::string>& fixed_lines) {
  std::vector<std::string> issues = critical_lines;
  issues.insert(issues.end(), check_lines.begin(), check_lines.end());
  if (issues.empty() && sequence_lines.empty()) return "";
  std::vector<std::string> sections;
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

std::string abort_message(std::size_t written, std::size_t total, const std::string& report_file_name) {
  return std::to_string(written) + " 件を書き出した時点で中止しました（残り " + std::to_string(total - written) +
         " 件は未処理のまま入力フォルダに残っています）。\n\n処理内容の詳細は「" + report_file_name + "」をご確認ください。";
}

std::string write_refusal_text(WriteRefusal refusal, const std::string& output_dir) {
  switch (refusal) {
    case WriteRefusal::NOT_SCANNED:
      return "先にフォルダを読み込んでください。";
    case WriteRefusal::NO_OUTPUT_FOLDER:
      return "出力フォルダを選択してください。";
    case WriteRefusal::OUTPUT_FOLDER_MISSING:
      return "出力フォルダが見つかりません：" + output_dir;
    case WriteRefusal::NOTHING_ELIGIBLE:
      return "書き出し対象のファイル（A・B分類）がありません。";
    case WriteRefusal::NOTHING_CHOSEN:
      return "書き出し対象として選択されているファイルがありません。一覧左端のチェックボックスをご確認ください。";
  }
  return {};
}

}  // namespace kelvra
