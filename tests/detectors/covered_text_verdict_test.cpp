// Whether the text under a covering box can be seen: each drawing on a plain
// page, on a page turned by /Rotate 90 and on a page with a crop box.
#include <gtest/gtest.h>

#include <map>

#include "detectors/redaction_detector.hpp"
#include "detectors/internal/redaction_detector.hpp"
#include "detectors/covered_text_drawings.hpp"
#include "pdf_fixtures.hpp"
#include "platform/mupdf/test_seams.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

using testing::PdfPageSpec;
using testing::PdfSpec;

using namespace testing::covered_text;

const std::string INVISIBLE_TEXT = "BT /F1 12 Tf 3 Tr 100 700 Td (Hello World) Tj ET\n";
const std::string WHITE_TEXT = "1 g\n" + TEXT;
const std::string WHITE_BOX = testing::pdf_filled_rect(128, 690, 36, 25, 1);
const std::string HALF_BLACK_BOX = "q /Half gs\n" + BLACK_BOX + "Q\n";

struct Drawing {
  std::string name;
  std::string content;
  bool highlight = false;
  CoveredTextVerdict verdict;
};

struct Geometry {
  std::string name;
  int rotate = 0;
  std::optional<testing::PdfRect> crop_box;
};

const Drawing DRAWINGS[] = {
    {"BlackBoxAfterText", TEXT + BLACK_BOX, false, CoveredTextVerdict::HIDDEN},
    {"WhiteTextOnBlackBoxBefore", BLACK_BOX + WHITE_TEXT, false, CoveredTextVerdict::SHOWN},
    {"BlackTextOnBlackBox", BLACK_BOX + TEXT, false, CoveredTextVerdict::HIDDEN},
    {"GreyBoxUnderText", GREY_BOX + TEXT, false, CoveredTextVerdict::SHOWN},
    {"GreyBoxOverText", TEXT + GREY_BOX, false, CoveredTextVerdict::HIDDEN},
    {"HalfBlackBoxUnderText", HALF_BLACK_BOX + TEXT, false, CoveredTextVerdict::SHOWN},
    {"HalfBlackBoxOverText", TEXT + HALF_BLACK_BOX, false, CoveredTextVerdict::SHOWN},
    {"WhiteBoxOverText", TEXT + WHITE_BOX, false, CoveredTextVerdict::HIDDEN},
    {"InvisibleTextUnderBox", INVISIBLE_TEXT + BLACK_BOX, false, CoveredTextVerdict::INVISIBLE_TEXT},
    {"InvisibleTextOverBox", BLACK_BOX + INVISIBLE_TEXT, false, CoveredTextVerdict::INVISIBLE_TEXT},
    {"Highlight", TEXT, true, CoveredTextVerdict::SHOWN},
    // 1.5 pt text, whose strokes are thinner than a pixel: "World" spans x 103.8 to 107.8.
    {"TinyTextUnderGreyBox", testing::pdf_filled_rect(103.5, 699, 4.6, 3, 0.8) + testing::pdf_text(100, 700, 1.5, "Hello World"),
     false, CoveredTextVerdict::SHOWN},
    {"TinyTextUnderBlackBox", testing::pdf_text(100, 700, 1.5, "Hello World") + testing::pdf_filled_rect(103.5, 699, 4.6, 3),
     false, CoveredTextVerdict::HIDDEN},
    // Drawn after the text but only across its middle: the tops and bottoms of the letters show.
    {"StripeAcrossTheTextsMiddle", TEXT + testing::pdf_filled_rect(128, 701, 36, 4), false, CoveredTextVerdict::SHOWN},
    // Text drawn last over a box, in colours: the box is grey 204; a level of
    // 155 differs from it by 49, just beyond the tolerance, 156 by 48, within.
    {"RedTextOnGreyBoxBefore", GREY_BOX + "1 0 0 rg\n" + TEXT, false, CoveredTextVerdict::SHOWN},
    {"BlackCmykTextOnBlackBoxBefore", BLACK_BOX + "0 0 0 1 k\n" + TEXT, false, CoveredTextVerdict::HIDDEN},
    {"GreyTextOnGreyBoxBefore", GREY_BOX + "0.75 g\n" + TEXT, false, CoveredTextVerdict::HIDDEN},
    {"TextJustBeyondTheTolerance", GREY_BOX + "0.608 g\n" + TEXT, false, CoveredTextVerdict::SHOWN},
    {"TextJustWithinTheTolerance", GREY_BOX + "0.612 g\n" + TEXT, false, CoveredTextVerdict::HIDDEN},
    // Drawn last, but clipped to a strip between the baseline and the
    // descender line, where "World" has no ink: none of it shows.
    {"ClippedAwayTextOnGreyBoxBefore", GREY_BOX + "q 0 697.6 612 1.4 re W n\n" + TEXT + "Q\n", false,
     CoveredTextVerdict::HIDDEN},
    {"ClippedTextOnGreyBoxBefore", GREY_BOX + "q 0 0 612 792 re W n\n" + TEXT + "Q\n", false, CoveredTextVerdict::SHOWN},
};

