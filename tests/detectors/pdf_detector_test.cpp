/*
 * Writes small PDF files into a temporary directory, runs detect_pdf on them and compares the
 * finding with what was drawn. Well-formed specs go through check(), which takes the paper sizes
 * from iso_config(), so the expected judgments rest on a 1 mm tolerance. _judge_size and
 * _judge_orientation are also called directly, which tests their limits without a conversion from
 * points. Broken files are written as raw bytes, and for them detect_pdf has to throw an Error
 * rather than return a finding.
 */
#include "detectors/pdf_detector.hpp"

#include <gtest/gtest.h>

#include "detectors/internal/pdf_detector.hpp"
#include "pdf_fixtures.hpp"
#include "test_support.hpp"
#include "wording/error_text.hpp"

namespace kelvra {
namespace {

using testing::PdfEncryptionSpec;
using testing::PdfPageSpec;
using testing::PdfRect;
using testing::PdfSpec;

PdfConfig iso_config() { return {.a4_mm = {210, 297}, .a3_mm = {297, 420}, .size_tolerance_mm = 1}; }

constexpr PageSize A4 = PageSize::A4, A3 = PageSize::A3, OTHER = PageSize::UNSUPPORTED;
constexpr PageOrientation PORTRAIT = PageOrientation::PORTRAIT, LANDSCAPE = PageOrientation::LANDSCAPE;

PdfFinding check(const PdfSpec& spec) {
  testing::TempDir dir;
  testing::write_pdf(dir / "a.pdf", spec);
  return detect_pdf(dir / "a.pdf", iso_config());
}

// The box is in PDF points, two opposite corners in either order. mismatch is true for a portrait
// A3 or a landscape A4; a size that is neither gives no mismatch in these cases.
struct GeometryCase {
  std::string name;
  PdfRect media_box;
  int rotate;
  bool inherit;
  PageSize size;
  PageOrientation orientation;
  bool mismatch;
};
class PageGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(PageGeometry, JudgesTheUnrotatedMediaBox) {
  const auto& c = GetParam();
  const auto f = check({.pages = {PdfPageSpec{.media_box = c.media_box, .inherit_media_box = c.inherit,
                                              .rotate = c.rotate}}});
  ASSERT_EQ(f.page_sizes_mm.size(), 1u);
  // Corners may be reversed, so the expected side is the absolute difference: {595, 842, 0, 0}
  // gives 595 points, about 209.9 mm. The page's rotation does not enter the sum.
  EXPECT_NEAR(f.page_sizes_mm[0].first, std::abs(c.media_box[2] - c.media_box[0]) * _PT_TO_MM, 1e-9);
  EXPECT_NEAR(f.page_sizes_mm[0].second, std::abs(c.media_box[3] - c.media_box[1]) * _PT_TO_MM, 1e-9);
  EXPECT_EQ(f.page_size_judgments, std::vector<PageSize>{c.size});
  EXPECT_EQ(f.page_orientations, std::vector<PageOrientation>{c.orientation});
  EXPECT_EQ(f.orientation_mismatch_pages, c.mismatch ? std::vector<int>{1} : std::vector<int>{});
  EXPECT_FALSE(f.has_password);
  EXPECT_FALSE(f.has_permission_restriction);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageGeometry,
    ::testing::Values(GeometryCase{"A4Portrait", {0, 0, 595, 842}, 0, false, A4, PORTRAIT, false},
                      GeometryCase{"A4Landscape", {0, 0, 842, 595}, 0, false, A4, LANDSCAPE, true},
                      GeometryCase{"A3Portrait", {0, 0, 842, 1191}, 0, false, A3, PORTRAIT, true},
                      GeometryCase{"A3Landscape", {0, 0, 1191, 842}, 0, false, A3, LANDSCAPE, false},
                      GeometryCase{"LetterPortrait", {0, 0, 612, 792}, 0, false, OTHER, PORTRAIT, false},
                      GeometryCase{"LetterLandscape", {0, 0, 792, 612}, 0, false, OTHER, LANDSCAPE, false},
                      GeometryCase{"ReversedBox", {595, 842, 0, 0}, 0, false, A4, PORTRAIT, false},
                      GeometryCase{"OffsetBox", {100, 200, 695, 1042}, 0, false, A4, PORTRAIT, false},
                      GeometryCase{"Rotate90PortraitBox", {0, 0, 595, 842}, 90, false, A4, PORTRAIT, false},
                      GeometryCase{"Square", {0, 0, 600, 600}, 0, false, OTHER, PORTRAIT, false},
                      GeometryCase{"InheritedBox", {0, 0, 842, 595}, 0, true, A4, LANDSCAPE, true}),
    [](const auto& info) { return info.param.name; });

struct SizeCase {
  std::string name;
  double width, height;
  PageSize size;
};
class JudgeSize : public ::testing::TestWithParam<SizeCase> {};

// The sides are ordered before they are compared, so 420 x 297 is tested as 297 x 420 and matches
// A3.
TEST_P(JudgeSize, ComparesSortedSidesWithinTheTolerance) {
  EXPECT_EQ(_judge_size(GetParam().width, GetParam().height, iso_config()), GetParam().size);
}

// The limit is inclusive: 211 - 210 is exactly 1 and passes, and both sides may be off at once, as
// with 209 x 298. B4 at 257 x 364 misses A4 by 47 mm and A3 by 40 mm on the short side.
INSTANTIATE_TEST_SUITE_P(Sizes, JudgeSize,
                         ::testing::Values(SizeCase{"ExactA4", 210, 297, A4},
                                           SizeCase{"ToleranceOnShortSide", 211, 297, A4},
                                           SizeCase{"ToleranceOnLongSide", 210, 296, A4},
                                           SizeCase{"ToleranceOnBothSides", 209, 298, A4},
                                           SizeCase{"JustBeyondTolerance", 211.001, 297, OTHER},
                                           SizeCase{"LandscapeA3", 420, 297, A3},
                                           SizeCase{"A3ToleranceEdge", 298, 419, A3},
                                           SizeCase{"B4", 257, 364, OTHER}),
                         [](const auto& info) { return info.param.name; });

// Landscape needs a width strictly greater than the height; no tolerance is applied, so half a
// unit decides.
TEST(JudgeOrientation, SquareIsPortrait) {
  EXPECT_EQ(_judge_orientation(100, 100), PORTRAIT);
  EXPECT_EQ(_judge_orientation(100, 100.5), PORTRAIT);
  EXPECT_EQ(_judge_orientation(100.5, 100), LANDSCAPE);
}

// Page 1 is a landscape A4 and page 3 a portrait A3, so both are listed, counted from 1. Page 2
// uses the fixture's default box, and page 4 has an unsupported size.
TEST(DetectPdf, MeasuresEveryPageAndListsMismatchesAscending) {
  const auto f = check({.pages = {PdfPageSpec{.media_box = {0, 0, 842, 595}}, PdfPageSpec{},
                                  PdfPageSpec{.media_box = {0, 0, 842, 1191}}, PdfPageSpec{.media_box = {0, 0, 612, 792}}}});
  EXPECT_EQ(f.page_size_judgments, (std::vector<PageSize>{A4, A4, A3, OTHER}));
  EXPECT_EQ(f.page_orientations, (std::vector<PageOrientation>{LANDSCAPE, PORTRAIT, PORTRAIT, PORTRAIT}));
  EXPECT_EQ(f.orientation_mismatch_pages, (std::vector<int>{1, 3}));
}

struct EncryptionCase {
  std::string name;
  PdfEncryptionSpec encryption;
  bool restricted;
};
class Permissions : public ::testing::TestWithParam<EncryptionCase> {};

// These files open without a password, so has_password stays false and both pages are still
// measured: encryption alone does not cut the finding short.
TEST_P(Permissions, OnlyPrintingAndExtractionCount) {
  const auto f = check({.pages = {PdfPageSpec{}, PdfPageSpec{}}, .encryption = GetParam().encryption});
  EXPECT_FALSE(f.has_password);
  EXPECT_EQ(f.has_permission_restriction, GetParam().restricted);
  EXPECT_EQ(f.page_size_judgments.size(), 2u);
}

// Denying high-resolution printing alone is enough for a restriction, while denying modification
// is not.
INSTANTIATE_TEST_SUITE_P(
    OwnerPasswordOnly, Permissions,
    ::testing::Values(EncryptionCase{"PrintingDenied", {.allow_print_low = false, .allow_print_high = false}, true},
                      EncryptionCase{"HighResPrintingDenied", {.allow_print_high = false}, true},
                      EncryptionCase{"ExtractionDenied", {.allow_extract = false}, true},
                      EncryptionCase{"EverythingAllowed", {}, false},
                      EncryptionCase{"OnlyModifyingDenied", {.allow_modify = false}, false}),
    [](const auto& info) { return info.param.name; });

// The whole finding is compared, so every other field must keep its default: no size is listed,
// although the file has a page.
TEST(DetectPdf, UserPasswordGivesOnlyHasPassword) {
  const auto f = check({.pages = {PdfPageSpec{}}, .encryption = PdfEncryptionSpec{.user_password = "secret"}});
  EXPECT_EQ(f, PdfFinding{.has_password = true});
}

struct BrokenCase {
  std::string name;
  std::string bytes;
};
class BrokenPdf : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenPdf, FailsWithAMessage) {
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", GetParam().bytes);
  // Caught by hand instead of with EXPECT_THROW because the wording is checked too: the described
  // error has to contain PDF.
  try {
    detect_pdf(dir / "a.pdf", iso_config());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(wording::describe_error(e)).find("PDF"), std::string::npos) << wording::describe_error(e);
  }
}

// raw_pdf numbers its objects from 1 in the order given, so 2 0 R is the second string.
std::string page_tree_loop() {
  // The second kid of the page tree is the page tree itself.
  return testing::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                           "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"});
}

// Neither the page nor its parent has a /MediaBox, so there is no value to inherit either.
std::string page_without_media_box() {
  return testing::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R >>"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenPdf,
    ::testing::Values(BrokenCase{"Empty", ""}, BrokenCase{"NotAPdf", "%PDF-1.4\nthis is no pdf at all\n"},
                      BrokenCase{"Garbage", std::string(2000, '\x7f')},
                      BrokenCase{"PageTreeLoop", page_tree_loop()},
                      BrokenCase{"MissingMediaBox", page_without_media_box()}),
    [](const auto& info) { return info.param.name; });

TEST(DetectPdf, MissingFileFails) {
  testing::TempDir dir;
  EXPECT_THROW(detect_pdf(dir / "missing.pdf", iso_config()), Error);
}

}  // namespace
}  // namespace kelvra
