// The covered-text verdicts are rendered from the page's drawing recorded
// while its content is read. They must be the verdicts of renders of the page
// interpreted again, as before, on every kind of drawing; each page's content
// is interpreted once, and a page that draws only text and images makes no
// display list.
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

// Its appearance, in the annotation box's own space, is an opaque black fill.
const PdfAnnotation OPAQUE_SQUARE{"Square", {128, 690, 164, 715}, "/IC [0 0 0]", "0 g 0 0 36 25 re f"};
// A grey 1 x 1 image over the page's corner, drawn before the text.
const std::string INLINE_IMAGE = "q 50 0 0 50 20 20 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q\n";

// A page whose /Group makes its content one transparency group, as many
// office programs write it.
std::string page_with_transparency_group(const std::string& content) {
  return testing::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
      "/Contents 4 0 R /Group << /S /Transparency /CS /DeviceRGB >> >>",
      testing::raw_stream(content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  });
}

// The content in optional content (a layer the viewer shows), which MuPDF
// hands on as a layer of its own around what it draws.
std::string page_with_layer(const std::string& content) {
  return testing::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R] /D << /ON [6 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
      "/Resources << /Font << /F1 5 0 R >> /Properties << /L1 6 0 R >> >> /Contents 4 0 R >>",
      testing::raw_stream(content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /OCG /Name (Layer) >>",
  });
}

struct Drawing {
  std::string name;
  PdfPageSpec page;
  CoveredTextVerdict verdict;
  std::string raw;  // the whole file instead of `page`, when not empty
};

PdfPageSpec plain(std::string content) { return PdfPageSpec{.content = std::move(content)}; }

const Drawing DRAWINGS[] = {
    {"BoxOverText", plain(TEXT + BLACK_BOX), CoveredTextVerdict::HIDDEN, ""},
    {"ShadedCellUnderText", plain(GREY_BOX + TEXT), CoveredTextVerdict::SHOWN, ""},
    {"HalfTransparentBoxOverText", plain(TEXT + "q /Half gs\n" + BLACK_BOX + "Q\n"), CoveredTextVerdict::SHOWN, ""},
    {"WhiteTextOnBoxBefore", plain(BLACK_BOX + "1 g\n" + TEXT), CoveredTextVerdict::SHOWN, ""},
    {"InvisibleTextUnderBox", plain("BT /F1 12 Tf 3 Tr 100 700 Td (Hello World) Tj ET\n" + BLACK_BOX),
     CoveredTextVerdict::INVISIBLE_TEXT, ""},
    {"ClippedAwayTextOnShadedCell", plain(GREY_BOX + "q 0 697.6 612 1.4 re W n\n" + TEXT + "Q\n"),
     CoveredTextVerdict::HIDDEN, ""},
    {"ImageAndTextThenBox", plain(INLINE_IMAGE + TEXT + BLACK_BOX), CoveredTextVerdict::HIDDEN, ""},
    // Only text (and an image) in the content: the annotation asks for the drawing at the end.
    {"HighlightOverText", PdfPageSpec{.content = TEXT, .annotations = {HIGHLIGHT}}, CoveredTextVerdict::SHOWN, ""},
    {"ImageTextAndOpaqueSquare", PdfPageSpec{.content = INLINE_IMAGE + TEXT, .annotations = {OPAQUE_SQUARE}},
     CoveredTextVerdict::HIDDEN, ""},
    {"BoxInFormOverText", PdfPageSpec{.content = TEXT + "/Fm1 Do\n", .forms = {{"Fm1", {0, 0, 595, 842}, BLACK_BOX}}},
     CoveredTextVerdict::HIDDEN, ""},
    {"TextInFormOnShadedCell", PdfPageSpec{.content = GREY_BOX + "/Fm1 Do\n", .forms = {{"Fm1", {0, 0, 595, 842}, TEXT}}},
     CoveredTextVerdict::SHOWN, ""},
    {"RotatedPageBoxOverText", PdfPageSpec{.rotate = 90, .content = TEXT + BLACK_BOX}, CoveredTextVerdict::HIDDEN, ""},
    {"RotatedPageShadedCell", PdfPageSpec{.rotate = 270, .content = GREY_BOX + TEXT}, CoveredTextVerdict::SHOWN, ""},
    {"CropBoxShadedCell", PdfPageSpec{.crop_box = testing::PdfRect{50, 600, 400, 800}, .content = GREY_BOX + TEXT},
     CoveredTextVerdict::SHOWN, ""},
    {"TransparencyGroupBoxOverText", {}, CoveredTextVerdict::HIDDEN, page_with_transparency_group(TEXT + BLACK_BOX)},
    {"TransparencyGroupShadedCell", {}, CoveredTextVerdict::SHOWN, page_with_transparency_group(GREY_BOX + TEXT)},
    {"TextInLayerOnShadedCell", {}, CoveredTextVerdict::SHOWN,
     page_with_layer(GREY_BOX + "/OC /L1 BDC\n" + TEXT + "EMC\n")},
    {"LayeredBoxOverText", {}, CoveredTextVerdict::HIDDEN, page_with_layer(TEXT + "/OC /L1 BDC\n" + BLACK_BOX + "EMC\n")},
    {"HalfTransparentTextOnShadedCell", plain(GREY_BOX + "q /Half gs\n" + TEXT + "Q\n"), CoveredTextVerdict::SHOWN, ""},
    {"TextInAndOutOfClipUnderBox",
     plain(TEXT + "q 0 0 595 842 re W n\n" + testing::pdf_text(100, 650, 12, "Second") + "Q\n" + BLACK_BOX),
     CoveredTextVerdict::HIDDEN, ""},
};