const Geometry GEOMETRIES[] = {
    {"Plain", 0, std::nullopt},
    {"Rotated90", 90, std::nullopt},
    {"CropBox", 0, testing::PdfRect{50, 600, 400, 800}},
};

using VerdictCase = std::tuple<Drawing, Geometry>;
class Verdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdict, TellsWhetherTheCoveredTextCanBeSeen) {
  const auto& [drawing, geometry] = GetParam();
  PdfPageSpec page{.crop_box = geometry.crop_box, .rotate = geometry.rotate, .content = drawing.content};
  if (drawing.highlight) page.annotations = {{"Highlight", {128, 690, 164, 715}}};
  testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", PdfSpec{.pages = {page}});

  const auto f = detect_redaction_residue(dir / "a.pdf");
  ASSERT_TRUE(f.has_value());
  ASSERT_EQ(f->covered_boxes.size(), 1u);
  const CoveredBox& box = f->covered_boxes.front();
  EXPECT_EQ(box.page, 1);
  EXPECT_EQ(box.snippet, "World");
  EXPECT_EQ(box.kind, drawing.highlight ? CoverKind::HIGHLIGHT : CoverKind::FILLED_SHAPE);
  ASSERT_TRUE(box.verdict.has_value());
  EXPECT_EQ(code(*box.verdict), code(drawing.verdict));
}

INSTANTIATE_TEST_SUITE_P(Drawings, Verdict, ::testing::Combine(::testing::ValuesIn(DRAWINGS), ::testing::ValuesIn(GEOMETRIES)),
                         [](const ::testing::TestParamInfo<VerdictCase>& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

// The box comes in the displayed page's space: on a page turned by 90° the
// covered word lies near the top, at the right of the turned page.
TEST(CoveredBox, IsGivenInTheDisplayedPagesSpace) {
  testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", PdfSpec{.pages = {PdfPageSpec{.rotate = 90, .content = TEXT + BLACK_BOX}}});
  const auto f = detect_redaction_residue(dir / "a.pdf");
  ASSERT_TRUE(f.has_value());
  ASSERT_EQ(f->covered_boxes.size(), 1u);
  const CoveredBox& b = f->covered_boxes.front();
  // /Rotate 90 turns the page clockwise: PDF (x, y) shows at (y, x) from the top-left corner.
  EXPECT_NEAR(b.x0, 690, 0.01);
  EXPECT_NEAR(b.x1, 715, 0.01);
  EXPECT_NEAR(b.top, 128, 0.01);
  EXPECT_NEAR(b.bottom, 164, 0.01);
}

// Text drawn twice over a grey box, in the box's grey and then in black, or
// the other way round: the colour drawn last decides, not the first one.
TEST(CoveredBox, TextDrawnTwiceShowsTheColourDrawnLast) {
  const std::pair<std::string, CoveredTextVerdict> cases[] = {
      {"0.8 g\n" + TEXT + "0 g\n" + TEXT, CoveredTextVerdict::SHOWN},
      {"0 g\n" + TEXT + "0.8 g\n" + TEXT + "0.8 g\n" + TEXT, CoveredTextVerdict::HIDDEN},
  };
  for (const auto& [text, verdict] : cases) {
    SCOPED_TRACE(text);
    testing::TempDir dir;
    testing::write_pdf(dir / "a.pdf", PdfSpec{.pages = {PdfPageSpec{.content = GREY_BOX + text}}});
    const auto f = detect_redaction_residue(dir / "a.pdf");
    ASSERT_TRUE(f.has_value());
    ASSERT_EQ(f->covered_boxes.size(), 1u);
    EXPECT_EQ(f->covered_boxes.front().verdict, verdict);
  }
}

// Boxes near each other are rendered together, boxes far apart separately;
// each keeps its own verdict in the page's order of boxes.
TEST(CoveredBox, BoxesNearAndFarApartKeepTheirOwnVerdicts) {
  const auto line = [](double y, bool white) {
    return std::string(white ? "1 g\n" : "0 g\n") + testing::pdf_text(100, y, 12, "Hello World");
  };
  const auto box = [](double y) { return testing::pdf_filled_rect(128, y - 10, 36, 25); };
  // Black boxes: over black text at 700 (hidden), under white text at 680
  // (shown, the next line) and over black text at 100 (hidden, far below).
  const std::string content =
      line(700, false) + box(700) + box(680) + line(680, true) + line(100, false) + box(100);
  testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", PdfSpec{.pages = {PdfPageSpec{.content = content}}});
  const auto f = detect_redaction_residue(dir / "a.pdf");
  ASSERT_TRUE(f.has_value());
  ASSERT_EQ(f->covered_boxes.size(), 3u);
  std::map<double, std::optional<CoveredTextVerdict>> by_top;
  for (const auto& b : f->covered_boxes) by_top[b.top] = b.verdict;
  EXPECT_EQ(by_top.begin()->second, CoveredTextVerdict::HIDDEN);             // y 700: the highest box
  EXPECT_EQ(std::next(by_top.begin())->second, CoveredTextVerdict::SHOWN);   // y 680
  EXPECT_EQ(by_top.rbegin()->second, CoveredTextVerdict::HIDDEN);            // y 100
}

// A page too large to render within the pixel limit gets no verdict, and no
// hidden-text note, rather than a guess; the finding itself stands.
TEST(CoveredBox, PageBeyondThePixelLimitGetsNoVerdict) {
  // Only the covered characters are rendered: here they lie at opposite
  // corners of the page, so their region is the whole 200-inch page.
  const std::string huge_box = testing::pdf_filled_rect(0, 0, 14400, 14400);
  const std::string far_text = testing::pdf_text(14300, 14380, 12, "Far");
  testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", PdfSpec{.pages = {PdfPageSpec{.media_box = {0, 0, 14400, 14400},
                                                                  .content = TEXT + far_text + huge_box}}});
  const auto f = detect_redaction_residue(dir / "a.pdf");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->pages_with_residual_text, std::vector<int>{1});
  ASSERT_EQ(f->covered_boxes.size(), 1u);
  EXPECT_FALSE(f->covered_boxes.front().verdict.has_value());
  EXPECT_FALSE(f->hides_text_on(1));
}

