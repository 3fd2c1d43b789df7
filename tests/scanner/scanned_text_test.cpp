// Scanned pages and images: what is on them is read by text recognition and
// searched like a text layer; what could not be read is named and keeps the
// file from being ready. The scans are drawn by the test itself with a
// Japanese font at 300 dpi and stored as a PDF page's only content, as PNG
// and as JPEG.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config.hpp"
#include "pdf_fixtures.hpp"
#include "platform/image/font_raster.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/image/raster_image.hpp"
#include "platform/mupdf/picture_decoder.hpp"
#include "platform/ocr/test_seams.hpp"
#include "platform/ocr/text_recognizer.hpp"
#include "application/scan_run.hpp"
#include "processors/evidence_stamp.hpp"
#include "scanner/walker.hpp"
#include "test_support.hpp"
#include "wording/finding_text.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using platform::RasterImage;

const std::vector<std::string> PERSONAL = {"電話：03-1234-5678", "メール：taro.yamada@example.com",
                                           "個人番号：1234 5678 9012"};
// Numbers of a case file that no pattern may take for personal data.
const std::vector<std::string> DECOY = {"事件番号：令和6年（ワ）第1234号", "令和6年4月1日", "請求額：金1,234,567円",
                                        "証拠番号：甲001"};

constexpr int DPI = 300;
constexpr int A4_WIDTH = 2480;  // 210 mm at 300 dpi
constexpr int A4_HEIGHT = 3508;

// The first Japanese font the stamp would use; none on a system without one.
std::optional<platform::FontFace> japanese_font() {
  for (const fs::path& candidate : image_font_candidates()) {
    std::error_code ec;
    if (!fs::exists(candidate, ec)) continue;
    try {
      return platform::FontFace(candidate, 0, 50);  // 12 pt at 300 dpi
    } catch (const Error&) {
    }
  }
  return std::nullopt;
}

// An A4 sheet at 300 dpi, grey, with the lines printed from the top left.
RasterImage sheet(const platform::FontFace& font, const std::vector<std::string>& lines) {
  RasterImage image{.width = A4_WIDTH, .height = A4_HEIGHT, .mode = platform::PixelMode::GRAY};
  image.pixels.assign(static_cast<std::size_t>(A4_WIDTH) * A4_HEIGHT, 255);
  int baseline = 300;
  for (const std::string& line : lines) {
    const platform::TextRaster raster = font.render(line);
    // Glyph positions are relative to the line's first pen position.
    const int pen = 250;
    for (const auto& glyph : raster.glyphs) {
      for (int y = 0; y < glyph.height; ++y) {
        for (int x = 0; x < glyph.width; ++x) {
          const std::uint8_t c = glyph.coverage[static_cast<std::size_t>(y) * glyph.width + x];
          platform::blend_pixel(image, pen + glyph.left + x, baseline + glyph.top + y, {0, 0, 0}, c);
        }
      }
    }
    baseline += 120;
  }
  return image;
}

