#include "platform/image/image_codec.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "image_fixtures.hpp"
#include "wording/error_text.hpp"

namespace kelvra::platform {
namespace {

// Every JPEG written: quality 95, no chroma subsampling, nothing attached.
TEST(EncodeJpeg, FullChromaAndNoSegmentsButTheTables) {
  const std::string bytes = encode_image(testing::photo_like(64, 64), ImageFormat::JPEG);
  // 0x11 packs a horizontal and a vertical factor of 1 per component; halved chroma would show as
  // 0x22 for the first.
  EXPECT_EQ(testing::jpeg_sampling_factors(bytes), (std::vector<int>{0x11, 0x11, 0x11}));
  for (const int marker : testing::jpeg_markers(bytes)) {
    EXPECT_FALSE(marker >= 0xE0 && marker <= 0xEF) << marker;
  }
}

TEST(EncodeJpeg, CmykKeepsOnlyTheAdobeMarkerThatDefinesItsColours) {
  const auto image = testing::photo_like(32, 32, PixelMode::CMYK);
  const std::string bytes = encode_image(image, ImageFormat::JPEG);
  for (const int marker : testing::jpeg_markers(bytes)) {
    if (marker >= 0xE0 && marker <= 0xEF) {
      // 0xEE is APP14, the segment by which a decoder learns how the four channels are stored.
      EXPECT_EQ(marker, 0xEE);
    }
  }
  const auto decoded = decode_image_bytes(bytes).image;
  EXPECT_EQ(decoded.mode, PixelMode::CMYK);
  EXPECT_GT(testing::psnr(decoded, image), 38.0);
}

TEST(EncodeJpeg, AlphaIsLaidOnWhite) {
  // Fully transparent black: dropping the alpha would give 0, blending on white gives about 255.
  // The limit of 250 leaves room for JPEG rounding.
  RasterImage image{.width = 1, .height = 1, .mode = PixelMode::RGBA, .bits_per_channel = 8, .pixels = {0, 0, 0, 0}};
  const auto decoded = decode_image_bytes(encode_image(image, ImageFormat::JPEG)).image;
  EXPECT_EQ(decoded.mode, PixelMode::RGB);
  EXPECT_GT(decoded.pixels[0], 250);
}

// Written again after a stamp, a JPEG keeps its own quality, never above 95.
TEST(EncodeJpeg, QualityIsTheOneAskedForAtMost95) {
  const auto image = testing::photo_like(32, 32);
  EXPECT_EQ(decode_image_bytes(encode_image(image, ImageFormat::JPEG, 70)).jpeg_quality, 70);
  EXPECT_EQ(decode_image_bytes(encode_image(image, ImageFormat::JPEG, 100)).jpeg_quality, JPEG_QUALITY);
  EXPECT_EQ(decode_image_bytes(encode_image(image, ImageFormat::PNG)).jpeg_quality, std::nullopt);
}

class JpegQualityEstimate : public ::testing::TestWithParam<int> {};

TEST_P(JpegQualityEstimate, ComesFromTheLuminanceTable) {
  EXPECT_EQ(decode_image_bytes(testing::make_jpeg({.quality = GetParam()})).jpeg_quality, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Qualities, JpegQualityEstimate, ::testing::Values(5, 30, 50, 70, 85, 95, 100));

TEST(DecodeImage, FormatComesFromTheContent) {
  EXPECT_EQ(decode_image_bytes(encode_image(testing::photo_like(5, 5), ImageFormat::PNG)).format, ImageFormat::PNG);
  EXPECT_EQ(decode_image_bytes(encode_image(testing::photo_like(5, 5), ImageFormat::JPEG)).format, ImageFormat::JPEG);
  // Starts like a BMP, so a recognised signature alone must not get through.
  EXPECT_THROW(decode_image_bytes("BM not supported"), Error);
  EXPECT_THROW(decode_image_bytes(""), Error);
}

// A damaged frame header may name a quantisation table past the library's
// four; found by fuzzing (read out of bounds before the library's own check).
TEST(DecodeImage, TableNumberPastTheLastIsADamagedFile) {
  std::string jpeg = testing::make_jpeg({.quality = 80});
  const auto frame = jpeg.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  jpeg[frame + 12] = static_cast<char>(200);  // the first component's table
  EXPECT_THROW(decode_image_bytes(jpeg), Error);
}

TEST(ShrinkToFit, AveragesAndKeepsAspect) {
  // The tighter side sets the scale: min(4/8, 4/4) = 0.5, so 8 x 4 becomes 4 x 2 and is not
  // stretched to 4 x 4.
  const auto half = shrink_to_fit(testing::solid(8, 4, PixelMode::RGB, 200), 4, 4);
  EXPECT_EQ(half.width, 4);
  EXPECT_EQ(half.height, 2);
  for (const auto v : half.pixels) EXPECT_EQ(v, 200);
}

}  // namespace
}  // namespace kelvra::platform

namespace kelvra::platform {
namespace {

class StoredBox : public ::testing::TestWithParam<int> {};

// A box found on the picture as a viewer shows it lies, in the picture as
// stored, over the same pixels: a block of dark pixels stored at one place,
// turned upright and found there, goes back to where it was stored.
TEST_P(StoredBox, GoesBackToTheStoredPixels) {
  const int orientation = GetParam();
  RasterImage stored{.width = 40, .height = 30, .mode = PixelMode::GRAY};
  stored.pixels.assign(40 * 30, 255);
  const PixelBox block{.left = 5, .top = 3, .right = 12, .bottom = 20};
  for (int y = 3; y < 20; ++y) {
    for (int x = 5; x < 12; ++x) stored.pixels[static_cast<std::size_t>(y) * 40 + x] = 0;
  }
  const RasterImage shown = turned_upright(stored, orientation);
  PixelBox found{.left = 1e9, .top = 1e9, .right = -1, .bottom = -1};
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      if (shown.pixels[static_cast<std::size_t>(y) * shown.width + x] != 0) continue;
      found = {.left = std::min<double>(found.left, x), .top = std::min<double>(found.top, y),
               .right = std::max<double>(found.right, x + 1), .bottom = std::max<double>(found.bottom, y + 1)};
    }
  }
  EXPECT_EQ(stored_box(found, 40, 30, orientation), block);
}

INSTANTIATE_TEST_SUITE_P(ExifOrientations, StoredBox, ::testing::Range(1, 9));

}  // namespace
}  // namespace kelvra::platform
