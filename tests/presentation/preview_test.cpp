#include "presentation/preview.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "platform/os/filesystem.hpp"
#include "platform/image/image_codec.hpp"
#include "pdf_fixtures.hpp"
#include "image_fixtures.hpp"
#include "media_fixtures.hpp"
#include "processors/evidence_stamp.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

using testing::TempDir;

// The password flag is set in the record alone; the file on disk stays readable. A refused preview
// therefore shows that the scan's finding is obeyed, not that opening the file failed.
FileRecord record(const std::filesystem::path& path, const std::string& format, bool password = false) {
  FileRecord r;
  r.path = path;
  r.detected_format = format;
  if (password) r.pdf_finding = PdfFinding{.has_password = true};
  return r;
}

EvidenceStampConfig stamp_config() {
  return EvidenceStampConfig({.font_size_pt = 12, .margin_top_mm = 10, .margin_right_mm = 10, .style = "red_boxed"});
}

// The expected picture size in pixels; the name also selects the page shape and becomes the test's
// name.
struct SizeCase {
  const char* name;
  int width;
  int height;
};

class PdfPreviewSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PdfPreviewSize, FirstPageShrunkToFit) {
  const SizeCase& c = GetParam();
  TempDir dir;
  testing::PdfPageSpec page = testing::a4_page();
  // The third and fourth media box values are the page's width and height in points, swapped for
  // landscape.
  page.media_box[2] = std::string(c.name) == "landscape" ? 842 : 595;
  page.media_box[3] = std::string(c.name) == "landscape" ? 595 : 842;
  testing::write_pdf(dir / "a.pdf", {.pages = {page, testing::a4_page()}});
  // The stamped picture must have the same size as the plain one, so both go through the same
  // checks.
  for (const bool stamped : {false, true}) {
    const auto picture = stamped ? render_preview_with_stamp(record(dir / "a.pdf", "PDF"), "甲001", stamp_config())
                                 : render_preview(record(dir / "a.pdf", "PDF"));
    ASSERT_TRUE(picture) << stamped;
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, c.height);
    EXPECT_EQ(picture->mode, platform::PixelMode::RGB);
  }
}

