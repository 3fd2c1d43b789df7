// The recognition adapter: the places of what it reads, its threads, and its
// refusals, each an Error a person can act on, never a hang, a crash or words
// on the console.
#include "platform/ocr/text_recognizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/font_raster.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/image/raster_image.hpp"
#include "processors/evidence_stamp.hpp"
#include "text/recognized_text.hpp"

namespace kelvra::platform {
namespace {

using namespace std::chrono_literals;

// A strip of a page at 300 dpi with rows of character-sized marks: enough
// "text" that the engine works on it for far longer than a millisecond.
std::vector<std::uint8_t> marked_sheet(int width, int height) {
  // White is 255 and the marks are 0, one byte a pixel with no row padding. The cast widens the
  // product before it can overflow int.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 255);
  for (int top = 100; top + 40 < height - 100; top += 80) {
    for (int left = 100; left + 30 < width - 100; left += 45) {
      for (int y = top; y < top + 40; ++y) {
        // The start shifts with y % 7 and every third pixel is black, so a mark is slanted
        // stripes, not a solid block. At 1240 x 600 this gives 5 rows of 23 marks.
        for (int x = left + (y % 7); x < left + 30; x += 3) pixels[static_cast<std::size_t>(y) * width + x] = 0;
      }
    }
  }
  return pixels;
}

// One call and the whole error expected from it. Fields a case leaves out keep these defaults, so
// an unset limit or name list asserts that the error carries none.
struct RefusalCase {
  const char* name;
  RecognitionSettings settings;
  std::int64_t width = 1240;
  std::int64_t height = 600;
  ErrorCode code = ErrorCode::OCR_FAILED;
  std::optional<Limit> limit;
  std::vector<std::string> names;
  bool needs_engine = true;
};

class TextRecognizerRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TextRecognizerRefuses, WithAnErrorThatSaysWhy) {
  const RefusalCase& c = GetParam();
  if (c.needs_engine && !text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
  const std::vector<std::uint8_t> pixels = marked_sheet(1240, 600);
  // Width, height and stride come from the case, but the buffer stays 1240 x 600. TooManyPixels
  // claims 100,000,000 pixels over 744,000 bytes, so the refusal must come before any pixel is
  // read.
  const GreyPixels image{.pixels = pixels.data(), .width = static_cast<int>(c.width), .height = static_cast<int>(c.height),
                         .stride = static_cast<std::size_t>(c.width), .dpi = 300};
  try {
    recognize_text(image, c.settings);
    FAIL() << "recognised";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), c.code) << e.what();
    EXPECT_EQ(e.limit(), c.limit);
    EXPECT_EQ(e.params().names, c.names);
  }
}

// The cases that name eng need its language data installed: without it, TimeBudget could not get
// as far as running out of time. The last argument turns each name into part of the test's name,
// so names must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, TextRecognizerRefuses,
    ::testing::Values(
        RefusalCase{.name = "MissingLanguageIsNamed",
                    .settings = {.languages = "kelvra_none"},
                    .code = ErrorCode::OCR_LANGUAGE_DATA_MISSING,
                    .names = {"kelvra_none"}},
        RefusalCase{.name = "TheFirstMissingOfSeveralIsNamed",
                    .settings = {.languages = "eng+kelvra_none"},
                    .code = ErrorCode::OCR_LANGUAGE_DATA_MISSING,
                    .names = {"kelvra_none"}},
        RefusalCase{.name = "TimeBudget",
                    .settings = {.languages = "eng", .time_budget = 1ms},
                    .code = ErrorCode::OCR_OVER_LIMIT,
                    .limit = Limit{LimitKind::RECOGNITION_TIME, 0}},
        // Refused before the engine is asked, so also without one.
        RefusalCase{.name = "TooManyPixels",
                    .width = 10000,
                    .height = 10000,
                    .code = ErrorCode::OCR_OVER_LIMIT,
                    .limit = Limit{LimitKind::RECOGNITION_PIXELS, MAX_RECOGNITION_PIXELS},
                    .needs_engine = false}),
    [](const auto& info) { return std::string(info.param.name); });

