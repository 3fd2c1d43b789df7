/*
 * Checks that text left under a covering box is reported. Tests write a PDF, and
 * detect_redaction_residue collects boxes from filled paths and annotations, then picks the
 * characters whose centre lies under them; for a path the fill rule decides as well. The result is
 * an optional: no value means that the file could not be read, a finding without residual text
 * that it was read and nothing was covered. Damage confined to a page's content lies between the
 * two and is named in a PdfReading. _center_within and _covering_boxes are also tested alone.
 */
#include "detectors/redaction_detector.hpp"

#include <gtest/gtest.h>

#include "detectors/internal/redaction_detector.hpp"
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
// The same area as OVER_WORLD, but given as corner, width and height: 128 + 36 = 164 and 690 + 25
// = 715.
const std::string BLACK_OVER_WORLD = testing::pdf_filled_rect(128, 690, 36, 25);

// A covered box as these cases state it: its page, kind and snippet.
CoveredBox detail(int page, CoverKind kind, const std::string& snippet) {
  return {.page = page, .kind = kind, .snippet = snippet};
}
constexpr CoverKind RECT = CoverKind::FILLED_SHAPE;
constexpr CoverKind MARKER = CoverKind::HIGHLIGHT;
constexpr CoverKind REDACT = CoverKind::REDACT_ANNOTATION;

RedactionFinding residue(std::vector<int> pages, std::vector<CoveredBox> boxes) {
  return {.has_residual_text = true, .pages_with_residual_text = std::move(pages), .covered_boxes = std::move(boxes)};
}

// The finding as these cases state it; the boxes' places and verdicts have tests of their own.
RedactionFinding without_boxes(RedactionFinding f) {
  // Rebuilding a box through detail() resets its other fields, so the comparison sees page, kind
  // and snippet alone.
  for (CoveredBox& box : f.covered_boxes) box = detail(box.page, box.kind, box.snippet);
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
}

PdfSpec one_page(std::string content, std::vector<PdfAnnotation> annotations = {},
                 std::vector<PdfFormXObject> forms = {}) {
  return {.pages = {PdfPageSpec{.content = std::move(content), .forms = std::move(forms),
                                .annotations = std::move(annotations)}}};
}

// Exactly 30 characters, 26 letters and 4 digits: the longest snippet quoted whole. A 31st
// character is replaced by an ellipsis.
const std::string LETTERS_30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";

// Drawing order does not matter: a box painted before the text counts as well. Filled paths are
// reported in the order they are drawn, CCCC before AAAA, with highlights after them. A form's box
// is placed by its matrix, here x 0 to 36 moved by 128. In OnlySpacesCovered, AAAA ends near x
// 126.7 and BBBB starts near 140.6, so the box from 127 to 140 covers spaces alone and gives no
// residue. A Square needs a non-empty /IC, and the /F values 2, 32 and 34 keep an annotation out.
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
        // A square with an interior colour covers like a filled rectangle; a
        // redaction marked and never applied leaves the text in place.
        ResidueCase{"FilledSquareAnnotation", one_page(HELLO_WORLD, {{"Square", OVER_WORLD, "/IC [0 0 0]"}}),
                    residue({1}, {detail(1, RECT, "World")})},
        ResidueCase{"RedactAnnotation", one_page(HELLO_WORLD, {{"Redact", OVER_WORLD}}),
                    residue({1}, {detail(1, REDACT, "World")})},
        ResidueCase{"SquareWithoutInterior",
                    one_page(HELLO_WORLD, {{"Square", OVER_WORLD}, {"Square", OVER_WORLD, "/IC []"}}), {}},
        ResidueCase{"HiddenAnnotations",
                    one_page(HELLO_WORLD, {{"Redact", OVER_WORLD, "/F 2"}, {"Square", OVER_WORLD, "/IC [0] /F 32"},
                                           {"Highlight", OVER_WORLD, "/F 34"}}),
                    {}},
        ResidueCase{"OtherAnnotations", one_page(HELLO_WORLD, {{"Ink", OVER_WORLD}, {"FreeText", OVER_WORLD}}), {}},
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

// The area is given as left 10, top 20, right 30 and bottom 40, with y growing downwards. Its
// edges belong to it, and the centre of the character box decides, not how much overlaps.
TEST_P(CenterWithin, IncludesAllFourEdges) {
  const platform::PdfChar ch{U'x', GetParam().char_box};
  EXPECT_EQ(_center_within(ch, 10, 20, 30, 40), GetParam().within);
}

// The centre of {8, 25, 12, 27} has x (8 + 12) / 2 = 10, on the left edge. {29, 25, 40, 27} has
// 34.5, beyond 30 although it overlaps, and {5, 15, 25, 45} has its centre at (15, 30), inside
// although it sticks out on three sides.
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

