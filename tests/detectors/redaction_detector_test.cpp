#include "detectors/redaction_detector.hpp"

#include <gtest/gtest.h>

#include "pdf_fixtures.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

using testing::PdfAnnotation;
using testing::PdfFormXObject;
using testing::PdfPageSpec;
using testing::PdfSpec;

// "Hello World" in 12 pt Helvetica at (100, 700): "World" spans x 130.7 to
// 162.0; the box below covers it and nothing of "Hello".
const std::string HELLO_WORLD = testing::pdf_text(100, 700, 12, "Hello World");
const testing::PdfRect OVER_WORLD{128, 690, 164, 715};
const std::string BLACK_OVER_WORLD = testing::pdf_filled_rect(128, 690, 36, 25);

std::string detail(int page, const std::string& kind, const std::string& snippet) {
  return std::to_string(page) + "ページ目：" + kind + "の下に文字情報が残存している可能性（例：「" + snippet + "」）";
}
const std::string RECT = _KIND_FILLED_RECT;
const std::string MARKER = _KIND_HIGHLIGHT;

RedactionFinding residue(std::vector<int> pages, std::vector<std::string> details) {
  return {.has_residual_text = true, .pages_with_residual_text = std::move(pages), .details = std::move(details)};
}

// The finding as these cases state it; the boxes and their verdicts have tests of their own.
RedactionFinding without_boxes(RedactionFinding f) {
  f.covered_boxes.clear();
  return f;
}

struct ResidueCase {
  std::string name;
  PdfSpec pdf;
  RedactionFinding expected;
};
class Residue : public ::testing::TestWithParam<ResidueCase> {};

TEST_P(Residue, ReportsCoveredCharacters) {
  testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", GetParam().pdf);
  const auto f = detect_redaction_residue(dir / "a.pdf");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(without_boxes(*f), GetParam().expected);
  EXPECT_EQ(f->covered_boxes.size(), f->details.size());
}

PdfSpec one_page(std::string content, std::vector<PdfAnnotation> annotations = {},
                 std::vector<PdfFormXObject> forms = {}) {
  return {.pages = {PdfPageSpec{.content = std::move(content), .forms = std::move(forms),
                                .annotations = std::move(annotations)}}};
}

const std::string LETTERS_30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";

