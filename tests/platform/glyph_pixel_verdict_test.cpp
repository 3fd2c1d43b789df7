// The covered-text verdict read from the glyph pixels stops early once the
// changed pixels decide it. Whatever it skips, it must give the verdict of
// counting every glyph pixel: a table of pixel patterns where a few rows
// change first and many unchanged pixels come later, boxes overlap, the
// share of changed pixels sits on the hidden allowance, unsure pixels
// decide, or only faint ink is there.
#include "platform/mupdf/internal/pdf_text_trace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kelvra::platform {
namespace {

constexpr int WIDTH = 120;
constexpr int HEIGHT = 40;

// A glyph box in page space whose pixels (at TRACE_DPI) are those given.
PdfBox box_of_pixels(int x0, int y0, int x1, int y1) {
  const double points = 72.0 / TRACE_DPI;
  return PdfBox{.x0 = x0 * points, .top = y0 * points, .x1 = x1 * points, .bottom = y1 * points};
}

struct PixelCase {
  std::string name;
  std::vector<fz_irect> boxes;                          // pixels of the covered characters
  std::function<unsigned char(int, int)> grey;          // the text alone, at (x, y)
  std::function<PixelChange(int, int)> change;          // what removing the text does there
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

// Counted over every glyph pixel once, with nothing skipped.
std::optional<TextTrace> counted_verdict(const PixelCase& c) {
  std::vector<unsigned char> seen(WIDTH * HEIGHT, 0);
  std::size_t glyph[2] = {0, 0};
  std::size_t changed[2] = {0, 0};
  std::size_t unsure[2] = {0, 0};
  for (const fz_irect& b : c.boxes) {
    for (int y = b.y0; y < b.y1; ++y) {
      for (int x = b.x0; x < b.x1; ++x) {
        if (seen[y * WIDTH + x]++ != 0 || c.grey(x, y) >= TRACE_FAINT_INK_LEVEL) continue;
        for (int l = c.grey(x, y) < TRACE_INK_LEVEL ? 0 : 1; l < 2; ++l) {
          ++glyph[l];
          changed[l] += c.change(x, y) == PixelChange::YES ? 1 : 0;
          unsure[l] += c.change(x, y) == PixelChange::UNSURE ? 1 : 0;
        }
      }
    }
  }
  const int l = glyph[0] > 0 ? 0 : 1;
  if (glyph[l] == 0) return TextTrace::INVISIBLE;
  const bool hidden = changed[l] * 100 <= glyph[l] * TRACE_HIDDEN_PERCENT;
  if (hidden != ((changed[l] + unsure[l]) * 100 <= glyph[l] * TRACE_HIDDEN_PERCENT)) return std::nullopt;
  return hidden ? TextTrace::HIDDEN : TextTrace::SHOWN;
}

unsigned char ink(int, int) { return 0; }
PixelChange none(int, int) { return PixelChange::NO; }
PixelChange all(int, int) { return PixelChange::YES; }

const PixelCase CASES[] = {
    {"EveryPixelChanges", {{0, 0, 10, 10}}, ink, all},
    {"NoPixelChanges", {{0, 0, 10, 10}}, ink, none},
    // 3 of 100 is the allowance itself: hidden; 4 of 100 shows.
    {"AllowanceChangedInTheFirstRow", {{0, 0, 10, 10}}, ink,
     [](int x, int y) { return y == 0 && x < 3 ? PixelChange::YES : PixelChange::NO; }},
    {"JustOverTheAllowanceInTheFirstRow", {{0, 0, 10, 10}}, ink,
     [](int x, int y) { return y == 0 && x < 4 ? PixelChange::YES : PixelChange::NO; }},
    // A small box that changes wholly, then a large one that does not.
    {"ChangedBoxThenManyUnchanged", {{0, 0, 10, 2}, {0, 2, 100, 22}}, ink,
     [](int, int y) { return y < 2 ? PixelChange::YES : PixelChange::NO; }},
    {"ChangedBoxThenFewUnchanged", {{0, 0, 10, 2}, {0, 2, 10, 22}}, ink,
     [](int, int y) { return y < 2 ? PixelChange::YES : PixelChange::NO; }},
    // The second box lies over the first: its pixels count once.
    {"OverlappingBoxes", {{0, 0, 20, 20}, {0, 0, 20, 20}, {10, 0, 30, 20}}, ink,
     [](int x, int y) { return y < 1 && x < 12 ? PixelChange::YES : PixelChange::NO; }},
    {"UnsurePixelsDecide", {{0, 0, 10, 10}}, ink,
     [](int x, int y) { return y == 0 && x < 2 ? PixelChange::YES : y == 1 ? PixelChange::UNSURE : PixelChange::NO; }},
    {"UnsurePixelsAfterItShows", {{0, 0, 10, 10}}, ink,
     [](int, int y) { return y < 2 ? PixelChange::YES : PixelChange::UNSURE; }},
    // Mostly white: only a few pixels are glyph pixels at all.
    {"SparseInkChangedFirst", {{0, 0, 40, 20}}, [](int x, int y) -> unsigned char { return (x + y) % 7 == 0 ? 0 : 255; },
     [](int, int y) { return y < 3 ? PixelChange::YES : PixelChange::NO; }},
    {"FaintInkOnly", {{0, 0, 10, 10}}, [](int, int) -> unsigned char { return 200; }, all},
    {"FaintInkChangedBesideFullInk", {{0, 0, 10, 10}},
     [](int x, int) -> unsigned char { return x < 9 ? 200 : 0; }, [](int x, int) {
       return x < 9 ? PixelChange::YES : PixelChange::NO;
     }},
    {"NoInk", {{0, 0, 10, 10}}, [](int, int) -> unsigned char { return 255; }, all},
};

class GlyphPixelVerdict : public ::testing::TestWithParam<PixelCase> {};

TEST_P(GlyphPixelVerdict, IsThatOfCountingEveryPixel) {
  const PixelCase& c = GetParam();
  std::vector<unsigned char> grey(WIDTH * HEIGHT);
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) grey[y * WIDTH + x] = c.grey(x, y);
  }
  TextTraceRequest request;
  for (const fz_irect& b : c.boxes) request.glyphs.push_back(box_of_pixels(b.x0, b.y0, b.x1, b.y1));
  for (std::size_t i = 0; i < c.boxes.size(); ++i) {
    const fz_irect pixels = trace_pixels(request.glyphs[i]);
    ASSERT_TRUE(pixels.x0 == c.boxes[i].x0 && pixels.y0 == c.boxes[i].y0 && pixels.x1 == c.boxes[i].x1 &&
                pixels.y1 == c.boxes[i].y1);
  }
  const fz_irect area{0, 0, WIDTH, HEIGHT};
  std::vector<unsigned char> seen;
  const std::optional<TextTrace> verdict = glyph_pixel_verdict(
      request, area, TextOnlyPixels{grey.data(), area}, seen,
      [&](std::size_t, int x, int y) { return c.change(x, y); });
  EXPECT_EQ(verdict, counted_verdict(c));
}

INSTANTIATE_TEST_SUITE_P(Patterns, GlyphPixelVerdict, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return info.param.name; });

// The table covers each verdict, so that a case cannot pass by all agreeing on one.
TEST(GlyphPixelVerdictTable, HoldsEveryVerdict) {
  std::vector<std::optional<TextTrace>> seen;
  for (const PixelCase& c : CASES) seen.push_back(counted_verdict(c));
  for (const std::optional<TextTrace> v : {std::optional<TextTrace>(TextTrace::HIDDEN),
                                           std::optional<TextTrace>(TextTrace::SHOWN),
                                           std::optional<TextTrace>(TextTrace::INVISIBLE),
                                           std::optional<TextTrace>()}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), v), seen.end());
  }
}

}  // namespace
}  // namespace kelvra::platform
