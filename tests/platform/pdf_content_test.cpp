/*
 * Writes small PDFs, reads them back page by page and checks the characters, filled rectangles,
 * annotation boxes and text that come out. Positions are expected in one space that starts at the
 * top left and runs down, so a fill, a highlight and a character can be compared directly.
 * visit_pdf_pages() hands pages to a callback, and when given a PdfSession it also leaves their
 * texts there for read_pdf_page_texts(). If the callback throws, the session must keep nothing.
 */
#include "platform/mupdf/pdf_content.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "pdf_fixtures.hpp"
#include "test_support.hpp"
#include "wording/error_text.hpp"

namespace kelvra::platform {
namespace {

using testing::PdfPageSpec;

std::vector<PdfPageContent> read_pages(const testing::PdfSpec& spec) {
  kelvra::testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", spec);
  std::vector<PdfPageContent> pages;
  // The visitor gets a reference, so the page is copied to remain usable once the visit is over.
  visit_pdf_pages(dir / "a.pdf", [&](const PdfPageContent& p) { pages.push_back(p); });
  return pages;
}

PdfPageContent read_page(const std::string& content, const std::vector<testing::PdfAnnotation>& annots = {}) {
  // at(0) turns an empty result into an exception instead of an out-of-range read.
  return read_pages({.pages = {PdfPageSpec{.content = content, .annotations = annots}}}).at(0);
}

// The margin of 0.01 absorbs rounding in the coordinate arithmetic. The expectations are
// non-fatal, so one failure still lets the other sides be reported.
void expect_box(const PdfBox& actual, const PdfBox& expected) {
  EXPECT_NEAR(actual.x0, expected.x0, 0.01);
  EXPECT_NEAR(actual.top, expected.top, 0.01);
  EXPECT_NEAR(actual.x1, expected.x1, 0.01);
  EXPECT_NEAR(actual.bottom, expected.bottom, 0.01);
}

struct PathCase {
  std::string name;
  std::string content;
  std::size_t rects;
};
class FilledRectangles : public ::testing::TestWithParam<PathCase> {};

TEST_P(FilledRectangles, CountsAxisAlignedFilledSubPaths) {
  std::size_t rects = 0;
  // Rectangles are summed over the paths because a single fill can paint several sub-paths:
  // TwoSubPaths has one f and expects 2.
  for (const auto& path : read_page(GetParam().content).filled_paths) rects += path.rects.size();
  EXPECT_EQ(rects, GetParam().rects);
}

// A fill closes an open sub-path by itself, so four corners count with or without h, and a fifth
// point equal to the first adds no corner. Shape is judged after the transform: RotatedByCtm maps
// (x, y) to (300 - y, 300 + x), which gives x 240 to 280 and y 310 to 340, still axis-aligned.
// SkewedByCtm adds y / 2 to x, so the left side runs from (20, 20) to (40, 60) and the shape no
// longer counts.
INSTANTIATE_TEST_SUITE_P(
    Paths, FilledRectangles,
    ::testing::Values(PathCase{"Re", "10 20 30 40 re f", 1}, PathCase{"ReFilledAndStroked", "10 20 30 40 re B", 1},
                      PathCase{"ReEvenOdd", "10 20 30 40 re f*", 1}, PathCase{"StrokeOnly", "10 20 30 40 re S", 0},
                      PathCase{"ClipOnly", "10 20 30 40 re W n", 0},
                      PathCase{"FourPointsOpen", "10 20 m 40 20 l 40 60 l 10 60 l f", 1},
                      PathCase{"FourPointsClosed", "10 20 m 40 20 l 40 60 l 10 60 l h f", 1},
                      PathCase{"FivePointsBackToStart", "10 20 m 40 20 l 40 60 l 10 60 l 10 20 l f", 1},
                      PathCase{"Slanted", "10 20 m 40 25 l 40 60 l 10 60 l h f", 0},
                      PathCase{"Triangle", "10 20 m 40 20 l 40 60 l h f", 0},
                      PathCase{"WithCurve", "10 20 m 40 20 l 40 60 c 50 50 10 60 10 60 y h f", 0},
                      PathCase{"TwoSubPaths", "10 20 30 40 re 100 100 20 20 re f", 2},
                      PathCase{"RotatedByCtm", "q 0 1 -1 0 300 300 cm 10 20 30 40 re f Q", 1},
                      PathCase{"SkewedByCtm", "q 1 0 0.5 1 0 0 cm 10 20 30 40 re f Q", 0}),
    [](const auto& info) { return info.param.name; });

TEST(PdfContent, CoordinatesRunDownFromTheTopLeft) {
  const auto page = read_page("10 20 30 40 re f\n" + testing::pdf_text(100, 700, 12, "Hi"));
  ASSERT_EQ(page.filled_paths.size(), 1u);
  // PDF counts up from the bottom of a page 842 points high: y 20 to 60 becomes top 842 - 60 = 782
  // and bottom 842 - 20 = 822.
  expect_box(page.filled_paths[0].bounds(), {10, 842 - 60, 40, 842 - 20});
  ASSERT_EQ(page.chars.size(), 2u);
  EXPECT_EQ(page.chars[0].code, U'H');
  EXPECT_NEAR(page.chars[0].box.x0, 100, 0.01);
  EXPECT_LT(page.chars[0].box.top, 842 - 700);     // above the baseline
  EXPECT_GT(page.chars[0].box.bottom, 842 - 700);  // the descender below it
  // The two newlines are in the text alone; `chars` has just the two letters, as the size check
  // above requires.
  EXPECT_EQ(page.text, "Hi\n\n");
}

// The same PDF rectangle drawn as a fill and given as a highlight's /Rect must
// land on the same page-space box, and still cover the same characters, however
// the page is rotated, offset or cropped.
struct SpaceCase {
  std::string name;
  PdfPageSpec page;
};
class PageSpace : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(PageSpace, CharactersRectanglesAndHighlightsShareOneSystem) {
  auto spec = GetParam().page;
  // Drawing relative to the media box corner keeps the content on the page when the origin moves.
  // In AllTogether the corner is (100, 100), so the text starts at (200, 800), inside the crop box
  // {150, 400, 500, 900}.
  const double ox = spec.media_box[0];
  const double oy = spec.media_box[1];
  spec.content = testing::pdf_text(ox + 100, oy + 700, 12, "Hello World") +
                 testing::pdf_filled_rect(ox + 128, oy + 690, 36, 25);
  // The same rectangle as the fill, given by its corners instead of its size: 128 + 36 = 164 and
  // 690 + 25 = 715.
  spec.annotations = {{"Highlight", {ox + 128, oy + 690, ox + 164, oy + 715}}};
  const auto page = read_pages({.pages = {spec}}).at(0);
  ASSERT_EQ(page.filled_paths.size(), 1u);
  ASSERT_EQ(page.annotations.size(), 1u);
  expect_box(page.annotations[0].box, page.filled_paths[0].bounds());
  std::u32string covered;
  for (const auto& ch : page.chars) {
    // A character counts as covered when its centre lies in the box, edges included. Testing both
    // axes keeps this valid on a turned page, where the text no longer runs from left to right.
    const double cx = (ch.box.x0 + ch.box.x1) / 2;
    const double cy = (ch.box.top + ch.box.bottom) / 2;
    const auto r = page.filled_paths[0].bounds();
    if (r.x0 <= cx && cx <= r.x1 && r.top <= cy && cy <= r.bottom) covered += ch.code;
  }
  EXPECT_EQ(covered, U" World");  // the space before the word has its centre in the box too
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageSpace,
    ::testing::Values(SpaceCase{"Plain", {}}, SpaceCase{"Rotate90", {.rotate = 90}},
                      SpaceCase{"Rotate270", {.rotate = 270}},
                      SpaceCase{"OffsetMediaBox", {.media_box = {-300, 500, 295, 1342}}},
                      SpaceCase{"SmallerCropBox", {.crop_box = testing::PdfRect{50, 300, 400, 800}}},
                      SpaceCase{"AllTogether", {.media_box = {100, 100, 695, 942},
                                                .crop_box = testing::PdfRect{150, 400, 500, 900},
                                                .rotate = 90}}),
    [](const auto& info) { return info.param.name; });

TEST(PdfContent, HighlightBoxComesFromRectNotAppearance) {
  // The /Rect spans y 100 to 150, which gives top 692 and bottom 742. The appearance paints a fill
  // of its own, and that fill must not turn up among the page's filled paths.
  const auto page = read_page("", {{"Highlight", {100, 100, 200, 150}, "", "0 g 0 0 100 50 re f"}});
  ASSERT_EQ(page.annotations.size(), 1u);
  expect_box(page.annotations[0].box, {100, 842 - 150, 200, 842 - 100});
  EXPECT_TRUE(page.filled_paths.empty());
}

// What a visible annotation draws is read as part of the page's text (after
// the page's own), never as characters under a box; hidden ones are not.
TEST(PdfContent, AnnotationAppearancesAddTheirText) {
  const auto text = [](const std::string& words) { return "BT /F1 10 Tf 2 5 Td (" + words + ") Tj ET"; };
  // The filled box spans 90 to 390 across and 90 to 210 up, so it lies over the areas of all four
  // annotations. If their letters were added to `chars`, they would look like covered text. The
  // last annotation sets /F 2, the hidden flag.
  const auto page = read_page(testing::pdf_text(100, 700, 12, "Body") + testing::pdf_filled_rect(90, 90, 300, 120),
                              {{"FreeText", {100, 100, 300, 120}, "/Contents (mail)", text("taro@example.jp")},
                               {"Widget", {100, 130, 300, 150}, "/FT /Tx /V (03-1234-5678)", text("03-1234-5678")},
                               {"Stamp", {100, 160, 300, 180}, "", text("Stamp 090-1111-2222")},
                               {"FreeText", {100, 190, 300, 210}, "/F 2", text("hidden@example.jp")}});
  EXPECT_NE(page.text.find("Body"), std::string::npos);
  EXPECT_LT(page.text.find("Body"), page.text.find("taro@example.jp"));
  EXPECT_NE(page.text.find("03-1234-5678"), std::string::npos);
  EXPECT_NE(page.text.find("Stamp 090-1111-2222"), std::string::npos);
  EXPECT_EQ(page.text.find("hidden@example.jp"), std::string::npos);
  std::u32string chars;
  for (const auto& ch : page.chars) chars += ch.code;
  EXPECT_EQ(chars, U"Body");
}

// The evidence-number stamp this program draws is marked as its own: neither
// its box nor its text is read as the document's.
TEST(PdfContent, OwnStampIsLeftOut) {
  // Both fills sit in marked content, but under different tags. The second must still be read,
  // which shows that the tag decides and not the marking as such.
  const auto page = read_page(testing::pdf_text(100, 700, 12, "Body") +
                              "/KelvraStamp BMC q 0 g 500 800 60 20 re f 1 g BT /F1 10 Tf 505 805 Td (A001) Tj ET Q EMC\n"
                              "/Other BMC 10 20 30 40 re f EMC\n");
  ASSERT_EQ(page.filled_paths.size(), 1u);
  expect_box(page.filled_paths[0].bounds(), {10, 842 - 60, 40, 842 - 20});
  EXPECT_EQ(page.text.find("A001"), std::string::npos);
  EXPECT_NE(page.text.find("Body"), std::string::npos);
}

// The covered-text reading keeps the texts in the file's session for the
// personal-information search and the scanned-page check, which each get
// them; a read without the session reads the file.
TEST(PdfContent, ASessionHandsTheVisitedTextsToEachReader) {
  kelvra::testing::TempDir dir;
  const auto path = dir / "a.pdf";
  testing::write_pdf(path, {.pages = {PdfPageSpec{.content = testing::pdf_text(50, 700, 12, "one")},
                                      PdfPageSpec{},
                                      PdfPageSpec{.content = testing::pdf_text(50, 700, 12, "three")}}});
  const auto fresh = pdf_page_texts(path);
  // The blank middle page gives an empty string and is not left out, so an index into the texts
  // still matches the page.
  EXPECT_EQ(fresh, (std::vector<std::string>{"one\n\n", "", "three\n\n"}));

  PdfSession session;
  // The visitor does nothing because this test is about what the visit leaves in the session.
  visit_pdf_pages(path, [](const PdfPageContent&) {}, &session);
  // Replacing the file shows where later texts come from: a reader that opened it again would
  // return "after!".
  testing::write_pdf(path, {.pages = {PdfPageSpec{.content = testing::pdf_text(50, 700, 12, "after!")}}});
  EXPECT_EQ(read_pdf_page_texts(path, &session).texts, fresh) << "the texts of the visit";
  // Asking twice proves that handing the texts to one reader does not use them up for the next.
  EXPECT_EQ(read_pdf_page_texts(path, &session).texts, fresh) << "the texts of the visit, again";
  EXPECT_EQ(read_pdf_page_texts(path).texts, std::vector<std::string>{"after!\n\n"}) << "read without the session";
}

TEST(PdfContent, VisitorExceptionPassesThroughAndKeepsNothing) {
  kelvra::testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", {.pages = {PdfPageSpec{.content = testing::pdf_text(50, 700, 12, "x")}}});
  PdfSession session;
  // The callback's exception must arrive with the type it was thrown with, so that callers can
  // tell their own failure from an unreadable PDF.
  EXPECT_THROW(
      visit_pdf_pages(dir / "a.pdf", [](const PdfPageContent&) { throw std::logic_error("stop"); }, &session),
      std::logic_error);
  // An interrupted visit may have seen just some of the pages, so its state must not serve later
  // readers. The read that follows uses the same session and gets the full text from the file.
  EXPECT_FALSE(session.mupdf());
  EXPECT_EQ(read_pdf_page_texts(dir / "a.pdf", &session).texts, std::vector<std::string>{"x\n\n"});
}

TEST(PdfContent, UnreadableFileThrowsOurError) {
  kelvra::testing::TempDir dir;
  kelvra::testing::write_file(dir / "a.pdf", "%PDF-1.4\nnot really\n");
  // The first file has a PDF header but no objects behind it, and the second does not exist. One
  // goes through the text reader and the other through the visitor, so both entry points are held
  // to Error.
  EXPECT_THROW(pdf_page_texts(dir / "a.pdf"), Error);
  EXPECT_THROW(visit_pdf_pages(dir / "missing.pdf", [](const PdfPageContent&) {}), Error);
}

}  // namespace
}  // namespace kelvra::platform
