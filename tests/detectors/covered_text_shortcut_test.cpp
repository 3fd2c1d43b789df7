// The covered-text verdicts of the common cases (a flat opaque box drawn over
// the text, opaque text on a flat cell) are settled from a log of the page's
// paintings, without rendering. They must be the verdicts of the renders, on
// the boundaries of those cases too: colours either side of the tolerance, a
// box over part of the text, clips, translucent paint after the box, a box
// under the text, and whatever the log leaves to the renders.
#include <gtest/gtest.h>

#include "detectors/redaction_detector.hpp"
#include "detectors/covered_text_drawings.hpp"
#include "pdf_fixtures.hpp"
#include "platform/mupdf/test_seams.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

using testing::PdfAnnotation;
using testing::PdfPageSpec;
using testing::PdfSpec;

using namespace testing::covered_text;


// A page with a highlight over "World" whose appearance multiplies yellow
// over the page, as highlighters are drawn.
std::string highlighted(const std::string& content, const std::string& rgb = "1 1 0") {
  const std::string appearance = "/M gs " + rgb + " rg 0 0 36 25 re f";
  return testing::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R /Annots [6 0 R] >>",
      testing::raw_stream(content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Annot /Subtype /Highlight /Rect [128 690 164 715] /C [1 1 0] /AP << /N 7 0 R >> >>",
      testing::raw_stream(appearance, "/Type /XObject /Subtype /Form /BBox [0 0 36 25] "
                                      "/Resources << /ExtGState << /M << /BM /Multiply >> >> >>"),
  });
}

std::string in_grey(double grey, const std::string& content) {
  return "q " + std::to_string(grey) + " g\n" + content + "Q\n";
}

struct Case {
  std::string name;
  PdfPageSpec page;
  CoveredTextVerdict verdict;  // of the box over "World", the first box found
  bool settled;                // without rendering
  std::string raw = "";        // the whole file instead of `page`, when not empty
};

PdfPageSpec plain(std::string content) { return PdfPageSpec{.content = std::move(content)}; }