// The annotations are set first here but still have to come last in the result, in their own
// order.
TEST(CoveringBoxes, PathsFirstThenAnnotations) {
  platform::PdfPageContent page;
  using Kind = platform::PdfAnnotationKind;
  page.annotations = {{{1, 2, 3, 4}, Kind::HIGHLIGHT}, {{2, 3, 4, 5}, Kind::REDACT}, {{3, 4, 5, 6}, Kind::FILLED_SQUARE}};
  // The second path has two rectangles, which give a single box, the bounds of both: x from 9 to
  // 21 and y from 0 to 30.
  page.filled_paths = {{.rects = {{5, 6, 7, 8}}}, {.rects = {{9, 10, 11, 12}, {20, 0, 21, 30}}}};
  // A box from a path carries a pointer into page.filled_paths, so page must outlive the boxes and
  // the vector must not be resized while they are in use. The bounds alone can enclose unpainted
  // areas, and the pointer leads back to the path itself. Boxes from annotations carry none.
  EXPECT_EQ(_covering_boxes(page),
            (std::vector<CoveringBox>{{5, 6, 7, 8, RECT, &page.filled_paths[0]},
                                      {9, 0, 21, 30, RECT, &page.filled_paths[1]},
                                      {1, 2, 3, 4, MARKER},
                                      {2, 3, 4, 5, REDACT},
                                      {3, 4, 5, 6, RECT}}));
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

// Objects are numbered by position: 3 is the page, 4 its content and 5 the font named /F1.
// page_extra goes into the page dictionary and stream_extra into the dictionary of the content
// stream, so a case can damage one spot in an otherwise complete file.
std::string with_page(const std::string& page_extra, const std::string& page_content = "",
                      const std::string& stream_extra = "") {
  return testing::raw_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> " +
           page_extra + " >>",
       testing::raw_stream(page_content, stream_extra),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// The rectangle runs from (90, 690) to (150, 715), and the word starts at x 100 and ends near 133,
// so it is covered whole.
const std::string COVERED_WORD = "BT /F1 12 Tf 100 700 Td (secret) Tj ET 90 690 60 25 re f\n";

// Shows that with_page on its own gives a readable file, so the failures of the cases built on it
// come from what they add.
TEST(RedactionResidue, WellFormedRawPageIsRead) {
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", with_page("", COVERED_WORD));
  const auto f = detect_redaction_residue(dir / "a.pdf");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->pages_with_residual_text, std::vector<int>{1});
}

// The first third lacks the end of the file, where a PDF points to its cross-reference data.
std::string truncated() {
  const std::string whole = testing::pdf_bytes({.pages = {PdfPageSpec{.content = HELLO_WORLD + BLACK_OVER_WORLD}}});
  return whole.substr(0, whole.size() / 3);
}

// A fault in the page tree or in an annotation entry gives up the whole file, not just the page.
// The two highlight cases have a /Rect that is missing or holds a string in place of a number.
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
        UnreadableCase{"Truncated", truncated()}),
    [](const auto& info) { return info.param.name; });

// Damage that the engine reads past keeps what the page shows, and the page
// is named as damaged.
struct DamagedCase {
  std::string name;
  std::string bytes;
  std::vector<int> residue_pages;
};
class DamagedPage : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedPage, KeepsWhatWasReadAndNamesThePage) {
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", GetParam().bytes);
  platform::PdfReading reading;
  const auto f = detect_redaction_residue(dir / "a.pdf", &reading);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->pages_with_residual_text, GetParam().residue_pages);
  // The page counts as damaged, not as unread, even in the case where its content gives nothing.
  EXPECT_TRUE(reading.unread_pages.empty());
  EXPECT_EQ(reading.damaged_pages, std::vector<int>{1});
}

// /Im9 is not in the page's resources, which hold a font alone. In SyntaxError the covered word
// comes before and after the broken operators, and page 1 is still listed once. An unknown filter
// name still leaves the word to be found, while bytes wrongly declared as /FlateDecode do not.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedPage,
    ::testing::Values(
        DamagedCase{"MissingXObject", with_page("", COVERED_WORD + "/Im9 Do\n"), {1}},
        DamagedCase{"SyntaxError", with_page("", COVERED_WORD + "] ] >> <<< )))) /F1 Tf Tj\n" + COVERED_WORD), {1}},
        DamagedCase{"UnknownFilter", with_page("", COVERED_WORD, "/Filter /NoSuchFilter"), {1}},
        // Nothing of the content can be decoded: nothing shows, nothing is covered.
        DamagedCase{"NotDeflated", with_page("", COVERED_WORD, "/Filter /FlateDecode"), {}}),
    [](const auto& info) { return info.param.name; });