// A strip of paper at 300 dpi with lines of printed text, from the top left;
// empty without a font to print with.
std::vector<std::uint8_t> printed_lines(const std::vector<std::string>& lines, int width, int height) {
  std::optional<FontFace> font;
  for (const auto& candidate : image_font_candidates()) {
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) continue;
    try {
      font.emplace(candidate, 0, 50);
      break;
    } catch (const Error&) {
    }
  }
  if (!font) return {};
  RasterImage sheet{.width = width, .height = height, .mode = PixelMode::GRAY};
  sheet.pixels.assign(static_cast<std::size_t>(width) * height, 255);
  int baseline = 120;
  for (const std::string& line : lines) {
    for (const auto& glyph : font->render(line).glyphs) {
      for (int y = 0; y < glyph.height; ++y) {
        for (int x = 0; x < glyph.width; ++x) {
          blend_pixel(sheet, 100 + glyph.left + x, baseline + glyph.top + y, {0, 0, 0},
                      glyph.coverage[static_cast<std::size_t>(y) * glyph.width + x]);
        }
      }
    }
    baseline += 120;
  }
  return sheet.pixels;
}

// The threads of this process now; none where the system does not list them.
std::optional<int> thread_count() {
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc/self/task", ec);
  if (ec) return std::nullopt;
  int count = 0;
  for (; it != std::filesystem::directory_iterator(); ++it) ++count;
  return count;
}

