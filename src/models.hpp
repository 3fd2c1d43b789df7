#pragma once
// The shared value types of a scan. Each record is built whole by the step
// that produces it and never changed afterwards.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/error.hpp"

namespace kelvra {

enum class Classification { A_COMPLIANT, B_NEEDS_FIX, C_NEEDS_CONVERSION, D_UNSUPPORTED };
inline constexpr Classification ALL_CLASSIFICATIONS[] = {
    Classification::A_COMPLIANT, Classification::B_NEEDS_FIX, Classification::C_NEEDS_CONVERSION,
    Classification::D_UNSUPPORTED};
std::string_view code(Classification c);  // "A" .. "D"

enum class FormatStatus { RECORD_READY, CONVERTIBLE, UNSUPPORTED, EXTENSION_MISMATCH };
std::string_view code(FormatStatus s);  // "record_ready", ...

// The formats that the program writes, and what it does with each; the
// others that the scan recognises (DOCX, TIFF, …) are reported, never
// processed, and are OTHER here. A record keeps the detected name ("PDF")
// for display and JSON; decisions go through this table.
enum class Format { PDF, JPEG, PNG, MP3, MP4, OTHER };
enum class FormatFamily { PDF, IMAGE, AUDIO_VIDEO, OTHER };

struct FormatSupport {
  FormatFamily family = FormatFamily::OTHER;
  bool metadata_removal = false;  // written again without its metadata
  bool stamp = false;             // the evidence number can be drawn on it
  bool preview = false;           // the review shows it
  bool merge = false;             // branch files of it become one file
};

// The format of a detected name; OTHER for any name not in the table.
Format format_named(std::string_view detected_format);
const FormatSupport& support_of(Format format);

struct FilenameFinding {
  std::int64_t length = 0;
  bool exceeds_max_length = false;
  bool exceeds_warning_length = false;
  std::vector<std::string> forbidden_chars_found;
  std::vector<std::string> non_jis_x0213_chars;
  friend bool operator==(const FilenameFinding&, const FilenameFinding&) = default;
};

// A page's paper size as the service judges it: A4 or A3 either way round, or neither.
enum class PageSize { A4, A3, UNSUPPORTED };
// Portrait when the page is at least as tall as it is wide (a square page too).
enum class PageOrientation { PORTRAIT, LANDSCAPE };

struct PdfFinding {
  bool has_password = false;
  bool has_permission_restriction = false;
  std::vector<std::pair<double, double>> page_sizes_mm;  // (width, height) per page
  std::vector<PageSize> page_size_judgments;            // per page
  std::vector<PageOrientation> page_orientations;       // per page
  bool has_unsupported_page_size() const;
  std::vector<int> orientation_mismatch_pages;          // 1-based, ascending
  friend bool operator==(const PdfFinding&, const PdfFinding&) = default;
};

struct MetadataFinding {
  bool has_metadata = false;
  std::vector<std::string> detected_fields;
  friend bool operator==(const MetadataFinding&, const MetadataFinding&) = default;
};

// Whether the characters under a covering box can be seen on the page.
enum class CoveredTextVerdict {
  HIDDEN,          // the box hides them: they can be copied but not seen
  SHOWN,           // they can be seen (a shaded cell, text drawn over the box, a translucent mark)
  INVISIBLE_TEXT,  // drawn invisibly (render mode 3 or fully transparent), whatever the box does
};
std::string_view code(CoveredTextVerdict v);  // "hidden", "shown", "invisible_text"

// What covers the characters: a filled shape drawn in the content (a black
// box, a shaded cell), a highlighter annotation, or a redaction annotation
// that was marked but never applied.
enum class CoverKind { FILLED_SHAPE, HIGHLIGHT, REDACT_ANNOTATION };

// One covering box with characters under it.
struct CoveredBox {
  int page = 0;  // 1-based
  CoverKind kind = CoverKind::FILLED_SHAPE;
  double x0 = 0;  // PDF points from the displayed page's top-left corner, y downwards
  double top = 0;
  double x1 = 0;
  double bottom = 0;
  std::string snippet;
  std::optional<CoveredTextVerdict> verdict;  // none when the page could not be rendered
  friend bool operator==(const CoveredBox&, const CoveredBox&) = default;
};

struct RedactionFinding {
  bool has_residual_text = false;
  std::vector<int> pages_with_residual_text;  // 1-based, ascending
  std::vector<CoveredBox> covered_boxes;      // page by page, up to a bound
  // Whether a box on the page hides the characters under it.
  bool hides_text_on(int page) const;
  friend bool operator==(const RedactionFinding&, const RedactionFinding&) = default;
};

// Where a personal-information pattern matched: the file name, a PDF's text
// layer, or the text that recognition read off a scanned page or an image.
enum class PiiSource { FILE_NAME, PDF_TEXT, RECOGNIZED_TEXT };

struct PiiMatch {
  PiiSource source = PiiSource::FILE_NAME;
  std::string category;    // as configured ("電話番号")
  std::vector<int> pages;  // 1-based, ascending; empty for the file name and an image
  friend bool operator==(const PiiMatch&, const PiiMatch&) = default;
};

// Where a pattern matched in recognised text, for the review's preview
// (a text layer's matches are found again from its characters when the
// page is shown; a picture's would take recognising it again): the box
// around the matched characters on one line. A PDF page's box is in points
// from the displayed page's top-left corner, as the covered boxes; an image
// file's in pixels of the picture as stored (before an Exif orientation).
struct PiiPlace {
  int page = 0;  // 1-based; 1 for an image
  std::string category;
  double x0 = 0;
  double top = 0;
  double x1 = 0;
  double bottom = 0;
  friend bool operator==(const PiiPlace&, const PiiPlace&) = default;
};

struct PiiFinding {
  bool has_pii = false;
  std::vector<std::string> detected_categories;  // code-point order
  std::vector<PiiMatch> matches;                 // the file name's, then the body text's, each by category
  std::vector<PiiPlace> recognized_places;       // page by page, up to a bound per file
  friend bool operator==(const PiiFinding&, const PiiFinding&) = default;
};

// What the scan of a file could not check. Anything here makes the file at
// least class B: a file nobody could check is never reported as ready.
struct UncheckedFinding {
  // A PDF without a single page: it has no content to check or to submit.
  bool pdf_has_no_pages = false;
  // The covered-text or body-text check read no page of the PDF: it could not
  // be opened by the content reader, it is over a limit, or no page was readable.
  bool pdf_content = false;
  // Pages that either content check left out while it checked the others
  // (damaged, over a limit, past the time budget): 1-based, ascending.
  std::vector<int> pdf_pages;
  // The metadata of a format we read could not be read: the file is damaged.
  bool metadata = false;
  // Scanned pages whose text could not be recognised (the engine missing or
  // failing, a limit): their personal information was not looked for.
  std::vector<int> unrecognized_pages;
  // The same for an image file.
  bool image_text = false;
  // Scanned pages, or an image file's picture, that were still being read
  // when the record was made: the record the window shows before the text
  // recognition has ended.
  std::vector<int> pending_pages;
  bool image_text_pending = false;