const Case CASES[] = {
    {"BoxOverText", plain(TEXT + BLACK_BOX), CoveredTextVerdict::HIDDEN, true},
    {"WhiteBoxOverText", plain(TEXT + testing::pdf_filled_rect(128, 690, 36, 25, 1)), CoveredTextVerdict::HIDDEN,
     true},
    {"TranslucentBoxAfterTheOpaqueOne", plain(TEXT + BLACK_BOX + "q /Half gs\n" + GREY_BOX + "Q\n"),
     CoveredTextVerdict::HIDDEN, true},
    {"TranslucentBoxAlone", plain(TEXT + "q /Half gs\n" + BLACK_BOX + "Q\n"), CoveredTextVerdict::SHOWN, false},
    // A stripe across the letters' middle: their tops and feet show.
    {"StripeAcrossTheMiddle", plain(TEXT + testing::pdf_filled_rect(128, 702, 36, 3)), CoveredTextVerdict::SHOWN,
     true},
    // Leaves only the anti-aliased top edge of the letters: within the allowance.
    {"BoxJustBelowTheLetterTops", plain(TEXT + testing::pdf_filled_rect(128, 690, 36, 18.9)),
     CoveredTextVerdict::HIDDEN, true},
    {"BoxOverTheUpperHalf", plain(TEXT + testing::pdf_filled_rect(128, 702, 36, 13)), CoveredTextVerdict::SHOWN,
     true},
    // A clip cuts the box below the letters' tops: what it leaves is no flat box over them.
    {"BoxCutByAClip", plain(TEXT + "q 0 0 595 705 re W n\n" + BLACK_BOX + "Q\n"), CoveredTextVerdict::SHOWN, false},
    {"BoxInAClipAroundIt", plain(TEXT + "q 100 680 100 50 re W n\n" + BLACK_BOX + "Q\n"), CoveredTextVerdict::HIDDEN,
     true},
    // Two rectangles in one path: left to the renders.
    {"TwoBoxesInOnePath", plain(TEXT + "128 690 18 25 re 146 690 18 25 re f\n"), CoveredTextVerdict::HIDDEN, false},
    {"WhiteTextDrawnAgainOverTheBox", plain(TEXT + BLACK_BOX + in_grey(1, TEXT)), CoveredTextVerdict::SHOWN, false},
    {"ShadedCellUnderText", plain(GREY_BOX + TEXT), CoveredTextVerdict::SHOWN, true},
    {"BoxUnderTextOfItsColour", plain(BLACK_BOX + TEXT), CoveredTextVerdict::HIDDEN, false},
    {"WhiteTextOnBlackCell", plain(BLACK_BOX + in_grey(1, TEXT)), CoveredTextVerdict::SHOWN, true},
    // Grey 0.8 is 204 of 255: text of 0.6 (153) differs by 51, beyond the tolerance of 48; 0.7 (179) by 25.
    {"TextJustBeyondTheTolerance", plain(GREY_BOX + in_grey(0.6, TEXT)), CoveredTextVerdict::SHOWN, false},
    {"TextWellBeyondTheTolerance", plain(GREY_BOX + in_grey(0.4, TEXT)), CoveredTextVerdict::SHOWN, true},
    {"TextWithinTheTolerance", plain(GREY_BOX + in_grey(0.7, TEXT)), CoveredTextVerdict::HIDDEN, false},
    {"RedTextOnBlueCell", plain("q 0 0 1 rg 128 690 36 25 re f Q\nq 1 0 0 rg\n" + TEXT + "Q\n"),
     CoveredTextVerdict::SHOWN, true},
    {"TranslucentTextOnCell", plain(GREY_BOX + "q /Half gs\n" + TEXT + "Q\n"), CoveredTextVerdict::SHOWN, false},
    {"TextInAPageClipOnCell", plain("q 0 0 595 842 re W n\n" + GREY_BOX + TEXT + "Q\n"), CoveredTextVerdict::SHOWN,
     true},
    {"TextClippedAwayOnCell", plain(GREY_BOX + "q 0 697.6 612 1.4 re W n\n" + TEXT + "Q\n"),
     CoveredTextVerdict::HIDDEN, false},
    {"InvisibleTextUnderBox", plain("BT /F1 12 Tf 3 Tr 100 700 Td (Hello World) Tj ET\n" + BLACK_BOX),
     CoveredTextVerdict::INVISIBLE_TEXT, true},
    // Without an appearance stream the engine draws nothing of a highlight.
    {"HighlightWithoutAppearance", PdfPageSpec{.content = TEXT, .annotations = {HIGHLIGHT}}, CoveredTextVerdict::SHOWN,
     true},
    // Yellow keeps the whole change of red and green.
    {"HighlightOverText", {}, CoveredTextVerdict::SHOWN, true, highlighted(TEXT)},
    // A dark grey multiplied over black text on white keeps a fifth of its change: about the tolerance.
    {"DarkHighlightOverText", {}, CoveredTextVerdict::SHOWN, false, highlighted(TEXT, "0.2 0.2 0.2")},
    {"BlackHighlightOverText", {}, CoveredTextVerdict::HIDDEN, false, highlighted(TEXT, "0 0 0")},
    // The highlight is painted after the box, and is no text: the box still hides.
    {"HighlightOverABox", {}, CoveredTextVerdict::HIDDEN, true, highlighted(TEXT + BLACK_BOX)},
    {"ShadedCellUnderAHighlight", {}, CoveredTextVerdict::SHOWN, true, highlighted(GREY_BOX + TEXT)},
    // A translucent cell mixes with white: the text still differs from both.
    {"TextOnATranslucentCell", plain("q /Half gs\n" + GREY_BOX + "Q\n" + TEXT), CoveredTextVerdict::SHOWN, true},
    // The text alone is drawn only as far as the pixels read need it, in its
    // order: a second text over every letter of the first (a bold face made
    // by drawing twice) is drawn before any covered pixel is read, and a long
    // shaded line that shows is told from its first letters.
    {"TextDrawnTwiceOnCell", plain(GREY_BOX + TEXT + testing::pdf_text(100.4, 700, 12, "Hello World")),
     CoveredTextVerdict::SHOWN, true},
    {"LongLineOnAShadedRow",
     plain(testing::pdf_filled_rect(128, 690, 400, 25, 0.8) +
           testing::pdf_text(100, 700, 12, "Hello World, and the rest of a long line of words")),
     CoveredTextVerdict::SHOWN, true},
    // A box over part of a shaded row: the rest of the row's text is on top
    // of its cell, and shows; the box's edges and the text beside them are
    // what the box leaves unknown.
    {"BoxOverPartOfAShadedRow",
     plain(testing::pdf_filled_rect(128, 690, 400, 25, 0.8) +
           testing::pdf_text(100, 700, 12, "Hello World, and the rest of a long line of words") +
           testing::pdf_filled_rect(200, 690, 60, 25)),
     CoveredTextVerdict::SHOWN, true},
    {"BoxOverAllOfAShadedWord", plain(GREY_BOX + TEXT + testing::pdf_filled_rect(126, 688, 40, 29)),
     CoveredTextVerdict::HIDDEN, true},
    {"LongLineUnderABox",
     plain(testing::pdf_text(100, 700, 12, "Hello World, and the rest of a long line of words") +
           testing::pdf_filled_rect(128, 690, 400, 25)),
     CoveredTextVerdict::HIDDEN, true},
};

