#include "scanner/walker.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <system_error>

#include "detectors/filename_detector.hpp"
#include "detectors/format_detector.hpp"
#include "detectors/metadata_detector.hpp"
#include "detectors/pdf_detector.hpp"
#include "detectors/pii_detector.hpp"
#include "detectors/redaction_detector.hpp"
#include "detectors/scanned_text_detector.hpp"
#include "detectors/size_detector.hpp"
#include "naming/evidence_order.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/os/processors.hpp"
#include "platform/pdf/pdf_session.hpp"
#include "scanner/classifier.hpp"
#include "scanner/internal/walker.hpp"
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

// A record of a file that no check could read, with the reason.
FileRecord _error_record(const fs::path& path, Error error) {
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
      .notes = {{.code = NoteCode::UNREADABLE, .error = std::move(error)}},
  };
}

// The notes for pages that one content check had to leave out, when it still
// checked the others. Both checks share one reading, so a limit's note would be
// the same for both and is written once.
void _add_unread_notes(const platform::PdfReading& reading, CheckKind check, std::vector<Note>& notes) {
  if (reading.unread_pages.empty()) return;
  notes.push_back({.code = NoteCode::PAGES_UNREAD, .check = check, .pages = reading.unread_pages});
  if (!reading.limit) return;
  const Note limit{.code = NoteCode::PAGES_OVER_LIMIT, .limit = reading.limit};
  if (std::find(notes.begin(), notes.end(), limit) == notes.end()) notes.push_back(limit);
}

Note _over_limit(CheckKind check, const Limit& limit) {
  return {.code = NoteCode::OVER_LIMIT, .check = check, .limit = limit};
}

void _add_pii_notes(const PiiFinding& finding, std::vector<Note>& notes) {
  for (const PiiMatch& match : finding.matches) notes.push_back({.code = NoteCode::PII_MATCH, .match = match});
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

// Scanned pages of a PDF and image files are read by text recognition; what
// it could not read is named and keeps the file from being ready.
std::optional<RecognitionWork> _recognition_work(const fs::path& path, const FormatResult& format, bool readable_pdf,
                                                 const Config& config, platform::PdfSession& session) {
  if (readable_pdf) return list_scanned_pages(path, config, &session);
  const Format f = format_named(format.name);
  if (format.status == FormatStatus::RECORD_READY && (f == Format::JPEG || f == Format::PNG)) {
    return list_image(path, config);
  }
  // Pictures to be converted still show what goes to the court.
  const bool other_picture = format.name == "TIFF" || format.name == "BMP" || format.name == "GIF";
  if (format.status == FormatStatus::CONVERTIBLE && other_picture) return list_image(path, config);
  return std::nullopt;
}

void _add_recognition_notes(const RecognitionResult& result, bool image, FileRecord& r) {
  // An image's own picture is not named by a page; the later pages of a
  // multi-page TIFF or GIF are.
  const auto image_itself = [image](const std::vector<int>& p) { return image && !p.empty() && p.front() == 1; };
  const auto pages = [&image_itself](const std::vector<int>& p) { return image_itself(p) ? std::vector<int>{} : p; };
  // An image's matches say that they come from recognition; a PDF names the
  // pages that were read, so that the user knows which pages were pictures.
  if (!image && !result.recognized_pages.empty()) {
    r.notes.push_back({.code = NoteCode::RECOGNIZED, .check = CheckKind::PII_TEXT, .pages = pages(result.recognized_pages)});
  }
  if (!result.off_pages.empty()) {
    r.notes.push_back({.code = NoteCode::RECOGNITION_OFF, .check = CheckKind::PII_TEXT, .pages = pages(result.off_pages)});
  }
  // Pages still being read are not checked yet: the file is not ready until they are.
  if (!result.pending_pages.empty()) {
    r.notes.push_back({.code = NoteCode::RECOGNITION_PENDING, .check = CheckKind::PII_TEXT,
                       .pages = pages(result.pending_pages)});
    if (image) {
      r.unchecked.image_text_pending = true;
    } else {
      r.unchecked.pending_pages = result.pending_pages;
    }
  }
  for (const RecognitionFailure& failure : result.failures) {
    r.notes.push_back({.code = NoteCode::NOT_RECOGNIZED, .check = CheckKind::PII_TEXT, .pages = pages(failure.pages),
                       .error = failure.error});
    if (image_itself(failure.pages)) {
      r.unchecked.image_text = true;
    } else {
      r.unchecked.unrecognized_pages.insert(r.unchecked.unrecognized_pages.end(), failure.pages.begin(),
                                            failure.pages.end());
    }
  }
  std::sort(r.unchecked.unrecognized_pages.begin(), r.unchecked.unrecognized_pages.end());
}

}  // namespace

