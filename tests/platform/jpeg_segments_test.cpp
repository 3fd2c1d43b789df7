#include "platform/image/jpeg_segments.hpp"

#include <gtest/gtest.h>

#include "image_fixtures.hpp"
#include "platform/image/image_codec.hpp"

namespace kelvra::platform {
namespace {

using namespace std::string_literals;

// Carries Exif, a comment, an ICC profile, XMP and an IPTC caption at once, so one picture holds
// both what must go and what must stay. The `gps` flag reaches the Exif block alone.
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

// The two flags are Exif, then GPS. XMP shares the 0xE1 marker with Exif yet must not count as
// Exif, so the identifier has to be read too. The first 60 bytes of photo(true) end inside its
// Exif segment, and a segment that is not all there reports nothing.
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
  // The s suffix keeps the NULs in "Exif\0\0"; a plain literal turned into a std::string would
  // stop at the first one.
  for (const std::string& gone : {"Exif\0\0"s, "PhoneMaker"s, "http://ns.adobe.com/xap/1.0/"s, "Photoshop 3.0"s,
                                 "taken by Taro"s}) {
    // Shows that the part was there to begin with. Without this, a misspelt part would pass the
    // next check unnoticed.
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

// An empty optional covers both a plain picture with nothing to cut and bytes that break off
// inside a segment, so it does not tell a caller which of the two it was. The third input is SOI
// and an 0xE1 marker whose length says 65535 with nothing behind it.
TEST(JpegSegmentsCut, WhatCannotBeFollowedIsLeftAlone) {
  EXPECT_FALSE(without_jpeg_metadata(kelvra::testing::make_jpeg({})));
  EXPECT_FALSE(without_jpeg_metadata(photo(true).substr(0, 60)));
  EXPECT_FALSE(without_jpeg_metadata("\xFF\xD8\xFF\xE1\xFF\xFF"s));
  EXPECT_FALSE(without_jpeg_metadata(""));
}

// ---- a photo file ------------------------------------------------------------

std::string segment(int marker, const std::string& payload) {
  // The length field counts its own two bytes but not the marker: the payload "c" gives 3, written
  // high byte first as 00 03, so the segment is five bytes long. The field has 16 bits, so a
  // payload must not exceed 65533 bytes.
  const std::size_t length = payload.size() + 2;
  return "\xFF"s + static_cast<char>(marker) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + payload;
}

// `segments` placed right after SOI.
std::string with_segments(const std::string& plain, const std::string& segments) {
  return plain.substr(0, 2) + segments + plain.substr(2);
}

// Stops before the two thumbnail size bytes, which the cases add themselves: "\0\0" for no
// thumbnail, or a size followed by its pixels.
const std::string JFIF_HEADER = "JFIF\0\x01\x02\x01\0\x48\0\x48"s;
// A big-endian Exif block whose IFD0 holds only an orientation of 8.
const std::string EXIF_TURNED_BIG_ENDIAN = "Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x08\0\0\0\0\0\0"s;

// What a cleaned file holds of an Exif orientation: that tag alone.
std::string orientation_only(char value) {
  // The block is little-endian ("II") whatever order the source used, so the big-endian case
  // expects a newly written block and not a trimmed copy.
  return segment(0xE1, "Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0"s + value + "\0\0\0\0\0\0\0"s);
}

// One segment placed in an otherwise plain picture. An empty `cleaned` means that the segment
// disappears.
struct SegmentCase {
  std::string name;
  std::string segment;
  std::string cleaned;  // what the cleaned file holds in its place
};
class JpegFileSegments : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(JpegFileSegments, KeepsOnlyWhatTheDisplayNeeds) {
  const SegmentCase& c = GetParam();
  // Both expected results contain this picture unchanged, so the encoder's output must hold
  // nothing that the cutters would remove.
  const std::string plain = encode_image(kelvra::testing::photo_like(16, 16), ImageFormat::JPEG);
  const std::string source = with_segments(plain, c.segment);
  EXPECT_EQ(jpeg_file_without_metadata(source), with_segments(plain, c.cleaned));
  // Inside a PDF the same, but no orientation: the viewer draws the stream as stored.
  const bool orientation = c.cleaned.starts_with("\xFF\xE1"s);
  // Segments that stay as they are, such as IccProfile, leave nothing to cut and give an empty
  // optional; value_or() then compares the source itself.
  EXPECT_EQ(without_jpeg_metadata(source).value_or(source), with_segments(plain, orientation ? "" : c.cleaned));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JpegFileSegments,
    ::testing::Values(
        SegmentCase{"Jfif", segment(0xE0, JFIF_HEADER + "\0\0"s), segment(0xE0, JFIF_HEADER + "\0\0"s)},
        SegmentCase{"JfifThumbnail", segment(0xE0, JFIF_HEADER + "\x02\x01"s + std::string(6, 'T')),
                    segment(0xE0, JFIF_HEADER + "\0\0"s)},
        // A header that names a thumbnail without holding it: its size is set to
        // none, the file no shorter (found by fuzzing).
        SegmentCase{"JfifThumbnailSizeOnly", segment(0xE0, JFIF_HEADER + "\x02\x01"s), segment(0xE0, JFIF_HEADER + "\0\0"s)},
        SegmentCase{"JfifExtension", segment(0xE0, "JFXX\0\x10"s + std::string(20, 'T')), ""},
        SegmentCase{"ExifWithoutOrientation",
                    segment(0xE1, "Exif\0\0"s + kelvra::testing::make_exif_block({{"Exif.Image.Make", "PhoneMaker"}}, true)), ""},
        SegmentCase{"ExifUpright",
                    segment(0xE1, "Exif\0\0"s + kelvra::testing::make_exif_block({{"Exif.Image.Orientation", "1"}}, false)), ""},
        SegmentCase{"ExifTurned",
                    segment(0xE1, "Exif\0\0"s + kelvra::testing::make_exif_block({{"Exif.Image.Make", "PhoneMaker"},
                                                                                  {"Exif.Image.Orientation", "6"}},
                                                                                 true)),
                    orientation_only('\x06')},
        SegmentCase{"ExifTurnedBigEndian", segment(0xE1, EXIF_TURNED_BIG_ENDIAN), orientation_only('\x08')},
        SegmentCase{"Xmp", segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"s), ""},
        SegmentCase{"IccProfile", segment(0xE2, "ICC_PROFILE\0\x01\x01"s + std::string(16, 'p')),
                    segment(0xE2, "ICC_PROFILE\0\x01\x01"s + std::string(16, 'p'))},
        SegmentCase{"MultiPicture", segment(0xE2, "MPF\0MM\0*"s), ""},
        SegmentCase{"App3", segment(0xE3, "Meta"s), ""},
        SegmentCase{"Photoshop", segment(0xED, "Photoshop 3.0\0008BIM"s), ""},
        SegmentCase{"Adobe", segment(0xEE, "Adobe\0\x64\0\0\0\0\x01"s), segment(0xEE, "Adobe\0\x64\0\0\0\0\x01"s)},
        SegmentCase{"App14NotAdobe", segment(0xEE, "Ducky"s), ""},
        SegmentCase{"App15", segment(0xEF, "owner"s), ""},
        SegmentCase{"Comment", segment(0xFE, "taken by Taro"s), ""}),
    [](const auto& info) { return info.param.name; });

// A multi-picture photo: the first picture with everything a camera adds,
// then, after its EOI, a second picture with an Exif block of its own.
TEST(JpegFileCut, ScanDataStaysByteForByteWhatFollowsThePictureGoes) {
  const RasterImage image = kelvra::testing::photo_like(96, 64);
  const std::string plain = encode_image(image, ImageFormat::JPEG, 85);
  // This Exif block has GPS data, so a cutter that cleaned the first picture and copied the rest
  // would still give away a location.
  const std::string second = with_segments(encode_image(kelvra::testing::photo_like(16, 16), ImageFormat::JPEG),
                                           segment(0xE1, "Exif\0\0"s + kelvra::testing::make_exif_block({}, true)));
  const std::string source =
      with_segments(plain, segment(0xE1, "Exif\0\0"s + kelvra::testing::make_exif_block({{"Exif.Image.Make", "M"}}, true)) +
                               segment(0xE2, "MPF\0MM\0*"s) + segment(0xFE, "taken by Taro"s)) +
      second;

  const std::string cleaned = jpeg_file_without_metadata(source);

  // Equality with `plain` covers both ends: the added segments are gone from the front and nothing
  // is left after the first EOI.
  EXPECT_EQ(cleaned, plain);
  EXPECT_EQ(decode_image_bytes(cleaned).image, decode_image_bytes(source).image);
  EXPECT_EQ(without_jpeg_metadata(source), plain);
  // A progressive picture: tables and segments between its scans are followed too.
  const std::string progressive = kelvra::testing::make_jpeg({.progressive = true});
  EXPECT_EQ(jpeg_file_without_metadata(with_segments(progressive, segment(0xFE, "taken by Taro"s))), progressive);
}

TEST(JpegFileCut, DamageIsAnError) {
  const std::string plain = encode_image(kelvra::testing::photo_like(64, 64), ImageFormat::JPEG);
  std::string huge = plain;
  // After the FF C0 marker (2 bytes), the length (2) and the sample precision (1) come height and
  // width with two bytes each, hence the offset of 5 and the four bytes replaced.
  huge.replace(huge.find("\xFF\xC0"s) + 5, 4, "\x4E\x20\x4E\x20"s);  // 20000 x 20000
  // In order: scan data cut in half, a segment length that runs past the end, an EOI with no scan
  // before it, a size far beyond what was encoded, another format, and no bytes.
  for (const std::string& bytes : {plain.substr(0, plain.size() / 2), with_segments(plain, "\xFF\xE1\xFF\xFF"s),
                                   plain.substr(0, plain.find("\xFF\xDA"s)) + "\xFF\xD9"s, huge, "GIF89a"s, ""s}) {
    EXPECT_THROW(jpeg_file_without_metadata(bytes), Error) << bytes.size();
  }
  // Inside a PDF a stream cut short in its scans still loses its segments.
  const std::string cut_short = with_segments(plain, segment(0xFE, "c"s)).substr(0, plain.size() / 2);
  // The comment segment is FF FE 00 03 'c', five bytes that lie wholly in the kept half, so size /
  // 2 - 5 bytes of the plain picture remain. The file cutter above throws for scans cut off like
  // this.
  EXPECT_EQ(without_jpeg_metadata(cut_short), plain.substr(0, plain.size() / 2 - 5));
}

}  // namespace
}  // namespace kelvra::platform