std::optional<RedactionFinding> detect(const std::filesystem::path& path, bool recorded) {
  platform::set_drawing_recorded_while_reading(recorded);
  auto finding = detect_redaction_residue(path);
  platform::set_drawing_recorded_while_reading(true);
  return finding;
}

void write_drawing(const std::filesystem::path& path, const Drawing& drawing) {
  if (drawing.raw.empty()) {
    testing::write_pdf(path, PdfSpec{.pages = {drawing.page}});
  } else {
    testing::write_file(path, drawing.raw);
  }
}

class RecordedDrawing : public ::testing::TestWithParam<Drawing> {};

TEST_P(RecordedDrawing, GivesTheVerdictOfThePageInterpretedAgain) {
  const Drawing& drawing = GetParam();
  testing::TempDir dir;
  write_drawing(dir / "a.pdf", drawing);
  const auto recorded = detect(dir / "a.pdf", true);
  const auto again = detect(dir / "a.pdf", false);
  ASSERT_TRUE(recorded.has_value() && again.has_value());
  ASSERT_EQ(recorded->covered_boxes.size(), 1u);
  EXPECT_EQ(recorded->covered_boxes.front().snippet, "World");
  EXPECT_EQ(recorded->covered_boxes.front().verdict, drawing.verdict);
  EXPECT_EQ(recorded->covered_boxes, again->covered_boxes);
  EXPECT_EQ(recorded->pages_with_residual_text, again->pages_with_residual_text);
}

// The same drawings' verdicts settled without rendering where the page's
// paintings allow it, and rendered.
TEST_P(RecordedDrawing, GivesTheRenderedVerdictWhereSettledWithoutRendering) {
  const Drawing& drawing = GetParam();
  testing::TempDir dir;
  write_drawing(dir / "a.pdf", drawing);
  const auto settled = detect(dir / "a.pdf", true);
  platform::set_trace_shortcut_used(false);
  const auto rendered = detect(dir / "a.pdf", true);
  platform::set_trace_shortcut_used(true);
  ASSERT_TRUE(settled.has_value() && rendered.has_value());
  EXPECT_EQ(settled->covered_boxes, rendered->covered_boxes);
}

INSTANTIATE_TEST_SUITE_P(Drawings, RecordedDrawing, ::testing::ValuesIn(DRAWINGS),
                         [](const ::testing::TestParamInfo<Drawing>& info) { return info.param.name; });

// Page 1 text only, page 2 an image only, page 3 a box over text, page 4 a
// shaded cell under text, page 5 a highlight over text.
PdfSpec five_pages() {
  return PdfSpec{.pages = {plain(TEXT), plain(INLINE_IMAGE), plain(TEXT + BLACK_BOX), plain(GREY_BOX + TEXT),
                           PdfPageSpec{.content = TEXT, .annotations = {HIGHLIGHT}}}};
}

TEST(DrawingRecording, EachPageIsInterpretedOnceAndOnlyPagesThatMayCoverTextRecord) {
  testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", five_pages());
  platform::reset_pdf_content_runs();
  const auto f = detect(dir / "a.pdf", true);
  const platform::PdfContentRuns runs = platform::pdf_content_runs();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->pages_with_residual_text, (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(runs.content_runs, 5u);
  EXPECT_EQ(runs.drawings, 3u);  // pages 3 to 5; none for the text-only and the image-only page
}

// The comparison above holds only if the other path really interprets again.
TEST(DrawingRecording, WithoutTheRecordingTheRenderedPagesAreInterpretedTwice) {
  testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", five_pages());
  platform::reset_pdf_content_runs();
  const auto f = detect(dir / "a.pdf", false);
  const platform::PdfContentRuns runs = platform::pdf_content_runs();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(runs.content_runs, 8u);
  EXPECT_EQ(runs.drawings, 3u);
}

// Reading the texts, or visiting the pages without rendering, records nothing.
TEST(DrawingRecording, ReadingsThatRenderNothingRecordNothing) {
  testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", five_pages());
  platform::reset_pdf_content_runs();
  platform::pdf_page_texts(dir / "a.pdf");
  platform::visit_pdf_pages(dir / "a.pdf", [](const platform::PdfPageContent&) {});
  const platform::PdfContentRuns runs = platform::pdf_content_runs();
  EXPECT_EQ(runs.content_runs, 10u);
  EXPECT_EQ(runs.drawings, 0u);
}

}  // namespace
}  // namespace kelvra