std::vector<Note> covered_text_notes(const RedactionFinding& finding) {
  std::vector<Note> notes;
  const auto& boxes = finding.covered_boxes;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    notes.push_back({.code = NoteCode::COVERED_TEXT, .box = boxes[i]});
    const int page = boxes[i].page;
    const bool page_ends = i + 1 == boxes.size() || boxes[i + 1].page != page;
    if (page_ends && finding.hides_text_on(page)) notes.push_back({.code = NoteCode::HIDDEN_TEXT, .pages = {page}});
  }
  return notes;
}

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

// What the quick checks found, and what finishing the record needs of them.
struct FileScan::_Checks {
  FileRecord head;  // the record through the body text's findings
  FormatResult format;
  bool is_pdf = false;
  platform::PdfReading reading;                     // the covered-text check's
  std::optional<platform::PdfReading> text_reading;  // the body text's
  std::optional<RecognitionWork> work;
};

FileScan::FileScan(const fs::path& path, const Config& config) : checks_(std::make_unique<_Checks>()) {
  // What the PDF checks of this file share: each engine parses it once.
  platform::PdfSession session;
  FileRecord& r = checks_->head;
  r.path = path;
  const std::string name = platform::path_to_utf8(path.filename());

  r.size_bytes = get_size_bytes(path);
  std::error_code ec;
  r.is_link = fs::is_symlink(fs::symlink_status(path, ec));
  const auto modified = platform::modification_time(path, ec);
  if (!ec) r.modified_time = modified;
  const FormatResult& format = checks_->format = detect_format(path);
  r.format_status = format.status;
  r.detected_format = format.name;

  r.filename_finding = check_filename(name, config.filename);
  if (!r.filename_finding.non_jis_x0213_chars.empty()) {
    r.notes.push_back({.code = NoteCode::NON_JIS_X0213_CHARS, .text = join(r.filename_finding.non_jis_x0213_chars, "")});
  }

  const bool is_pdf = checks_->is_pdf =
      format.status == FormatStatus::RECORD_READY && format_named(format.name) == Format::PDF;
  // A page tree beyond the limits stops every check of the PDF.
  std::optional<Limit> pdf_limit;
  if (is_pdf) {
    try {
      r.pdf_finding = detect_pdf(path, config.pdf, &session);
    } catch (const Error& e) {
      if (e.code() != ErrorCode::PDF_OVER_LIMIT || !e.limit()) throw;
      pdf_limit = e.limit();
      r.unchecked.pdf_content = true;
      r.notes.push_back(_over_limit(CheckKind::PAGE_SIZES, *pdf_limit));
    }
    if (r.pdf_finding && r.pdf_finding->has_password) {
      r.notes.push_back({.code = NoteCode::PASSWORD_SKIPPED, .check = CheckKind::PAGE_SIZES});
    } else if (r.pdf_finding && r.pdf_finding->page_sizes_mm.empty()) {
      r.unchecked.pdf_has_no_pages = true;
      r.notes.push_back({.code = NoteCode::PDF_WITHOUT_PAGES});
    }
  }
  const bool needs_password = r.pdf_finding && r.pdf_finding->has_password;

  if (!needs_password) {
    r.metadata_finding = detect_metadata(path, &session);
    // A damaged file of a format we read is not an unsupported format.
    if (!r.metadata_finding && pdf_limit) {
      r.notes.push_back(_over_limit(CheckKind::METADATA, *pdf_limit));
    } else if (!r.metadata_finding && has_metadata_reader(path)) {
      r.unchecked.metadata = true;
      r.notes.push_back({.code = NoteCode::NOT_RUN, .check = CheckKind::METADATA});
    } else if (!r.metadata_finding) {
      r.notes.push_back({.code = NoteCode::METADATA_UNSUPPORTED});
    }
  }

  platform::PdfReading& reading = checks_->reading;
  if (is_pdf && needs_password) {
    r.notes.push_back({.code = NoteCode::PASSWORD_SKIPPED, .check = CheckKind::REDACTION});
  } else if (is_pdf) {
    r.redaction_finding = detect_redaction_residue(path, &reading, &session);
    if (!r.redaction_finding && reading.limit) {
      r.notes.push_back(_over_limit(CheckKind::REDACTION, *reading.limit));
    } else if (!r.redaction_finding) {
      r.notes.push_back({.code = NoteCode::NOT_RUN, .check = CheckKind::REDACTION});
    } else {
      if (r.redaction_finding->has_residual_text) {
        const std::vector<Note> notes = covered_text_notes(*r.redaction_finding);
        r.notes.insert(r.notes.end(), notes.begin(), notes.end());
      }
      _add_unread_notes(reading, CheckKind::REDACTION, r.notes);
    }
  }

  r.pii_finding = detect_pii_in_filename(name, config.pii_detection);
  std::optional<platform::PdfReading>& text_reading = checks_->text_reading;
  if (is_pdf && needs_password) {
    r.notes.push_back({.code = NoteCode::PASSWORD_SKIPPED, .check = CheckKind::PII_TEXT});
  } else if (is_pdf) {
    text_reading.emplace();
    r.pii_finding = merge_pii_findings({*r.pii_finding, detect_pii_in_pdf_text(path, config.pii_detection, &*text_reading, &session)});
  }
  const bool readable_pdf = is_pdf && !needs_password && !pdf_limit;
  checks_->work = _recognition_work(path, format, readable_pdf, config, session);
  r.exceeds_single_file_limit = r.size_bytes > config.upload.max_total_bytes();
}