// Drawings whose painted area is not the union of their rectangles: each
// character counts as covered where the whole path paints its centre under
// the path's own fill rule. The letters stand 20 pt apart on one line.
std::string spaced(double x, double y, const std::string& letters) {
  std::string out;
  // Each letter is a text of its own, placed at x + 20 * i, so its position does not depend on
  // glyph widths.
  for (std::size_t i = 0; i < letters.size(); ++i) out += testing::pdf_text(x + 20.0 * i, y, 12, letters.substr(i, 1));
  return out;
}
// Runs counter-clockwise around a square from 100 to 300; the two inner squares below leave a band
// 10 points wide.
const std::string OUTER_SQUARE = "200 100 m 300 100 l 300 300 l 100 300 l 100 100 l 200 100 l h ";  // starts mid-edge
// Counter-clockwise like the outer square, so the inside has winding number 2.
const std::string INNER_SAME = "110 110 m 290 110 l 290 290 l 110 290 l h ";
// Clockwise, so the inside has winding number 1 - 1 = 0 and stays unpainted under the nonzero
// rule.
const std::string INNER_OPPOSITE = "110 110 m 110 290 l 290 290 l 290 110 l h ";
// BAND sits between y 100 and 110, in the bottom band; HOLE at y 200 lies inside both squares.
const std::string BAND_AND_HOLE = spaced(120, 103, "BAND") + spaced(120, 200, "HOLE");
// WINDOW at y 410 falls into the cut-out from y 380 to 460; TOP and LOW lie outside it.
const std::string PAGE_TEXT = spaced(100, 600, "TOP") + spaced(120, 410, "WINDOW") + spaced(100, 100, "LOW");

struct DrawingCase {
  std::string name;
  std::string content;
  std::vector<std::string> covered;  // one per path that covers something
};
class CoveredCharacters : public ::testing::TestWithParam<DrawingCase> {};

TEST_P(CoveredCharacters, FollowTheFillRule) {
  testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", one_page(GetParam().content));
  const auto f = detect_redaction_residue(dir / "a.pdf");
  ASSERT_TRUE(f.has_value());
  std::vector<std::string> covered;
  for (const auto& box : f->covered_boxes) covered.push_back(box.snippet);
  EXPECT_EQ(covered, GetParam().covered);
}

// In the overlap cases the boxes span x 95 to 173 and 155 to 245, and the centre of D, near 164,
// lies in both. Even-odd counts 2 and leaves D unpainted, giving ABCEFGH; nonzero sees winding 2
// and paints it. In the curved case C is centred near 149, left of the hole, D to G fall between
// 162 and 238, and H is centred near 249, to its right.
INSTANTIATE_TEST_SUITE_P(
    Drawings, CoveredCharacters,
    ::testing::Values(
        // Two boxes in one path: A-D under the first, D-H under the second.
        DrawingCase{"OverlapEvenOdd", spaced(100, 700, "ABCDEFGH") + "95 690 78 25 re 155 690 90 25 re f*", {"ABCEFGH"}},
        DrawingCase{"OverlapNonzero", spaced(100, 700, "ABCDEFGH") + "95 690 78 25 re 155 690 90 25 re f", {"ABCDEFGH"}},
        // A thick frame: its bottom band lies over a line, its hole around another.
        DrawingCase{"FrameEvenOdd", BAND_AND_HOLE + OUTER_SQUARE + INNER_SAME + "f*", {"BAND"}},
        DrawingCase{"FrameOppositeNonzero", BAND_AND_HOLE + OUTER_SQUARE + INNER_OPPOSITE + "f", {"BAND"}},
        DrawingCase{"FrameSameDirectionNonzero", BAND_AND_HOLE + OUTER_SQUARE + INNER_SAME + "f", {"BANDHOLE"}},
        DrawingCase{"FrameAsTwoRe", BAND_AND_HOLE + "100 100 200 200 re 110 110 180 180 re f*", {"BAND"}},
        // A page-wide mask with a window cut out of it: all but the window is hidden.
        DrawingCase{"MaskWithWindowEvenOdd", PAGE_TEXT + "0 0 595 842 re 100 380 395 80 re f*", {"TOPLOW"}},
        DrawingCase{"MaskWithWindowOppositeNonzero",
                    PAGE_TEXT + "0 0 m 595 0 l 595 842 l 0 842 l h 100 380 m 100 460 l 495 460 l 495 380 l h f",
                    {"TOPLOW"}},
        // Text in a frame's hole only: nothing is covered.
        DrawingCase{"TextOnlyInTheHole", spaced(120, 200, "HOLE") + OUTER_SQUARE + INNER_OPPOSITE + "f", {}},
        // A curved hole (x 162 to 238 on this line) in a square: the letters
        // in the hole are not covered, those beside it are.
        DrawingCase{"SquareAroundCurvedHole",
                    spaced(105, 195, "ABCDEFGHI") +
                        "100 100 200 200 re 200 150 m 250 150 250 250 200 250 c 150 250 150 150 200 150 c h f*",
                    {"ABCHI"}}),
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
  // Inside the inner square the windings cancel, 1 - 1 = 0, so the text is unpainted although the
  // path's bounds enclose it.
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