// A PDF whose A4 pages each show one full-page picture and nothing else;
// `text_layer`, when given, is drawn on every page as real text too.
std::string scanned_pdf(const std::vector<RasterImage>& pages, const std::string& text_layer = "") {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (const RasterImage& page : pages) {
    const int first = static_cast<int>(objects.size()) + 1;  // the page, its content, its image
    kids += std::to_string(first) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Contents " +
                      std::to_string(first + 1) + " 0 R /Resources << /XObject << /Im0 " + std::to_string(first + 2) +
                      " 0 R >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
    std::string content = "q 595.28 0 0 841.89 0 0 cm /Im0 Do Q\n";
    if (!text_layer.empty()) content += testing::pdf_text(72, 40, 10, text_layer);
    objects.push_back(testing::raw_stream(content));
    const std::string pixels(page.pixels.begin(), page.pixels.end());
    objects.push_back(testing::raw_stream(
        testing::zlib_deflated(pixels), "/Type /XObject /Subtype /Image /Width " + std::to_string(page.width) +
                                            " /Height " + std::to_string(page.height) +
                                            " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  return testing::raw_pdf(objects);
}

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, unsigned v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A little-endian, uncompressed grey TIFF of one page per picture, each
// directory naming the next, with an orientation tag when `orientation` is
// not 1.
std::string grey_tiff_pages(const std::vector<RasterImage>& pages, unsigned orientation = 1) {
  std::string out = "II*";
  out += '\0';
  put32(out, 8);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const RasterImage& grey = pages[i];
    const std::vector<std::pair<unsigned, unsigned>> tags = {
        {256, static_cast<unsigned>(grey.width)}, {257, static_cast<unsigned>(grey.height)}, {258, 8}, {259, 1},
        {262, 1}, {273, 0}, {274, orientation}, {277, 1}, {278, static_cast<unsigned>(grey.height)},
        {279, static_cast<unsigned>(grey.pixels.size())}};
    const auto data_at = static_cast<unsigned>(out.size()) + 2 + 12 * static_cast<unsigned>(tags.size()) + 4;
    put16(out, static_cast<unsigned>(tags.size()));
    for (const auto& [tag, value] : tags) {
      const bool is_short = tag != 273 && tag != 279 && tag != 256 && tag != 257 && tag != 278;
      put16(out, tag);
      put16(out, is_short ? 3 : 4);
      put32(out, 1);
      put32(out, tag == 273 ? data_at : value);
    }
    const bool last = i + 1 == pages.size();
    put32(out, last ? 0 : data_at + static_cast<unsigned>(grey.pixels.size()));
    out.append(grey.pixels.begin(), grey.pixels.end());
  }
  return out;
}

std::string grey_tiff(const RasterImage& grey, unsigned orientation = 1) { return grey_tiff_pages({grey}, orientation); }

// An 8-bit BMP with a grey palette, rows bottom to top padded to 4 bytes.
std::string grey_bmp(const RasterImage& grey) {
  const unsigned row = (static_cast<unsigned>(grey.width) + 3) & ~3u;
  const unsigned data_at = 14 + 40 + 256 * 4;
  std::string out = "BM";
  put32(out, data_at + row * static_cast<unsigned>(grey.height));
  put32(out, 0);
  put32(out, data_at);
  put32(out, 40);
  put32(out, static_cast<unsigned>(grey.width));
  put32(out, static_cast<unsigned>(grey.height));
  put16(out, 1);
  put16(out, 8);
  for (int i = 0; i < 6; ++i) put32(out, 0);
  for (unsigned v = 0; v < 256; ++v) put32(out, v | v << 8 | v << 16);
  for (int y = grey.height - 1; y >= 0; --y) {
    const auto begin = grey.pixels.begin() + static_cast<std::ptrdiff_t>(y) * grey.width;
    out.append(begin, begin + grey.width);
    out.append(row - static_cast<unsigned>(grey.width), '\0');
  }
  return out;
}

// A GIF with a grey palette whose LZW codes are the pixels themselves: a
// clear code before the table would grow past 9-bit codes.
std::string grey_gif(const RasterImage& grey) {
  std::string out = "GIF89a";
  put16(out, static_cast<unsigned>(grey.width));
  put16(out, static_cast<unsigned>(grey.height));
  out += static_cast<char>(0xF7);  // a global table of 256 colours
  out += '\0';
  out += '\0';
  for (unsigned v = 0; v < 256; ++v) out.append(3, static_cast<char>(v));
  out += ',';
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<unsigned>(grey.width));
  put16(out, static_cast<unsigned>(grey.height));
  out += '\0';
  out += static_cast<char>(8);
  std::string codes;
  unsigned bits = 0;
  int held = 0;
  const auto emit = [&](unsigned code) {
    bits |= code << held;
    held += 9;
    while (held >= 8) {
      codes += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      held -= 8;
    }
  };
  for (std::size_t i = 0; i < grey.pixels.size(); ++i) {
    if (i % 250 == 0) emit(256);
    emit(grey.pixels[i]);
  }
  emit(257);
  if (held > 0) codes += static_cast<char>(bits & 0xFF);
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
    out += static_cast<char>(n);
    out.append(codes, at, n);
  }
  out += '\0';
  out += ';';
  return out;
}

class ScannedText : public ::testing::Test {
 protected:
  void SetUp() override {
    font_ = japanese_font();
    if (!font_) GTEST_SKIP() << "no Japanese font to draw the scans with";
  }

  RasterImage personal() const { return sheet(*font_, PERSONAL); }
  RasterImage decoy() const { return sheet(*font_, DECOY); }

  FileRecord scan(const std::string& name, const std::string& bytes, const Config& config) const {
    testing::write_file(dir_ / name, bytes);
    return scan_file(dir_ / name, config);
  }

