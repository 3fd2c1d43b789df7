#pragma once
// Why something failed, as a value: what went wrong (a code), the file it
// concerns, and the parameters a sentence needs (the engine's own message,
// a name, the figures, the limit that was hit). The words a person reads are
// made from these by the wording module, never here: nothing below the
// front ends builds a sentence, and nothing sorts errors by their text.
//
// System calls that fail are reported as std::filesystem::filesystem_error
// (its error code and path are the parameters); running out of memory stays
// std::bad_alloc. Everything else the core throws on purpose is an Error.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvra {

// A bound that stopped a reading, and its value.
enum class LimitKind {
  PDF_PAGES,           // pages in a PDF
  PAGE_TREE_DEPTH,     // nesting of a PDF's page tree
  DOCUMENT_OPERATORS,  // drawing operators over a whole document
  DOCUMENT_CHARS,      // characters over a whole document
  PAGE_CHARS,          // characters on one page
  PAGE_FILLED_RECTS,   // filled shapes on one page
  GSTATE_DEPTH,        // nesting of saved graphics states
  PATH_POINTS,         // points of one path
  PAGE_OPERATORS,      // drawing operators on one page
  ENGINE_MEMORY,       // memory of the PDF engine, in MB
  READING_TIME,        // wall-clock time of one file's reading, in seconds
  RECOGNITION_TIME,    // wall-clock time of recognising one page's text, in seconds
  RECOGNITION_PIXELS,  // pixels of one picture handed to text recognition
  RECOGNITION_PAGES,   // pages of one PDF recognised (ocr.max_pages_per_file)
};

struct Limit {
  LimitKind kind = LimitKind::PDF_PAGES;
  std::int64_t bound = 0;
  friend bool operator==(const Limit&, const Limit&) = default;
};

