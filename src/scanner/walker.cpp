#include "scanner/walker.hpp"

#include <system_error>

#include "detectors/filename_detector.hpp"
#include "detectors/format_detector.hpp"
#include "detectors/metadata_detector.hpp"
#include "detectors/pdf_detector.hpp"
#include "detectors/pii_detector.hpp"
#include "detectors/redaction_detector.hpp"
#include "detectors/size_detector.hpp"
#include "platform/filesystem.hpp"
#include "presentation/error_text.hpp"
#include "presentation/formatting.hpp"
#include "scanner/classifier.hpp"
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

}  // namespace

std::vector<fs::path> _iter_files(const fs::path& root, bool include_subfolders) {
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

FileRecord _error_record(const fs::path& path, const std::string& error_text) {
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
  FileRecord r{.path = path};
  const std::string name = platform::path_to_utf8(path.filename());

  r.size_bytes = get_size_bytes(path);
  std::error_code ec;
  r.is_link = fs::is_symlink(fs::symlink_status(path, ec));
  const auto modified = fs::last_write_time(path, ec);
  if (!ec) r.modified_time = modified;
  const FormatResult format = detect_format(path);
  r.format_status = format.status;
  r.detected_format = format.name;

  r.filename_finding = check_filename(name, config.filename);
  if (!r.filename_finding.non_jis_x0213_chars.empty()) {
    r.notes.push_back("JIS X 0213外の文字の可能性: " + join(r.filename_finding.non_jis_x0213_chars, ""));
  }

  const bool is_pdf = format.status == FormatStatus::RECORD_READY && format.name == "PDF";
  if (is_pdf) {
    r.pdf_finding = detect_pdf(path, config.pdf);
    if (r.pdf_finding->has_password) r.notes.emplace_back("パスワード付きPDFのため寸法・向きの検出をスキップしました");
  }
  const bool needs_password = r.pdf_finding && r.pdf_finding->has_password;

  if (!needs_password) {
    r.metadata_finding = detect_metadata(path);
    if (!r.metadata_finding) r.notes.emplace_back("この形式のメタデータ検出には対応していません");
  }

  if (is_pdf && needs_password) {
    r.notes.emplace_back("パスワード付きPDFのため墨消し完全性の検証をスキップしました");
  } else if (is_pdf) {
    std::string limit;
    r.redaction_finding = detect_redaction_residue(path, &limit);
    if (!r.redaction_finding && !limit.empty()) {
      r.notes.push_back(limit + "ため墨消し完全性の検証を実行できませんでした");
    } else if (!r.redaction_finding) {
      r.notes.emplace_back("墨消し完全性の検証を実行できませんでした");
    } else if (r.redaction_finding->has_residual_text) {
      r.notes.insert(r.notes.end(), r.redaction_finding->details.begin(), r.redaction_finding->details.end());
    }
  }

  r.pii_finding = detect_pii_in_filename(name, config.pii_detection);
  std::string text_limit;
  if (is_pdf && needs_password) {
    r.notes.emplace_back("パスワード付きPDFのため個人情報パターンの検出（本文）をスキップしました");
  } else if (is_pdf) {
    r.pii_finding =
        merge_pii_findings({*r.pii_finding, detect_pii_in_pdf_text(path, config.pii_detection, &text_limit)});
  }
  if (r.pii_finding->has_pii) {
    r.notes.insert(r.notes.end(), r.pii_finding->details.begin(), r.pii_finding->details.end());
  }
  // Where the body text's own findings would have come.
  if (!text_limit.empty()) r.notes.push_back(text_limit + "ため個人情報パターンの検出（本文）を実行できませんでした");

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
                              r.exceeds_single_file_limit, r.pii_finding->has_pii);
  return r;
}

ScanResult scan_folder(const fs::path& root, const Config& config, bool include_subfolders,
                       const ScanProgress& progress) {
  ScanResult result{.root = root, .include_subfolders = include_subfolders};
  const std::vector<fs::path> files = _iter_files(root, include_subfolders);
  for (const auto& path : files) {
    try {
      result.records.push_back(scan_file(path, config));
    } catch (const std::exception& e) {
      result.records.push_back(_error_record(path, describe_error(e)));
    } catch (...) {
      result.records.push_back(_error_record(path, "不明なエラー"));
    }
    if (progress) progress(result.records.size(), files.size());
  }
  return result;
}

}  // namespace kelvra