  bool any() const {
    return pdf_has_no_pages || pdf_content || !pdf_pages.empty() || metadata || !unrecognized_pages.empty() ||
           image_text || !pending_pages.empty() || image_text_pending;
  }
  friend bool operator==(const UncheckedFinding&, const UncheckedFinding&) = default;
};

// The check that a note is about.
enum class CheckKind { PAGE_SIZES, METADATA, REDACTION, PII_TEXT };

enum class NoteCode {
  NON_JIS_X0213_CHARS,     // text: the characters
  COVERED_TEXT,            // box: characters under a covering box
  HIDDEN_TEXT,             // pages: the page whose boxes hide the characters under them
  PII_MATCH,               // match: a personal-information pattern found
  PASSWORD_SKIPPED,        // check: skipped for a PDF that needs a password
  OVER_LIMIT,              // check, limit: could not run, the file is beyond the limit
  NOT_RUN,                 // check: could not run (the file could not be read)
  PDF_WITHOUT_PAGES,
  METADATA_UNSUPPORTED,    // the format has no metadata reader
  PAGES_UNREAD,            // check, pages: run on the other pages only
  PAGES_OVER_LIMIT,        // limit: some pages were left unread by it
  DAMAGED_PAGES,           // pages: read past damage
  EXTENSION_MISMATCH,      // text: the format found in the content
  UNSUPPORTED_FORMAT,
  OVER_SINGLE_FILE_LIMIT,  // bytes: the file's size
  UNREADABLE,              // error: why no check could run
  // Text recognition; pages of a PDF, none for an image file.
  RECOGNIZED,              // pages: read by recognition and searched
  RECOGNITION_OFF,         // pages: image only, not read as recognition is switched off
  NOT_RECOGNIZED,          // pages, error: could not be read
  RECOGNITION_PENDING,     // pages: still being read (a record shown before the recognition ends)
};

// What the scan says of a file beside its findings: a code and what its
// words need. The words come from the wording module.
struct Note {
  NoteCode code = NoteCode::UNSUPPORTED_FORMAT;
  CheckKind check = CheckKind::METADATA;
  std::string text;
  std::vector<int> pages;  // 1-based, ascending
  std::optional<Limit> limit;
  std::int64_t bytes = 0;
  std::optional<Error> error;
  std::optional<CoveredBox> box;
  std::optional<PiiMatch> match;
  friend bool operator==(const Note&, const Note&) = default;
};

struct FileRecord {
  std::filesystem::path path;
  std::int64_t size_bytes = 0;
  FormatStatus format_status = FormatStatus::UNSUPPORTED;
  std::string detected_format;
  Classification classification = Classification::D_UNSUPPORTED;
  FilenameFinding filename_finding;
  std::optional<MetadataFinding> metadata_finding;
  std::optional<PdfFinding> pdf_finding;
  std::optional<RedactionFinding> redaction_finding;
  std::optional<PiiFinding> pii_finding;
  bool exceeds_single_file_limit = false;
  UncheckedFinding unchecked;
  std::vector<Note> notes;
  // The file as the scan found it, so that a write can tell that it changed
  // (or was replaced by a link) since: absent for records not made by a scan.
  std::optional<std::filesystem::file_time_type> modified_time;
  bool is_link = false;