enum class ErrorCode {
  // A failure of no known kind: detail is what the thrower said (for the log;
  // the words only say that something went wrong, with it in brackets).
  INTERNAL,
  // A failed system call, handed on as a filesystem_error and kept as a
  // value: figures {the error number}, detail: its category ("generic" or
  // "system"), path: the file concerned.
  SYSTEM,
  OUT_OF_MEMORY,
  // A PDF read for its structure (qpdf).
  PDF_UNREADABLE,           // detail: the engine's message, may be empty
  PDF_OPEN_FAILED,          // the file could not be opened or read
  PDF_UNSUPPORTED_FEATURE,  // a mechanism the engine does not handle
  PDF_PAGES_DAMAGED,        // the page tree is damaged
  PDF_DAMAGED,              // the file is damaged
  PDF_MEDIA_BOX_UNREADABLE, // figures: {page}
  PDF_OUT_OF_MEMORY,        // damaged or too large to read in memory
  PDF_INFO_UNREADABLE,      // /Info could not be read; detail: why
  PDF_OVER_LIMIT,              // limit: the bound reached
  // A PDF's content (MuPDF).
  PDF_CONTENT_NO_ENGINE,    // the engine could not be set up (memory)
  PDF_CONTENT_UNREADABLE,   // detail: the engine's message
  PDF_CONTENT_PAGE_COUNT,   // figures: {the page count the engine gave}
  PDF_CONTENT_PAGE_UNREAD,  // figures: {first unread page}
  PDF_RENDER_PASSWORD,      // shown or rendered, but it needs a password
  PDF_RENDER_FAILED,        // detail: the engine's message; or limit, or figures {damaged page count}
  PDF_FIRST_PAGE_UNWRITABLE,  // path: the file that could not be written
  PDF_FIRST_PAGE_FAILED,    // detail: the engine's message; or figures {damaged page count}, or limit
  // A PDF edited and written (qpdf).
  PDF_EDIT_PASSWORD,        // it needs a password
  PDF_WRONG_PASSWORD,       // path: the password given for it does not open it
  PDF_EDIT_FAILED,          // detail: the engine's message; figures: {what was being done: PdfEditStep}
  PDF_EDIT_LIMIT,           // limit, figures: {PdfEditStep}
  PDF_EMBEDDED_IMAGE_TOO_LARGE,  // figures: {the bound in MB}
  PDF_XMP_TOO_LARGE,        // figures: {the bound in MB}
  // Images, their metadata, the stamp's font.
  IMAGE_TOO_LARGE,          // figures: {width, height, the bound in pixels}
  IMAGE_NOT_JPEG_OR_PNG,
  IMAGE_JPEG_DAMAGED,       // detail: the codec's message
  IMAGE_PNG_DAMAGED,        // detail: the codec's message
  IMAGE_DAMAGED,            // names: {the format}; detail: the decoder's message (TIFF, BMP, GIF)
  IMAGE_EMPTY,              // no pixels to write
  IMAGE_JPEG_UNWRITABLE,    // detail: the codec's message
  IMAGE_PNG_UNWRITABLE,     // detail: the codec's message
  IMAGE_JPEG_UNPROCESSABLE, // figures: {ImageDamage}
  IMAGE_PNG_UNPROCESSABLE,  // figures: {ImageDamage}; detail: the chunk's type where one is concerned
  IMAGE_PNG_UNKNOWN_CRITICAL_CHUNK,  // detail: the chunk's type
  IMAGE_METADATA_TRUNCATED, // path
  IMAGE_METADATA_UNREADABLE,  // path, detail: why
  FONT_UNAVAILABLE,         // the font library could not start
  FONT_UNREADABLE,          // path
  FONT_SIZE_UNSET,          // path
  // Office documents and media tags.
  OFFICE_UNREADABLE,        // path, detail: the part or the reason (OfficeProblem)
  MEDIA_TOO_DEEP,           // path
  MEDIA_UNOPENABLE,         // path
  MEDIA_TAGS_UNREADABLE,    // path, detail: the library's message
  MEDIA_TAGS_NOT_REMOVED,   // path
  // Settings and patterns.
  REGEX_INVALID,            // figures: {byte offset, 1-based}, detail: the library's message
  CHARSET_UNKNOWN,          // detail: the encoding's name
  // Writing copies.
  SOURCE_CHANGED,           // path: the source
  WRITTEN_SIZE_DIFFERS,     // path, figures: {source bytes, written bytes}
  WRITTEN_EMPTY,            // path
  // Text under a box judged hidden is still in the copy after it was to be
  // removed; figures: {page}
  WRITTEN_HIDDEN_TEXT_LEFT,  // path, figures: {first page}
  // A box the scan judged hidden is no longer on its page: the file changed.
  HIDDEN_BOX_NOT_FOUND,     // path
  WRITTEN_NOT_REOPENED,     // path, detail: the format; cause: why
  // A copy whose protection was to be lifted still needs a password or is
  // still encrypted.
  WRITTEN_STILL_PROTECTED,  // path
  // Why a written copy did not reopen (the cause of WRITTEN_NOT_REOPENED).
  WRITTEN_PAGE_COUNT_DIFFERS,       // figures: {source pages, written pages}
  WRITTEN_NEW_DAMAGE,               // detail: the engine's warning
  WRITTEN_DRAWING_DIFFERS,          // figures: {page}
  WRITTEN_TEXT_UNREADABLE,
  WRITTEN_TEXT_PAGE_COUNT_DIFFERS,  // figures: {source pages, written pages}
  WRITTEN_TEXT_PAGE_UNREADABLE,     // figures: {page}
  WRITTEN_TEXT_DIFFERS,             // figures: {page}
  WRITTEN_NO_AUDIO,
  WRITTEN_MEDIA_UNREADABLE,
  WRITTEN_IMAGE_EMPTY,
  // Stamping and merging.
  STAMP_FONT_NOT_FOUND,     // detail: the places looked in
  STAMP_FORMAT_UNSUPPORTED, // detail: the format
  // Text recognition (Tesseract).
  OCR_UNAVAILABLE,          // this build has no recognition engine
  OCR_LANGUAGE_DATA_MISSING,  // names: {the language whose data is missing}
  OCR_OVER_LIMIT,           // limit: the bound reached (time, pixels)
  OCR_FAILED,               // detail: what the engine said, may be empty
  OCR_STOPPED,              // the user stopped the recognition before the page was read
  OCR_LATER_PAGES_UNREAD,   // the pages after the first of a TIFF, the frames after the first of a GIF
  // Checks of the scan.
  PII_PATTERN_INVALID,      // names: {category}; cause: the pattern's error
  // The configuration file (path). names: {section, key} where a key is
  // concerned; detail: the value as written.
  CONFIG_NOT_FOUND,
  CONFIG_UNOPENABLE,
  CONFIG_UNREADABLE,
  CONFIG_NOT_UTF8,          // figures: {byte}
  CONFIG_SYNTAX,            // figures: {line}; detail: the parser's message
  CONFIG_EMPTY,
  CONFIG_TOP_NOT_MAPPING,
  CONFIG_DUPLICATE_KEY,     // names: {key}; figures: {line}
  CONFIG_SECTION_MISSING,   // names: {section}
  CONFIG_SECTION_NOT_MAPPING,  // names: {section}
  CONFIG_KEY_MISSING,
  CONFIG_KEY_EMPTY,
  CONFIG_NOT_SCALAR,
  CONFIG_NOT_LIST,
  CONFIG_NOT_INTEGER,
  CONFIG_TOO_LARGE,
  CONFIG_NOT_NUMBER,
  CONFIG_NOT_STRING_LIST,
  CONFIG_NOT_NUMBER_PAIR,
  CONFIG_NOT_PATTERN_MAPPING,
  CONFIG_DIGITS_OUT_OF_RANGE,
  CONFIG_NOT_BOOLEAN,       // detail: the value as written
  CONFIG_OUT_OF_RANGE,      // figures: {lowest, highest}; detail: the value as written
  CONFIG_STAMP_STYLE,       // detail: the style as given, quoted
  // The file of passwords for PDFs that need one to open (path).
  PASSWORD_FILE_NOT_UTF8,   // figures: {line}
  PASSWORD_FILE_NO_TAB,     // figures: {line}
  // Not a code: one past the last, so that a table can cover them all.
  END_OF_CODES,
};