// The scan reads one page per worker: the engine must not start threads of
// its own beside it (its OpenMP threads stay alive after a page, spinning
// and competing with the other workers).
TEST(TextRecognizer, RecognisesOnTheCallingThreadAlone) {
  if (!text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
  const std::vector<std::uint8_t> pixels = printed_lines({"Notice of the end of the lease", "Phone 03-1234-5678"}, 1240, 600);
  if (pixels.empty()) GTEST_SKIP() << "no font to print the text with";
  const GreyPixels image{.pixels = pixels.data(), .width = 1240, .height = 600, .stride = 1240, .dpi = 300};
  const auto before = thread_count();
  if (!before) GTEST_SKIP() << "the system does not list a process's threads";
  recognize_text(image, {.languages = "eng"});
  EXPECT_EQ(thread_count(), before);
}

// Every character the engine places is found in its text, in order, inside
// the picture; spaces and line ends have no place.
TEST(TextRecognizer, PlacesEachCharacterInItsTextAndPicture) {
  if (!text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
  const std::vector<std::uint8_t> pixels = printed_lines({"Notice of the end of the lease", "Phone 03-1234-5678"}, 1240, 600);
  if (pixels.empty()) GTEST_SKIP() << "no font to print the text with";
  const GreyPixels image{.pixels = pixels.data(), .width = 1240, .height = 600, .stride = 1240, .dpi = 300};
  const RecognizedText recognized = recognize_text(image, {.languages = "eng"});
  ASSERT_FALSE(recognized.chars.empty()) << recognized.text;
  for (std::size_t i = 0; i < recognized.chars.size(); ++i) {
    const RecognizedChar& c = recognized.chars[i];
    ASSERT_LT(c.offset, recognized.text.size());
    EXPECT_NE(recognized.text[c.offset], ' ');
    EXPECT_NE(recognized.text[c.offset], '\n');
    if (i > 0) {
      EXPECT_GT(c.offset, recognized.chars[i - 1].offset);
      EXPECT_GE(c.line, recognized.chars[i - 1].line);
    }
    EXPECT_LE(0, c.left);
    EXPECT_LT(c.left, c.right);
    EXPECT_LE(c.right, 1240);
    EXPECT_LE(0, c.top);
    EXPECT_LT(c.top, c.bottom);
    EXPECT_LE(c.bottom, 600);
  }
  // The number is printed on the second line, from 100 px plus "Phone ".
  const std::size_t number = recognized.text.find("03-1234-5678");
  ASSERT_NE(number, std::string::npos) << recognized.text;
  const auto first = std::find_if(recognized.chars.begin(), recognized.chars.end(),
                                  [&](const RecognizedChar& c) { return c.offset == number; });
  ASSERT_NE(first, recognized.chars.end());
  EXPECT_EQ(first->line, 1);
  EXPECT_GT(first->left, 200);
  EXPECT_LT(first->top, 240);
  EXPECT_GT(first->bottom, 230);
}

// The picture of tests/data/ocr/NAME recognised as the scan recognises an
// image (resolution left to the engine), each character's place checked to
// lie in it; nothing when the language data is missing.
std::optional<RecognizedText> recognized_strip(const std::string& name) {
  const DecodedImage decoded = decode_image(std::filesystem::path(KELVRA_SOURCE_DIR) / "tests" / "data" / "ocr" / name);
  const RasterImage grey = to_grey(decoded.image);
  RecognizedText recognized;
  try {
    recognized = recognize_text({.pixels = grey.pixels.data(), .width = grey.width, .height = grey.height,
                                 .stride = grey.row_bytes(), .dpi = 0},
                                {.languages = "jpn+eng"});
  } catch (const Error& e) {
    if (e.code() == ErrorCode::OCR_LANGUAGE_DATA_MISSING) return std::nullopt;
    throw;
  }
  for (const RecognizedChar& c : recognized.chars) {
    EXPECT_LT(c.offset, recognized.text.size());
    EXPECT_LE(0, c.left);
    EXPECT_LE(c.left, c.right);
    EXPECT_LE(c.right, grey.width);
    EXPECT_LE(0, c.top);
    EXPECT_LE(c.bottom, grey.height);
  }
  return recognized;
}

// A number in wide digits on a poor scan in a Mincho font: read with the
// page, the engine drops and adds digits («9887247006991»); its digit runs
// read again by themselves give it whole, on a line of its own, placed in
// the picture.
TEST(TextRecognizer, ReadsWideDigitsOfAPoorScanAgain) {
  if (!text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
#if defined(_WIN32)
  // The Windows build's engine (its own build of the same version, without
  // OpenMP and with other vector kernels) reads this poor strip differently
  // in the first reading, so the run it reads again is another one.
  GTEST_SKIP() << "the Windows engine's first reading of this poor scan differs (its own build)";
#endif
  const auto recognized = recognized_strip("wide_digits_mincho.png");
  if (!recognized) GTEST_SKIP() << "no language data";
  EXPECT_NE(text::normalize_recognized_text(recognized->text).find("988742006331"), std::string::npos)
      << recognized->text;
}

// A number in wide digits that the engine reads as letters and marks
// («5 7 2 2  U030 ///6»): no run of digits is there to read again, but the
// row of marks one to an em is, whatever was read for it.
TEST(TextRecognizer, ReadsARowOfWideDigitsReadAsLettersAgain) {
  if (!text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
  const auto recognized = recognized_strip("wide_digits_gothic.png");
  if (!recognized) GTEST_SKIP() << "no language data";
  EXPECT_NE(text::normalize_recognized_text(recognized->text).find("572200307776"), std::string::npos)
      << recognized->text;
}

// An account number whose label the engine reads as letters («お振込口座
// aoe : 1601457»): the pattern wants the label, so the number was lost. The
// region before the number read again by itself gives the label, on a line
// of its own with the number.
TEST(TextRecognizer, ReadsTheLabelOfAnAccountNumberAgain) {
  if (!text_recognition_built_in()) GTEST_SKIP() << "built without text recognition";
  const auto recognized = recognized_strip("account_label.png");
  if (!recognized) GTEST_SKIP() << "no language data";
  EXPECT_NE(text::normalize_recognized_text(recognized->text).find("口座番号 1601457"), std::string::npos)
      << recognized->text;
}

// Runs just in the builds where the engine cases above are skipped. The 10 x 10 image is valid and
// small, so the pixel limit cannot be what refuses it.
TEST(TextRecognizer, WithoutTheEngineSaysItIsUnavailable) {
  if (text_recognition_built_in()) GTEST_SKIP() << "built with text recognition";
  const std::vector<std::uint8_t> pixels(100, 255);
  try {
    recognize_text({.pixels = pixels.data(), .width = 10, .height = 10, .stride = 10}, {});
    FAIL() << "recognised";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), ErrorCode::OCR_UNAVAILABLE);
  }
}

}  // namespace
}  // namespace kelvra::platform
