#include "platform/image/jpeg_segments.hpp"

#include <gtest/gtest.h>

#include "image_fixtures.hpp"
#include "platform/image/image_codec.hpp"

namespace kelvra::platform {
namespace {

using namespace std::string_literals;

std::string photo(bool gps) {
  return kelvra::testing::make_jpeg({.exif = kelvra::testing::make_exif_block({{"Exif.Image.Make", "PhoneMaker"}}, gps),
                                     .comment = "taken by Taro",
                                     .icc_profile = true,
                                     .xmp = true,
                                     .iptc_caption = "Caption"});
}

struct ReadCase {
  std::string name;
  std::string bytes;
  JpegMetadata expected;
};
class JpegSegmentsRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(JpegSegmentsRead, TellsExifAndGps) { EXPECT_EQ(read_jpeg_metadata(GetParam().bytes), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, JpegSegmentsRead,
    ::testing::Values(ReadCase{"ExifWithGps", photo(true), {true, true}},
                      ReadCase{"ExifWithoutGps", photo(false), {true, false}},
                      ReadCase{"Plain", kelvra::testing::make_jpeg({}), {false, false}},
                      ReadCase{"XmpOnly", kelvra::testing::make_jpeg({.xmp = true}), {false, false}},
                      ReadCase{"NotAJpeg", "GIF89a", {false, false}},
                      ReadCase{"CutInsideTheExifSegment", photo(true).substr(0, 60), {false, false}},
                      ReadCase{"Empty", "", {false, false}}),
    [](const auto& info) { return info.param.name; });

bool holds(const std::string& bytes, const std::string& part) { return bytes.find(part) != std::string::npos; }

TEST(JpegSegmentsCut, PersonalSegmentsGoPixelsAndColourStay) {
  const std::string source = photo(true);
  const auto cut = without_jpeg_metadata(source);
  ASSERT_TRUE(cut);
  for (const std::string& gone : {"Exif\0\0"s, "PhoneMaker"s, "http://ns.adobe.com/xap/1.0/"s, "Photoshop 3.0"s,
                                 "taken by Taro"s}) {
    EXPECT_TRUE(holds(source, gone)) << gone;
    EXPECT_FALSE(holds(*cut, gone)) << gone;
  }
  EXPECT_TRUE(holds(*cut, "JFIF"s));
  EXPECT_TRUE(holds(*cut, "ICC_PROFILE"s));
  EXPECT_EQ(read_jpeg_metadata(*cut), JpegMetadata{});
  // The compressed picture data is the same bytes: the tail after the cut segments.
  const std::string scan_marker = "\xFF\xDA"s;
  EXPECT_EQ(cut->substr(cut->find(scan_marker)), source.substr(source.find(scan_marker)));
  EXPECT_EQ(decode_image_bytes(*cut).image, decode_image_bytes(source).image);
  EXPECT_FALSE(without_jpeg_metadata(*cut));  // nothing left to cut
}

TEST(JpegSegmentsCut, WhatCannotBeFollowedIsLeftAlone) {
  EXPECT_FALSE(without_jpeg_metadata(kelvra::testing::make_jpeg({})));
  EXPECT_FALSE(without_jpeg_metadata(photo(true).substr(0, 60)));
  EXPECT_FALSE(without_jpeg_metadata("\xFF\xD8\xFF\xE1\xFF\xFF"s));
  EXPECT_FALSE(without_jpeg_metadata(""));
}

}  // namespace
}  // namespace kelvra::platform
