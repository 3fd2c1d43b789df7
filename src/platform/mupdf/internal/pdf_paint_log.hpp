#pragma once
// What a page's drawing paints, in drawing order, as far as the covered-text
// verdict needs it to settle the common cases without rendering
// (pdf_trace_shortcut): where each painting lands, which paintings are flat
// opaque rectangles or fills of one known colour, and every text with the
// bounds of its glyphs near the covered characters. Taken once per page from
// the recorded drawing, at the renders' scale. Internal to platform/mupdf
// (brings in MuPDF).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/mupdf/internal/mupdf_context.hpp"
#include "platform/mupdf/internal/pdf_page_drawing.hpp"

namespace kelvra::platform {

// Where a painting lies in what is open around it (clips, soft masks,
// groups, pattern tiles): `clip` is what the rectangular clips leave
// (infinite without one); `plain` says that nothing else is open but groups
// that paint as if they were not there (normal blending, opaque, no
// knockout). Only then does an opaque fill give its own colour whatever lies
// beneath.
struct PaintPlace {
  fz_rect clip = fz_infinite_rect;
  bool plain = true;
  bool in_mask = false;  // inside a soft mask's definition: paints nothing itself
  // Inside one group that multiplies what it paints with what lies beneath
  // (a highlighter), and otherwise as `plain` would be.
  bool multiplied = false;
};

struct LoggedPaint {
  enum class Kind {
    FLAT_RECT,    // one axis-aligned rectangle filled opaquely, colour as `rgb` when `known_colour`
    FILL,         // another path filled or stroked, in normal blending, of colour `rgb` when `known_colour`
    MULTIPLY,     // a path filled or stroked in a multiplying group, of colour `rgb` when `known_colour`
    OTHER,        // an image, a shading, an image mask, or anything under a soft mask or
                  // a blending group: what it shows is not known
  } kind = Kind::OTHER;
  std::size_t order = 0;  // place in the drawing, shared with the texts
  fz_rect bounds = fz_empty_rect;  // device space; for FLAT_RECT the rectangle itself
  PaintPlace place;
  bool known_colour = false;
  unsigned char rgb[3] = {0, 0, 0};
};

// A glyph of a logged text near the covered characters, in drawing order.
struct LoggedGlyph {
  fz_rect bounds;  // device space, MuPDF's own (those the renders cull with)
  const fz_text_span* span;
  int item;
  std::size_t text;  // its text in PaintLog::texts
};

struct LoggedText {
  enum class Kind { FILL, STROKE, CLIP } kind = Kind::FILL;
  std::size_t order = 0;
  fz_text* text = nullptr;  // kept
  fz_stroke_state* stroke = nullptr;  // kept, for STROKE
  fz_matrix ctm = fz_identity;
  fz_color_params params = fz_default_color_params;
  float alpha = 1;
  PaintPlace place;
  // Filled once, in one colour of a device-independent colour space, not
  // drawn with Type 3 glyphs: then `rgb` is what the renders draw it in.
  bool plain_colour = false;
  unsigned char rgb[3] = {0, 0, 0};
  fz_rect bounds = fz_empty_rect;  // of the glyphs kept (or the whole text, for STROKE and CLIP)
  std::size_t first_glyph = 0;     // FILL: its glyphs in PaintLog::glyphs
  std::size_t glyph_end = 0;
};

// The log of one page's drawing. Made outside MuPDF's fz_try blocks.
class PaintLog {
 public:
  explicit PaintLog(fz_context* ctx) : ctx_(ctx) {}
  ~PaintLog();
  PaintLog(const PaintLog&) = delete;
  PaintLog& operator=(const PaintLog&) = delete;

  // Plays `drawing` under `ctm` into the log, for requests whose pixels lie
  // within `reaches` (device space): glyphs are kept where they reach into
  // their union, at least those that reach into one of them. False when
  // MuPDF failed or `cookie` was raised: the log is then not to be used.
  bool record(const PageDrawing& drawing, fz_matrix ctm, const std::vector<fz_rect>& reaches, fz_cookie* cookie);

  const std::vector<LoggedPaint>& paints() const { return paints_; }
  const std::vector<LoggedText>& texts() const { return texts_; }
  const std::vector<LoggedGlyph>& glyphs() const { return glyphs_; }
  // The glyphs that reach into `reach`, ascending (in drawing order).
  std::vector<std::size_t> glyphs_within(fz_rect reach) const;
  // The drawing asks for what the log does not follow (pattern tiles, render
  // flags, colour spaces other than the device's own for the plain names,
  // clips nested too deep): nothing may be settled from it.
  bool unusual() const { return unusual_; }
  // Colours are mixed in a group whose space is not RGB: the colours the log
  // took may not be those the renders show where they meet.
  bool colours_mixed_elsewhere() const { return mixed_elsewhere_; }

  // For the device; each may fz_throw when memory runs out.
  void add_paint(const LoggedPaint& paint);
  void add_text(const LoggedText& text);
  void add_glyph(const LoggedGlyph& glyph);
  std::size_t glyph_count() const { return glyphs_.size(); }
  std::size_t text_count() const { return texts_.size(); }
  // Whether `bounds` comes into a row of a request's reach (or near it).
  bool near_covered(fz_rect bounds) const;
  // The same for a box that is neither empty nor infinite, without MuPDF's calls.
  bool near_covered_box(fz_rect box) const {
    if (std::max(box.x0, area_.x0) >= std::min(box.x1, area_.x1) ||
        std::max(box.y0, area_.y0) >= std::min(box.y1, area_.y1)) {
      return false;
    }
    return covered_before_[_row(box.y1) + 1] > covered_before_[_row(box.y0)];
  }
  LoggedText& last_text() { return texts_.back(); }
  void mark_unusual() { unusual_ = true; }
  void mark_mixed_elsewhere() { mixed_elsewhere_ = true; }
  std::size_t next_order() { return order_++; }

 private:
  fz_context* ctx_;
  std::vector<LoggedPaint> paints_;
  std::vector<LoggedText> texts_;
  std::vector<LoggedGlyph> glyphs_;
  // The glyphs by the rows of _ROW pixels they overlap (from the top of the
  // union of the reaches), row by row: a page's text is thousands of
  // glyphs, each request's pixels reach a few dozen.
  static constexpr float _ROW = 16;
  fz_rect area_ = fz_empty_rect;
  std::size_t row_count_ = 0;
  // How many of the rows above each row a request's reach comes into (one
  // more entry than rows): whether any row from r0 to r1 is covered is one
  // subtraction, asked once for every glyph of the page.
  std::vector<std::size_t> covered_before_;
  std::vector<std::size_t> row_starts_;
  std::vector<std::size_t> by_row_;
  // Rows are counted from the top of the log's area and clamped to it: every
  // glyph kept reaches into it, whatever its bounds beyond.
  std::size_t _row(float y) const {
    const float within = std::clamp(y, area_.y0, area_.y1);
    return std::min(row_count_ - 1, static_cast<std::size_t>((within - area_.y0) / _ROW));
  }
  void _mark_rows(fz_rect area, const std::vector<fz_rect>& reaches);
  // False when the index would pass its limit (then it is left empty).
  bool _index_rows();
  std::size_t order_ = 0;
  bool unusual_ = false;
  bool mixed_elsewhere_ = false;
};

}  // namespace kelvra::platform
