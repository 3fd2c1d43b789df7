#include "presentation/review_logic.hpp"

#include <algorithm>
#include <exception>

#include "detectors/filename_detector.hpp"
#include "platform/os/filesystem.hpp"
#include "presentation/formatting.hpp"
#include "processors/filename_sanitizer.hpp"
#include "text/file_name.hpp"

namespace kelvra {
namespace {

bool _flag(const ReviewChoices& choices, const std::string& key) {
  const auto it = choices.find(key);
  return it != choices.end() && it->second;
}

std::string _own_name(const FileRecord& r) { return platform::path_to_utf8(r.path.filename()); }

}  // namespace

std::vector<ReviewOption> build_review_options(const ReviewItem& item, const FilenameConfig& filename_config) {
  const PlannedCopy& p = item.preliminary;
  std::vector<ReviewOption> options;
  if (needs_sanitization(p.record.filename_finding)) {
    const std::string current = p.is_merge() ? p.output_filename : _own_name(p.record);
    options.push_back({"sanitize",
                       "ファイル名整形：「" + current + "」→「" + sanitize_filename(current, filename_config) + "」", true});
  }
  if (p.record.metadata_finding && p.record.metadata_finding->has_metadata) {
    options.push_back({"strip_metadata", "メタデータ除去：検出項目：" + join(p.record.metadata_finding->detected_fields, "、"), true});
  }
  if (p.is_merge()) {
    const auto& members = p.merge_group->members;
    options.push_back({"stamp",
                       "証拠番号スタンプ：結合後の各ページに、元ファイルごとの枝番ラベルを焼き込み（" +
                           members.front().match.evidence_number_label() + "〜" +
                           members.back().match.evidence_number_label() + "）",
                       true});
  } else if (p.stamp_label) {
    options.push_back({"stamp", "証拠番号スタンプ：右上に「" + *p.stamp_label + "」を焼き込み",
                       p.record.support().family == FormatFamily::PDF});
  }
  if (p.lift_protection) {
    options.push_back({"lift_protection", "印刷・コピーなどの制限を解除する", true});
  }
  if (p.finish_redaction) {
    options.push_back({"finish_redaction", "黒塗りの下に残っている文字を削除する（見た目は変わりません）", true});
  }
  // A PDF that needs a password cannot be opened to be rewritten.
  if (p.record.support().family == FormatFamily::PDF && !(p.record.pdf_finding && p.record.pdf_finding->has_password)) {
    options.push_back({"shrink", "容量を減らす（画像を300dpi相当に圧縮）", p.shrink});
  }
  return options;
}

ReviewChoices default_review_choices(const std::vector<ReviewOption>& options) {
  ReviewChoices choices;
  for (const auto& o : options) choices[o.key] = o.default_checked;
  return choices;
}

PlannedCopy apply_review_choices(const ReviewItem& item, const ReviewChoices& choices,
                                 const FilenameConfig& filename_config,
                                 const std::optional<std::pair<double, double>>& stamp_offset_mm) {
  const PlannedCopy& p = item.preliminary;
  const bool sanitize = _flag(choices, "sanitize");
  const bool stamp = _flag(choices, "stamp");
  PlannedCopy result{.record = p.record, .strip_metadata = _flag(choices, "strip_metadata")};
  result.shrink = _flag(choices, "shrink");
  result.finish_redaction = p.finish_redaction && _flag(choices, "finish_redaction");
  result.lift_protection = p.lift_protection && _flag(choices, "lift_protection");
  if (stamp && stamp_offset_mm) {
    result.stamp_margin_top_mm = stamp_offset_mm->first;
    result.stamp_margin_right_mm = stamp_offset_mm->second;
  }
  if (p.is_merge()) {
    result.output_filename = sanitize ? sanitize_filename(p.output_filename, filename_config) : p.output_filename;
    result.merge_group = p.merge_group;
    result.merge_stamp = stamp;
  } else {
    const std::string own = _own_name(p.record);
    result.output_filename = sanitize ? sanitize_filename(own, filename_config) : own;
    if (stamp) result.stamp_label = p.stamp_label;
  }
  return result;
}

std::optional<std::string> output_name_problem(const std::string& name, const std::string& proposed,
                                               const FilenameConfig& filename_config) {
  const text::NameParts parts = text::split_extension(name);
  const std::string extension = text::split_extension(proposed).extension;
  if (parts.stem.empty() || name == extension) return "ファイル名を入力してください。";
  if (text::ascii_lower(parts.extension) != text::ascii_lower(extension)) {
    return "拡張子は「" + extension + "」のままにしてください。";
  }
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\'; })) {
    return "ファイル名に使えない文字（改行・制御文字、「/」「\\」）が含まれています。";
  }
  FilenameFinding finding;
  try {
    finding = check_filename(name, filename_config);
  } catch (const std::exception&) {
    return std::nullopt;  // the configured character set is unknown: the scan reported it already
  }
  const auto quoted = [](const std::vector<std::string>& chars) {
    std::string out;
    for (const std::string& c : chars) out.append("「").append(c).append("」");
    return out;
  };
  if (!finding.forbidden_chars_found.empty()) {
    return "ファイル名に使えない文字が含まれています：" + quoted(finding.forbidden_chars_found);
  }
  if (!finding.non_jis_x0213_chars.empty()) {
    return "ファイル名にJIS第1〜第4水準にない文字が含まれています：" + quoted(finding.non_jis_x0213_chars);
  }
  if (finding.exceeds_max_length) {
    return "ファイル名が長すぎます（" + std::to_string(finding.length) + "文字。上限は" +
           std::to_string(filename_config.max_length) + "文字です）。";
  }
  return std::nullopt;
}

}  // namespace kelvra
