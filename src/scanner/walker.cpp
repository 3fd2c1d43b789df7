#include "scanner/walker.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "detectors/filename_detector.hpp"
#include "detectors/format_detector.hpp"
#include "detectors/metadata_detector.hpp"
#include "detectors/pdf_detector.hpp"
#include "detectors/pii_detector.hpp"
#include "detectors/redaction_detector.hpp"
#include "detectors/size_detector.hpp"
#include "naming/evidence_order.hpp"
#include "wording/error_text.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/qpdf/pdf_reuse.hpp"
#include "scanner/classifier.hpp"
#include "scanner/scan_pool.hpp"
#include "text/joining.hpp"
#include "text/utf8.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;

bool _is_scannable_file(const fs::directory_entry& entry) {
  std::error_code ec;
  // status() follows links: a link to a regular file counts, a broken link,
  // a link to a folder, a FIFO or a device does not.
  return entry.status(ec).type() == fs::file_type::regular && !ec;
}

// A record for every file: what the checks found, or the reason they could not.
FileRecord _checked_record(const fs::path& path, const Config& config) {
  try {
    return scan_file(path, config);
  } catch (const std::exception& e) {
    return error_record(path, wording::describe_error(e));
  } catch (...) {
    return error_record(path, "不明なエラー");
  }
}


// The notes for pages that one content check had to leave out, when it still
// checked the others. Both checks share one reading, so a limit's note would be
// the same for both and is written once.
void _add_unread_notes(const platform::PdfReading& reading, const std::string& check, std::vector<std::string>& notes) {
  if (reading.unread_pages.empty()) return;
  const char* const those = reading.unread_pages.size() == 1 ? "そのページ" : "それらのページ";
  notes.push_back(page_list_text(reading.unread_pages) + "を読み取れなかったため、" + check + "は" + those +
                  "を除いて行いました");
  if (!reading.limit) return;
  const std::string limit = wording::limit_text(*reading.limit) + "ため一部のページを読み取れませんでした";
  if (std::find(notes.begin(), notes.end(), limit) == notes.end()) notes.push_back(limit);
}

// The pages where the engine read past damage: what they show was checked,
// what the damage hid could not be.
std::string _damaged_pages_note(const std::vector<int>& pages) {
  return page_list_text(pages) + "に壊れた箇所があるため、" + (pages.size() == 1 ? "その" : "それら") +
         "のページの検証結果は不完全な可能性があります";
}

// What the content checks' readings left unchecked: the whole file when
// either read no page, else the pages that either left out.
void _mark_unchecked_content(const std::vector<const platform::PdfReading*>& readings, UncheckedFinding& unchecked) {
  std::vector<int> pages;
  for (const platform::PdfReading* reading : readings) {
    if (reading->nothing_read() || reading->page_count == 0) unchecked.pdf_content = true;
    pages.insert(pages.end(), reading->unread_pages.begin(), reading->unread_pages.end());
  }
  if (unchecked.pdf_content) return;
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  unchecked.pdf_pages = std::move(pages);
}

}  // namespace

std::vector<fs::path> iter_files(const fs::path& root, bool include_subfolders) {
  std::vector<fs::path> files;
  if (!include_subfolders) {
    for (const auto& entry : fs::directory_iterator(root)) {
      if (_is_scannable_file(entry)) files.push_back(entry.path());
    }
    return files;
  }
  // Folders are visited as they come in their parent's listing; links to
  // folders are not followed into.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    if (_is_scannable_file(*it)) files.push_back(it->path());
  }
  return files;
}

FileRecord error_record(const fs::path& path, const std::string& error_text) {
  std::int64_t size = 0;
  try {
    size = get_size_bytes(path);
  } catch (const std::exception&) {
    size = 0;
  }
  return FileRecord{
      .path = path,
      .size_bytes = size,
      .format_status = FormatStatus::UNSUPPORTED,
      .detected_format = "unknown",
      .classification = Classification::D_UNSUPPORTED,
      .filename_finding = {.length = text::code_point_count(platform::path_to_utf8(path.filename()))},
      .notes = {"読み取りエラーのため検出できませんでした: " + error_text},
  };
}

