#include "detectors/scanned_text_detector.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "detectors/internal/pii_detector.hpp"
#include "detectors/pii_detector.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/image/jpeg_segments.hpp"
#include "platform/image/raster_image.hpp"
#include "platform/mupdf/pdf_content.hpp"
#include "platform/mupdf/pdf_render.hpp"
#include "platform/mupdf/picture_decoder.hpp"
#include "platform/ocr/text_recognizer.hpp"
#include "text/recognized_text.hpp"
#include "text/utf8.hpp"

namespace kelvra {
namespace {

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

// Collects what one file's recognition gives, page by page.
class Collector {
 public:
  explicit Collector(const Config& config) : config_(config) {}

  // Recognises the picture of page `page` and searches its text; a failure
  // is kept with the page. Throws Error (PII_PATTERN_INVALID) only.
  void recognize(int page, const platform::RasterImage& grey, int dpi, const PlaceFrame& frame) {
    if (stop_) return fail(page, *stop_);
    const platform::GreyPixels pixels{.pixels = grey.pixels.data(), .width = grey.width, .height = grey.height,
                                      .stride = grey.row_bytes(), .dpi = dpi};
    platform::RecognizedText recognized;
    try {
      recognized = platform::recognize_text(pixels, {.languages = config_.ocr.languages});
    } catch (const Error& e) {
      // Without the engine or its language data no later page can be read either.
      if (e.code() == ErrorCode::OCR_UNAVAILABLE || e.code() == ErrorCode::OCR_LANGUAGE_DATA_MISSING) stop_ = e;
      return fail(page, e);
    }
    result_.recognized_pages.push_back(page);
    const PiiPatterns& patterns = config_.pii_detection.patterns;
    const auto categories = _detect_categories(text::normalize_recognized_text(recognized.text), patterns);
    for (const auto& category : categories) pages_by_category_[category].push_back(page);
    if (categories.empty()) return;
    auto& places = result_.finding.recognized_places;
    for (const PiiPlace& place : find_recognized_pii_places(recognized, patterns)) {
      if (places.size() >= MAX_RECOGNIZED_PLACES) break;
      places.push_back(frame.to_record(place, page));
    }
  }

  void fail(int page, const Error& error) {
    auto& failures = result_.failures;
    if (!failures.empty() && failures.back().error == error) {
      failures.back().pages.push_back(page);
    } else {
      failures.push_back({.pages = {page}, .error = error});
    }
  }

  void off(int page) { result_.off_pages.push_back(page); }
  int recognized_count() const { return static_cast<int>(result_.recognized_pages.size()); }

  // The result; an image's matches carry no page.
  RecognitionResult take(bool image) {
    for (auto& [category, pages] : pages_by_category_) {
      result_.finding.has_pii = true;
      result_.finding.detected_categories.push_back(category);
      result_.finding.matches.push_back({.source = PiiSource::RECOGNIZED_TEXT, .category = category,
                                         .pages = image ? std::vector<int>{} : pages});
    }
    return std::move(result_);
  }