// Any page can be shown, plain or stamped; a page past the end shows nothing.
// The scan's covered boxes of the shown page are outlined: red where the box
// hides its text, orange where the text shows.
TEST(PdfPreview, ShowsTheAskedPageWithItsBoxesOutlined) {
  TempDir dir;
  testing::PdfPageSpec first = testing::a4_page();
  testing::PdfPageSpec second = testing::a4_page();
  // The box spans x 100 to 300 and y 500 to 600, measured from the bottom left as PDF does. The
  // covered box set below describes the same area measured from the top.
  second.content = testing::pdf_filled_rect(100, 500, 200, 100, 0);  // a black box, points from the bottom
  testing::write_pdf(dir / "a.pdf", {.pages = {first, second}});
  FileRecord r = record(dir / "a.pdf", "PDF");
  r.pdf_finding = PdfFinding{.page_sizes_mm = {{210, 297}, {210, 297}}};
  EXPECT_EQ(preview_page_count(r), 2);
  EXPECT_EQ(preview_page_count(record(dir / "a.pdf", "PDF", true)), 0);

  // The page index counts from 0, so 1 is the second page and 2 is past the end of this two-page
  // file.
  const auto plain_second = render_preview(r, PREVIEW_MAX_WIDTH, PREVIEW_MAX_HEIGHT, 1);
  ASSERT_TRUE(plain_second);
  // The pages differ by the black box alone, so unequal pictures prove that the index was used.
  EXPECT_NE(plain_second, render_preview(r));
  EXPECT_FALSE(render_preview(r, PREVIEW_MAX_WIDTH, PREVIEW_MAX_HEIGHT, 2));
  EXPECT_FALSE(render_preview_with_stamp(r, "甲001", stamp_config(), PREVIEW_MAX_WIDTH, PREVIEW_MAX_HEIGHT, 2));
  EXPECT_TRUE(render_preview_with_stamp(r, "甲001", stamp_config(), PREVIEW_MAX_WIDTH, PREVIEW_MAX_HEIGHT, 1));

  // The box from the top-left corner of the displayed page: 842 - 600 = 242.
  const double scale = PREVIEW_DPI / 72.0 * plain_second->width / (595.0 * PREVIEW_DPI / 72.0);
  // The resolution cancels out of the scale, leaving picture width over page width: 396 / 595. The
  // left edge is at 100 * 396 / 595 = 66.6, so pixel 67. The height 292 lies halfway between 242
  // and 342, which gives row 194, well away from the corners.
  const int left = static_cast<int>(std::lround(100 * scale));
  const int middle_y = static_cast<int>(std::lround(292 * scale));
  const auto pixel = [](const platform::RasterImage& image, int x, int y) {
    // Rows are stepped by the image's own row size and pixels by three bytes, so this reads RGB
    // pictures only.
    const std::size_t at = static_cast<std::size_t>(y) * image.row_bytes() + static_cast<std::size_t>(x) * 3;
    return platform::Rgb8{image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
  };
  for (const auto& [verdict, colour] : {std::pair{CoveredTextVerdict::HIDDEN, PREVIEW_HIDDEN_BOX_COLOR},
                                        std::pair{CoveredTextVerdict::SHOWN, PREVIEW_SHOWN_BOX_COLOR}}) {
    // Covered boxes count pages from 1, unlike the renderer's index: page 2 here is index 1 below.
    r.redaction_finding = RedactionFinding{
        .covered_boxes = {CoveredBox{.page = 2, .x0 = 100, .top = 242, .x1 = 300, .bottom = 342, .verdict = verdict}}};
    const auto outlined = render_preview(r, PREVIEW_MAX_WIDTH, PREVIEW_MAX_HEIGHT, 1);
    ASSERT_TRUE(outlined);
    const platform::Rgb8 edge = pixel(*outlined, left, middle_y);
    EXPECT_EQ(std::tie(edge.r, edge.g, edge.b), std::tie(colour.r, colour.g, colour.b));
    // The box belongs to page 2, so page 1 must equal the picture made from a record without
    // findings.
    EXPECT_EQ(render_preview(r), render_preview(record(dir / "a.pdf", "PDF")));  // page 1 has no box
  }
}

// Personal information that the scan found in a page's text is marked where
// the patterns match: on that page, plain or stamped, and only when the
// patterns are given; a page where the scan found none is not read again.
TEST(PdfPreview, MarksPersonalInformationWhereTheScanFoundIt) {
  TempDir dir;
  // Both pages carry the same number, so the pattern would match on either; the finding below
  // lists page 1 alone.
  const testing::PdfPageSpec phone{.content = testing::pdf_text(50, 700, 12, "TEL 03-1234-5678")};
  testing::write_pdf(dir / "a.pdf", {.pages = {phone, phone}});
  FileRecord r = record(dir / "a.pdf", "PDF");
  r.pdf_finding = PdfFinding{.page_sizes_mm = {{210, 297}, {210, 297}}};
  r.pii_finding = PiiFinding{.has_pii = true,
                             .detected_categories = {"電話番号"},
                             .matches = {{.source = PiiSource::PDF_TEXT, .category = "電話番号", .pages = {1}}}};
  // The category is the same as in the finding. In 03-1234-5678 the pattern takes 0 and 3, then
  // 1234, then 5678.
  const PiiPatterns patterns = {{"電話番号", R"(0\d{1,4}-\d{1,4}-\d{4})"}};
  const auto mark_pixels = [](const std::optional<platform::RasterImage>& image) {
    int count = 0;
    // An empty optional counts as zero instead of being dereferenced, and the bound keeps the
    // three channel reads inside the buffer. Just the exact mark colour counts, not blended
    // shades.
    for (std::size_t i = 0; image && i + 2 < image->pixels.size(); i += 3) {
      count += image->pixels[i] == PREVIEW_PII_MARK_COLOR.r && image->pixels[i + 1] == PREVIEW_PII_MARK_COLOR.g &&
               image->pixels[i + 2] == PREVIEW_PII_MARK_COLOR.b;
    }
    return count;
  };
  const auto marked = render_preview(r, PREVIEW_MAX_WIDTH, PREVIEW_MAX_HEIGHT, 0, &patterns);
  ASSERT_TRUE(marked);
  EXPECT_GT(mark_pixels(marked), 20);
  // Without patterns the finding alone marks nothing, since it names a page and a category but no
  // position.
  EXPECT_EQ(mark_pixels(render_preview(r)), 0);
  EXPECT_GT(mark_pixels(render_preview_with_stamp(r, "甲001", stamp_config(), PREVIEW_MAX_WIDTH, PREVIEW_MAX_HEIGHT, 0,
                                                  &patterns)),
            20);
  // Page 2 has matching text but is not in the finding, so giving the patterns must not change a
  // single pixel.
  EXPECT_EQ(render_preview(r, PREVIEW_MAX_WIDTH, PREVIEW_MAX_HEIGHT, 1, &patterns),
            render_preview(r, PREVIEW_MAX_WIDTH, PREVIEW_MAX_HEIGHT, 1));
}

// The marked pixels' bounds on a preview: left, top, right, bottom (all -1
// when nothing is marked).
std::array<int, 4> marked_bounds(const std::optional<platform::RasterImage>& image) {
  std::array<int, 4> bounds{-1, -1, -1, -1};
  if (!image) return bounds;
  const std::size_t channels = image->bytes_per_pixel();
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * image->width + x) * channels;
      if (image->pixels[i] != PREVIEW_PII_MARK_COLOR.r || image->pixels[i + 1] != PREVIEW_PII_MARK_COLOR.g ||
          image->pixels[i + 2] != PREVIEW_PII_MARK_COLOR.b) {
        continue;
      }
      bounds = bounds[0] < 0 ? std::array<int, 4>{x, y, x, y}
                             : std::array<int, 4>{std::min(bounds[0], x), std::min(bounds[1], y),
                                                  std::max(bounds[2], x), std::max(bounds[3], y)};
    }
  }
  return bounds;
}