// Why an image's bytes could not be followed to cut its metadata out.
enum class ImageDamage {
  NO_FRAME_HEADER,         // JPEG
  SEGMENTS_BROKEN,         // JPEG: the segments cannot be followed to the picture data
  DATA_CUT_OFF,            // JPEG: the picture data ends early
  ENDS_BEFORE_IEND,        // PNG
  CHUNK_PAST_END,          // PNG: a declared length runs past the file's end
  CHUNK_TYPE_UNREADABLE,   // PNG
  NOT_STARTING_WITH_IHDR,  // PNG
  NO_SIGNATURE,            // PNG
  CHUNK_CRC,               // PNG: a kept critical chunk's CRC does not match
  NO_PICTURE_DATA,         // PNG: no IDAT
};

// What was being done to a PDF when the editor failed.
enum class PdfEditStep { OPEN, MERGE, COUNT_PAGES, REMOVE_METADATA, WRITE, STAMP, OPEN_WRITTEN, SHRINK, ERASE_COVERED_TEXT,
                         DECRYPT };

class Error;

// The parameters of an error; each code uses the ones its comment names.
struct ErrorParams {
  std::filesystem::path path;          // the file concerned
  std::string detail;                  // an engine's own message, a name, a value as written
  std::vector<std::string> names;      // names a sentence quotes (a section, a key, a category)
  std::vector<std::int64_t> figures;   // numbers a sentence quotes
  std::optional<Limit> limit;          // the bound that was reached
  std::shared_ptr<const Error> cause;  // the failure inside a check that failed
};

class Error : public std::exception {
 public:
  explicit Error(ErrorCode code, ErrorParams params = {});

  ErrorCode code() const noexcept { return code_; }
  const ErrorParams& params() const noexcept { return params_; }
  const std::filesystem::path& path() const noexcept { return params_.path; }
  const std::string& detail() const noexcept { return params_.detail; }
  std::int64_t figure(std::size_t index) const noexcept;
  std::string name(std::size_t index) const;
  const std::optional<Limit>& limit() const noexcept { return params_.limit; }
  const Error* cause() const noexcept { return params_.cause.get(); }

  // The same error about another file: a temporary name replaced by the one
  // the user knows.
  Error with_path(std::filesystem::path path) const;

  // Same code and parameters (a cause compared by what it says).
  friend bool operator==(const Error& a, const Error& b);

  // For logs and tests only: the code's number, the path and the detail.
  const char* what() const noexcept override { return diagnostic_.c_str(); }

 private:
  ErrorCode code_;
  ErrorParams params_;
  std::string diagnostic_;
};

// An exception as an Error: ours as it is, a system error, running out of
// memory, anything else as INTERNAL with what it said.
Error to_error(const std::exception& error);
// The exception being handled, the same way (one that is no std::exception
// is INTERNAL without words). Call only inside a catch block.
Error current_error();

}  // namespace kelvra