INSTANTIATE_TEST_SUITE_P(
    Pages, Residue,
    ::testing::Values(
        ResidueCase{"BlackBoxOverWords", one_page(HELLO_WORLD + BLACK_OVER_WORLD), residue({1}, {detail(1, RECT, "World")})},
        ResidueCase{"HighlightOverWords", one_page(HELLO_WORLD, {{"Highlight", OVER_WORLD}}),
                    residue({1}, {detail(1, MARKER, "World")})},
        ResidueCase{"WhiteBoxBehindText", one_page(testing::pdf_filled_rect(128, 690, 36, 25, 1) + HELLO_WORLD),
                    residue({1}, {detail(1, RECT, "World")})},
        ResidueCase{"BoxInFormXObject",
                    one_page(HELLO_WORLD + "q 1 0 0 1 128 690 cm /Fx Do Q\n", {},
                             {{.name = "Fx", .bbox = {0, 0, 36, 25}, .content = "0 g 0 0 36 25 re f\n"}}),
                    residue({1}, {detail(1, RECT, "World")})},
        ResidueCase{"RectanglesBeforeHighlights",
                    one_page(HELLO_WORLD + BLACK_OVER_WORLD, {{"Highlight", {90, 690, 126, 715}}}),
                    residue({1}, {detail(1, RECT, "World"), detail(1, MARKER, "Hello")})},
        ResidueCase{"SquareAndRedactAnnotations", one_page(HELLO_WORLD, {{"Square", OVER_WORLD}, {"Redact", OVER_WORLD}}), {}},
        // Characters spread over the page: each box finds those under it wherever they lie, and no others.
        ResidueCase{"BoxesAcrossThePage",
                    one_page(testing::pdf_text(100, 100, 10, "AAAA") + testing::pdf_text(300, 400, 10, "BBBB") +
                             testing::pdf_text(500, 700, 10, "CCCC") + testing::pdf_text(60, 780, 10, "DDDD") +
                             testing::pdf_filled_rect(495, 695, 40, 15) + testing::pdf_filled_rect(95, 95, 40, 15) +
                             testing::pdf_filled_rect(295, 395, 40, 15) + testing::pdf_filled_rect(200, 200, 50, 50)),
                    residue({1}, {detail(1, RECT, "CCCC"), detail(1, RECT, "AAAA"), detail(1, RECT, "BBBB")})},
        ResidueCase{"BoxOverEmptyArea", one_page(HELLO_WORLD + testing::pdf_filled_rect(300, 300, 50, 50)), {}},
        ResidueCase{"NoCoveringObject", one_page(HELLO_WORLD), {}},
        ResidueCase{"StrokedAndClippingRectangles",
                    one_page(HELLO_WORLD + "128 690 36 25 re S\nq 128 690 36 25 re W n Q\n"), {}},
        ResidueCase{"OnlySpacesCovered",
                    one_page(testing::pdf_text(100, 700, 10, "AAAA     BBBB") + testing::pdf_filled_rect(127, 690, 13, 25)),
                    {}},
        ResidueCase{"ThirtyCharactersQuotedWhole",
                    one_page(testing::pdf_text(50, 700, 10, LETTERS_30) + testing::pdf_filled_rect(40, 690, 500, 25)),
                    residue({1}, {detail(1, RECT, LETTERS_30)})},
        ResidueCase{"ThirtyOneCharactersCut",
                    one_page(testing::pdf_text(50, 700, 10, LETTERS_30 + "4") + testing::pdf_filled_rect(40, 690, 500, 25)),
                    residue({1}, {detail(1, RECT, LETTERS_30 + "…")})},
        ResidueCase{"OverlappingBoxesReportTheCharacterTwice",
                    one_page(HELLO_WORLD + BLACK_OVER_WORLD + testing::pdf_filled_rect(129, 692, 34, 20, 0.5)),
                    residue({1}, {detail(1, RECT, "World"), detail(1, RECT, "World")})},
        ResidueCase{"OnlyTheCoveredPageIsListed",
                    PdfSpec{.pages = {PdfPageSpec{.content = HELLO_WORLD},
                                      PdfPageSpec{.content = HELLO_WORLD + BLACK_OVER_WORLD},
                                      PdfPageSpec{.content = BLACK_OVER_WORLD}}},
                    residue({2}, {detail(2, RECT, "World")})},
        ResidueCase{"OwnerPasswordOnly",
                    PdfSpec{.pages = {PdfPageSpec{.content = HELLO_WORLD + BLACK_OVER_WORLD}},
                            .encryption = testing::PdfEncryptionSpec{.allow_extract = false}},
                    residue({1}, {detail(1, RECT, "World")})}),
    [](const auto& info) { return info.param.name; });

struct EdgeCase {
  std::string name;
  platform::PdfBox char_box;
  bool within;
};
class CenterWithin : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(CenterWithin, IncludesAllFourEdges) {
  const platform::PdfChar ch{U'x', GetParam().char_box};
  EXPECT_EQ(_center_within(ch, 10, 20, 30, 40), GetParam().within);
}

INSTANTIATE_TEST_SUITE_P(Boxes, CenterWithin,
                         ::testing::Values(EdgeCase{"Inside", {15, 25, 17, 27}, true},
                                           EdgeCase{"CentreOnLeftEdge", {8, 25, 12, 27}, true},
                                           EdgeCase{"CentreOnRightEdge", {28, 25, 32, 27}, true},
                                           EdgeCase{"CentreOnTopEdge", {15, 18, 17, 22}, true},
                                           EdgeCase{"CentreOnBottomEdge", {15, 38, 17, 42}, true},
                                           EdgeCase{"StickingOutWithCentreInside", {5, 15, 25, 45}, true},
                                           EdgeCase{"OverlapLessThanHalf", {29, 25, 40, 27}, false},
                                           EdgeCase{"Above", {15, 10, 17, 19.9}, false}),
                         [](const auto& info) { return info.param.name; });

TEST(CoveringBoxes, RectanglesFirstThenHighlights) {
  platform::PdfPageContent page;
  page.highlights = {{1, 2, 3, 4}};
  page.filled_rects = {{5, 6, 7, 8}, {9, 10, 11, 12}};
  EXPECT_EQ(_covering_boxes(page), (std::vector<CoveringBox>{
                                       {5, 6, 7, 8, RECT}, {9, 10, 11, 12, RECT}, {1, 2, 3, 4, MARKER}}));
}

