/*
 * Draws a label at the top right of PDF pages, as an overlay, or of an image, into its pixels.
 * stamp_file chooses the route by the detected format; stamp_pdf passes each page to
 * stamp_pdf_page, which also serves callers that hold a document open themselves. PDF geometry is
 * worked out in points and shrinks as a whole on a small page, while image geometry is in pixels
 * and only its margins give way. Two things outlive a call: the flag that the PDF font is
 * registered, and the list of image font files, which is reached through a lock.
 */
#include "processors/evidence_stamp.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>

#include "models.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/image/raster_image.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/os/safe_write.hpp"
#include "processors/internal/evidence_stamp.hpp"

namespace kelvra {

const std::array<std::string, 3> _IMAGE_FONT_CANDIDATES = {
    "C:\\Windows\\Fonts\\meiryo.ttc", "C:\\Windows\\Fonts\\YuGothM.ttc", "C:\\Windows\\Fonts\\msgothic.ttc"};

namespace {


// Both colour tables must know every style that is configured: the lookups use at(), which throws
// for a missing key. PDF components run from 0 to 1, image components from 0 to 255.
const std::map<std::string, platform::PdfRgb> _PDF_STYLE_COLORS = {
    {"black", {0, 0, 0}}, {"red", {1, 0, 0}}, {"red_boxed", {1, 0, 0}}};
const std::map<std::string, platform::Rgb8> _IMAGE_STYLE_COLORS = {
    {"black", {0, 0, 0}}, {"red", {255, 0, 0}}, {"red_boxed", {255, 0, 0}}};
constexpr platform::Rgb8 _HALO_COLOR{255, 255, 255};
constexpr int _HALO_OFFSETS[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};

// An inch is 25.4 mm, 72 points or, for images, 96 pixels: a margin of 10 mm is about 28.35 points
// or 37.8 pixels.
constexpr double _PT_PER_MM = 72.0 / 25.4;
constexpr double _PX_PER_MM = 96.0 / 25.4;
constexpr double _PX_PER_PT = 96.0 / 72.0;

bool _font_registered = false;

std::vector<std::filesystem::path> _default_candidates() {
  // Windows need not live on C:, and a font installed for one user only lies
  // in that user's own font folder: each font is looked for in the folders
  // this Windows names first, in the fixed paths after.
  std::vector<std::filesystem::path> out;
  const std::vector<std::filesystem::path> folders = platform::windows_font_folders();
  // The font is the outer loop, so the first font is looked for in all the folders before the
  // second one is considered. With no folders named, only the fixed paths remain.
  for (const std::string& fixed : _IMAGE_FONT_CANDIDATES) {
    const std::string file_name = fixed.substr(fixed.rfind('\\') + 1);
    for (const auto& folder : folders) out.push_back(folder / platform::utf8_to_path(file_name));
  }
  out.insert(out.end(), _IMAGE_FONT_CANDIDATES.begin(), _IMAGE_FONT_CANDIDATES.end());
  // Japanese fonts of Linux machines, after the Windows ones.
  out.emplace_back("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
  out.emplace_back("/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc");
  out.emplace_back("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf");
  return out;
}

// The fonts tried for image stamps. Tests replace the list; stamps and the
// preview read it from different threads, so it is read and replaced whole
// under a lock.
struct _FontCandidates {
  std::mutex mutex;
  std::vector<std::filesystem::path> paths = _default_candidates();
};

// Built on the first call; the language makes that first construction safe between threads.
_FontCandidates& _font_candidates() {
  static _FontCandidates candidates;
  return candidates;
}

// The copy is made while the lock is held, so a caller can walk through its list while another
// thread replaces the shared one.
std::vector<std::filesystem::path> _candidates() {
  _FontCandidates& candidates = _font_candidates();
  const std::lock_guard lock(candidates.mutex);
  return candidates.paths;
}

void _replace_candidates(std::vector<std::filesystem::path> paths) {
  _FontCandidates& candidates = _font_candidates();
  const std::lock_guard lock(candidates.mutex);
  candidates.paths = std::move(paths);
}

std::string _join_windows_candidates() {
  std::string out;
  for (const auto& c : _IMAGE_FONT_CANDIDATES) out += (out.empty() ? "" : ", ") + c;
  return out;
}

// Glyph offsets count from the pen and the baseline with y growing downwards, so a glyph rising 10
// pixels above the baseline has top -10. Coverage is stored row by row, width entries to a row,
// and sets how strongly the colour is blended in.
void _draw_text(platform::RasterImage& image, const platform::TextRaster& text, int pen_x, int baseline,
                platform::Rgb8 color) {
  for (const auto& glyph : text.glyphs) {
    for (int y = 0; y < glyph.height; ++y) {
      for (int x = 0; x < glyph.width; ++x) {
        const std::uint8_t c = glyph.coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(glyph.width) + static_cast<std::size_t>(x)];
        platform::blend_pixel(image, pen_x + glyph.left + x, baseline + glyph.top + y, color, c);
      }
    }
  }
}

}  // namespace

std::vector<std::filesystem::path> image_font_candidates() { return _candidates(); }
void set_image_font_candidates(std::vector<std::filesystem::path> candidates) {
  _replace_candidates(std::move(candidates));
}
void reset_image_font_candidates() { _replace_candidates(_default_candidates()); }

// 2.5 gives 2 and 3.5 gives 4. Halves below zero follow the same rule: -2.5 has floor -3, which is
// odd, so the result is -2.
int _round_half_even(double value) {
  const double floor = std::floor(value);
  const double rest = value - floor;
  if (rest > 0.5) return static_cast<int>(floor) + 1;
  if (rest < 0.5) return static_cast<int>(floor);
  return std::fmod(floor, 2.0) == 0 ? static_cast<int>(floor) : static_cast<int>(floor) + 1;
}

bool _pdf_font_registered() { return _font_registered; }

void _ensure_pdf_font_registered() {
  if (_font_registered) return;
  platform::register_pdf_cid_font(_PDF_STAMP_FONT);
  // Set only after the registration has returned: if that throws, the next stamp tries again.
  _font_registered = true;
}

namespace {

// Below the baseline, the stamp's type reaches at most this part of its size
// (the descent of the Japan1 fonts' bounding box).
constexpr double _PDF_STAMP_DESCENT_EM = 0.25;

// The origin is at the lower left, so margins are taken off the page's width and height. On a page
// 800 high, a top margin of 28 and a type size of 12 put the baseline at 760. The scale multiplies
// every length, the margins included; _pdf_stamp_layout depends on that.
PdfStampLayout _scaled_pdf_stamp_layout(double page_width, double page_height, const std::string& label,
                                        const EvidenceStampConfig& config, double scale) {
  PdfStampLayout layout;
  layout.font_size = config.font_size_pt() * scale;
  layout.right_x = page_width - config.margin_right_mm() * _PT_PER_MM * scale;
  layout.baseline_y = page_height - config.margin_top_mm() * _PT_PER_MM * scale - layout.font_size;
  if (config.style() == "red_boxed") {
    const double w = platform::pdf_text_advance(label, layout.font_size);
    const double pad = config.box_padding_mm() * _PT_PER_MM * scale;
    // The padding lies outside the text on all sides, so the frame reaches into the right margin:
    // with right_x 500, a text 40 wide and padding 3, it runs from 457 to 503.
    layout.box = platform::PdfOverlayRectangle{.x = layout.right_x - w - pad,
                                               .y = layout.baseline_y - pad,
                                               .width = w + 2 * pad,
                                               .height = layout.font_size + 2 * pad,
                                               .line_width = config.box_line_width_pt() * scale,
                                               .stroke = _PDF_STYLE_COLORS.at(config.style())};
  }
  return layout;
}

// How far the stamp reaches from the page's right edge leftwards and from
// its top edge downwards.
std::pair<double, double> _pdf_stamp_reach(double page_width, double page_height, const std::string& label,
                                           const PdfStampLayout& layout) {
  double left = layout.right_x - platform::pdf_text_advance(label, layout.font_size);
  double bottom = layout.baseline_y - _PDF_STAMP_DESCENT_EM * layout.font_size;
  if (layout.box) {
    // A stroke is centred on its path, so half of the line's width lies outside the rectangle.
    left = std::min(left, layout.box->x - layout.box->line_width / 2);
    bottom = std::min(bottom, layout.box->y - layout.box->line_width / 2);
  }
  return {page_width - left, page_height - bottom};
}

}  // namespace

std::optional<PdfStampLayout> _pdf_stamp_layout(double page_width, double page_height, const std::string& label,
                                                const EvidenceStampConfig& config) {
  // Written as a negated test so that a NaN size is turned away too.
  if (!(page_width > 0 && page_height > 0)) return std::nullopt;
  const PdfStampLayout full = _scaled_pdf_stamp_layout(page_width, page_height, label, config, 1.0);
  const auto [reach_x, reach_y] = _pdf_stamp_reach(page_width, page_height, label, full);
  if (reach_x <= page_width && reach_y <= page_height) return full;
  // Every length of the stamp is proportional to the scale, so is its reach.
  const double scale = std::min(page_width / reach_x, page_height / reach_y) * (1 - 1e-9);
  // The minimum concerns shrunk type only: 12 points at 0.8 gives 9.6 and is drawn, at 0.3 it
  // gives 3.6 and the page is given up. A smaller configured size that fits was returned above.
  if (config.font_size_pt() * scale < MIN_PDF_STAMP_FONT_PT) return std::nullopt;
  return _scaled_pdf_stamp_layout(page_width, page_height, label, config, scale);
}

bool stamp_pdf_page(platform::PdfEditPage& page, const std::string& label, const EvidenceStampConfig& config) {
  _ensure_pdf_font_registered();
  // The label belongs at the top right of the page as the reader sees it:
  // the overlay is drawn at the displayed size and placed upright.
  const double width = page.displayed_width();
  const double height = page.displayed_height();
  const std::optional<PdfStampLayout> layout = _pdf_stamp_layout(width, height, label, config);
  if (!layout) return false;
  platform::PdfOverlay overlay{.width = width, .height = height};
  if (layout->box) overlay.rectangles.push_back(*layout->box);
  overlay.texts.push_back({.utf8 = label,
                           .font_name = _PDF_STAMP_FONT,
                           .font_size = layout->font_size,
                           .right_x = layout->right_x,
                           .baseline_y = layout->baseline_y,
                           .fill = _PDF_STYLE_COLORS.at(config.style())});
  // The page is touched only here, after the layout and the colour lookup have succeeded.
  page.place_overlay(overlay);
  return true;
}

StampResult stamp_pdf(const std::filesystem::path& input_path, const std::filesystem::path& output_path,
                      const std::string& label, const EvidenceStampConfig& config) {
  StampResult result;
  platform::write_replacing(output_path, [&](const std::filesystem::path& temp) {
    // Starts afresh whenever the callback runs, so labels of an earlier run cannot pile up in the
    // result.
    result = {};
    platform::PdfEditDocument document = platform::PdfEditDocument::open(input_path);
    for (int i = 0; i < document.page_count(); ++i) {
      platform::PdfEditPage page = document.page(i);
      const bool placed = stamp_pdf_page(page, label, config);
      result.page_labels.push_back(placed ? label : std::string());
      if (!placed) result.unplaced_pages.push_back(i + 1);
    }
    // Written even if no page had room for the label; the result then lists all the pages as
    // unplaced.
    document.write(temp);
  });
  return result;
}

platform::FontFace _load_image_font(int size_px) {
  for (const auto& candidate : _candidates()) {
    std::error_code ec;
    // The error_code form reports a path that cannot be examined as false instead of throwing, and
    // the search goes on to the next candidate.
    if (std::filesystem::is_regular_file(candidate, ec)) return platform::FontFace(candidate, 0, size_px);
  }
  throw Error(ErrorCode::STAMP_FONT_NOT_FOUND, {.detail = _join_windows_candidates()});
}

// Margins are capped so that the anchor stays in the image: a margin of 38 pixels on an image 30
// wide becomes 29, which puts x at 1. An image lower than the type gets a top margin of 0.
ImageStampAnchor _image_stamp_anchor(int image_width, int image_height, const EvidenceStampConfig& config) {
  ImageStampAnchor anchor;
  anchor.font_px = std::max(1, _round_half_even(config.font_size_pt()));
  const int right = std::min(_round_half_even(config.margin_right_mm() * _PX_PER_MM), std::max(0, image_width - 1));
  const int top = std::min(_round_half_even(config.margin_top_mm() * _PX_PER_MM), std::max(0, image_height - anchor.font_px));
  anchor.x = image_width - right;
  anchor.y = top;
  return anchor;
}

void stamp_image(const std::filesystem::path& input_path, const std::filesystem::path& output_path,
                 const std::string& label, const EvidenceStampConfig& config) {
  platform::DecodedImage decoded = platform::decode_image(input_path);
  platform::RasterImage& image = decoded.image;
  const ImageStampAnchor anchor = _image_stamp_anchor(image.width, image.height, config);
  const platform::FontFace font = _load_image_font(anchor.font_px);
  const platform::TextRaster text = font.render(label);
  // The anchor is the label's right end and its ascender line, whereas drawing starts from the
  // left end and the baseline.
  const int pen_x = anchor.x - text.advance;
  const int baseline = anchor.y + font.ascender();
  const platform::Rgb8 color = _IMAGE_STYLE_COLORS.at(config.style());

  // The halo goes first, one pixel off in each diagonal direction, so that the coloured text
  // covers its middle and a light rim remains against dark backgrounds.
  for (const auto& offset : _HALO_OFFSETS) _draw_text(image, text, pen_x + offset[0], baseline + offset[1], _HALO_COLOR);
  _draw_text(image, text, pen_x, baseline, color);

  if (config.style() == "red_boxed") {
    int left = pen_x, right = anchor.x, top = anchor.y, bottom = anchor.y + anchor.font_px;
    if (!text.glyphs.empty()) {
      // Top and bottom start from a real glyph, so the frame follows the drawn shapes and not the
      // nominal type height: with baseline 30, a glyph of top -10 and height 12 spans 20 to 32.
      // Left and right start from the pen and the anchor and can only widen. Without glyphs the
      // nominal box stays.
      top = bottom = baseline + text.glyphs.front().top;
      for (const auto& g : text.glyphs) {
        left = std::min(left, pen_x + g.left);
        right = std::max(right, pen_x + g.left + g.width);
        top = std::min(top, baseline + g.top);
        bottom = std::max(bottom, baseline + g.top + g.height);
      }
    }
    const int pad = _round_half_even(config.box_padding_mm() * _PX_PER_MM);
    // A thin line of 0.3 points is 0.4 pixels and would round to 0; the minimum keeps the frame
    // visible.
    const int line = std::max(1, _round_half_even(config.box_line_width_pt() * _PX_PER_PT));
    platform::draw_rectangle_outline(image, left - pad, top - pad, right + pad, bottom + pad, color, line);
  }
  // The source's own quality: a stamp is no reason for a larger file.
  platform::write_bytes_replacing(output_path, platform::encode_image(image, decoded.format,
                                                                      decoded.jpeg_quality.value_or(platform::JPEG_QUALITY)));
}

StampResult stamp_file(const std::filesystem::path& input_path, const std::filesystem::path& output_path,
                       const std::string& label, const EvidenceStampConfig& config, const std::string& detected_format) {
  const FormatSupport& support = support_of(format_named(detected_format));
  if (support.stamp && support.family == FormatFamily::PDF) return stamp_pdf(input_path, output_path, label, config);
  if (support.stamp && support.family == FormatFamily::IMAGE) {
    stamp_image(input_path, output_path, label, config);
    return StampResult{.page_labels = {label}};
  }
  throw Error(ErrorCode::STAMP_FORMAT_UNSUPPORTED, {.detail = detected_format});
}

}  // namespace kelvra
