#pragma once
// Personal information on scanned pages and in images: the pages that show
// only a picture are read by text recognition and searched with the same
// patterns as a text layer. Pages with a text layer are never read twice.
//
// Reading a page takes seconds, so a file's recognition comes in three
// steps that the scan may run on different threads and at different times:
// list the work (which pages are pictures, what is already settled), read
// each unit (one page, or one image file) on its own, and fold the readings
// into the file's result.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config.hpp"
#include "errors/error.hpp"
#include "models.hpp"
#include "platform/pdf/pdf_session.hpp"

namespace kelvra {

// A page's text layer with fewer visible characters than this counts as
// empty: a scan may carry a stamped evidence number or a page number.
inline constexpr int MIN_TEXT_LAYER_CHARS = 10;
// Places of recognised matches kept per file for the preview: a page list
// of phone numbers keeps them all, a file of thousands stops there.
inline constexpr std::size_t MAX_RECOGNIZED_PLACES = 1000;

// Pages (of a PDF, or page 1 for an image) that could not be recognised for
// one and the same reason.
struct RecognitionFailure {
  std::vector<int> pages;  // 1-based, ascending
  Error error;
  friend bool operator==(const RecognitionFailure&, const RecognitionFailure&) = default;
};

struct RecognitionResult {
  PiiFinding finding;                     // matches from PiiSource::RECOGNIZED_TEXT
  std::vector<int> recognized_pages;      // read and searched
  std::vector<int> off_pages;             // image only, left as recognition is switched off
  std::vector<RecognitionFailure> failures;
  std::vector<int> pending_pages;         // not read yet: the recognition is still running
};

// One piece of recognition: a page of a PDF, or a whole image file (page 1).
struct RecognitionUnit {
  int page = 1;
  bool image = false;
};

// What recognition has to do for one file, and what looking at it settled.
struct RecognitionWork {
  std::filesystem::path path;
  bool image = false;
  std::vector<RecognitionUnit> units;        // in page order
  std::vector<int> off_pages;                // pictures left unread as recognition is off
  std::vector<RecognitionFailure> failures;  // pages that could not be looked at, or over the page limit
};

// What reading one unit gave: the categories found on it and where on the
// page they are, or why it could not be read.
struct UnitReading {
  int page = 1;
  std::vector<std::string> categories;  // code-point order
  std::vector<PiiPlace> places;         // in the record's coordinates (PiiPlace)
  std::optional<Error> failure;
  // An image file's pages (TIFF) or frames (GIF): only the first is read,
  // the others are named as unread.
  int picture_pages = 1;
};

// The PDF's pages without a text layer that images cover for the most part.
// The text layer is the one the session's reading kept. Never throws for the
// file's content: a document the content reader cannot open gives no work
// (the content checks report it). The first ocr.max_pages_per_file pictures
// are to be read, the others fail with the limit.
RecognitionWork list_scanned_pages(const std::filesystem::path& path, const Config& config,
                                   platform::PdfSession* session);

// An image file (JPEG, PNG, TIFF, BMP or GIF): one unit, or its page off
// when recognition is off.
RecognitionWork list_image(const std::filesystem::path& path, const Config& config);

// Reads one unit of `work` (an image, told by its content, as a viewer shows
// it: the Exif orientation of a JPEG and the orientation tag of a TIFF
// applied; the first page of a TIFF, the first frame of a GIF, counting the
// others). Safe on any thread; a failure to read is part of the result. Throws Error (PII_PATTERN_INVALID) only.
UnitReading read_unit(const RecognitionWork& work, const RecognitionUnit& unit, const Config& config);

// The file's result from its work and one reading per unit, in the order of
// work.units; a unit without its reading is still pending. An image's
// matches carry no page; the pages of an image after its first fail with
// OCR_LATER_PAGES_UNREAD.
RecognitionResult fold_recognition(const RecognitionWork& work,
                                   const std::vector<std::optional<UnitReading>>& readings);

// Every unit of `work` read in turn on the calling thread, in its order.
std::vector<std::optional<UnitReading>> read_units(const RecognitionWork& work, const Config& config);

}  // namespace kelvra