FileScan::~FileScan() = default;
FileScan::FileScan(FileScan&&) noexcept = default;
FileScan& FileScan::operator=(FileScan&&) noexcept = default;

const std::optional<RecognitionWork>& FileScan::recognition() const { return checks_->work; }

FileRecord FileScan::record(const std::vector<std::optional<UnitReading>>& readings) const {
  FileRecord r = checks_->head;
  const bool is_pdf = checks_->is_pdf;
  const FormatResult& format = checks_->format;
  const std::optional<platform::PdfReading>& text_reading = checks_->text_reading;
  std::optional<RecognitionResult> recognized;
  if (checks_->work) recognized = fold_recognition(*checks_->work, readings);
  if (recognized) r.pii_finding = merge_pii_findings({*r.pii_finding, recognized->finding});
  if (r.pii_finding->has_pii) _add_pii_notes(*r.pii_finding, r.notes);
  if (recognized) _add_recognition_notes(*recognized, !is_pdf, r);
  // Where the body text's own findings would have come: a check that could not run is never silent.
  if (text_reading && text_reading->nothing_read()) {
    r.notes.push_back(text_reading->limit ? _over_limit(CheckKind::PII_TEXT, *text_reading->limit)
                                          : Note{.code = NoteCode::NOT_RUN, .check = CheckKind::PII_TEXT});
  } else if (text_reading) {
    _add_unread_notes(*text_reading, CheckKind::PII_TEXT, r.notes);
  }
  if (text_reading && !text_reading->damaged_pages.empty()) {
    r.notes.push_back({.code = NoteCode::DAMAGED_PAGES, .pages = text_reading->damaged_pages});
  }
  if (text_reading) _mark_unchecked_content({&checks_->reading, &*text_reading}, r.unchecked);

  // An empty file has no content that could disagree with its extension.
  if (format.status == FormatStatus::EXTENSION_MISMATCH && r.size_bytes > 0) {
    r.notes.push_back({.code = NoteCode::EXTENSION_MISMATCH, .text = format.name});
  }
  if (format.status == FormatStatus::UNSUPPORTED) r.notes.push_back({.code = NoteCode::UNSUPPORTED_FORMAT});

  if (r.exceeds_single_file_limit) {
    r.notes.push_back({.code = NoteCode::OVER_SINGLE_FILE_LIMIT, .bytes = r.size_bytes});
  }

  r.classification = classify(r.format_status, r.filename_finding, r.pdf_finding,
                              r.metadata_finding && r.metadata_finding->has_metadata,
                              r.redaction_finding && r.redaction_finding->has_residual_text,
                              r.exceeds_single_file_limit, r.pii_finding->has_pii, r.unchecked.any());
  // Held until the folder's scan ends: a bundle's thousands of box notes
  // should not keep the room their vector grew into.
  r.notes.shrink_to_fit();
  return r;
}

