/*
 * Composes the text of the processing report, and the warning lists in it, from the scan records
 * and the planned copies. build_report_text lets each section append to one shared list of lines;
 * the summary and the per-file section always appear, while the others add neither heading nor
 * blank line when they have nothing to tell. The collect functions return bare lines and leave
 * headings to their caller. To see what became of a source they look up its copy by path and pass
 * over merges, which stand for several sources. write_report then stores the finished text.
 */
#include "presentation/report_writer.hpp"

#include <algorithm>

#include "detectors/redaction_detector.hpp"
#include "naming/evidence_number.hpp"
#include "platform/os/safe_write.hpp"
#include "platform/os/filesystem.hpp"
#include "presentation/formatting.hpp"
#include "presentation/internal/report_writer.hpp"
#include "wording/error_text.hpp"
#include "wording/finding_text.hpp"

namespace kelvra {
namespace {

std::string _name(const FileRecord& r) { return platform::path_to_utf8(r.path.filename()); }

// A megabyte is 1024 * 1024 bytes here, so 209715200 bytes read 200.0.
std::string _mb(std::int64_t bytes) { return format_fixed(static_cast<double>(bytes) / 1048576.0, 1); }

// Pads to at least `digits` and never cuts: 7 with three digits becomes 007, while 1234 stays as
// it is. The size test also protects the subtraction, which is unsigned and would wrap for a
// longer number.
std::string _padded_label(const std::string& series, std::int64_t n, int digits) {
  std::string number = std::to_string(n);
  if (static_cast<int>(number.size()) < digits) number.insert(0, static_cast<std::size_t>(digits) - number.size(), '0');
  return series + number;
}

void _append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

// The class counts come from the scanned records and the written count from the planned copies, so
// they need not add up: three branch files merged into one count as three above and as one below.
void _summary_section(const ReportInputs& in, std::vector<std::string>& lines) {
  std::string counts = "合計 " + std::to_string(in.all_records.size()) + " 件";
  for (Classification c : ALL_CLASSIFICATIONS) {
    std::size_t n = 0;
    for (const auto& r : in.all_records) n += r.classification == c ? 1 : 0;
    counts += "　" + CLASSIFICATION_LABELS.at(c) + " " + std::to_string(n) + " 件";
  }
  _append(lines, {"【サマリ】", counts,
                  "書き出し：" + std::to_string(in.planned.size()) + " 件　提出回数：" + std::to_string(in.batches.size()) + " 回",
                  ""});
}

void _per_file_section(const ReportInputs& in, std::vector<std::string>& lines) {
  lines.emplace_back("【ファイルごとの処理結果】");
  for (const auto& item : in.planned) {
    // A merged file is labelled A whatever class its record has. Its detected items are left out
    // below as well, because they would describe one source and not the merged result.
    const Classification c = item.is_merge() ? Classification::A_COMPLIANT : item.record.classification;
    lines.push_back("・" + _name(item.record) + " → " + item.output_filename + "（" + CLASSIFICATION_LABELS.at(c) + "）");
    if (!item.is_merge()) {
      const std::string detected = describe_expected_processing(item.record);
      // This literal has to stay equal to what describe_expected_processing returns for an A
      // record without remarks. If the wording changes there alone, each such file gets a needless
      // line here.
      if (!detected.empty() && detected != "適合済み（処理不要）") lines.push_back("    検出事項：" + detected);
    }
    lines.push_back("    適用処理：" + join(applied_processing_labels(item), "、"));
    if (const auto missed = shortfall_text(item)) lines.push_back("    未適用：" + *missed);
  }
  lines.emplace_back("");
}

void _submission_section(const ReportInputs& in, std::vector<std::string>& lines) {
  // With a single submission the breakdown would only repeat the per-file list.
  if (in.batches.size() < 2) return;
  lines.emplace_back("【提出回ごとの内訳】");
  // The inputs are const, so the sorting is done on a copy.
  std::vector<Batch> batches = in.batches;
  std::sort(batches.begin(), batches.end(), [](const Batch& a, const Batch& b) { return a.index < b.index; });
  for (const auto& batch : batches) {
    lines.push_back(batch.folder_name() + "：" + std::to_string(batch.items.size()) + " 件　合計 " +
                    _mb(batch.total_size_bytes()) + " MB");
    for (const auto& item : batch.items) lines.push_back("    - " + item.output_filename);
  }
  lines.emplace_back("");
}

void _excluded_section(const ReportInputs& in, std::vector<std::string>& lines) {
  // Gathered apart from the report's lines, so that the heading is written only when there is
  // something to put under it.
  std::vector<std::string> excluded;
  for (const auto& r : in.all_records) {
    if (r.classification == Classification::C_NEEDS_CONVERSION) {
      excluded.push_back("・" + _name(r) + "（要変換（非対応形式）、検出形式：" + format_display_name(r.detected_format) + "）");
    } else if (r.classification == Classification::D_UNSUPPORTED) {
      excluded.push_back("・" + _name(r) + "（処理対象外、検出形式：" + format_display_name(r.detected_format) + "）");
    }
  }
  if (excluded.empty()) return;
  lines.emplace_back("【未対応形式として除外したファイル】");
  _append(lines, excluded);
  lines.emplace_back("");
}

}  // namespace

std::vector<std::string> collect_critical_warnings(const std::vector<FileRecord>& records,
                                                   const std::vector<PlannedCopy>& written) {
  std::vector<std::string> lines;
  for (const auto& r : records) {
    // A copy that was shrunk takes the size warning off its source, even if it is still too large.
    // The last loop then reports it under its output name with the new size, so the same excess is
    // not told twice.
    const auto shrunk = std::find_if(written.begin(), written.end(), [&](const PlannedCopy& item) {
      return !item.is_merge() && item.record.path == r.path && item.shrink_sizes;
    });
    if (r.exceeds_single_file_limit && shrunk == written.end()) {
      lines.push_back("・" + _name(r) + "：単体で" + _mb(r.size_bytes) + "MB。圧縮又は分割なしには提出不可能");
    }
    // Once every hidden box of the file was finished in its copy, what is left
    // under boxes is text the page shows: nothing to hide.
    const auto finished = std::find_if(written.begin(), written.end(), [&](const PlannedCopy& item) {
      // The finding is tested first because it is dereferenced further on. With 3 hidden boxes, 2
      // finished ones keep the warning and 3 drop it. A copy on which no finishing was recorded
      // never counts, even where the number of hidden boxes is 0.
      return r.redaction_finding && !item.is_merge() && item.record.path == r.path && item.finished_boxes &&
             *item.finished_boxes >= hidden_box_count(*r.redaction_finding);
    });
    if (r.redaction_finding && r.redaction_finding->has_residual_text && finished == written.end()) {
      lines.push_back("・" + _name(r) + "：墨消し・マーカーの下に文字情報が残存している疑いあり（" +
                      join_numbers(r.redaction_finding->pages_with_residual_text, "、") + "ページ目、要確認）");
    }
    // Depends on the record alone: no processing of the copy takes this warning away.
    if (r.pii_finding && r.pii_finding->has_pii) {
      lines.push_back("・" + _name(r) + "：" + wording::pii_summary_text(*r.pii_finding));
    }
  }
  // A copy made smaller that is still over the limit (a merge too).
  for (const auto& item : written) {
    if (!item.shrink_sizes || !item.shrink_sizes->over_limit) continue;
    lines.push_back("・" + item.output_filename + "：圧縮後も単体で" + _mb(item.shrink_sizes->after) +
                    "MB。分割なしには提出不可能（画像以外の内容が大きいか、圧縮できない形式の画像です）");
  }
  return lines;
}

std::vector<std::string> collect_fixed_lines(const std::vector<PlannedCopy>& written) {
  std::vector<std::string> lines;
  for (const auto& item : written) {
    std::vector<std::string> done;
    // Where the password was removed, lifted restrictions are not listed as a second fix.
    if (item.password_removed) {
      done.emplace_back("パスワード解除");
    } else if (item.protection_lifted) {
      done.emplace_back("印刷・コピー制限の解除");
    }
    if (item.finished_boxes) done.push_back("墨消し完成（" + std::to_string(*item.finished_boxes) + "か所）");
    // A copy that could not have been submitted and now can.
    if (item.shrink_sizes && !item.shrink_sizes->over_limit && item.record.exceeds_single_file_limit) {
      // Shrinking a file that was within the limit anyway is not listed as a fix; it still shows
      // among the applied processing of that file.
      done.push_back(shrink_label(*item.shrink_sizes));
    }
    // Only copies on which something was repaired get a line, so the list can be empty even after
    // a full run.
    if (done.empty()) continue;
    std::string line = "・";
    line.append(item.output_filename).append("：").append(join(done, "、"));
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> collect_shortfall_warnings(const std::vector<PlannedCopy>& written) {
  std::vector<std::string> lines;
  for (const auto& item : written) {
    if (const auto missed = shortfall_text(item)) lines.push_back("・" + item.output_filename + "：" + *missed);
  }
  return lines;
}

std::vector<std::string> collect_check_warnings(const std::vector<FileRecord>& records,
                                                const std::vector<PlannedCopy>& written) {
  std::vector<std::string> lines;
  for (const auto& r : records) {
    if (!r.pdf_finding) continue;
    const PdfFinding& pdf = *r.pdf_finding;
    // What the copy no longer has is no fault of what was submitted.
    const auto copy = std::find_if(written.begin(), written.end(), [&](const PlannedCopy& item) {
      return !item.is_merge() && item.record.path == r.path;
    });
    // Without a copy both flags stay false, so a file that was not written, or went into a merge,
    // keeps its warnings.
    const bool unlocked = copy != written.end() && copy->password_removed;
    const bool lifted = copy != written.end() && copy->protection_lifted;
    if (pdf.has_password && !unlocked) lines.push_back("・" + _name(r) + "：パスワード付き（提出前に解除が必要）");
    if (pdf.has_permission_restriction && !lifted) {
      lines.push_back("・" + _name(r) + "：印刷・コピー等が制限されたPDFの疑い（制限のない形での再取得又は他ツールでの解除が必要）");
    }
    std::vector<int> odd_pages;
    for (std::size_t i = 0; i < pdf.page_size_judgments.size(); ++i) {
      // Entry i of the judgments belongs to page i + 1 as people count.
      if (pdf.page_size_judgments[i] == PageSize::UNSUPPORTED) odd_pages.push_back(static_cast<int>(i + 1));
    }
    if (!odd_pages.empty()) {
      lines.push_back("・" + _name(r) + "：用紙寸法がA4/A3以外（" + join_numbers(odd_pages, "、") + "ページ目）");
    }
    if (!pdf.orientation_mismatch_pages.empty()) {
      lines.push_back("・" + _name(r) + "：向きが基本形と不一致の疑い（" + join_numbers(pdf.orientation_mismatch_pages, "、") +
                      "ページ目）");
    }
  }
  return lines;
}

// Gives no line, one or two: gaps and duplicates are told apart even when a series has both.
std::vector<std::string> _format_evidence_sequence_finding(const EvidenceSequenceFinding& finding, int digits) {
  const auto labels = [&](const std::vector<std::int64_t>& numbers) {
    std::vector<std::string> out;
    // The numbers are padded as in the configured labels, so that with three digits a missing 7 is
    // shown as 甲007 and can be searched for among the file names.
    for (auto n : numbers) out.push_back(_padded_label(finding.symbol_key, n, digits));
    return join(out, "、");
  };
  std::vector<std::string> lines;
  if (!finding.missing_numbers.empty()) {
    // The first ones listed, the rest counted: "甲001、…、甲100…ほか1433件".
    const std::string more = finding.unlisted_missing_count > 0
                                 ? "…ほか" + std::to_string(finding.unlisted_missing_count) + "件"
                                 : std::string();
    lines.push_back("・" + finding.symbol_key + "：欠番の疑いあり（" + labels(finding.missing_numbers) + more + "）");
  }
  if (!finding.duplicate_numbers.empty()) {
    lines.push_back("・" + finding.symbol_key + "：重複の疑いあり（" + labels(finding.duplicate_numbers) + "）");
  }
  return lines;
}

std::vector<std::string> format_evidence_sequence_warnings(const std::vector<std::string>& filenames,
                                                           const EvidenceNumberConfig& config) {
  std::vector<std::string> lines;
  for (const auto& finding : check_evidence_sequence(filenames, config)) {
    // The configured digit count is handed on because the finding holds bare numbers.
    _append(lines, _format_evidence_sequence_finding(finding, config.digits));
  }
  return lines;
}

// Empty when nothing planned was missed. A copy made as is comes first, since then neither the
// stamp nor the metadata removal took place and a shortfall of single pages would say too little.
std::optional<std::string> shortfall_text(const PlannedCopy& item) {
  if (item.copied_as_is_reason) {
    // On such a copy stamp_label and strip_metadata tell what was intended, not what was done;
    // applied_processing_labels leaves them out for the same reason.
    std::vector<std::string> planned;
    if (item.stamp_label) planned.emplace_back("証拠番号スタンプ");
    if (item.strip_metadata) planned.emplace_back("メタデータ除去");
    return wording::limit_text(*item.copied_as_is_reason) + "ため、" + join(planned, "と") + "を行わず、元のファイルのまま書き出しました";
  }
  if (!item.stamp_shortfall) return std::nullopt;
  const StampShortfall& shortfall = *item.stamp_shortfall;
  // Has to come before the next test: with no pages, 0 unplaced of 0 would pass it and blame the
  // paper size.
  if (shortfall.page_count == 0) return "ページがないため、証拠番号スタンプを付けられませんでした";
  // With 5 of 5 pages unplaced the stamp is missing altogether; with 2 of 5 the text below names
  // those two pages.
  if (static_cast<int>(shortfall.unplaced_pages.size()) >= shortfall.page_count) {
    return "用紙が小さすぎるため、証拠番号スタンプを付けられませんでした";
  }
  return "用紙が小さすぎるため、" + join_numbers(shortfall.unplaced_pages, "、") +
         "ページ目には証拠番号スタンプを付けられませんでした";
}

std::string shrink_label(const ShrinkSizes& sizes) {
  // A result of equal or larger size counts as no effect, and then only the size before is shown.
  if (sizes.after >= sizes.before) return "圧縮：効果なし（" + _mb(sizes.before) + "MBのまま）";
  return "圧縮：" + _mb(sizes.before) + "MB → " + _mb(sizes.after) + "MB";
}

std::vector<std::string> applied_processing_labels(const PlannedCopy& item) {
  std::vector<std::string> labels;
  // A stamp that went on no page is not applied; one that missed pages says which.
  const StampShortfall* shortfall = item.stamp_shortfall ? &*item.stamp_shortfall : nullptr;
  // Zero pages count as nowhere too, since 0 >= 0 holds.
  const bool stamped_nowhere =
      shortfall && static_cast<int>(shortfall->unplaced_pages.size()) >= shortfall->page_count;
  // Filled only when some pages were missed and others stamped: pages 2 and 5 give 、2、5ページ目を除く,
  // which goes inside the brackets of the stamp's label.
  const std::string except =
      shortfall && !stamped_nowhere ? "、" + join_numbers(shortfall->unplaced_pages, "、") + "ページ目を除く" : "";
  if (item.copied_as_is_reason) {
    // Nothing planned was done; a cleaned name is all that changed.
  } else if (item.is_merge()) {
    // merge_group is dereferenced on the strength of is_merge(), so this branch must stay behind
    // that test.
    labels.push_back("枝番ファイル結合（" + std::to_string(item.merge_group->members.size()) + "件を統合）");
    if (item.merge_stamp && !stamped_nowhere) labels.push_back("証拠番号スタンプ（結合ソースごとに枝番ラベル" + except + "）");
  } else if (item.stamp_label && !stamped_nowhere) {
    labels.push_back("証拠番号スタンプ（" + *item.stamp_label + except + "）");
  }
  if (item.password_removed) {
    labels.emplace_back("パスワード解除");
  } else if (item.protection_lifted) {
    labels.emplace_back("印刷・コピー制限の解除");
  }
  if (item.finished_boxes) labels.push_back("墨消し完成（" + std::to_string(*item.finished_boxes) + "か所）");
  // Needs the second condition because the flag stays set on a file that was copied as is.
  if (item.strip_metadata && !item.copied_as_is_reason) labels.emplace_back("メタデータ除去");
  if (item.shrink_sizes) labels.push_back(shrink_label(*item.shrink_sizes));
  // Checked for a copy made as is too, as its name may have been cleaned although its content was
  // left alone.
  if (item.output_filename != _name(item.record)) labels.emplace_back("ファイル名整形");
  // The list is never empty, so the report's line on applied processing always has something after
  // its colon.
  if (labels.empty()) labels.emplace_back("処理なし（そのまま書き出し）");
  return labels;
}

std::vector<FileRecord> written_records(const std::vector<PlannedCopy>& written) {
  std::vector<FileRecord> records;
  for (const PlannedCopy& item : written) {
    if (!item.is_merge()) {
      records.push_back(item.record);
      continue;
    }
    // A merge is replaced by its members: two plain copies and a merge of three give five records,
    // so the findings of each source can be reported.
    for (const BranchMember& m : item.merge_group->members) records.push_back(m.record);
  }
  return records;
}

std::vector<FileRecord> records_to_warn_of(const std::vector<FileRecord>& all, const std::vector<PlannedCopy>& written,
                                           bool stopped, const std::vector<std::string>& skipped) {
  // After a stop the skipped names play no part, because only what was written is spoken of.
  if (stopped) return written_records(written);
  std::vector<FileRecord> records;
  for (const FileRecord& r : all) {
    // The skipped files are given by bare file name, so the comparison is with the name and not
    // with the path.
    if (std::find(skipped.begin(), skipped.end(), _name(r)) == skipped.end()) records.push_back(r);
  }
  return records;
}

// The planned items are handed to the collect functions as the written ones. After a stopped run
// the caller therefore has to pass only the copies that were really made, or the report would
// speak of files that do not exist.
std::string build_report_text(const ReportInputs& in) {
  std::vector<std::string> lines{"Drosk kelvraチェック 処理レポート",
                                 "入力フォルダ：" + platform::path_to_utf8(in.input_dir),
                                 "出力フォルダ：" + platform::path_to_utf8(in.output_dir)};
  if (!in.run_time.empty()) lines.push_back("作成日時：" + in.run_time);
  lines.emplace_back("");
  _summary_section(in, lines);
  // The stop is told right after the summary, before any list, so that the rest is read as the
  // result of part of a run.
  if (in.stop) {
    lines.emplace_back("【書き出しの中止】");
    _append(lines, run_stop_lines(*in.stop, in.planned));
    lines.emplace_back("");
  }
  // A stopped run speaks of what it wrote: the files it never reached are
  // listed above and keep their findings for the next run.
  const auto critical =
      collect_critical_warnings(records_to_warn_of(in.all_records, in.planned, in.stop.has_value(), in.skipped), in.planned);
  if (!critical.empty()) {
    lines.emplace_back("【重要警告（優先対応が必要）】");
    _append(lines, critical);
    lines.emplace_back("");
  }
  if (!in.skipped.empty()) {
    lines.emplace_back("【書き出さなかったファイル】");
    _append(lines, skipped_source_lines(in.skipped));
    lines.emplace_back("");
  }
  const auto fixed = collect_fixed_lines(in.planned);
  if (!fixed.empty()) {
    lines.emplace_back("【本ツールで修正したもの】");
    _append(lines, fixed);
    lines.emplace_back("");
  }
  _per_file_section(in, lines);
  if (in.evidence_number_config) {
    std::vector<std::string> names;
    // The output names are checked and not the source names, so the gaps and duplicates reported
    // are those in the set as it was written.
    for (const auto& item : in.planned) names.push_back(item.output_filename);
    const auto warnings = format_evidence_sequence_warnings(names, *in.evidence_number_config);
    if (!warnings.empty()) {
      lines.emplace_back("【号証の連番・欠番チェック】");
      // After a stop a number may be missing only because its file was never reached, and the
      // reader is told so before the list.
      if (in.stop) lines.emplace_back("※ 書き出しを中止したため、書き出したファイルだけで確認しています。");
      _append(lines, warnings);
      lines.emplace_back("");
    }
  }
  _submission_section(in, lines);
  _excluded_section(in, lines);
  std::string text;
  // Each line gets its line feed here, the last one included, so the sections add lines without
  // any.
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Expects plain line feeds and puts a carriage return before each; text that already had CRLF
// would end up with two carriage returns. A failure to write goes on to the caller as an
// exception.
std::filesystem::path write_report(const std::string& text, const std::filesystem::path& output_dir) {
  std::string crlf;
  // Room for one line end in every 16 bytes. This is only an estimate: with shorter lines the
  // string grows by itself.
  crlf.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const auto path = output_dir / platform::utf8_to_path(REPORT_FILENAME);
  // An existing report of the same name is replaced only once the new one is complete, so a failed
  // write leaves the earlier report readable.
  platform::write_bytes_replacing(path, crlf);
  return path;
}

}  // namespace kelvra