  static Config with_ocr(OcrConfig ocr) {
    Config config = testing::shipped_config();
    config.ocr = std::move(ocr);
    return config;
  }

  std::optional<platform::FontFace> font_;
  testing::TempDir dir_;
};

// The three planted categories, found in recognised text on `pages`.
std::vector<PiiMatch> recognized_matches(const std::vector<int>& pages) {
  std::vector<PiiMatch> out;
  for (const char* category : {"マイナンバー", "メールアドレス", "電話番号"}) {
    out.push_back({.source = PiiSource::RECOGNIZED_TEXT, .category = category, .pages = pages});
  }
  return out;
}

bool has_note(const FileRecord& r, const std::string& text) {
  const auto notes = testing::notes_of(r);
  return std::find(notes.begin(), notes.end(), text) != notes.end();
}

TEST_F(ScannedText, PersonalDataOnAScannedPageIsFoundWithItsPage) {
  if (!platform::text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
  const FileRecord r = scan("甲002.pdf", scanned_pdf({decoy(), personal()}), testing::shipped_config());
  ASSERT_TRUE(r.pii_finding);
  EXPECT_EQ(r.pii_finding->matches, recognized_matches({2})) << ::testing::PrintToString(testing::notes_of(r));
  EXPECT_EQ(r.classification, Classification::B_NEEDS_FIX);
  EXPECT_FALSE(r.unchecked.any());
  EXPECT_TRUE(has_note(r, "1、2ページ目は画像のみのため、文字認識で読み取った文字で個人情報パターンを検出しました"));
  EXPECT_TRUE(has_note(r, "PDFの画像（文字認識による）に電話番号の可能性がある記載を検出（2ページ目）"));
  EXPECT_EQ(wording::pii_summary_text(*r.pii_finding),
            "個人情報の可能性がある記載を検出しました（マイナンバー、メールアドレス、電話番号、文字認識による）。"
            "意図した記載か確認してください");
}

// The place of a category's first recognised match, if any.
std::optional<PiiPlace> place_of(const FileRecord& r, const std::string& category) {
  if (!r.pii_finding) return std::nullopt;
  for (const PiiPlace& place : r.pii_finding->recognized_places) {
    if (place.category == category) return place;
  }
  return std::nullopt;
}

// The preview marks recognised matches from what the scan kept: where on the
// page each one is, in the page's points, as the text layer's marks are.
TEST_F(ScannedText, TheScanKeepsWhereOnThePageEachMatchIs) {
  if (!platform::text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
  const FileRecord r = scan("甲012.pdf", scanned_pdf({decoy(), personal()}), testing::shipped_config());
  const auto phone = place_of(r, "電話番号");
  const auto mail = place_of(r, "メールアドレス");
  ASSERT_TRUE(phone && mail) << ::testing::PrintToString(r.pii_finding->recognized_places.size());
  EXPECT_EQ(phone->page, 2);
  // The sheet's lines begin 250 px (60 pt) from the left, after three
  // characters of 50 px (36 pt); their baselines are 300 and 420 px
  // (72 and 100.8 pt) from the top.
  const double pt = 72.0 / DPI;
  EXPECT_NEAR(phone->x0, (250 + 150) * pt, 8);
  EXPECT_NEAR(phone->bottom, 300 * pt, 6);
  EXPECT_GT(phone->x1, phone->x0 + 50);
  EXPECT_LT(phone->top, 300 * pt - 6);
  EXPECT_NEAR(mail->bottom, 420 * pt, 6);
  for (const PiiPlace& place : r.pii_finding->recognized_places) EXPECT_EQ(place.page, 2);
}

TEST_F(ScannedText, ADecoyPageGivesNoFinding) {
  if (!platform::text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
  const FileRecord r = scan("甲003.pdf", scanned_pdf({decoy()}), testing::shipped_config());
  ASSERT_TRUE(r.pii_finding);
  EXPECT_FALSE(r.pii_finding->has_pii) << ::testing::PrintToString(r.pii_finding->detected_categories);
  EXPECT_EQ(r.classification, Classification::A_COMPLIANT) << ::testing::PrintToString(testing::notes_of(r));
}

struct ImageCase {
  const char* name;
  const char* file_name;
  std::string (*encode)(const RasterImage&);
};

class ScannedImage : public ScannedText, public ::testing::WithParamInterface<ImageCase> {};

// Every picture format the scan tells apart is read, also those it asks to
// convert (TIFF, BMP, GIF): converted, what they show goes to the court.
TEST_P(ScannedImage, PersonalDataInAnImageIsFound) {
  if (!platform::text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
  const FileRecord r = scan(GetParam().file_name, GetParam().encode(personal()), testing::shipped_config());
  ASSERT_TRUE(r.pii_finding);
  EXPECT_EQ(r.pii_finding->matches, recognized_matches({})) << ::testing::PrintToString(testing::notes_of(r));
  EXPECT_TRUE(has_note(r, "画像（文字認識による）にメールアドレスの可能性がある記載を検出"));
  EXPECT_FALSE(r.unchecked.any());
}

std::string as_png(const RasterImage& image) { return platform::encode_image(image, platform::ImageFormat::PNG); }
std::string as_jpeg(const RasterImage& image) { return platform::encode_image(image, platform::ImageFormat::JPEG); }
std::string as_tiff(const RasterImage& image) { return grey_tiff(image); }

// A TIFF scanned sideways carries the same orientation tag as a photo.
TEST_F(ScannedText, ASidewaysTiffIsReadAsAViewerShowsIt) {
  if (!platform::text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
  const FileRecord r = scan("甲014.tif", grey_tiff(platform::turned_upright(personal(), 8), 6), testing::shipped_config());
  ASSERT_TRUE(r.pii_finding);
  EXPECT_EQ(r.pii_finding->matches, recognized_matches({}));
}

struct TurnedCase {
  const char* name;
  int turn;  // as an Exif orientation: how the sheet was turned when it was scanned
};

class TurnedScan : public ScannedText, public ::testing::WithParamInterface<TurnedCase> {};

// A sheet scanned upside down or sideways, with nothing that says so, is
// turned by the engine's orientation detection and read; the places of what
// it found are in the picture as stored, where the preview shows them.
TEST_P(TurnedScan, IsReadTurnedUpright) {
  if (!platform::text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
  const RasterImage stored = platform::turned_upright(personal(), GetParam().turn);
  const FileRecord r = scan("甲015.png", platform::encode_image(stored, platform::ImageFormat::PNG),
                            testing::shipped_config());
  ASSERT_TRUE(r.pii_finding);
  EXPECT_EQ(r.pii_finding->matches, recognized_matches({})) << ::testing::PrintToString(testing::notes_of(r));
  const auto phone = place_of(r, "電話番号");
  ASSERT_TRUE(phone);
  // The phone number is printed near the sheet's top left corner: a quarter
  // turn clockwise (6) takes that corner to the top right, anticlockwise (8)
  // to the bottom left, half round (3) to the bottom right.
  const bool right = GetParam().turn == 6 || GetParam().turn == 3;
  const bool bottom = GetParam().turn == 8 || GetParam().turn == 3;
  EXPECT_EQ(phone->x0 > stored.width / 2.0, right) << phone->x0 << " of " << stored.width;
  EXPECT_EQ(phone->top > stored.height / 2.0, bottom) << phone->top;
}

INSTANTIATE_TEST_SUITE_P(Turns, TurnedScan,
                         ::testing::Values(TurnedCase{"UpsideDown", 3}, TurnedCase{"QuarterClockwise", 6},
                                           TurnedCase{"QuarterAnticlockwise", 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannedText, AnUpsideDownScannedPageIsRead) {
  if (!platform::text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
  const FileRecord r =
      scan("甲016.pdf", scanned_pdf({platform::turned_upright(personal(), 3)}), testing::shipped_config());
  ASSERT_TRUE(r.pii_finding);
  EXPECT_EQ(r.pii_finding->matches, recognized_matches({1}));
}

struct DamagedCase {
  const char* name;
  const char* file_name;
  std::string bytes;
};

class DamagedPicture : public ScannedText, public ::testing::WithParamInterface<DamagedCase> {};

// A picture that cannot be decoded is named with the reason and the file
// stays unchecked; nothing crashes.
TEST_P(DamagedPicture, IsNamedNeverRead) {
  const FileRecord r = scan(GetParam().file_name, GetParam().bytes, testing::shipped_config());
  EXPECT_TRUE(r.unchecked.image_text) << ::testing::PrintToString(testing::notes_of(r));
  const auto notes = testing::notes_of(r);
  EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
    return n.find("画像の文字を読み取れなかった") != std::string::npos ||
           n.find("読み取れなかったため、個人情報パターンの検出を行っていません") != std::string::npos;
  })) << ::testing::PrintToString(notes);
}

std::string cut(std::string bytes, std::size_t keep) {
  bytes.resize(std::min(bytes.size(), keep));
  return bytes;
}

RasterImage small_sheet() {
  RasterImage image{.width = 64, .height = 48, .mode = platform::PixelMode::GRAY};
  image.pixels.assign(64 * 48, 200);
  return image;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DamagedPicture,
    ::testing::Values(DamagedCase{"TiffWithoutDirectory", "甲020.tif", std::string("II*\0\xFF\xFF\xFF\x7F", 8)},
                      DamagedCase{"TiffCutInItsPixels", "甲021.tif", cut(grey_tiff(small_sheet()), 200)},
                      DamagedCase{"BmpCutInItsHeader", "甲022.bmp", cut(grey_bmp(small_sheet()), 30)},
                      DamagedCase{"GifCutBeforeItsImage", "甲023.gif", cut(grey_gif(small_sheet()), 20)},
                      // The decoders read what is there of a picture cut short and warn of
                      // the rest: half a page must not count as read.
                      DamagedCase{"BmpCutInItsPixels", "甲025.bmp", cut(grey_bmp(small_sheet()), 1078 + 1500)},
                      DamagedCase{"GifCutInItsImage", "甲026.gif", cut(grey_gif(small_sheet()), 792 + 1500)},
                      DamagedCase{"TiffCutHalfwayInItsPixels", "甲027.tif", cut(grey_tiff(small_sheet()), 134 + 1500)},
                      DamagedCase{"TiffOverThePixelLimit", "甲024.tif", [] {
                                    RasterImage huge = small_sheet();
                                    std::string bytes = grey_tiff(huge);
                                    // Width and height say 20000 x 20000; the pixels are 64 x 48.
                                    bytes.replace(18, 4, std::string("\x20\x4E\0\0", 4));
                                    bytes.replace(30, 4, std::string("\x20\x4E\0\0", 4));
                                    return bytes;
                                  }()}),
    [](const auto& info) { return std::string(info.param.name); });

// The frames of `frames` one after the other in one GIF, the first one's
// header and colours for all.
std::string grey_gif_frames(const std::vector<RasterImage>& frames) {
  constexpr std::size_t header = 13 + 256 * 3;
  std::string out = grey_gif(frames.front());
  for (std::size_t i = 1; i < frames.size(); ++i) {
    out.pop_back();  // the trailer
    out += grey_gif(frames[i]).substr(header);
  }
  return out;
}

const char* const LATER_PAGES_NOTE =
    "2、3ページ目の文字を読み取れなかったため、個人情報パターンの検出を行っていません"
    "（2ページ目以降は読み取りに対応していません。各ページを画像またはPDFにしてから確認してください）";

struct PageCountCase {
  const char* name;
  const char* format;
  std::string bytes;
  int pages;
};

class PicturePageCount : public ::testing::TestWithParam<PageCountCase> {};

// The pages are counted from the directories and blocks alone; a chain that
// is damaged or leads back counts as one page, and a long one stops at the bound.
TEST_P(PicturePageCount, CountsWithoutDecoding) {
  EXPECT_EQ(platform::picture_page_count(GetParam().bytes, GetParam().format), GetParam().pages);
}

// A TIFF of `n` directories without entries, each naming the next (the last
// naming `last_next`).
std::string empty_directories(int n, unsigned last_next = 0) {
  std::string out = "II*";
  out += '\0';
  put32(out, 8);
  for (int i = 0; i < n; ++i) {
    put16(out, 0);
    put32(out, i + 1 == n ? last_next : static_cast<unsigned>(out.size()) + 4);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Chains, PicturePageCount,
    ::testing::Values(
        PageCountCase{"OnePageTiff", "TIFF", grey_tiff(small_sheet()), 1},
        PageCountCase{"ThreePageTiff", "TIFF", grey_tiff_pages({small_sheet(), small_sheet(), small_sheet()}), 3},
        PageCountCase{"TiffLeadingBack", "TIFF", empty_directories(3, 8), 1},
        PageCountCase{"TiffPointingPastItsEnd", "TIFF", empty_directories(3, 1u << 30), 1},
        PageCountCase{"TiffWithoutDirectory", "TIFF", std::string("II*\0\xFF\xFF\xFF\x7F", 8), 1},
        PageCountCase{"TiffOverTheBound", "TIFF", empty_directories(platform::MAX_PICTURE_PAGES + 5),
                      platform::MAX_PICTURE_PAGES},
        PageCountCase{"OneFrameGif", "GIF", grey_gif(small_sheet()), 1},
        PageCountCase{"TwoFrameGif", "GIF", grey_gif_frames({small_sheet(), small_sheet()}), 2},
        PageCountCase{"GifCutInItsSecondFrame", "GIF",
                      cut(grey_gif_frames({small_sheet(), small_sheet()}), grey_gif(small_sheet()).size() + 100), 1},
        PageCountCase{"Bmp", "BMP", grey_bmp(small_sheet()), 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct MultiPageCase {
  const char* name;
  const char* file_name;
  std::string (*encode)(const std::vector<RasterImage>&);
};

class MultiPagePicture : public ScannedText, public ::testing::WithParamInterface<MultiPageCase> {};

std::string as_tiff_pages(const std::vector<RasterImage>& pages) { return grey_tiff_pages(pages); }

// A fax or a scanner's batch as one TIFF, an animated GIF: the decoders read
// the first page only. It is searched as a single picture would be, and the
// pages after it are named, so that nobody takes them for checked.
TEST_P(MultiPagePicture, ReadsPageOneAndNamesTheOthers) {
  if (!platform::text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
  const std::string bytes = GetParam().encode({personal(), small_sheet(), small_sheet()});
  const FileRecord r = scan(GetParam().file_name, bytes, testing::shipped_config());
  ASSERT_TRUE(r.pii_finding);
  EXPECT_EQ(r.pii_finding->matches, recognized_matches({})) << ::testing::PrintToString(testing::notes_of(r));
  EXPECT_TRUE(has_note(r, LATER_PAGES_NOTE)) << ::testing::PrintToString(testing::notes_of(r));
  EXPECT_EQ(r.unchecked.unrecognized_pages, (std::vector<int>{2, 3}));
  EXPECT_FALSE(r.unchecked.image_text);
}

INSTANTIATE_TEST_SUITE_P(Formats, MultiPagePicture,
                         ::testing::Values(MultiPageCase{"Tiff", "甲028.tif", as_tiff_pages},
                                           MultiPageCase{"Gif", "甲029.gif", grey_gif_frames}),
                         [](const auto& info) { return std::string(info.param.name); });

// A photo taken sideways: stored turned a quarter anticlockwise, with the
// Exif orientation (6) that tells a viewer to turn it back.
TEST_F(ScannedText, ASidewaysPhotoIsReadAsAViewerShowsIt) {
  if (!platform::text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
  const RasterImage stored = platform::turned_upright(personal(), 8);
  using namespace std::string_literals;
  // APP1: a little-endian TIFF whose IFD0 holds only Orientation = 6.
  const std::string tiff = "II*\0"s + "\x08\0\0\0"s + "\x01\0"s + "\x12\x01\x03\0\x01\0\0\0\x06\0\0\0"s + "\0\0\0\0"s;
  const std::string payload = "Exif\0\0"s + tiff;
  const std::string app1 = "\xFF\xE1"s + static_cast<char>((payload.size() + 2) >> 8) +
                           static_cast<char>((payload.size() + 2) & 0xFF) + payload;
  std::string jpeg = platform::encode_image(stored, platform::ImageFormat::JPEG);
  jpeg.insert(2, app1);
  const FileRecord r = scan("甲011.jpg", jpeg, testing::shipped_config());
  ASSERT_TRUE(r.pii_finding);
  EXPECT_EQ(r.pii_finding->matches, recognized_matches({}));
  // The places are in the picture as stored, which the preview shows: the
  // upright sheet's (x, y) is stored at (y, stored height - x).
  const FileRecord upright = scan("甲013.png", platform::encode_image(personal(), platform::ImageFormat::PNG),
                                  testing::shipped_config());
  const auto shown = place_of(upright, "電話番号");
  const auto stored_place = place_of(r, "電話番号");
  ASSERT_TRUE(shown && stored_place);
  EXPECT_EQ(stored_place->page, 1);
  EXPECT_NEAR(stored_place->x0, shown->top, 4);
  EXPECT_NEAR(stored_place->x1, shown->bottom, 4);
  EXPECT_NEAR(stored_place->top, stored.height - shown->x1, 8);
  EXPECT_NEAR(stored_place->bottom, stored.height - shown->x0, 8);
}

INSTANTIATE_TEST_SUITE_P(Formats, ScannedImage,
                         ::testing::Values(ImageCase{"Png", "甲004.png", as_png}, ImageCase{"Jpeg", "甲004.jpg", as_jpeg},
                                           ImageCase{"Tiff", "甲004.tif", as_tiff},
                                           ImageCase{"Bmp", "甲004.bmp", grey_bmp},
                                           ImageCase{"Gif", "甲004.gif", grey_gif}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pages with a text layer are read as text only, never recognised, even
// when a picture covers them (a scan that already carries its text).
TEST_F(ScannedText, APageWithATextLayerIsNotRecognised) {
  const std::int64_t before = platform::recognition_count();
  const FileRecord r = scan("甲005.pdf", scanned_pdf({personal()}, "Tel 03-1234-5678 written as text"),
                            testing::shipped_config());
  EXPECT_EQ(platform::recognition_count(), before);
  ASSERT_TRUE(r.pii_finding);
  ASSERT_EQ(r.pii_finding->matches.size(), 1u);
  EXPECT_EQ(r.pii_finding->matches[0].source, PiiSource::PDF_TEXT);
  EXPECT_FALSE(r.unchecked.any());
}

TEST_F(ScannedText, SwitchedOffTheUserIsToldWhatWasNotChecked) {
  const Config off = with_ocr({.enabled = false});
  const std::int64_t before = platform::recognition_count();
  const FileRecord pdf = scan("甲006.pdf", scanned_pdf({personal(), decoy()}), off);
  const FileRecord png = scan("甲007.png", platform::encode_image(personal(), platform::ImageFormat::PNG), off);
  EXPECT_EQ(platform::recognition_count(), before);
  EXPECT_TRUE(has_note(pdf, "1、2ページ目は画像のみのため、個人情報パターンの検出を行っていません"))
      << ::testing::PrintToString(testing::notes_of(pdf));
  EXPECT_TRUE(has_note(png, "画像のため、個人情報パターンの検出を行っていません"))
      << ::testing::PrintToString(testing::notes_of(png));
  EXPECT_FALSE(pdf.pii_finding->has_pii);
}

// Whatever stops recognition, the pages are named with the reason and the
// file is not ready.
TEST_F(ScannedText, PagesThatCannotBeReadAreNamedAndKeepTheFileFromReady) {
  const bool built_in = platform::text_recognition_built_in();
  const Config missing = with_ocr({.languages = "kelvra_no_such_language"});
  const FileRecord r = scan("甲008.pdf", scanned_pdf({personal(), decoy()}), missing);
  const std::string reason = built_in ? "文字認識の言語データ「kelvra_no_such_language」が見つかりません（ocr.languages "
                                        "の指定と言語データのインストールを確認してください）"
                                      : "このプログラムには文字認識の機能が組み込まれていません";
  EXPECT_TRUE(has_note(r, "1、2ページ目の文字を読み取れなかったため、個人情報パターンの検出を行っていません（" + reason + "）"))
      << ::testing::PrintToString(testing::notes_of(r));
  EXPECT_EQ(r.unchecked.unrecognized_pages, (std::vector<int>{1, 2}));
  EXPECT_EQ(r.classification, Classification::B_NEEDS_FIX);

  const FileRecord png = scan("甲009.png", platform::encode_image(decoy(), platform::ImageFormat::PNG), missing);
  EXPECT_TRUE(png.unchecked.image_text);
  EXPECT_EQ(png.classification, Classification::B_NEEDS_FIX);
}

TEST_F(ScannedText, PagesBeyondThePageLimitAreNamed) {
  if (!platform::text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
  const FileRecord r = scan("甲010.pdf", scanned_pdf({decoy(), decoy()}), with_ocr({.max_pages_per_file = 1}));
  EXPECT_TRUE(has_note(r, "2ページ目の文字を読み取れなかったため、個人情報パターンの検出を行っていません"
                          "（文字認識するページが多すぎる（上限 1 ページ））"))
      << ::testing::PrintToString(testing::notes_of(r));
  EXPECT_EQ(r.unchecked.unrecognized_pages, (std::vector<int>{2}));
}

// The scan in two steps: the quick records say which pictures are still
// being read and are not ready; the records after recognition are those of
// the single pass, file by file.
TEST_F(ScannedText, TheQuickRecordsComeFirstAndTheFinalOnesAreThoseOfOnePass) {
  if (!platform::text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
  testing::write_file(dir_ / "甲002.pdf", scanned_pdf({decoy(), personal()}));
  testing::write_file(dir_ / "甲004.png", platform::encode_image(personal(), platform::ImageFormat::PNG));
  testing::write_file(dir_ / "甲005.pdf", scanned_pdf({personal()}, "Tel 03-1234-5678 written as text"));
  const Config& config = testing::shipped_config();
  std::vector<FileRecord> quick;
  std::size_t pages = 0;
  std::vector<std::size_t> replaced;
  const ScanResult result = scan_folder_in_stages(
      dir_.path(), config,
      {.quick_checks_done =
           [&](const std::vector<FileRecord>& records, std::size_t n) {
             quick = records;
             pages = n;
           },
       .record_finished = [&](std::size_t index, const FileRecord&) { replaced.push_back(index); }},
      2);
  ASSERT_EQ(quick.size(), 3u);
  EXPECT_EQ(pages, 3u);  // two pages and an image; the page with a text layer is not read
  EXPECT_TRUE(has_note(quick[0], "1、2ページ目は画像のみのため、文字認識で読み取り中です"))
      << ::testing::PrintToString(testing::notes_of(quick[0]));
  EXPECT_EQ(quick[0].unchecked.pending_pages, (std::vector<int>{1, 2}));
  EXPECT_TRUE(quick[1].unchecked.image_text_pending);
  EXPECT_TRUE(has_note(quick[1], "画像のため、文字認識で読み取り中です"));
  for (const FileRecord& r : {quick[0], quick[1]}) EXPECT_EQ(r.classification, Classification::B_NEEDS_FIX);
  std::sort(replaced.begin(), replaced.end());
  EXPECT_EQ(replaced, (std::vector<std::size_t>{0, 1}));
  ASSERT_EQ(result.records.size(), 3u);
  for (const FileRecord& r : result.records) EXPECT_EQ(r, scan_file(r.path, config)) << r.path;
  EXPECT_EQ(result.records[0].pii_finding->matches, recognized_matches({2}));
}

// Stopped after the first page: the pages not read are named with the
// reason, and a file that would have been ready is not.
TEST_F(ScannedText, AStoppedRecognitionNamesThePagesNotReadAndNothingIsReady) {
  if (!platform::text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
  testing::write_file(dir_ / "甲003.pdf", scanned_pdf({decoy(), decoy()}));
  testing::write_file(dir_ / "甲009.png", platform::encode_image(decoy(), platform::ImageFormat::PNG));
  std::atomic<bool> stop{false};
  const ScanOutcome outcome = run_scan({.folder = dir_.path(),
                                        .jobs = 1,
                                        .stop = &stop,
                                        .recognition_progress = [&](std::size_t, std::size_t) { stop = true; }},
                                       testing::shipped_config());
  ASSERT_TRUE(outcome.result);
  EXPECT_TRUE(outcome.recognition_stopped);
  const FileRecord& pdf = outcome.result->records[0];
  const FileRecord& png = outcome.result->records[1];
  EXPECT_TRUE(has_note(pdf, "1ページ目は画像のみのため、文字認識で読み取った文字で個人情報パターンを検出しました"));
  EXPECT_TRUE(has_note(pdf, "2ページ目の文字を読み取れなかったため、個人情報パターンの検出を行っていません"
                            "（文字認識を途中で中止した）"))
      << ::testing::PrintToString(testing::notes_of(pdf));
  EXPECT_EQ(pdf.unchecked.unrecognized_pages, (std::vector<int>{2}));
  EXPECT_TRUE(has_note(png, "画像の文字を読み取れなかったため、個人情報パターンの検出を行っていません（文字認識を途中で中止した）"))
      << ::testing::PrintToString(testing::notes_of(png));
  EXPECT_TRUE(png.unchecked.image_text);
  for (const FileRecord& r : outcome.result->records) EXPECT_EQ(r.classification, Classification::B_NEEDS_FIX) << r.path;
}

}  // namespace
}  // namespace kelvra