FileRecord scan_file(const fs::path& path, const Config& config) {
  const FileScan scan(path, config);
  const auto& work = scan.recognition();
  return scan.record(work ? read_units(*work, config) : std::vector<std::optional<UnitReading>>{});
}

unsigned default_scan_jobs() { return std::clamp(platform::usable_processors(), 1U, MAX_SCAN_JOBS); }

namespace {

// The files of a folder scan in two steps: a piece is one unit of a file's
// recognition. Each piece writes only its own slot; the pool orders the
// slots' writes before `finish` reads them.
class _FolderCheck : public StagedCheck {
 public:
  _FolderCheck(const std::vector<fs::path>& files, const Config& config)
      : files_(files), config_(config), files_state_(files.size()) {}

  std::pair<FileRecord, std::size_t> quick(std::size_t file) override {
    _File& f = files_state_[file];
    try {
      f.scan.emplace(files_[file], config_);
    } catch (...) {
      return {_error_record(files_[file], current_error()), 0};
    }
    const std::size_t units = f.scan->recognition() ? f.scan->recognition()->units.size() : 0;
    f.readings.resize(units);
    f.failures.resize(units);
    FileRecord record = f.scan->record(f.readings);
    if (units == 0) f = {};  // final already: nothing of it is kept for later
    return {std::move(record), units};
  }

  void piece(std::size_t file, std::size_t piece) override {
    _File& f = files_state_[file];
    const RecognitionWork& work = *f.scan->recognition();
    try {
      f.readings[piece] = read_unit(work, work.units[piece], config_);
    } catch (...) {
      f.failures[piece] = std::current_exception();
    }
  }

  FileRecord finish(std::size_t file) override {
    _File& f = files_state_[file];
    // As scan_file: a unit that fails beyond reading fails the whole file.
    for (const std::exception_ptr& failure : f.failures) {
      if (!failure) continue;
      try {
        std::rethrow_exception(failure);
      } catch (...) {
        return _error_record(files_[file], current_error());
      }
    }
    const RecognitionWork& work = *f.scan->recognition();
    for (std::size_t i = 0; i < f.readings.size(); ++i) {
      if (!f.readings[i]) f.readings[i] = UnitReading{.page = work.units[i].page, .failure = Error(ErrorCode::OCR_STOPPED)};
    }
    FileRecord record = f.scan->record(f.readings);
    f = {};  // the file's state is no longer needed
    return record;
  }

 private:
  struct _File {
    std::optional<FileScan> scan;
    std::vector<std::optional<UnitReading>> readings;
    std::vector<std::exception_ptr> failures;
  };

  const std::vector<fs::path>& files_;
  const Config& config_;
  std::vector<_File> files_state_;
};

}  // namespace

ScanResult scan_folder_in_stages(const fs::path& root, const Config& config, const ScanEvents& events, unsigned jobs,
                                 bool include_subfolders) {
  ScanResult result{.root = root, .include_subfolders = include_subfolders};
  std::vector<fs::path> files = iter_files(root, include_subfolders);
  // The records, the table, the report and the batches follow this order.
  sort_in_evidence_order(files, config.evidence_number);
  if (jobs == 0) jobs = default_scan_jobs();
  _FolderCheck check(files, config);
  // A single file still spreads its pages over the workers.
  result.records = check_in_stages(files, check, files.empty() ? 1 : jobs, events);
  return result;
}

ScanResult scan_folder(const fs::path& root, const Config& config, bool include_subfolders,
                       const ScanProgress& progress, unsigned jobs) {
  return scan_folder_in_stages(root, config, {.progress = progress}, jobs, include_subfolders);
}

}  // namespace kelvra
