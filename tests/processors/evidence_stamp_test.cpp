#include "processors/evidence_stamp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "platform/os/filesystem.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/mupdf/pdf_render.hpp"
#include "pdf_fixtures.hpp"
#include "image_fixtures.hpp"
#include "media_fixtures.hpp"
#include "processors/internal/evidence_stamp.hpp"
#include "test_support.hpp"
#include "text/utf8.hpp"
#include "wording/error_text.hpp"

namespace kelvra {
namespace {

using testing::TempDir;

constexpr double MM = 72.0 / 25.4;

EvidenceStampConfig stamp_config(const std::string& style = "red", double font = 12, double top = 10, double right = 10) {
  return EvidenceStampConfig({.font_size_pt = font, .margin_top_mm = top, .margin_right_mm = right, .style = style});
}

// Puts the font candidates back after a test has replaced them.
struct CandidatesGuard {
  ~CandidatesGuard() { reset_image_font_candidates(); }
};

// MuPDF's text heuristics put a space where a substituted glyph is narrower
// than its advance; the label itself holds none.
std::string page_text(const platform::PdfPageText& text) {
  std::u32string s;
  for (const auto& c : text.chars) {
    if (c.c != U' ') s += c.c;
  }
  return text::encode_utf8(s);
}

TEST(PdfStampLayout, WorkedExample) {
  const auto layout = _pdf_stamp_layout(595.28, 841.89, "甲001", stamp_config("red_boxed"));
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->font_size, 12);
  EXPECT_NEAR(layout->right_x, 566.93, 0.005);
  EXPECT_NEAR(layout->baseline_y, 801.54, 0.005);
  ASSERT_TRUE(layout->box);
  EXPECT_NEAR(layout->box->y, 797.29, 0.005);
  EXPECT_NEAR(layout->box->y + layout->box->height, 817.80, 0.005);
  // One full-width and three half-width characters: 2.5 em at 12 pt.
  EXPECT_NEAR(layout->box->x, 566.93 - 30 - 4.252, 0.005);
  EXPECT_NEAR(layout->box->width, 30 + 2 * 4.252, 0.005);
  EXPECT_FALSE(_pdf_stamp_layout(595.28, 841.89, "甲001", stamp_config("red"))->box);
}

struct PageCase {
  const char* name;
  testing::PdfPageSpec page;
  double displayed_width;
  double displayed_height;
};

class PdfStampPosition : public ::testing::TestWithParam<PageCase> {};

// The label stands upright at the top right of the page as a reader sees it,
// whatever the page's rotation, crop box or origin.
TEST_P(PdfStampPosition, LabelAtDisplayedTopRight) {
  const PageCase& c = GetParam();
  TempDir dir;
  testing::write_pdf(dir / "in.pdf", {.pages = {c.page}});
  const std::string label = "甲001-1~3";
  stamp_pdf(dir / "in.pdf", dir / "out.pdf", label, stamp_config());

  const auto text = platform::pdf_page_chars(dir / "out.pdf", 0);
  EXPECT_NEAR(text.width, c.displayed_width, 0.01);
  EXPECT_NEAR(text.height, c.displayed_height, 0.01);
  ASSERT_EQ(page_text(text), label);  // copying the stamp gives the label back
  std::vector<platform::PdfPageChar> chars;
  for (const auto& ch : text.chars) {
    if (ch.c != U' ') chars.push_back(ch);
  }
  const auto& last = chars.back();
  const auto& first = chars.front();
  // Pen positions follow the widths the PDF declares (a viewer's substitute
  // glyph may be a little wider or narrower than its advance).
  const double right = c.displayed_width - 10 * MM;
  EXPECT_NEAR(first.origin_x, right - platform::pdf_text_advance(label, 12), 0.05);
  EXPECT_NEAR(last.origin_x, right - platform::pdf_text_advance("3", 12), 0.05);
  EXPECT_NEAR(first.origin_y, 10 * MM + 12, 0.05);
  EXPECT_NEAR(last.origin_y, first.origin_y, 0.01);  // upright: one horizontal baseline
  EXPECT_GT(last.origin_x, first.origin_x);
}


testing::PdfPageSpec _page(testing::PdfRect media, int rotate = 0, std::optional<testing::PdfRect> crop = {}) {
  testing::PdfPageSpec p = testing::a4_page();
  p.media_box = media;
  p.rotate = rotate;
  p.crop_box = crop;
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PdfStampPosition,
    ::testing::Values(PageCase{"a4", _page({0, 0, 595.28, 841.89}), 595.28, 841.89},
                      PageCase{"media_box_at_100_100", _page({100, 100, 695, 942}), 595, 842},
                      PageCase{"landscape", _page({0, 0, 842, 595}), 842, 595},
                      PageCase{"rotate_90", _page({0, 0, 595.28, 841.89}, 90), 841.89, 595.28},
                      PageCase{"rotate_180", _page({0, 0, 595.28, 841.89}, 180), 595.28, 841.89},
                      PageCase{"rotate_270", _page({0, 0, 595.28, 841.89}, 270), 841.89, 595.28},
                      PageCase{"rotate_minus_90", _page({0, 0, 595.28, 841.89}, -90), 841.89, 595.28},
                      PageCase{"crop_box_offset", _page({0, 0, 595.28, 841.89}, 0, {{50, 60, 450, 700}}), 400, 640},
                      PageCase{"crop_box_rotate_90", _page({0, 0, 595.28, 841.89}, 90, {{50, 60, 450, 700}}), 640, 400},
                      PageCase{"crop_box_beyond_media", _page({0, 0, 500, 700}, 0, {{-50, -50, 400, 800}}), 400, 700}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain page gets exactly the designed placement: no scaling, no shift.
TEST(StampPdf, PlainPageIsPlacedByIdentity) {
  TempDir dir;
  testing::write_pdf(dir / "in.pdf", {.pages = {testing::a4_page()}});
  stamp_pdf(dir / "in.pdf", dir / "out.pdf", "甲001", stamp_config());
  const auto contents = testing::pdf_page_contents(dir / "out.pdf");
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents[0].rfind("q\n", 0), 0u) << contents[0];
  EXPECT_NE(contents[0].find("0 0 1 rg 100 100 200 150 re f\n"), std::string::npos);
  EXPECT_NE(contents[0].find("\nQ\n/KelvraStamp BMC\nq\n1 0 0 1 0 0 cm\n/Fx1 Do\nQ\nEMC\n"), std::string::npos)
      << contents[0];
}

// The stamp's drawing, and nothing else, is marked content of ours on every
// page, also on a page that draws marked content of its own.
TEST(StampPdf, TheStampIsMarkedContentOfOurs) {
  TempDir dir;
  const std::string own = "/Artifact BMC 0 0 1 rg 100 100 200 150 re f EMC\n";
  testing::write_pdf(dir / "in.pdf", {.pages = {testing::a4_page(own), _page({0, 0, 842, 595}, 90)}});
  stamp_pdf(dir / "in.pdf", dir / "out.pdf", "甲001", stamp_config("red_boxed"));
  for (const std::string& content : testing::pdf_page_contents(dir / "out.pdf")) {
    const std::size_t begin = content.find("/KelvraStamp BMC\n");
    ASSERT_NE(begin, std::string::npos) << content;
    EXPECT_EQ(content.find("/KelvraStamp", begin + 1), std::string::npos) << "one stamp a page: " << content;
    const std::size_t draw = content.find(" Do\n");
    const std::size_t end = content.find("EMC\n", begin);
    ASSERT_NE(end, std::string::npos) << content;
    EXPECT_LT(begin, draw) << content;
    EXPECT_LT(draw, end) << content;
    EXPECT_EQ(content.substr(end), "EMC\n\n") << "nothing drawn after the stamp: " << content;
    EXPECT_EQ(content.find(" Do\n", draw + 1), std::string::npos) << "the page's own drawing is outside: " << content;
  }
  EXPECT_NE(testing::pdf_page_contents(dir / "out.pdf").at(0).find(own), std::string::npos);
}

struct FitCase {
  const char* name;
  double width;
  double height;
  double font_size;  // 0: no stamp
};

class PdfStampFit : public ::testing::TestWithParam<FitCase> {};

// On a page too small for the configured stamp, type, frame and margins
// shrink together until it lies within the page, down to 4 pt; below that
// the page takes no stamp.
TEST_P(PdfStampFit, TheStampLiesWithinThePageOrIsLeftOut) {
  const FitCase& c = GetParam();
  const std::string label = "甲001";
  const auto layout = _pdf_stamp_layout(c.width, c.height, label, stamp_config("red_boxed", 12, 8, 10));
  if (c.font_size == 0) {
    EXPECT_FALSE(layout);
    return;
  }
  ASSERT_TRUE(layout);
  EXPECT_NEAR(layout->font_size, c.font_size, 0.01);
  EXPECT_GE(layout->font_size, MIN_PDF_STAMP_FONT_PT);
  ASSERT_TRUE(layout->box);
  const auto& box = *layout->box;
  const double half_line = box.line_width / 2;
  EXPECT_GE(box.x - half_line, -1e-6);
  EXPECT_GE(box.y - half_line, -1e-6);
  EXPECT_LE(box.x + box.width + half_line, c.width + 1e-6);
  EXPECT_LE(box.y + box.height + half_line, c.height + 1e-6);
  EXPECT_GE(layout->right_x - platform::pdf_text_advance(label, layout->font_size), 0);
  EXPECT_GE(layout->baseline_y - layout->font_size / 4, -1e-6);
}

// Type, frame and margins shrink by the same factor; at 12 pt the stamp
// reaches 63.10 pt left and 39.43 pt down from the top right corner.
INSTANTIATE_TEST_SUITE_P(Pages, PdfStampFit,
                         ::testing::Values(FitCase{"a4", 595.28, 841.89, 12}, FitCase{"exactly_large_enough", 63.11, 39.44, 12},
                                           FitCase{"narrow", 31.55, 400, 6}, FitCase{"thirty_by_twenty", 30, 20, 5.705},
                                           FitCase{"low", 400, 19.72, 6}, FitCase{"smallest", 21.04, 400, 4.001},
                                           FitCase{"too_small", 20, 12, 0}, FitCase{"empty", 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct InkBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, red = 0, dark = 0;
};

// Where the stamp changed a white picture, and how many pixels are red or dark.
InkBox ink(const platform::RasterImage& rgb) {
  InkBox box;
  const std::size_t n = rgb.bytes_per_pixel();
  for (int y = 0; y < rgb.height; ++y) {
    for (int x = 0; x < rgb.width; ++x) {
      const auto* p = rgb.pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(rgb.width) + static_cast<std::size_t>(x)) * n;
      if (p[0] > 250 && p[1] > 250 && p[2] > 250) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
      if (p[0] > 200 && p[1] < 60 && p[2] < 60) ++box.red;
      if (p[0] < 60 && p[1] < 60 && p[2] < 60) ++box.dark;
    }
  }
  return box;
}

TEST(StampImage, LabelEndsAtTheAnchorBelowTheTopMargin) {
  TempDir dir;
  testing::write_file(dir / "white.png", platform::encode_image(testing::solid(1000, 800, platform::PixelMode::RGB, 255), platform::ImageFormat::PNG));
  stamp_image(dir / "white.png", dir / "out.png", "甲001", stamp_config("red", 24));
  const InkBox box = ink(platform::decode_image(dir / "out.png").image);
  EXPECT_LE(box.right, 962 + 1);
  EXPECT_GE(box.right, 950);
  EXPECT_GE(box.top, 37);
  EXPECT_LE(box.top, 38 + 10);  // the ink of 甲 starts a little below the ascender line
  EXPECT_LT(box.bottom, 38 + 24 + 8);
  EXPECT_GT(box.red, 20);
}

class StampStyles : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

// Black text; red text; red text in a red frame, on images and on PDFs.
TEST_P(StampStyles, ColoursAndFrame) {
  const auto [style, format] = GetParam();
  TempDir dir;
  platform::RasterImage picture;
  if (std::string(format) == "PDF") {
    testing::write_pdf(dir / "in", {.pages = {testing::a4_page("")}});
    stamp_file(dir / "in", dir / "out", "甲001", stamp_config(style, 24), "PDF");
    picture = platform::render_pdf_page(dir / "out", 0, 150);
  } else {
    testing::write_file(dir / "in", platform::encode_image(testing::solid(600, 400, platform::PixelMode::RGB, 255), platform::ImageFormat::PNG));
    stamp_file(dir / "in", dir / "out", "甲001", stamp_config(style, 24), "PNG");
    picture = platform::decode_image(dir / "out").image;
  }
  const InkBox box = ink(picture);
  if (std::string(style) == "black") {
    EXPECT_GT(box.dark, 20);
    EXPECT_EQ(box.red, 0);
  } else {
    EXPECT_GT(box.red, 20);
    EXPECT_EQ(box.dark, 0);
  }
  // The frame: one unbroken red row across the whole width of the ink.
  const std::size_t n = picture.bytes_per_pixel();
  int full_rows = 0;
  for (int y = box.top; y <= box.bottom; ++y) {
    bool all_red = true;
    for (int x = box.left + 1; x < box.right && all_red; ++x) {
      const auto* p = picture.pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x)) * n;
      all_red = p[0] > 200 && p[1] < 100 && p[2] < 100;
    }
    if (all_red) ++full_rows;
  }
  if (std::string(style) == "red_boxed") {
    EXPECT_GE(full_rows, 2);
  } else {
    EXPECT_EQ(full_rows, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, StampStyles,
                         ::testing::Values(std::make_pair("black", "PNG"), std::make_pair("red", "PNG"),
                                           std::make_pair("red_boxed", "PNG"), std::make_pair("black", "PDF"),
                                           std::make_pair("red", "PDF"), std::make_pair("red_boxed", "PDF")));

// The stamp keeps the source's format and pixel mode whatever the name says.
TEST(StampImage, KeepsFormatAndMode) {
  TempDir dir;
  testing::write_file(dir / "a.jpg", platform::encode_image(testing::photo_like(200, 100), platform::ImageFormat::JPEG));
  stamp_image(dir / "a.jpg", dir / "甲001.jpg.stamp_tmp", "甲001", stamp_config());
  EXPECT_EQ(platform::decode_image(dir / "甲001.jpg.stamp_tmp").format, platform::ImageFormat::JPEG);

  testing::write_file(dir / "b.jpg", platform::encode_image(testing::photo_like(200, 100), platform::ImageFormat::PNG));
  stamp_file(dir / "b.jpg", dir / "b_out.jpg", "甲001", stamp_config(), "JPEG");
  EXPECT_EQ(platform::decode_image(dir / "b_out.jpg").format, platform::ImageFormat::PNG);

  for (const auto& [mode, bits, format] : {std::tuple{platform::PixelMode::GRAY, 8, platform::ImageFormat::PNG},
                                           std::tuple{platform::PixelMode::RGB, 16, platform::ImageFormat::PNG},
                                           std::tuple{platform::PixelMode::RGBA, 8, platform::ImageFormat::PNG},
                                           std::tuple{platform::PixelMode::CMYK, 8, platform::ImageFormat::JPEG}}) {
    testing::write_file(dir / "m", platform::encode_image(testing::photo_like(120, 60, mode, bits), format));
    stamp_image(dir / "m", dir / "m_out", "甲001", stamp_config());
    const auto out = platform::decode_image(dir / "m_out");
    EXPECT_EQ(out.format, format);
    EXPECT_EQ(out.image.mode, mode);
    EXPECT_EQ(out.image.bits_per_channel, bits);
  }
}

// The stamp is no reason for a larger file: a JPEG is written again at its
// source's quality.
TEST(StampImage, JpegKeepsItsSourceQuality) {
  TempDir dir;
  testing::write_file(dir / "a.jpg", platform::encode_image(testing::photo_like(200, 100), platform::ImageFormat::JPEG, 70));
  stamp_image(dir / "a.jpg", dir / "out.jpg", "甲001", stamp_config());
  EXPECT_EQ(platform::decode_image(dir / "out.jpg").jpeg_quality, 70);
}

// A greyscale picture gets the grey value of red.
TEST(StampImage, GreyPictureGetsTheGreyOfRed) {
  TempDir dir;
  testing::write_file(dir / "g.png", platform::encode_image(testing::solid(300, 200, platform::PixelMode::GRAY, 255), platform::ImageFormat::PNG));
  stamp_image(dir / "g.png", dir / "out.png", "甲001", stamp_config("red", 24));
  const auto out = platform::decode_image(dir / "out.png").image;
  ASSERT_EQ(out.mode, platform::PixelMode::GRAY);
  EXPECT_EQ(*std::min_element(out.pixels.begin(), out.pixels.end()), 76);
}

TEST(StampImage, NoFontFailsWithTheMessagePdfStillWorks) {
  CandidatesGuard guard;
  set_image_font_candidates({});
  TempDir dir;
  testing::write_file(dir / "a.png", platform::encode_image(testing::photo_like(50, 50), platform::ImageFormat::PNG));
  try {
    stamp_image(dir / "a.png", dir / "out.png", "甲001", stamp_config());
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(wording::describe_error(e),
                 "証拠番号スタンプ用の日本語フォントが見つかりません（候補：C:\\Windows\\Fonts\\meiryo.ttc, "
                 "C:\\Windows\\Fonts\\YuGothM.ttc, C:\\Windows\\Fonts\\msgothic.ttc）。Windows標準の日本語フォントが必要です。");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
  testing::write_pdf(dir / "a.pdf", {.pages = {testing::a4_page()}});
  stamp_pdf(dir / "a.pdf", dir / "out.pdf", "甲001", stamp_config());
  EXPECT_EQ(page_text(platform::pdf_page_chars(dir / "out.pdf", 0)), "甲001");
}

// A Japanese font that this machine has, for the tests that move one about.
std::optional<std::filesystem::path> installed_font() {
  CandidatesGuard guard;
  reset_image_font_candidates();
  for (const auto& candidate : image_font_candidates()) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

bool stamps_something(const TempDir& dir) {
  const auto plain = platform::encode_image(testing::solid(200, 100, platform::PixelMode::RGB, 255), platform::ImageFormat::PNG);
  testing::write_file(dir / "写真.png", plain);
  stamp_image(dir / "写真.png", dir / "押印済み.png", "甲001", stamp_config("red", 24));
  return testing::read_file(dir / "押印済み.png") != plain;
}

// The font's own name may hold any character (a user folder under a Japanese
// name): the font is read through our file layer, not FreeType's fopen.
TEST(StampImage, AFontUnderAJapaneseFolderNameIsRead) {
  const auto font = installed_font();
  if (!font) GTEST_SKIP() << "no Japanese font on this machine";
  CandidatesGuard guard;
  TempDir dir;
  std::filesystem::create_directories(dir / "山田太郎のフォント");
  std::filesystem::copy_file(*font, dir / "山田太郎のフォント/ゴシック.ttc");
  set_image_font_candidates({dir / "山田太郎のフォント/ゴシック.ttc"});
  EXPECT_TRUE(stamps_something(dir));
}

// Windows need not live in C:\Windows, and a font installed for one user lies
// in that user's folder: both come from the environment, each font looked for
// in the system folder, then the user's, then at its fixed path.
TEST(StampImage, FontsAreLookedUpInTheFoldersWindowsNames) {
#ifndef _WIN32
  GTEST_SKIP() << "the font folders of Windows come from its environment (WINDIR, LOCALAPPDATA)";
#else
  const auto font = installed_font();
  if (!font) GTEST_SKIP() << "no Japanese font on this machine";
  TempDir dir;
  const auto windows = dir / "窓", local = dir / "ユーザー/AppData/Local";
  std::filesystem::create_directories(local / "Microsoft" / "Windows" / "Fonts");
  std::filesystem::copy_file(*font, local / "Microsoft" / "Windows" / "Fonts" / "msgothic.ttc");
  CandidatesGuard guard;
  {
    const testing::ScopedEnvironment windir("WINDIR", platform::path_to_utf8(windows));
    const testing::ScopedEnvironment root("SystemRoot", platform::path_to_utf8(windows));
    const testing::ScopedEnvironment user("LOCALAPPDATA", platform::path_to_utf8(local));
    reset_image_font_candidates();
  }
  const auto candidates = image_font_candidates();
  ASSERT_GE(candidates.size(), 9u);
  const std::vector<std::filesystem::path> expected = {
      windows / "Fonts" / "meiryo.ttc", local / "Microsoft" / "Windows" / "Fonts" / "meiryo.ttc",
      windows / "Fonts" / "YuGothM.ttc", local / "Microsoft" / "Windows" / "Fonts" / "YuGothM.ttc",
      windows / "Fonts" / "msgothic.ttc", local / "Microsoft" / "Windows" / "Fonts" / "msgothic.ttc",
      "C:\\Windows\\Fonts\\meiryo.ttc", "C:\\Windows\\Fonts\\YuGothM.ttc", "C:\\Windows\\Fonts\\msgothic.ttc"};
  EXPECT_EQ(std::vector<std::filesystem::path>(candidates.begin(), candidates.begin() + 9), expected);
  // Only the folders of the environment: the user's copy is the one found.
  set_image_font_candidates(std::vector<std::filesystem::path>(candidates.begin(), candidates.begin() + 6));
  EXPECT_TRUE(stamps_something(dir));
#endif
}

// Red pixels in a column (vertical) or a row of the picture.
int red_run(const platform::RasterImage& rgb, int index, bool column) {
  const std::size_t n = rgb.bytes_per_pixel();
  int count = 0;
  for (int k = 0; k < (column ? rgb.height : rgb.width); ++k) {
    const int x = column ? index : k;
    const int y = column ? k : index;
    const auto* p = rgb.pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(rgb.width) + static_cast<std::size_t>(x)) * n;
    if (p[0] > 200 && p[1] < 60 && p[2] < 60) ++count;
  }
  return count;
}

// A 30 x 20 pt page shows the whole stamp, shrunk to fit: its characters
// inside the page, and its frame whole on the rendered page (the frame's
// left side and bottom side are drawn, not cut off by the page's edge).
TEST(StampPdf, ASmallPageShowsTheWholeStamp) {
  TempDir dir;
  testing::write_pdf(dir / "in.pdf", {.pages = {{.media_box = {0, 0, 30, 20}}}});
  const StampResult result = stamp_pdf(dir / "in.pdf", dir / "out.pdf", "甲001", stamp_config("red_boxed", 12, 8, 10));
  EXPECT_EQ(result.page_labels, std::vector<std::string>{"甲001"});
  EXPECT_TRUE(result.unplaced_pages.empty());
  const auto text = platform::pdf_page_chars(dir / "out.pdf", 0);
  EXPECT_EQ(page_text(text), "甲001");
  for (const auto& ch : text.chars) {
    EXPECT_GE(ch.origin_x, 0);
    EXPECT_LE(ch.origin_x, 30);
    EXPECT_GE(ch.origin_y, 0);
    EXPECT_LE(ch.origin_y, 20);
  }
  const platform::RasterImage picture = platform::render_pdf_page(dir / "out.pdf", 0, 720);
  ASSERT_EQ(picture.width, 300);
  const InkBox box = ink(picture);
  EXPECT_GT(box.red, 100);
  int left_side = 0;
  int bottom_side = 0;
  for (int k = 0; k < 6; ++k) {
    left_side = std::max(left_side, red_run(picture, box.left + k, true));
    bottom_side = std::max(bottom_side, red_run(picture, box.bottom - k, false));
  }
  EXPECT_GE(left_side, (box.bottom - box.top) * 9 / 10);
  EXPECT_GE(bottom_side, (box.right - box.left) * 9 / 10);
}

// A page too small even for the smallest type keeps no stamp, and the result
// says which page that is; the other pages are stamped.
TEST(StampPdf, APageTooSmallIsLeftUnstamped) {
  TempDir dir;
  testing::write_pdf(dir / "in.pdf", {.pages = {{.media_box = {0, 0, 20, 12}}, testing::a4_page()}});
  const StampResult result = stamp_pdf(dir / "in.pdf", dir / "out.pdf", "甲001", stamp_config());
  EXPECT_EQ(result.page_labels, (std::vector<std::string>{"", "甲001"}));
  EXPECT_EQ(result.unplaced_pages, std::vector<int>{1});
  EXPECT_TRUE(platform::pdf_page_chars(dir / "out.pdf", 0).chars.empty());
  EXPECT_EQ(page_text(platform::pdf_page_chars(dir / "out.pdf", 1)), "甲001");
  EXPECT_EQ(testing::pdf_page_contents(dir / "out.pdf").at(0).find("KelvraStamp"), std::string::npos);
}

TEST(StampPdf, EveryPageGetsTheLabelAndTheSourceStays) {
  TempDir dir;
  testing::write_pdf(dir / "in.pdf", {.pages = {testing::a4_page(), _page({0, 0, 842, 595}), testing::a4_page()}});
  const auto before = testing::snapshot(dir / "in.pdf");
  stamp_pdf(dir / "in.pdf", dir / "out.pdf", "乙012", stamp_config("red_boxed"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(page_text(platform::pdf_page_chars(dir / "out.pdf", i)), "乙012") << i;
  EXPECT_EQ(testing::snapshot(dir / "in.pdf"), before);
  EXPECT_TRUE(_pdf_font_registered());
}

TEST(StampPdf, OntoItselfReplacesTheFileWhenComplete) {
  TempDir dir;
  testing::write_pdf(dir / "a.pdf", {.pages = {testing::a4_page()}});
  stamp_file(dir / "a.pdf", dir / "a.pdf", "甲001", stamp_config(), "PDF");
  EXPECT_EQ(page_text(platform::pdf_page_chars(dir / "a.pdf", 0)), "甲001");
  EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"a.pdf"});
}

class StampBadInput : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(StampBadInput, FailsWithoutLeavingAnything) {
  TempDir dir;
  const auto [format, bytes] = GetParam();
  testing::write_file(dir / "bad", bytes);
  const auto before = testing::snapshot(dir / "bad");
  EXPECT_ANY_THROW(stamp_file(dir / "bad", dir / "out", "甲001", stamp_config(), format));
  EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"bad"});
  EXPECT_EQ(testing::snapshot(dir / "bad"), before);
}

INSTANTIATE_TEST_SUITE_P(Inputs, StampBadInput,
                         ::testing::Values(std::make_pair("PDF", "%PDF-1.4 broken"),
                                           std::make_pair("JPEG", "\xFF\xD8\xFF\xE0 broken"),
                                           std::make_pair("PNG", "\x89PNG\r\n\x1A\n broken")));

TEST(StampPdf, EncryptedPdfIsRefused) {
  TempDir dir;
  testing::write_pdf(dir / "e.pdf",
                     {.pages = {testing::a4_page()}, .encryption = testing::PdfEncryptionSpec{.user_password = "pw"}});
  EXPECT_THROW(stamp_pdf(dir / "e.pdf", dir / "out.pdf", "甲001", stamp_config()), Error);
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

struct AnchorCase {
  int width;
  int height;
  double font_pt;
  int font_px;
  int x;
  int y;
};

class ImageStampAnchorTest : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(ImageStampAnchorTest, MarginsShrinkToKeepTheAnchorInside) {
  const AnchorCase& c = GetParam();
  const auto anchor = _image_stamp_anchor(c.width, c.height, stamp_config("red", c.font_pt));
  EXPECT_EQ(anchor.font_px, c.font_px);
  EXPECT_EQ(anchor.x, c.x);
  EXPECT_EQ(anchor.y, c.y);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageStampAnchorTest,
                         ::testing::Values(AnchorCase{1000, 800, 24, 24, 962, 38}, AnchorCase{20, 20, 24, 24, 1, 0},
                                           AnchorCase{1000, 800, 0.4, 1, 962, 38}, AnchorCase{1, 1, 12, 12, 1, 0}));

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(_round_half_even(10.5), 10);
  EXPECT_EQ(_round_half_even(11.5), 12);
  EXPECT_EQ(_round_half_even(1.5 * 96 / 25.4), 6);  // box padding of 1.5 mm
  EXPECT_EQ(_round_half_even(1.0 * 96 / 72), 1);    // line of 1.0 pt
  EXPECT_EQ(_round_half_even(1.5 * 96 / 72), 2);    // line of 1.5 pt
  EXPECT_EQ(_round_half_even(0.4), 0);
}

TEST(StampFile, OtherFormatsAreRefusedByName) {
  TempDir dir;
  testing::write_file(dir / "v.mp4", testing::mp4_with_tags());
  try {
    stamp_file(dir / "v.mp4", dir / "out.mp4", "甲001", stamp_config(), "MP4");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(wording::describe_error(e), "証拠番号スタンプに対応していない形式です：MP4");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out.mp4"));
}

}  // namespace
}  // namespace kelvra