struct UnreadableCase {
  std::string name;
  std::string bytes;
};
class Unreadable : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(Unreadable, GivesAbsence) {
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", GetParam().bytes);
  EXPECT_EQ(detect_redaction_residue(dir / "a.pdf"), std::nullopt);
  EXPECT_EQ(detect_redaction_residue(dir / "a.pdf"), std::nullopt);  // the same fault twice in a row
}

std::string with_page(const std::string& page_extra, const std::string& page_content = "",
                      const std::string& stream_extra = "") {
  return testing::raw_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> " +
           page_extra + " >>",
       testing::raw_stream(page_content, stream_extra),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

const std::string COVERED_WORD = "BT /F1 12 Tf 100 700 Td (secret) Tj ET 90 690 60 25 re f\n";

TEST(RedactionResidue, WellFormedRawPageIsRead) {
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", with_page("", COVERED_WORD));
  const auto f = detect_redaction_residue(dir / "a.pdf");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->pages_with_residual_text, std::vector<int>{1});
}

std::string truncated() {
  const std::string whole = testing::pdf_bytes({.pages = {PdfPageSpec{.content = HELLO_WORLD + BLACK_OVER_WORLD}}});
  return whole.substr(0, whole.size() / 3);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Unreadable,
    ::testing::Values(
        UnreadableCase{"NotAPdf", "%PDF-1.4\nnothing here\n"}, UnreadableCase{"Empty", ""},
        UnreadableCase{"UserPassword",
                       testing::pdf_bytes({.pages = {PdfPageSpec{.content = HELLO_WORLD}},
                                           .encryption = testing::PdfEncryptionSpec{.user_password = "secret"}})},
        UnreadableCase{"PageTreeLoop",
                       testing::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"})},
        UnreadableCase{"HighlightWithoutRect", with_page("/Annots [<< /Type /Annot /Subtype /Highlight >>]")},
        UnreadableCase{"HighlightWithBadRect",
                       with_page("/Annots [<< /Type /Annot /Subtype /Highlight /Rect [1 2 (x) 4] >>]")},
        UnreadableCase{"AnnotsNotAnArray", with_page("/Annots 42")},
        UnreadableCase{"AnnotationNotADictionary", with_page("/Annots [7]")},
        UnreadableCase{"Truncated", truncated()},
        UnreadableCase{"ContentSyntaxError", with_page("", COVERED_WORD + "] ] >> <<< )))) /F1 Tf Tj\n" + COVERED_WORD)},
        UnreadableCase{"ContentNotDeflated", with_page("", COVERED_WORD, "/Filter /FlateDecode")},
        UnreadableCase{"ContentUnknownFilter", with_page("", COVERED_WORD, "/Filter /NoSuchFilter")},
        UnreadableCase{"ContentMissingXObject", with_page("", COVERED_WORD + "/Hidden Do\n")}),
    [](const auto& info) { return info.param.name; });

// A picture frame of a court filing: one path, two squares in opposite
// directions, filled with the nonzero rule; only the 2 pt ring is painted.
TEST(RedactionResidue, TextInsideAFrameIsNotCovered) {
  const std::string text = testing::pdf_text(150, 200, 12, "evidence photo caption");
  const std::string outer = "200 100 m 300 100 l 300 300 l 100 300 l 100 100 l 200 100 l h ";
  testing::TempDir dir;
  testing::write_pdf(dir / "hole.pdf",
                     {.pages = {PdfPageSpec{.content = text + outer + "102 102 m 102 298 l 298 298 l 298 102 l h f"}}});
  const auto hole = detect_redaction_residue(dir / "hole.pdf");
  ASSERT_TRUE(hole);
  EXPECT_FALSE(hole->has_residual_text);
  // The same squares drawn in one direction paint the inside: the text is covered.
  testing::write_pdf(dir / "filled.pdf",
                     {.pages = {PdfPageSpec{.content = text + outer + "102 102 m 298 102 l 298 298 l 102 298 l h f"}}});
  const auto filled = detect_redaction_residue(dir / "filled.pdf");
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->pages_with_residual_text, std::vector<int>{1});
}

}  // namespace
}  // namespace kelvra
