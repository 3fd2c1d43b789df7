#include "detectors/redaction_detector.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "detectors/internal/redaction_detector.hpp"
#include "text/utf8.hpp"

namespace kelvra {
namespace {

// Boxes with covered text listed per file. A page of
// shaded table cells has a few hundred; each listed box keeps its snippet.
constexpr std::size_t _MAX_LISTED_BOXES = 10000;
// Outline points tested against characters on one page (see _covers).
constexpr std::size_t _MAX_WINDING_WORK = 20'000'000;

// The characters whose centres lie in the box, in the page's reading order,
// and the boxes of those that draw something (not white space).
struct _Covered {
  std::string text;
  std::vector<platform::PdfBox> glyphs;
};

// The page's characters by where their centres lie, in a uniform grid, so
// that a box looks only at the characters of the cells it overlaps: a page of
// thousands of boxes and hundreds of thousands of characters would otherwise
// compare every box with every character.
class _CharGrid {
 public:
  explicit _CharGrid(const std::vector<platform::PdfChar>& chars) {
    if (chars.empty()) return;
    x0_ = x1_ = _cx(chars.front());
    y0_ = y1_ = _cy(chars.front());
    for (const auto& ch : chars) {
      x0_ = std::min(x0_, _cx(ch));
      x1_ = std::max(x1_, _cx(ch));
      y0_ = std::min(y0_, _cy(ch));
      y1_ = std::max(y1_, _cy(ch));
    }
    // About one character per cell on average, at most _MAX_SIDE cells a side.
    side_ = std::clamp<std::size_t>(static_cast<std::size_t>(std::sqrt(static_cast<double>(chars.size()))), 1,
                                    _MAX_SIDE);
    // One flat array sorted by cell (a counting sort): a vector per cell made
    // building the grid cost more than looking up every box on the page.
    std::vector<std::uint32_t> cell_of(chars.size());
    starts_.assign(side_ * side_ + 1, 0);
    for (std::size_t i = 0; i < chars.size(); ++i) {
      cell_of[i] = static_cast<std::uint32_t>(_row(_cy(chars[i])) * side_ + _column(_cx(chars[i])));
      ++starts_[cell_of[i] + 1];
    }
    for (std::size_t c = 1; c < starts_.size(); ++c) starts_[c] += starts_[c - 1];
    std::vector<std::size_t> next(starts_.begin(), starts_.end() - 1);
    indices_.resize(chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) indices_[next[cell_of[i]]++] = i;
  }