 private:
  const Config& config_;
  RecognitionResult result_;
  std::map<std::string, std::vector<int>> pages_by_category_;
  std::optional<Error> stop_;
};

int _visible_chars(const std::string& text) {
  int count = 0;
  for (const char32_t c : text::decode_utf8(text)) {
    if (!text::is_unicode_space(c)) ++count;
  }
  return count;
}

// One page without a text layer: looked at, and read when it is a scan.
void _check_page(const std::filesystem::path& path, int index, const Config& config, Collector& collector) {
  const int page = index + 1;
  const bool read = config.ocr.enabled && collector.recognized_count() < config.ocr.max_pages_per_file;
  platform::ScannedPage scanned;
  try {
    scanned = platform::read_scanned_page(path, index, read ? std::optional<double>(config.ocr.dpi) : std::nullopt,
                                          platform::MAX_RECOGNITION_PIXELS);
  } catch (const Error& e) {
    return collector.fail(page, e);
  }
  if (!scanned.is_scan()) return;
  if (!config.ocr.enabled) return collector.off(page);
  if (!read) {
    return collector.fail(page, Error(ErrorCode::OCR_OVER_LIMIT,
                                      {.limit = Limit{LimitKind::RECOGNITION_PAGES, config.ocr.max_pages_per_file}}));
  }
  // The render shows the page as displayed, so its pixels scale back to the
  // displayed page's points.
  collector.recognize(page, *scanned.grey, scanned.grey_dpi, {.scale = 72.0 / scanned.grey_dpi});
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

// A picture as the engine reads it, and how its places go back to the
// picture as stored.
struct UprightPicture {
  platform::RasterImage grey;
  PlaceFrame frame;
};

// The formats the program does not write, whose pictures are read all the
// same (converted, they go to the court); nothing for any other bytes.
std::optional<std::string> _other_picture_format(std::string_view head) {
  if (head.starts_with(std::string_view("II*\0", 4)) || head.starts_with(std::string_view("MM\0*", 4))) return "TIFF";
  if (head.starts_with("BM")) return "BMP";
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return "GIF";
  return std::nullopt;
}

// The stored picture in grey and the orientation tag that turns it for
// viewing (a JPEG's Exif orientation, a TIFF's own tag).
std::pair<platform::RasterImage, std::optional<std::uint16_t>> _stored_grey(const std::string& bytes) {
  if (const auto format = _other_picture_format(bytes)) {
    platform::RasterImage grey = platform::decode_grey_picture(bytes, *format, platform::MAX_IMAGE_PIXELS);
    return {std::move(grey), *format == "TIFF" ? platform::tiff_orientation(bytes) : std::nullopt};
  }
  const platform::DecodedImage decoded = platform::decode_image_bytes(bytes);
  const bool jpeg = decoded.format == platform::ImageFormat::JPEG;
  return {platform::to_grey(decoded.image), jpeg ? platform::read_jpeg_metadata(bytes).orientation : std::nullopt};
}

// The picture as a viewer shows it: a photo taken sideways is stored
// sideways with an orientation tag, and the engine reads lines across.
UprightPicture _upright_grey(const std::string& bytes) {
  auto [grey, orientation] = _stored_grey(bytes);
  UprightPicture out{.grey = std::move(grey)};
  out.frame.stored_width = out.grey.width;
  out.frame.stored_height = out.grey.height;
  if (orientation) {
    out.grey = platform::turned_upright(out.grey, *orientation);
    out.frame.exif_orientation = *orientation;
  }
  const int upright_width = out.grey.width;
  out.grey = _fitted(std::move(out.grey));
  if (out.grey.width > 0) out.frame.scale = static_cast<double>(upright_width) / out.grey.width;
  return out;
}

}  // namespace

RecognitionResult detect_pii_in_scanned_pages(const std::filesystem::path& path, const Config& config,
                                              platform::PdfSession* session) {
  platform::PdfPageTexts texts;
  try {
    texts = platform::read_pdf_page_texts(path, session);
  } catch (const Error&) {
    return {};
  }
  Collector collector(config);
  const auto& unread = texts.reading.unread_pages;
  for (std::size_t i = 0; i < texts.texts.size(); ++i) {
    const int page = static_cast<int>(i + 1);
    // An unread page is named by the content checks already.
    if (std::find(unread.begin(), unread.end(), page) != unread.end()) continue;
    if (_visible_chars(texts.texts[i]) >= MIN_TEXT_LAYER_CHARS) continue;
    _check_page(path, static_cast<int>(i), config, collector);
  }
  return collector.take(false);
}

RecognitionResult detect_pii_in_image(const std::filesystem::path& path, const Config& config) {
  Collector collector(config);
  if (!config.ocr.enabled) {
    collector.off(1);
    return collector.take(true);
  }
  std::optional<UprightPicture> picture;
  try {
    picture = _upright_grey(platform::read_image_file(path));
  } catch (const Error& e) {
    collector.fail(1, e);
  } catch (const std::filesystem::filesystem_error& e) {
    collector.fail(1, to_error(e));
  }
  // An image says nothing reliable of its resolution: the engine judges it
  // from the size of the characters.
  if (picture) collector.recognize(1, picture->grey, 0, picture->frame);
  return collector.take(true);
}

}  // namespace kelvra