struct Detected {
  std::optional<RedactionFinding> finding;
  std::size_t unrendered = 0;
};

Detected detect(const std::filesystem::path& path, bool shortcut) {
  platform::set_trace_shortcut_used(shortcut);
  platform::reset_pdf_content_runs();
  Detected d{detect_redaction_residue(path), 0};
  d.unrendered = platform::pdf_content_runs().verdicts_without_render;
  platform::set_trace_shortcut_used(true);
  return d;
}

class Shortcut : public ::testing::TestWithParam<Case> {};

TEST_P(Shortcut, GivesTheRenderedVerdict) {
  const Case& c = GetParam();
  testing::TempDir dir;
  if (c.raw.empty()) {
    testing::write_pdf(dir / "a.pdf", PdfSpec{.pages = {c.page}});
  } else {
    testing::write_file(dir / "a.pdf", c.raw);
  }
  const Detected settled = detect(dir / "a.pdf", true);
  const Detected rendered = detect(dir / "a.pdf", false);
  ASSERT_TRUE(settled.finding.has_value() && rendered.finding.has_value());
  ASSERT_FALSE(settled.finding->covered_boxes.empty());
  EXPECT_NE(settled.finding->covered_boxes.front().snippet.find("World"), std::string::npos);
  EXPECT_EQ(settled.finding->covered_boxes.front().verdict, c.verdict);
  EXPECT_EQ(settled.finding->covered_boxes, rendered.finding->covered_boxes);
  EXPECT_EQ(rendered.unrendered, 0u);
  EXPECT_EQ(settled.unrendered > 0, c.settled);
}

// A page whose paintings pass the log's limit (a damaged or hostile page of
// millions of glyphs) is rendered instead, to the same verdict.
TEST(ShortcutLimit, APageOverThePaintLogLimitIsRendered) {
  testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", PdfSpec{.pages = {plain(TEXT + BLACK_BOX)}});
  platform::set_paint_log_limit(3);  // "Hello World" logs eleven glyphs
  const Detected limited = detect(dir / "a.pdf", true);
  platform::set_paint_log_limit(0);
  const Detected settled = detect(dir / "a.pdf", true);
  ASSERT_TRUE(limited.finding.has_value() && settled.finding.has_value());
  EXPECT_EQ(limited.finding->covered_boxes, settled.finding->covered_boxes);
  ASSERT_FALSE(limited.finding->covered_boxes.empty());
  EXPECT_EQ(limited.finding->covered_boxes.front().verdict, CoveredTextVerdict::HIDDEN);
  EXPECT_EQ(limited.unrendered, 0u);
  EXPECT_GT(settled.unrendered, 0u);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, Shortcut, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace kelvra
