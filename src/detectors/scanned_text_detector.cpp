#include "detectors/scanned_text_detector.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "detectors/pii_detector.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/image/jpeg_segments.hpp"
#include "platform/image/raster_image.hpp"
#include "platform/mupdf/pdf_content.hpp"
#include "platform/mupdf/pdf_render.hpp"
#include "platform/mupdf/picture_decoder.hpp"
#include "platform/ocr/text_recognizer.hpp"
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

// How a box in the recognised picture's pixels becomes one in the record's
// coordinates: scaled (points of a page rendered at some resolution, or the
// pixels of a photo before it was shrunk for the engine), then, for a photo
// that was turned upright, turned back to the picture as stored.
struct PlaceFrame {
  double scale = 1;
  int exif_orientation = 1;
  int stored_width = 0;
  int stored_height = 0;

  PiiPlace to_record(PiiPlace place, int page) const {
    const platform::PixelBox box = platform::stored_box(
        {.left = place.x0 * scale, .top = place.top * scale, .right = place.x1 * scale, .bottom = place.bottom * scale},
        stored_width, stored_height, exif_orientation);
    place.page = page;
    place.x0 = box.left;
    place.top = box.top;
    place.x1 = box.right;
    place.bottom = box.bottom;
    return place;
  }
};

// A picture as the engine reads it, and how its places go back to the
// picture as stored.
struct UprightPicture {
  platform::RasterImage grey;
  PlaceFrame frame;
};

// The stored picture in grey and the orientation tag that turns it for
// viewing (a JPEG's Exif orientation, a TIFF's own tag; 1 when it has none).
struct _StoredPicture {
  platform::RasterImage grey;
  int orientation = 1;
};

_StoredPicture _stored_grey(const std::string& bytes) {
  if (const auto format = platform::sniff_other_picture_format(bytes)) {
    _StoredPicture out{.grey = platform::decode_grey_picture(bytes, *format, platform::MAX_IMAGE_PIXELS)};
    if (*format == "TIFF") out.orientation = platform::tiff_orientation(bytes).value_or(1);
    return out;
  }
  const platform::DecodedImage decoded = platform::decode_image_bytes(bytes);
  _StoredPicture out{.grey = platform::to_grey(decoded.image)};
  if (decoded.format == platform::ImageFormat::JPEG) {
    out.orientation = platform::read_jpeg_metadata(bytes).orientation.value_or(1);
  }
  return out;
}

// The picture as a viewer shows it: a photo taken sideways is stored
// sideways with an orientation tag, and the engine reads lines across.
UprightPicture _upright_grey(const std::string& bytes) {
  _StoredPicture stored = _stored_grey(bytes);
  UprightPicture out{.grey = std::move(stored.grey)};
  out.frame.stored_width = out.grey.width;
  out.frame.stored_height = out.grey.height;
  if (stored.orientation != 1) {
    out.grey = platform::turned_upright(out.grey, stored.orientation);
    out.frame.exif_orientation = stored.orientation;
  }
  const int upright_width = out.grey.width;
  out.grey = _fitted(std::move(out.grey));
  if (out.grey.width > 0) out.frame.scale = static_cast<double>(upright_width) / out.grey.width;
  return out;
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

// The text on the picture, searched, and where its matches are; a failure
// of the engine is the reading's.
UnitReading _read_picture(int page, const platform::RasterImage& grey, int dpi, const PlaceFrame& frame,
                          const Config& config) {
  const platform::GreyPixels pixels{.pixels = grey.pixels.data(), .width = grey.width, .height = grey.height,
                                    .stride = grey.row_bytes(), .dpi = dpi};
  platform::RecognizedText recognized;
  try {
    recognized = platform::recognize_text(pixels, {.languages = config.ocr.languages});
  } catch (const Error& e) {
    return {.page = page, .failure = e};
  }
  const RecognizedPii found = find_recognized_pii(recognized, config.pii_detection.patterns);
  UnitReading reading{.page = page, .categories = {found.categories.begin(), found.categories.end()}};
  for (const PiiPlace& place : found.places) {
    if (reading.places.size() >= MAX_RECOGNIZED_PLACES) break;
    reading.places.push_back(frame.to_record(place, page));
  }
  return reading;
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
  // The render shows the page as displayed, so its pixels scale back to the
  // displayed page's points.
  return _read_picture(page, *scanned.grey, scanned.grey_dpi, {.scale = 72.0 / scanned.grey_dpi}, config);
}

UnitReading _read_image(const std::filesystem::path& path, const Config& config) {
  std::string bytes;
  std::optional<UprightPicture> picture;
  try {
    bytes = platform::read_image_file(path);
    picture = _upright_grey(bytes);
  } catch (const Error& e) {
    return {.page = 1, .failure = e};
  } catch (const std::filesystem::filesystem_error& e) {
    return {.page = 1, .failure = to_error(e)};
  }
  // An image says nothing reliable of its resolution: the engine judges it
  // from the size of the characters.
  UnitReading reading = _read_picture(1, picture->grey, 0, picture->frame, config);
  if (const auto format = platform::sniff_other_picture_format(bytes)) {
    reading.picture_pages = platform::picture_page_count(bytes, *format);
  }
  return reading;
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
      // The decoders read a picture's first page only: the others are not checked.
      for (int later = 2; later <= reading->picture_pages; ++later) {
        failed.emplace_back(later, Error(ErrorCode::OCR_LATER_PAGES_UNREAD));
      }
      result.recognized_pages.push_back(page);
      for (const std::string& category : reading->categories) pages_by_category[category].push_back(page);
      auto& places = result.finding.recognized_places;
      const std::size_t room = MAX_RECOGNIZED_PLACES - std::min(places.size(), MAX_RECOGNIZED_PLACES);
      places.insert(places.end(), reading->places.begin(),
                    reading->places.begin() + static_cast<std::ptrdiff_t>(std::min(room, reading->places.size())));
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

std::vector<std::optional<UnitReading>> read_units(const RecognitionWork& work, const Config& config) {
  std::vector<std::optional<UnitReading>> readings;
  readings.reserve(work.units.size());
  for (const RecognitionUnit& unit : work.units) readings.emplace_back(read_unit(work, unit, config));
  return readings;
}

}  // namespace kelvra
