// Finishing a black-out: the characters under boxes that hide them leave the
// page's content, everything else stays, and every page looks as it did.
#include <gtest/gtest.h>

#include <algorithm>

#include "detectors/redaction_detector.hpp"
#include "pdf_fixtures.hpp"
#include "platform/mupdf/pdf_content.hpp"
#include "platform/mupdf/pdf_render.hpp"
#include "processors/redaction_finisher.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

using testing::PdfPageSpec;
using testing::PdfSpec;

// "Hello World" in 12 pt Helvetica at (100, 700): "Hello " spans x 100 to
// 130.7, "World" 130.7 to 162.0 (W to 142.0, o to 148.7, r to 152.7, l to
// 155.3, d to 162.0).
const std::string TEXT = testing::pdf_text(100, 700, 12, "Hello World");
const std::string BLACK_BOX = testing::pdf_filled_rect(128, 690, 36, 25);
const std::string GREY_BOX = testing::pdf_filled_rect(128, 690, 36, 25, 0.8);

struct Drawing {
  std::string name;
  PdfPageSpec page;
  std::size_t boxes;   // boxes judged hidden and finished
  std::string left;    // the page's text afterwards, white space left out
};

PdfPageSpec page(std::string content) { return PdfPageSpec{.content = std::move(content)}; }

PdfPageSpec turned(std::string content, int rotate) {
  return PdfPageSpec{.rotate = rotate, .content = std::move(content)};
}

const Drawing DRAWINGS[] = {
    {"BoxOverAWord", page(TEXT + BLACK_BOX), 1, "Hello"},
    // From the middle of W to the middle of l: the centres of "o" and "r".
    {"BoxOverPartOfAWord", page(TEXT + testing::pdf_filled_rect(142, 690, 11, 25)), 1, "HelloWld"},
    {"BoxAcrossTwoLines",
     page(TEXT + testing::pdf_text(100, 686, 12, "Hello World") + testing::pdf_filled_rect(128, 676, 36, 39)), 1,
     "HelloHello"},
    {"Rotated90", turned(TEXT + BLACK_BOX, 90), 1, "Hello"},
    {"Rotated180", turned(TEXT + BLACK_BOX, 180), 1, "Hello"},
    {"Rotated270", turned(TEXT + BLACK_BOX, 270), 1, "Hello"},
    {"CropBox", PdfPageSpec{.crop_box = testing::PdfRect{50, 600, 400, 800}, .content = TEXT + BLACK_BOX}, 1,
     "Hello"},
    {"CropBoxAndRotated",
     PdfPageSpec{.crop_box = testing::PdfRect{50, 600, 400, 800}, .rotate = 90, .content = TEXT + BLACK_BOX}, 1,
     "Hello"},
    {"BoxInAFormXObject",
     PdfPageSpec{.content = TEXT + "/Fm1 Do\n", .forms = {{.name = "Fm1", .content = BLACK_BOX}}}, 1, "Hello"},
    // The text is in a form drawn 10 pt to the right: "World" then spans 140.7 to 172.
    {"TextInAMovedFormXObject",
     PdfPageSpec{.content = "q 1 0 0 1 10 0 cm /Fm1 Do Q\n" + testing::pdf_filled_rect(138, 690, 36, 25),
                 .forms = {{.name = "Fm1", .content = TEXT}}},
     1, "Hello"},
    // Invisible text (render mode 3) under the same box goes with the visible.
    {"InvisibleTextUnderTheBox", page(TEXT + "BT /F1 12 Tf 3 Tr 132 700 Td (XYZ) Tj ET\n" + BLACK_BOX), 1, "Hello"},
    // A shaded cell whose text shows stays as it is.
    {"ShadedCell", page(GREY_BOX + TEXT), 0, "HelloWorld"},
    {"HiddenBoxAndShadedCell",
     page(TEXT + BLACK_BOX + testing::pdf_filled_rect(128, 590, 36, 25, 0.8) + testing::pdf_text(100, 600, 12, "Hello World")),
     1, "HelloHelloWorld"},
    // An annotation's text drawn over the box is the annotation's, not the page's.
    {"AnnotationOverTheBox",
     PdfPageSpec{.content = TEXT + BLACK_BOX,
                 .annotations = {{.subtype = "FreeText",
                                  .rect = {128, 720, 200, 740},
                                  .appearance = "BT /F1 10 Tf 2 5 Td (Note) Tj ET\n"}}},
     1, "HelloNote"},
};

std::string without_spaces(std::string text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
  return text;
}

class Finish : public ::testing::TestWithParam<Drawing> {};

TEST_P(Finish, RemovesExactlyTheHiddenCharactersAndKeepsTheLook) {
  const Drawing& drawing = GetParam();
  testing::TempDir dir;
  testing::write_pdf(dir / "in.pdf", PdfSpec{.pages = {drawing.page, page(TEXT)}});
  const auto finding = detect_redaction_residue(dir / "in.pdf");
  ASSERT_TRUE(finding.has_value());

  EXPECT_EQ(finish_redaction(dir / "in.pdf", *finding, dir / "out.pdf"), drawing.boxes);

  const auto texts = platform::pdf_page_texts(dir / "out.pdf");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(without_spaces(texts[0]), drawing.left);
  EXPECT_EQ(without_spaces(texts[1]), "HelloWorld");  // the page without boxes is untouched
  EXPECT_NO_THROW(check_no_hidden_text(dir / "out.pdf"));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_TRUE(platform::render_pdf_page(dir / "in.pdf", i, 150) == platform::render_pdf_page(dir / "out.pdf", i, 150));
  }
}

INSTANTIATE_TEST_SUITE_P(Drawings, Finish, ::testing::ValuesIn(DRAWINGS),
                         [](const ::testing::TestParamInfo<Drawing>& info) { return info.param.name; });

// The check of a written copy finds text still hidden.
TEST(FinishCheck, FindsHiddenTextLeft) {
  testing::TempDir dir;
  testing::write_pdf(dir / "in.pdf", PdfSpec{.pages = {page(TEXT + BLACK_BOX)}});
  try {
    check_no_hidden_text(dir / "in.pdf");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::WRITTEN_HIDDEN_TEXT_LEFT);
    EXPECT_EQ(e.figure(0), 1);
  }
}

// A file that no longer has the box the scan saw is not finished blindly.
TEST(FinishCheck, RefusesAFileWithoutTheScannedBox) {
  testing::TempDir dir;
  testing::write_pdf(dir / "in.pdf", PdfSpec{.pages = {page(TEXT + BLACK_BOX)}});
  auto finding = detect_redaction_residue(dir / "in.pdf");
  ASSERT_TRUE(finding.has_value());
  testing::write_pdf(dir / "in.pdf", PdfSpec{.pages = {page(TEXT + testing::pdf_filled_rect(120, 690, 36, 25))}});
  try {
    finish_redaction(dir / "in.pdf", *finding, dir / "out.pdf");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::HIDDEN_BOX_NOT_FOUND);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

}  // namespace
}  // namespace kelvra
