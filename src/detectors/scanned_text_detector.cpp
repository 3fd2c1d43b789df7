#include "detectors/scanned_text_detector.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "detectors/internal/pii_detector.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/image/jpeg_segments.hpp"
#include "platform/image/raster_image.hpp"
#include "platform/mupdf/pdf_content.hpp"
#include "platform/mupdf/pdf_render.hpp"
#include "platform/ocr/text_recognizer.hpp"
#include "text/recognized_text.hpp"
#include "text/utf8.hpp"

namespace kelvra {
namespace {

int _visible_chars(const std::string& text) {
  int count = 0;
  for (const char32_t c : text::decode_utf8(text)) {
    if (!text::is_unicode_space(c)) ++count;
  }
  return count;
}

// A photograph of a whole sheet has more pixels than recognition needs:
// shrunk to the limit rather than left unread.
platform::RasterImage _fitted(platform::RasterImage grey) {
  const double pixels = static_cast<double>(grey.width) * grey.height;
  const auto limit = static_cast<double>(platform::MAX_RECOGNITION_PIXELS);
  if (pixels <= limit) return grey;
  const double scale = std::sqrt(limit / pixels) * 0.99;
  return platform::shrink_to_fit(grey, static_cast<int>(grey.width * scale), static_cast<int>(grey.height * scale));
}

// The picture as a viewer shows it: a photo taken sideways is stored
// sideways with an Exif orientation, and the engine reads lines across.
platform::RasterImage _upright_grey(const std::string& bytes) {
  const platform::DecodedImage decoded = platform::decode_image_bytes(bytes);
  platform::RasterImage grey = platform::to_grey(decoded.image);
  if (decoded.format != platform::ImageFormat::JPEG) return grey;
  const auto orientation = platform::read_jpeg_metadata(bytes).orientation;
  return orientation ? platform::turned_upright(grey, *orientation) : grey;
}

// The failure, joined to the last one when it has the same reason (pages
// come in ascending order).
void _add_failure(std::vector<RecognitionFailure>& failures, int page, const Error& error) {
  if (!failures.empty() && failures.back().error == error) {
    failures.back().pages.push_back(page);
  } else {
    failures.push_back({.pages = {page}, .error = error});
  }
}

// The text on the picture, searched; a failure of the engine is the reading's.
UnitReading _read_picture(int page, const platform::RasterImage& grey, int dpi, const Config& config) {
  const platform::GreyPixels pixels{.pixels = grey.pixels.data(), .width = grey.width, .height = grey.height,
                                    .stride = grey.row_bytes(), .dpi = dpi};
  std::string text;
  try {
    text = platform::recognize_text(pixels, {.languages = config.ocr.languages});
  } catch (const Error& e) {
    return {.page = page, .failure = e};
  }
  const auto categories = _detect_categories(text::normalize_recognized_text(text), config.pii_detection.patterns);
  return {.page = page, .categories = {categories.begin(), categories.end()}};
}

UnitReading _read_pdf_page(const std::filesystem::path& path, int page, const Config& config) {
  platform::ScannedPage scanned;
  try {
    scanned = platform::read_scanned_page(path, page - 1, config.ocr.dpi, platform::MAX_RECOGNITION_PIXELS);
  } catch (const Error& e) {
    return {.page = page, .failure = e};
  }
  // Listed as a scan a moment ago: only a file changed since renders as something else.
  if (!scanned.grey) return {.page = page, .failure = Error(ErrorCode::OCR_FAILED)};
  return _read_picture(page, *scanned.grey, scanned.grey_dpi, config);
}

UnitReading _read_image(const std::filesystem::path& path, const Config& config) {
  std::optional<platform::RasterImage> grey;
  try {
    grey = _fitted(_upright_grey(platform::read_image_file(path)));
  } catch (const Error& e) {
    return {.page = 1, .failure = e};
  } catch (const std::filesystem::filesystem_error& e) {
    return {.page = 1, .failure = to_error(e)};
  }
  // An image says nothing reliable of its resolution: the engine judges it
  // from the size of the characters.
  return _read_picture(1, *grey, 0, config);
}

}  // namespace

RecognitionWork list_scanned_pages(const std::filesystem::path& path, const Config& config,
                                   platform::PdfSession* session) {
  RecognitionWork work{.path = path};
  platform::PdfPageTexts texts;
  try {
    texts = platform::read_pdf_page_texts(path, session);
  } catch (const Error&) {
    return work;
  }
  const auto& unread = texts.reading.unread_pages;
  for (std::size_t i = 0; i < texts.texts.size(); ++i) {
    const int page = static_cast<int>(i + 1);
    // An unread page is named by the content checks already.
    if (std::find(unread.begin(), unread.end(), page) != unread.end()) continue;
    if (_visible_chars(texts.texts[i]) >= MIN_TEXT_LAYER_CHARS) continue;
    platform::ScannedPage scanned;
    try {
      scanned = platform::read_scanned_page(path, static_cast<int>(i), std::nullopt, platform::MAX_RECOGNITION_PIXELS);
    } catch (const Error& e) {
      _add_failure(work.failures, page, e);
      continue;
    }
    if (!scanned.is_scan()) continue;
    if (!config.ocr.enabled) {
      work.off_pages.push_back(page);
    } else if (static_cast<int>(work.units.size()) < config.ocr.max_pages_per_file) {
      work.units.push_back({.page = page});
    } else {
      _add_failure(work.failures, page,
                   Error(ErrorCode::OCR_OVER_LIMIT,
                         {.limit = Limit{LimitKind::RECOGNITION_PAGES, config.ocr.max_pages_per_file}}));
    }
  }
  return work;
}

RecognitionWork list_image(const std::filesystem::path& path, const Config& config) {
  RecognitionWork work{.path = path, .image = true};
  if (config.ocr.enabled) {
    work.units.push_back({.page = 1, .image = true});
  } else {
    work.off_pages.push_back(1);
  }
  return work;
}

UnitReading read_unit(const RecognitionWork& work, const RecognitionUnit& unit, const Config& config) {
  return unit.image ? _read_image(work.path, config) : _read_pdf_page(work.path, unit.page, config);
}

RecognitionResult fold_recognition(const RecognitionWork& work,
                                   const std::vector<std::optional<UnitReading>>& readings) {
  RecognitionResult result{.off_pages = work.off_pages};
  // Failures found while listing and while reading, in page order.
  std::vector<std::pair<int, Error>> failed;
  for (const RecognitionFailure& f : work.failures) {
    for (const int page : f.pages) failed.emplace_back(page, f.error);
  }
  std::map<std::string, std::vector<int>> pages_by_category;
  for (std::size_t i = 0; i < work.units.size(); ++i) {
    const int page = work.units[i].page;
    const UnitReading* reading = i < readings.size() && readings[i] ? &*readings[i] : nullptr;
    if (reading == nullptr) {
      result.pending_pages.push_back(page);
    } else if (reading->failure) {
      failed.emplace_back(page, *reading->failure);
    } else {
      result.recognized_pages.push_back(page);
      for (const std::string& category : reading->categories) pages_by_category[category].push_back(page);
    }
  }
  std::stable_sort(failed.begin(), failed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [page, error] : failed) _add_failure(result.failures, page, error);
  for (auto& [category, pages] : pages_by_category) {
    result.finding.has_pii = true;
    result.finding.detected_categories.push_back(category);
    result.finding.matches.push_back({.source = PiiSource::RECOGNIZED_TEXT, .category = category,
                                      .pages = work.image ? std::vector<int>{} : pages});
  }
  return result;
}

namespace {

RecognitionResult _read_all(const RecognitionWork& work, const Config& config) {
  std::vector<std::optional<UnitReading>> readings;
  readings.reserve(work.units.size());
  for (const RecognitionUnit& unit : work.units) readings.emplace_back(read_unit(work, unit, config));
  return fold_recognition(work, readings);
}

}  // namespace

RecognitionResult detect_pii_in_scanned_pages(const std::filesystem::path& path, const Config& config,
                                              platform::PdfSession* session) {
  return _read_all(list_scanned_pages(path, config, session), config);
}

RecognitionResult detect_pii_in_image(const std::filesystem::path& path, const Config& config) {
  return _read_all(list_image(path, config), config);
}

}  // namespace kelvra