  double size_mb() const { return static_cast<double>(size_bytes) / 1048576.0; }
  Format format() const { return format_named(detected_format); }
  const FormatSupport& support() const { return support_of(format()); }
  friend bool operator==(const FileRecord&, const FileRecord&) = default;
};

struct ScanResult {
  std::filesystem::path root;
  bool include_subfolders = false;
  std::vector<FileRecord> records;  // scan order

  std::size_t count_of(Classification c) const;
  std::int64_t total_size_bytes() const;
};

struct EvidenceNumberMatch {
  std::string symbol;
  std::string subletter;  // empty when none
  std::string number;     // digits as written, all of them (at least the configured count)
  std::optional<std::string> branch_from;
  std::optional<std::string> branch_to;
  std::string title;

  // 甲001, 甲001-2, 乙A003-1~3: ASCII separators, other parts as written.
  std::string evidence_number_label() const;
  friend bool operator==(const EvidenceNumberMatch&, const EvidenceNumberMatch&) = default;
};

struct EvidenceSequenceFinding {
  std::string symbol_key;
  std::vector<std::int64_t> missing_numbers;  // ascending, the first ones only
  std::int64_t unlisted_missing_count = 0;    // missing numbers after those listed
  std::vector<std::int64_t> duplicate_numbers;
  friend bool operator==(const EvidenceSequenceFinding&, const EvidenceSequenceFinding&) = default;
};

}  // namespace kelvra