FileRecord scan_file(const fs::path& path, const Config& config) {
  // The page check and the metadata reader share one opened document.
  const platform::PdfReuseScope one_open_pdf;
  FileRecord r{.path = path};
  const std::string name = platform::path_to_utf8(path.filename());

  r.size_bytes = get_size_bytes(path);
  std::error_code ec;
  r.is_link = fs::is_symlink(fs::symlink_status(path, ec));
  const auto modified = platform::modification_time(path, ec);
  if (!ec) r.modified_time = modified;
  const FormatResult format = detect_format(path);
  r.format_status = format.status;
  r.detected_format = format.name;

  r.filename_finding = check_filename(name, config.filename);
  if (!r.filename_finding.non_jis_x0213_chars.empty()) {
    r.notes.push_back("JIS X 0213外の文字の可能性: " + join(r.filename_finding.non_jis_x0213_chars, ""));
  }

  const bool is_pdf = format.status == FormatStatus::RECORD_READY && format_named(format.name) == Format::PDF;
  // A page tree beyond the limits stops every check of the PDF: its reason.
  std::string pdf_limit;
  if (is_pdf) {
    try {
      r.pdf_finding = detect_pdf(path, config.pdf);
    } catch (const Error& e) {
      if (e.code() != ErrorCode::PDF_OVER_LIMIT || !e.limit()) throw;
      pdf_limit = wording::limit_text(*e.limit());
      r.unchecked.pdf_content = true;
      r.notes.push_back(pdf_limit + "ため寸法・向きの検出を実行できませんでした");
    }
    if (r.pdf_finding && r.pdf_finding->has_password) {
      r.notes.emplace_back("パスワード付きPDFのため寸法・向きの検出をスキップしました");
    } else if (r.pdf_finding && r.pdf_finding->page_sizes_mm.empty()) {
      r.unchecked.pdf_has_no_pages = true;
      r.notes.emplace_back("PDFにページが1つもないため、内容を検証できませんでした");
    }
  }
  const bool needs_password = r.pdf_finding && r.pdf_finding->has_password;

  if (!needs_password) {
    r.metadata_finding = detect_metadata(path);
    // A damaged file of a format we read is not an unsupported format.
    if (!r.metadata_finding && !pdf_limit.empty()) {
      r.notes.push_back(pdf_limit + "ためメタデータの検出を実行できませんでした");
    } else if (!r.metadata_finding && has_metadata_reader(path)) {
      r.unchecked.metadata = true;
      r.notes.emplace_back("ファイルを読み取れなかったため、メタデータの検出を実行できませんでした");
    } else if (!r.metadata_finding) {
      r.notes.emplace_back("この形式のメタデータ検出には対応していません");
    }
  }

  platform::PdfReading reading;
  if (is_pdf && needs_password) {
    r.notes.emplace_back("パスワード付きPDFのため墨消し完全性の検証をスキップしました");
  } else if (is_pdf) {
    r.redaction_finding = detect_redaction_residue(path, &reading);
    if (!r.redaction_finding && reading.limit) {
      r.notes.push_back(wording::limit_text(*reading.limit) + "ため墨消し完全性の検証を実行できませんでした");
    } else if (!r.redaction_finding) {
      r.notes.emplace_back("墨消し完全性の検証を実行できませんでした");
    } else {
      if (r.redaction_finding->has_residual_text) {
        const auto notes = redaction_notes(*r.redaction_finding);
        r.notes.insert(r.notes.end(), notes.begin(), notes.end());
      }
      _add_unread_notes(reading, "墨消し完全性の検証", r.notes);
    }
  }

  r.pii_finding = detect_pii_in_filename(name, config.pii_detection);
  std::optional<platform::PdfReading> text_reading;
  if (is_pdf && needs_password) {
    r.notes.emplace_back("パスワード付きPDFのため個人情報パターンの検出（本文）をスキップしました");
  } else if (is_pdf) {
    text_reading.emplace();
    r.pii_finding = merge_pii_findings({*r.pii_finding, detect_pii_in_pdf_text(path, config.pii_detection, &*text_reading)});
  }
  if (r.pii_finding->has_pii) {
    r.notes.insert(r.notes.end(), r.pii_finding->details.begin(), r.pii_finding->details.end());
  }
  // Where the body text's own findings would have come: a check that could not run is never silent.
  if (text_reading && text_reading->nothing_read()) {
    r.notes.push_back(!text_reading->limit
                          ? "PDF本文を読み取れなかったため、個人情報パターンの検出（本文）を実行できませんでした"
                          : wording::limit_text(*text_reading->limit) + "ため個人情報パターンの検出（本文）を実行できませんでした");
  } else if (text_reading) {
    _add_unread_notes(*text_reading, "個人情報パターンの検出（本文）", r.notes);
  }
  if (text_reading && !text_reading->damaged_pages.empty()) {
    r.notes.push_back(_damaged_pages_note(text_reading->damaged_pages));
  }
  if (text_reading) _mark_unchecked_content({&reading, &*text_reading}, r.unchecked);

  if (format.status == FormatStatus::EXTENSION_MISMATCH) {
    r.notes.push_back("拡張子と実体（" + format.name + "）が一致しません");
  }
  if (format.status == FormatStatus::UNSUPPORTED) r.notes.emplace_back("未対応形式のため処理対象外です");

  r.exceeds_single_file_limit = r.size_bytes > config.upload.max_total_bytes();
  if (r.exceeds_single_file_limit) {
    r.notes.push_back("単体ファイルが200MBを超えています（" + format_fixed(r.size_mb(), 1) +
                      "MB）。圧縮又は分割なしにはkelvraへ提出できません。");
  }

  r.classification = classify(r.format_status, r.filename_finding, r.pdf_finding,
                              r.metadata_finding && r.metadata_finding->has_metadata,
                              r.redaction_finding && r.redaction_finding->has_residual_text,
                              r.exceeds_single_file_limit, r.pii_finding->has_pii, r.unchecked.any());
  return r;
}

unsigned default_scan_jobs() {
  const unsigned hardware = std::thread::hardware_concurrency();
  return std::clamp(hardware, 1U, MAX_SCAN_JOBS);
}

ScanResult scan_folder(const fs::path& root, const Config& config, bool include_subfolders,
                       const ScanProgress& progress, unsigned jobs) {
  ScanResult result{.root = root, .include_subfolders = include_subfolders};
  std::vector<fs::path> files = iter_files(root, include_subfolders);
  // The records, the table, the report and the batches follow this order.
  sort_in_evidence_order(files, config.evidence_number);
  const auto check = [&config](const fs::path& path) { return _checked_record(path, config); };
  if (jobs == 0) jobs = default_scan_jobs();
  if (jobs == 1 || files.size() <= 1) {
    for (const auto& path : files) {
      result.records.push_back(check(path));
      if (progress) progress(result.records.size(), files.size());
    }
    return result;
  }
  result.records = check_in_parallel(files, check, std::min<std::size_t>(jobs, files.size()), progress);
  return result;
}

}  // namespace kelvra
