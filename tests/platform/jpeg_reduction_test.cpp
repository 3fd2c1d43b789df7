// A JPEG brought down row by row writes what decoding it whole, averaging
// the picture down and compressing it again would write, and refuses what
// it cannot read as the page shows it.
#include "platform/image/jpeg_reduction.hpp"

#include <gtest/gtest.h>

#include "image_fixtures.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/image/sample_resampling.hpp"

namespace kelvra::platform {
namespace {

constexpr std::int64_t NO_LIMIT = MAX_IMAGE_PIXELS;

SampleGrid grid_of(const RasterImage& image) {
  return SampleGrid{.width = image.width, .height = image.height, .components = channel_count(image.mode), .samples = image.pixels};
}

RasterImage raster_of(const SampleGrid& grid) {
  return RasterImage{.width = grid.width,
                     .height = grid.height,
                     .mode = grid.components == 1 ? PixelMode::GRAY : PixelMode::RGB,
                     .bits_per_channel = 8,
                     .pixels = grid.samples};
}

struct ReductionCase {
  std::string name;
  int width = 0;
  int height = 0;
  PixelMode mode = PixelMode::RGB;
  bool progressive = false;
  int target_width = 0;
  int target_height = 0;
  bool subsample_chroma = true;
};

class JpegReductionAtFullScale : public ::testing::TestWithParam<ReductionCase> {};

// Targets above seven eighths of the source are decoded at full scale: the
// bytes must then be exactly those of the whole-picture functions, so that
// handing rows on changes nothing in what is written.
TEST_P(JpegReductionAtFullScale, WritesTheBytesOfTheWholePictureAveragedAndCompressed) {
  const ReductionCase& c = GetParam();
  const std::string source = testing::make_picture_jpeg(testing::photo_like(c.width, c.height, c.mode), 90, c.progressive);
  const JpegReductionGoal goal{.components = channel_count(c.mode),
                               .width = c.target_width,
                               .height = c.target_height,
                               .quality = 85,
                               .subsample_chroma = c.subsample_chroma};
  const std::optional<JpegReduction> plan = plan_jpeg_reduction(source, goal, NO_LIMIT);
  ASSERT_TRUE(plan);
  EXPECT_EQ(std::pair(plan->goal.width, plan->goal.height), std::pair(c.target_width, c.target_height));
  const std::optional<std::string> reduced = reduce_jpeg(source, *plan, NO_LIMIT);
  ASSERT_TRUE(reduced);

  const SampleGrid whole = average_down(grid_of(decode_image_bytes(source).image), c.target_width, c.target_height);
  EXPECT_EQ(*reduced, encode_jpeg_samples(whole, 85, c.subsample_chroma));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, JpegReductionAtFullScale,
    ::testing::Values(ReductionCase{"SameSizeNothingToAverage", 400, 300, PixelMode::RGB, false, 400, 300, true},
                      ReductionCase{"UnevenSpans", 400, 300, PixelMode::RGB, false, 370, 281, true},
                      ReductionCase{"Grey", 333, 211, PixelMode::GRAY, false, 300, 200, true},
                      ReductionCase{"ProgressiveSource", 400, 300, PixelMode::RGB, true, 390, 290, true},
                      ReductionCase{"FullChroma", 256, 200, PixelMode::RGB, false, 250, 199, false}),
    [](const auto& info) { return info.param.name; });

class JpegReductionAtReducedScale : public ::testing::TestWithParam<ReductionCase> {};

// Below seven eighths the decoder works at n/8 of the size: the new picture
// has the target's size and looks like the source averaged down to it.
TEST_P(JpegReductionAtReducedScale, ComesOutAtTheTargetCloseToTheSourceAveragedDown) {
  const ReductionCase& c = GetParam();
  const RasterImage picture = testing::photo_like(c.width, c.height, c.mode);
  const std::string source = testing::make_picture_jpeg(picture, 92, c.progressive);
  const std::optional<JpegReduction> plan =
      plan_jpeg_reduction(source, {.components = channel_count(c.mode), .width = c.target_width, .height = c.target_height},
                          NO_LIMIT);
  ASSERT_TRUE(plan);
  const std::optional<std::string> reduced = reduce_jpeg(source, *plan, NO_LIMIT);
  ASSERT_TRUE(reduced);
  const RasterImage decoded = decode_image_bytes(*reduced).image;
  EXPECT_EQ(std::pair(decoded.width, decoded.height), std::pair(c.target_width, c.target_height));
  EXPECT_GT(testing::psnr(decoded, raster_of(average_down(grid_of(picture), c.target_width, c.target_height))), 32.0);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, JpegReductionAtReducedScale,
    ::testing::Values(ReductionCase{"ExactHalf", 800, 600, PixelMode::RGB, false, 400, 300, true},
                      ReductionCase{"FiveEighthsThenAveraged", 800, 600, PixelMode::RGB, false, 480, 350, true},
                      ReductionCase{"ProgressiveQuarter", 800, 640, PixelMode::RGB, true, 200, 160, true},
                      ReductionCase{"GreyThird", 900, 600, PixelMode::GRAY, false, 300, 200, true}),
    [](const auto& info) { return info.param.name; });

struct RefusalCase {
  std::string name;
  std::string jpeg;
  int components = 3;
  std::int64_t max_pixels = NO_LIMIT;
  bool header_readable = false;  // the plan is made; the conversion itself fails
};

class JpegReductionRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(JpegReductionRefusal, GivesNothing) {
  const RefusalCase& c = GetParam();
  const std::optional<JpegReduction> plan =
      plan_jpeg_reduction(c.jpeg, {.components = c.components, .width = 50, .height = 40}, c.max_pixels);
  ASSERT_EQ(plan.has_value(), c.header_readable);
  if (plan) {
    EXPECT_FALSE(reduce_jpeg(c.jpeg, *plan, c.max_pixels));
  }
}

std::string colour_jpeg() { return testing::make_picture_jpeg(testing::photo_like(200, 160), 90, false); }

INSTANTIATE_TEST_SUITE_P(
    Inputs, JpegReductionRefusal,
    ::testing::Values(
        RefusalCase{"NoJpeg", "no picture here", 3, NO_LIMIT, false},
        RefusalCase{"GreyAskedAsColour",
                    testing::make_picture_jpeg(testing::photo_like(200, 160, PixelMode::GRAY), 90, false), 3, NO_LIMIT,
                    false},
        RefusalCase{"ColourAskedAsGrey", colour_jpeg(), 1, NO_LIMIT, false},
        RefusalCase{"OverThePixelLimit", colour_jpeg(), 3, 100, false},
        RefusalCase{"CutOffInItsData", colour_jpeg().substr(0, colour_jpeg().size() / 2), 3, NO_LIMIT, true}),
    [](const auto& info) { return info.param.name; });

// A progressive source is decoded from coefficients held whole: its plan
// says so, and the conversions run at once are counted with it.
TEST(JpegReductionPlan, CountsTheCoefficientsOfAProgressiveSource) {
  const RasterImage picture = testing::photo_like(800, 600);
  const JpegReductionGoal goal{.components = 3, .width = 400, .height = 300};
  const std::optional<JpegReduction> baseline =
      plan_jpeg_reduction(testing::make_picture_jpeg(picture, 90, false), goal, NO_LIMIT);
  const std::optional<JpegReduction> progressive =
      plan_jpeg_reduction(testing::make_picture_jpeg(picture, 90, true), goal, NO_LIMIT);
  ASSERT_TRUE(baseline && progressive);
  // 64 coefficients of 2 bytes for each 8 x 8 pixels: two bytes a pixel for
  // the brightness alone.
  EXPECT_GE(progressive->working_bytes, baseline->working_bytes + 800u * 600u * 2u);
}

}  // namespace
}  // namespace kelvra::platform