// Once the time for rendering is spent, boxes go without a verdict; the
// covered-text finding is the same as with time.
TEST(CoveredBox, NoTimeForRenderingGivesNoVerdictAndTheSameFinding) {
  testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", PdfSpec{.pages = {PdfPageSpec{.content = TEXT + BLACK_BOX}}});
  const auto with_time = detect_redaction_residue(dir / "a.pdf");
  platform::set_trace_time_budget(std::chrono::milliseconds(0));
  const auto without_time = detect_redaction_residue(dir / "a.pdf");
  platform::set_trace_time_budget(platform::TRACE_TIME_BUDGET);
  ASSERT_TRUE(with_time && without_time);
  ASSERT_EQ(without_time->covered_boxes.size(), 1u);
  EXPECT_FALSE(without_time->covered_boxes.front().verdict.has_value());
  EXPECT_EQ(with_time->covered_boxes.front().verdict, CoveredTextVerdict::HIDDEN);
  EXPECT_EQ(without_time->covered_boxes.front().snippet, with_time->covered_boxes.front().snippet);
  EXPECT_EQ(without_time->pages_with_residual_text, with_time->pages_with_residual_text);
}

// A highlight as viewers draw it: its appearance stream paints the colour
// over the text, multiplied (the text shows) or plain (an opaque mark that
// hides it: annotations count as drawn on the page).
std::string highlight_with_appearance(const std::string& blend) {
  return testing::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 6 0 R >> >> "
      "/Contents 4 0 R /Annots [5 0 R] >>",
      testing::raw_stream(TEXT),
      "<< /Type /Annot /Subtype /Highlight /Rect [128 690 164 715] /C [1 1 0] "
      "/QuadPoints [128 715 164 715 128 690 164 690] /AP << /N 7 0 R >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      testing::raw_stream("/G gs 1 1 0 rg 128 690 36 25 re f",
                          "/Type /XObject /Subtype /Form /BBox [128 690 164 715] "
                          "/Resources << /ExtGState << /G << /BM /" + blend + " >> >> >>"),
  });
}

TEST(CoveredBox, HighlightAppearanceIsRenderedAsViewersShowIt) {
  struct Case {
    std::string blend;
    CoveredTextVerdict verdict;
  };
  for (const Case& c : {Case{"Multiply", CoveredTextVerdict::SHOWN}, Case{"Normal", CoveredTextVerdict::HIDDEN}}) {
    SCOPED_TRACE(c.blend);
    testing::TempDir dir;
    testing::write_file(dir / "a.pdf", highlight_with_appearance(c.blend));
    const auto f = detect_redaction_residue(dir / "a.pdf");
    ASSERT_TRUE(f.has_value());
    ASSERT_EQ(f->covered_boxes.size(), 1u);
    EXPECT_EQ(f->covered_boxes.front().kind, CoverKind::HIGHLIGHT);
    EXPECT_EQ(f->covered_boxes.front().verdict, c.verdict);
  }
}

}  // namespace
}  // namespace kelvra