  // Indices of the characters whose cells `box` overlaps, ascending (the page's reading order).
  std::vector<std::size_t> near(const CoveringBox& box) const {
    std::vector<std::size_t> out;
    if (indices_.empty() || box.x1 < x0_ || box.x0 > x1_ || box.bottom < y0_ || box.top > y1_) return out;
    const std::size_t c0 = _column(box.x0), c1 = _column(box.x1);
    const std::size_t r0 = _row(box.top), r1 = _row(box.bottom);
    for (std::size_t r = r0; r <= r1; ++r) {
      const auto first = indices_.begin() + static_cast<std::ptrdiff_t>(starts_[r * side_ + c0]);
      const auto last = indices_.begin() + static_cast<std::ptrdiff_t>(starts_[r * side_ + c1 + 1]);
      out.insert(out.end(), first, last);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  static constexpr std::size_t _MAX_SIDE = 512;
  static double _cx(const platform::PdfChar& ch) { return (ch.box.x0 + ch.box.x1) / 2; }
  static double _cy(const platform::PdfChar& ch) { return (ch.box.top + ch.box.bottom) / 2; }
  static std::size_t _slot(double v, double lo, double hi, std::size_t side) {
    if (!(hi > lo) || !(v > lo)) return 0;  // also NaN
    const double at = (v - lo) / (hi - lo) * static_cast<double>(side);
    return at >= static_cast<double>(side - 1) ? side - 1 : static_cast<std::size_t>(at);
  }
  std::size_t _column(double x) const { return _slot(x, x0_, x1_, side_); }
  std::size_t _row(double y) const { return _slot(y, y0_, y1_, side_); }

  double x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
  std::size_t side_ = 0;
  std::vector<std::size_t> starts_;   // per cell, row by row: where its characters begin in indices_
  std::vector<std::size_t> indices_;  // the characters, cell by cell, ascending within each cell
};

// Whether the box covers the character's centre: within its bounds and, for a
// filled path, in one of its rectangles where the path's fill paints.
// `winding_work` counts the outline points tested on the page; past
// _MAX_WINDING_WORK every point in a rectangle counts as painted: a hole
// reported as covered is a false alarm a person can dismiss, a covered
// character missed is text that slips through.
bool _covers(const CoveringBox& box, const platform::PdfChar& ch, std::size_t& winding_work) {
  if (!_center_within(ch, box.x0, box.top, box.x1, box.bottom)) return false;
  if (box.path == nullptr) return true;
  const double cx = (ch.box.x0 + ch.box.x1) / 2;
  const double cy = (ch.box.top + ch.box.bottom) / 2;
  if (!box.path->in_rects(cx, cy)) return false;
  if (box.path->outline.empty() || winding_work > _MAX_WINDING_WORK) return true;
  winding_work += box.path->outline.size();
  return box.path->paints(cx, cy);
}

_Covered _covered(const platform::PdfPageContent& page, const _CharGrid& grid, const CoveringBox& box,
                  std::size_t& winding_work) {
  _Covered out;
  for (const std::size_t i : grid.near(box)) {
    const auto& ch = page.chars[i];
    if (!_covers(box, ch, winding_work)) continue;
    const std::string c = text::encode_utf8(ch.code);
    out.text += c;
    if (!text::strip_unicode_space(c).empty()) out.glyphs.push_back(ch.box);
  }
  out.text = text::strip_unicode_space(out.text);
  return out;
}

std::optional<CoveredTextVerdict> _verdict(const std::optional<platform::TextTrace>& trace) {
  if (!trace) return std::nullopt;
  switch (*trace) {
    case platform::TextTrace::HIDDEN: return CoveredTextVerdict::HIDDEN;
    case platform::TextTrace::SHOWN: return CoveredTextVerdict::SHOWN;
    case platform::TextTrace::INVISIBLE: return CoveredTextVerdict::INVISIBLE_TEXT;
  }
  return std::nullopt;
}

std::string _snippet(const std::string& covered) {
  if (text::code_point_count(covered) <= _SNIPPET_MAX_LENGTH) return covered;
  return text::take_code_points(covered, _SNIPPET_MAX_LENGTH) + "…";
}

// Only a page with covered characters is rendered, and only its boxes' regions.
void _check_page(const platform::PdfPageContent& page, platform::PdfPageTracer& tracer, RedactionFinding& finding) {
  std::vector<platform::TextTraceRequest> requests;
  const std::size_t first = finding.covered_boxes.size();
  const std::vector<CoveringBox> boxes = _covering_boxes(page);
  if (boxes.empty()) return;  // most pages: no grid to build
  const _CharGrid grid(page.chars);
  bool covers_text = false;
  std::size_t winding_work = 0;
  for (const auto& box : boxes) {
    _Covered covered = _covered(page, grid, box, winding_work);
    if (covered.text.empty()) continue;
    covers_text = true;
    // A file of millions of covering boxes is listed up to a bound; its pages are all named.
    if (finding.covered_boxes.size() >= _MAX_LISTED_BOXES) continue;
    finding.covered_boxes.push_back(CoveredBox{page.number, box.kind, box.x0, box.top, box.x1, box.bottom,
                                               _snippet(covered.text), std::nullopt});
    requests.push_back({{box.x0, box.top, box.x1, box.bottom}, std::move(covered.glyphs)});
  }
  if (!covers_text) return;
  finding.pages_with_residual_text.push_back(page.number);
  if (requests.empty()) return;
  const auto traces = tracer.trace(requests);
  for (std::size_t i = 0; i < traces.size(); ++i) finding.covered_boxes[first + i].verdict = _verdict(traces[i]);
}

}  // namespace

std::vector<CoveringBox> _covering_boxes(const platform::PdfPageContent& page) {
  std::vector<CoveringBox> boxes;
  for (const auto& path : page.filled_paths) {
    const platform::PdfBox b = path.bounds();
    boxes.push_back({b.x0, b.top, b.x1, b.bottom, CoverKind::FILLED_SHAPE, &path});
  }
  for (const auto& a : page.annotations) {
    CoverKind kind = CoverKind::HIGHLIGHT;
    if (a.kind == platform::PdfAnnotationKind::FILLED_SQUARE) kind = CoverKind::FILLED_SHAPE;
    if (a.kind == platform::PdfAnnotationKind::REDACT) kind = CoverKind::REDACT_ANNOTATION;
    boxes.push_back({a.box.x0, a.box.top, a.box.x1, a.box.bottom, kind});
  }
  return boxes;
}

bool _center_within(const platform::PdfChar& ch, double x0, double top, double x1, double bottom) {
  const double cx = (ch.box.x0 + ch.box.x1) / 2;
  const double cy = (ch.box.top + ch.box.bottom) / 2;
  return x0 <= cx && cx <= x1 && top <= cy && cy <= bottom;
}

std::size_t hidden_box_count(const RedactionFinding& finding) {
  return static_cast<std::size_t>(std::count_if(finding.covered_boxes.begin(), finding.covered_boxes.end(),
                                                [](const CoveredBox& b) {
                                                  return b.verdict == CoveredTextVerdict::HIDDEN;
                                                }));
}

std::vector<platform::PdfPageErase> hidden_box_areas(const std::filesystem::path& path,
                                                     const RedactionFinding& finding) {
  std::map<int, std::vector<const CoveredBox*>> wanted;
  for (const CoveredBox& b : finding.covered_boxes) {
    if (b.verdict == CoveredTextVerdict::HIDDEN) wanted[b.page].push_back(&b);
  }
  std::vector<platform::PdfPageErase> pages;
  if (wanted.empty()) return pages;
  platform::visit_pdf_pages(path, [&](const platform::PdfPageContent& page) {
    const auto it = wanted.find(page.number);
    if (it == wanted.end()) return;
    platform::PdfPageErase erase{.page = page.number, .areas = {}};
    // The same reading of the same file gives the same boxes, to the bit.
    for (const CoveringBox& box : _covering_boxes(page)) {
      const bool hidden = std::any_of(it->second.begin(), it->second.end(), [&](const CoveredBox* b) {
        return b->kind == box.kind && b->x0 == box.x0 && b->top == box.top && b->x1 == box.x1 &&
               b->bottom == box.bottom;
      });
      if (!hidden) continue;
      platform::PdfEraseArea area{.box = {box.x0, box.top, box.x1, box.bottom}, .path = std::nullopt};
      if (box.path != nullptr) area.path = *box.path;
      erase.areas.push_back(std::move(area));
    }
    pages.push_back(std::move(erase));
  });
  std::size_t areas = 0;
  for (const auto& p : pages) areas += p.areas.size();
  if (areas < hidden_box_count(finding)) throw Error(ErrorCode::HIDDEN_BOX_NOT_FOUND, {.path = path});
  return pages;
}

std::optional<RedactionFinding> detect_redaction_residue(const std::filesystem::path& path,
                                                         platform::PdfReading* reading, platform::PdfSession* session) {
  platform::PdfReading got;
  std::optional<RedactionFinding> result;
  try {
    RedactionFinding finding;
    got = platform::visit_pdf_pages(path,
                                    [&](const platform::PdfPageContent& page, platform::PdfPageTracer& tracer) {
                                      _check_page(page, tracer, finding);
                                    },
                                    session);
    finding.has_residual_text = !finding.pages_with_residual_text.empty();
    // What readable pages showed stands, unless no page could be read at all.
    if (!got.nothing_read()) result = std::move(finding);
  } catch (const Error& e) {
    got = {.limit = e.limit(), .failed = true};
  } catch (const std::exception&) {
    got = {.failed = true};
  }
  if (reading != nullptr) *reading = std::move(got);
  return result;
}

}  // namespace kelvra
