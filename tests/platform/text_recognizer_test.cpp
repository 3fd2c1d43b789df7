// The recognition adapter's refusals: each is an Error a person can act on,
// never a hang, a crash or words on the console.
#include "platform/ocr/text_recognizer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