struct RecognizedMarkCase {
  const char* name;
  bool pdf;
  PiiPlace place;
  double preview_pixels_per_unit;  // at the preview's fitted size
};

class RecognizedMarks : public ::testing::TestWithParam<RecognizedMarkCase> {};

// What recognition matched is marked from the places the scan kept, without
// reading the page again: in points on a PDF page, in pixels on an image; on
// its page only, and only when the patterns are given.
TEST_P(RecognizedMarks, LieWhereTheScanFoundThem) {
  const RecognizedMarkCase& c = GetParam();
  TempDir dir;
  FileRecord r;
  if (c.pdf) {
    testing::write_pdf(dir / "a.pdf", {.pages = {testing::a4_page(""), testing::a4_page("")}});
    r = record(dir / "a.pdf", "PDF");
    r.pdf_finding = PdfFinding{.page_sizes_mm = {{210, 297}, {210, 297}}};
  } else {
    testing::write_file(dir / "a.png",
                        platform::encode_image(testing::solid(800, 600, platform::PixelMode::RGB, 255),
                                               platform::ImageFormat::PNG));
    r = record(dir / "a.png", "PNG");
  }
  r.pii_finding = PiiFinding{.has_pii = true,
                             .detected_categories = {"電話番号"},
                             .matches = {{.source = PiiSource::RECOGNIZED_TEXT, .category = "電話番号",
                                          .pages = c.pdf ? std::vector<int>{1} : std::vector<int>{}}},
                             .recognized_places = {c.place}};
  const PiiPatterns patterns = {{"電話番号", R"(0\d{1,4}-\d{1,4}-\d{4})"}};
  const auto bounds = marked_bounds(render_preview(r, PREVIEW_MAX_WIDTH, PREVIEW_MAX_HEIGHT, 0, &patterns));
  const double k = c.preview_pixels_per_unit;
  // The wash reaches one pixel beyond the box, for small print.
  EXPECT_NEAR(bounds[0], c.place.x0 * k, 2);
  EXPECT_NEAR(bounds[1], c.place.top * k, 2);
  EXPECT_NEAR(bounds[2], c.place.x1 * k, 2);
  EXPECT_NEAR(bounds[3], c.place.bottom * k, 2);
  EXPECT_EQ(marked_bounds(render_preview(r))[0], -1);
  if (c.pdf) {
    EXPECT_EQ(marked_bounds(render_preview(r, PREVIEW_MAX_WIDTH, PREVIEW_MAX_HEIGHT, 1, &patterns))[0], -1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, RecognizedMarks,
    ::testing::Values(
        // An A4 page (595 pt wide) fitted into 396 px.
        RecognizedMarkCase{"ScannedPdfPage", true,
                           {.page = 1, .category = "電話番号", .x0 = 96, .top = 60, .x1 = 168, .bottom = 74},
                           396.0 / 595.0},
        // An 800 px wide picture fitted into 420 px.
        RecognizedMarkCase{"Image", false,
                           {.page = 1, .category = "電話番号", .x0 = 400, .top = 250, .x1 = 700, .bottom = 310},
                           420.0 / 800.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The pictures fit a box of 420 by 560 with the proportions kept. Portrait is bound by height: 595
// * 560 / 842 = 395.7, so 396 wide. Landscape is bound by width: 595 * 420 / 842 = 296.8, so 297
// high.
INSTANTIATE_TEST_SUITE_P(Pages, PdfPreviewSize,
                         ::testing::Values(SizeCase{"portrait", 396, 560}, SizeCase{"landscape", 420, 297}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Preview, SmallImageIsNotEnlarged) {
  TempDir dir;
  // 300 by 200 already fits the limits, so the picture keeps its own size.
  testing::write_file(dir / "a.png", platform::encode_image(testing::photo_like(300, 200), platform::ImageFormat::PNG));
  const auto picture = render_preview(record(dir / "a.png", "PNG"));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 300);
  EXPECT_EQ(picture->height, 200);
}

TEST(Preview, StampShowsInTheTopRightAndSourceStays) {
  TempDir dir;
  testing::write_file(dir / "a.jpg", platform::encode_image(testing::solid(800, 600, platform::PixelMode::RGB, 255), platform::ImageFormat::JPEG));
  // Taken before either render, so that a write to the source by the plain or the stamped path
  // would show.
  const auto before = testing::snapshot(dir / "a.jpg");
  const auto plain = render_preview(record(dir / "a.jpg", "JPEG"));
  const auto stamped = render_preview_with_stamp(record(dir / "a.jpg", "JPEG"), "甲001", stamp_config());
  ASSERT_TRUE(plain && stamped);
  // The loop below uses 420 as the row length for both pictures, so another width must end the
  // test before any pixel is read.
  ASSERT_EQ(plain->width, 420);
  ASSERT_EQ(stamped->width, 420);
  int changed_right = 0, changed_left = 0;
  for (int y = 0; y < stamped->height; ++y) {
    for (int x = 0; x < stamped->width; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * 420 + static_cast<std::size_t>(x)) * 3;
      // Green is compared because red ink on white lowers it while red stays high, and the
      // threshold of 40 ignores slight shifts in shade. The second counter takes every change
      // outside the top right corner, below it as well as to its left.
      if (std::abs(stamped->pixels[i + 1] - plain->pixels[i + 1]) > 40) (x > 300 && y < 60 ? changed_right : changed_left)++;
    }
  }
  EXPECT_GT(changed_right, 10);
  EXPECT_EQ(changed_left, 0);
  EXPECT_EQ(testing::snapshot(dir / "a.jpg"), before);
  // No working copy may be left beside the source.
  EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"a.jpg"});
}

TEST(Preview, NothingForPasswordsOtherFormatsAndEmptyPdfs) {
  TempDir dir;
  testing::write_pdf(dir / "a.pdf", {.pages = {testing::a4_page()}});
  testing::write_pdf(dir / "empty.pdf", {.pages = {}});
  testing::write_file(dir / "a.mp3", testing::mp3_with_tags());
  // A valid PNG signature followed by junk: the format looks right, and decoding is what fails.
  testing::write_file(dir / "broken.png", "\x89PNG\r\n\x1A\n broken");
  // The PDF flagged with a password is readable on disk, and the MP3 file is tried under both
  // media formats. The last record names a file that was never written.
  const std::vector<FileRecord> records = {record(dir / "a.pdf", "PDF", true), record(dir / "a.mp3", "MP3"),
                                           record(dir / "a.mp3", "MP4"), record(dir / "empty.pdf", "PDF"),
                                           record(dir / "broken.png", "PNG"), record(dir / "missing.pdf", "PDF")};
  for (const auto& r : records) {
    EXPECT_FALSE(render_preview(r)) << r.path << " " << r.detected_format;
    EXPECT_FALSE(render_preview_with_stamp(r, "甲001", stamp_config())) << r.path << " " << r.detected_format;
  }
}

TEST(Preview, NoFontMeansNoStampedImageButThePlainOneWorks) {
  TempDir dir;
  testing::write_file(dir / "a.png", platform::encode_image(testing::photo_like(100, 80), platform::ImageFormat::PNG));
  set_image_font_candidates({});
  const auto stamped = render_preview_with_stamp(record(dir / "a.png", "PNG"), "甲001", stamp_config());
  // The candidate list is shared by later tests, so it is restored before the results are checked.
  reset_image_font_candidates();
  EXPECT_FALSE(stamped);
  EXPECT_TRUE(render_preview(record(dir / "a.png", "PNG")));
}

// The temporary folder goes whether the stamp worked or failed.
TEST(Preview, TemporaryFolderIsAlwaysRemoved) {
  TempDir dir;
  // A separate root for temporary files, so that the sources in the other folder cannot be
  // mistaken for leftovers.
  TempDir temp_root;
  testing::write_pdf(dir / "a.pdf", {.pages = {testing::a4_page()}});
  testing::write_file(dir / "bad.pdf", "%PDF-1.4 broken");
  bool made = false, failed = false;
  {
    // Redirects temporary files for this block only; the variable gets its old value back when the
    // block ends.
    const testing::ScopedEnvironment temp(testing::TEMP_FOLDER_VARIABLE, platform::path_to_utf8(temp_root.path()));
    // Just the outcome is kept, so the pictures are gone before the folder is inspected.
    made = render_preview_with_stamp(record(dir / "a.pdf", "PDF"), "甲001", stamp_config()).has_value();
    failed = !render_preview_with_stamp(record(dir / "bad.pdf", "PDF"), "甲001", stamp_config()).has_value();
  }
  // Both outcomes are confirmed first, because an empty folder proves the cleanup only if one
  // stamp worked and the other failed.
  EXPECT_TRUE(made);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(testing::folder_names(temp_root.path()).empty());
}

}  // namespace
}  // namespace kelvra
