/*
 * Feeds hand-built image files to the metadata reader and compares the names it reports, in order,
 * with expected lists. Small builders splice segments, chunks and headers into otherwise plain
 * images, and the parameterized tables write each result to a temporary file before reading it.
 * Further tests cover damaged input, which must throw Error, very long entry lists, and the
 * agreement of reported names with the name table and the README.
 */
#include "platform/image/image_metadata.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "image_fixtures.hpp"
#include "platform/image/internal/image_metadata.hpp"
#include "test_support.hpp"
#include "wording/error_text.hpp"

namespace kelvra::platform {

// GoogleTest finds this by argument-dependent lookup, so it has to stay outside the unnamed
// namespace below; otherwise a failed comparison would not print these fields.
void PrintTo(const ImageMetadata& m, std::ostream* os) {
  auto list = [os](const std::vector<std::string>& v) {
    for (const auto& s : v) *os << s << ",";
  };
  *os << m.format << " ifd0=[";
  list(m.ifd0_tags);
  *os << "] gps=" << m.has_gps_entries << " entries=[";
  list(m.file_entries);
  *os << "]";
}

namespace {

using namespace std::string_literals;
using Names = std::vector<std::string>;

// A JPEG segment right after SOI.
std::string with_segment(const std::string& jpeg, int marker, const std::string& payload) {
  // The JPEG length field counts its own two bytes but not the marker. It has 16 bits, so a
  // payload may have at most 65,533 bytes; a longer one would be written with a truncated length.
  const auto length = payload.size() + 2;
  const std::string segment = "\xFF"s + static_cast<char>(marker) + static_cast<char>(length >> 8) +
                              static_cast<char>(length & 0xFF) + payload;
  // The first two bytes are SOI. With nested calls the segment added last therefore comes first in
  // the file, and expected lists run from the outermost call inwards.
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A PNG chunk (with a zero CRC, which readers of metadata need not check)
// right after IHDR, or right before IEND when `at_end`.
std::string with_chunk(const std::string& png, const std::string& type, const std::string& data, bool at_end = false) {
  // The PNG length covers the data alone, without the type and the CRC.
  const std::string chunk = be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(0);
  // IEND takes 12 bytes (length, type, CRC, no data). At the front, 8 bytes of signature and 25 of
  // IHDR (4 + 4 + 13 + 4) give offset 33. Repeated insertion there reverses the order, as with
  // JPEG segments.
  const std::size_t at = at_end ? png.size() - 12 : 8 + 25;
  return png.substr(0, at) + chunk + png.substr(at);
}

// Little-endian, lowest byte first: le(0x0131, 2) gives 31 01. `bytes` must not exceed 4, since
// shifting a 32-bit value by 32 is undefined.
std::string le(std::uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A BMP with a 124-byte header whose colour space is an embedded profile.
std::string bmp_v5_with_profile() {
  // The first eleven fields take 40 bytes and the zeroed colour masks 16, which puts the colour
  // space field at byte 56, where the header defines it. Adding or dropping a field here would
  // shift it.
  std::string info = le(124, 4) + le(1, 4) + le(1, 4) + le(1, 2) + le(24, 2) + le(0, 4) + le(4, 4) + le(0, 4) +
                     le(0, 4) + le(0, 4) + le(0, 4) + std::string(16, '\0') + le(0x4D424544u, 4);
  // Pads the remaining fields with zeros up to the size that the header declares in its first
  // field.
  info.resize(124, '\0');
  // The file header takes 14 bytes, so the pixels start at 138 and the file has 142 bytes. The
  // single 24-bit pixel needs 3 bytes, padded to 4 because BMP rows are aligned to 4.
  return "BM" + le(14 + 124 + 4, 4) + le(0, 4) + le(14 + 124, 4) + info + "\0\0\xff\0"s;
}

struct ImageCase {
  std::string test_name;
  std::string content;
  ImageMetadata expected;
};
class ReadImageMetadata : public ::testing::TestWithParam<ImageCase> {};

// The file name has no extension, so the format can only come from the content. The comparison is
// of whole ImageMetadata values, which makes the order of names part of the expectation.
TEST_P(ReadImageMetadata, Table) {
  testing::TempDir dir;
  testing::write_file(dir / "image", GetParam().content);
  EXPECT_EQ(read_image_metadata(dir / "image"), GetParam().expected);
}

const Names JFIF = {"jfif", "jfif_version", "jfif_unit", "jfif_density"};
// Takes `a` by value, so the shared JFIF list is not changed when a case appends to it.
Names operator+(Names a, const Names& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const std::string PLAIN_JPEG = testing::make_jpeg({.jfif = false});
const std::string PLAIN_PNG = testing::make_png({});
// The tags are given with Software first, yet the cases using this block expect Make, Software,
// DateTime, the order of their tag numbers. UNSORTED_EXIF is laid out by hand to show that the
// reader reports the order in the file and does not sort.
const std::string EXIF = testing::make_exif_block(
    {{"Exif.Image.Software", "s"}, {"Exif.Image.Make", "m"}, {"Exif.Image.DateTime", "2024:01:01 00:00:00"}}, false);
// IFD0 with Software (0x0131) before Make (0x010F), values inline.
const std::string UNSORTED_EXIF =
    "II*\0\x08\0\0\0\x02\0"
    "\x31\x01\x02\0\x02\0\0\0s\0\0\0"
    "\x0f\x01\x02\0\x02\0\0\0m\0\0\0"
    "\0\0\0\0"s;

// Density units 1 and 2 both add "dpi" to the JFIF names. One Adobe segment yields two names,
// "adobe" and "adobe_transform". A damaged Exif block is no error: "exif" is still listed, with no
// tags.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, ReadImageMetadata,
    ::testing::Values(
        ImageCase{"ResolutionPerInch", testing::make_jpeg({.density_unit = 1}), {"JPEG", {}, false, JFIF + Names{"dpi"}}},
        ImageCase{"ResolutionPerCentimetre", testing::make_jpeg({.density_unit = 2}),
                  {"JPEG", {}, false, JFIF + Names{"dpi"}}},
        ImageCase{"ProgressiveWithoutJfif", testing::make_jpeg({.jfif = false, .progressive = true}),
                  {"JPEG", {}, false, {"progressive"}}},
        ImageCase{"BaselineWithoutAnything", PLAIN_JPEG, {"JPEG", {}, false, {}}},
        ImageCase{"XmpIccCommentInFileOrder", testing::make_jpeg({.comment = "c", .icc_profile = true, .xmp = true}),
                  {"JPEG", {}, false, JFIF + Names{"xmp", "icc_profile", "comment"}}},
        ImageCase{"ExifTags", testing::make_jpeg({.jfif = false, .exif = EXIF}),
                  {"JPEG", {"Make", "Software", "DateTime"}, false, {"exif"}}},
        ImageCase{"ExifTagsInFileOrder", testing::make_jpeg({.jfif = false, .exif = UNSORTED_EXIF}),
                  {"JPEG", {"Software", "Make"}, false, {"exif"}}},
        ImageCase{"AdobeAndOtherSegments",
                  with_segment(with_segment(with_segment(PLAIN_JPEG, 0xEE, "Adobe\0\x64\0\0\0\0\x01"s), 0xED,
                                            "Photoshop 3.0\0"s),
                               0xEC, "Ducky\0"s),
                  {"JPEG", {}, false, {"app12", "photoshop", "adobe", "adobe_transform"}}},
        ImageCase{"MultiPictureAndJfxx", with_segment(with_segment(PLAIN_JPEG, 0xE2, "MPF\0"s), 0xE0, "JFXX\0\x10"s),
                  {"JPEG", {}, false, {"jfxx", "mp"}}},
        ImageCase{"DamagedExifBlockStillCounts", testing::make_jpeg({.jfif = false, .exif = "II*\0garbage"s}),
                  {"JPEG", {}, false, {"exif"}}}),
    [](const auto& info) { return info.param.test_name; });

// The last pHYs byte is the unit; 0 means a bare ratio, hence "aspect". The keyword byte E9 is
// Latin-1 and must come out as UTF-8. In the cut case the added chunk has 20 bytes, so trimming to
// the old size removes IEND and the 8 bytes before it, and the keyword read earlier must survive.
INSTANTIATE_TEST_SUITE_P(
    Png, ReadImageMetadata,
    ::testing::Values(
        ImageCase{"AspectOnly", with_chunk(PLAIN_PNG, "pHYs", be32(1) + be32(1) + "\0"s), {"PNG", {}, false, {"aspect"}}},
        ImageCase{"Interlaced", testing::make_png({.interlaced = true}), {"PNG", {}, false, {"interlace"}}},
        ImageCase{"ColourChunks",
                  with_chunk(with_chunk(with_chunk(with_chunk(PLAIN_PNG, "tRNS", "\0\0"s), "iCCP", "p\0\0x"s),
                                        "cHRM", std::string(32, '\0')),
                             "sRGB", "\0"s),
                  {"PNG", {}, false, {"srgb", "chromaticity", "icc_profile", "transparency"}}},
        ImageCase{"TextKeywordsOfEveryKindLatin1",
                  with_chunk(with_chunk(with_chunk(PLAIN_PNG, "iTXt", "XML:com.adobe.xmp\0\0\0\0\0<x/>"s), "zTXt",
                                        "Caf\xE9\0\0x"s),
                             "tIME", std::string(7, '\0')),
                  {"PNG", {}, false, {"time", "Café", "XML:com.adobe.xmp"}}},
        ImageCase{"TextAfterImageData", with_chunk(PLAIN_PNG, "tEXt", "Comment\0late"s, true),
                  {"PNG", {}, false, {"Comment"}}},
        ImageCase{"CutAfterImageDataKeepsWhatCameBefore",
                  with_chunk(PLAIN_PNG, "tEXt", "Author\0a"s).substr(0, PLAIN_PNG.size()),
                  {"PNG", {}, false, {"Author"}}},
        ImageCase{"ExifChunk", testing::make_png({.exif = EXIF}), {"PNG", {"Make", "Software", "DateTime"}, false, {"exif"}}},
        ImageCase{"Animated", with_chunk(PLAIN_PNG, "acTL", be32(1) + be32(0)), {"PNG", {}, false, {"loop"}}}),
    [](const auto& info) { return info.param.test_name; });

// Signature and screen descriptor of a 1 x 1 image without a global colour table, so blocks can
// follow directly.
const std::string GIF_HEAD = "GIF89a\x01\x00\x01\x00\x00\x00\x00"s;
// Ends with the image data's terminator and leaves out the trailer byte 3B, so a case can append
// blocks or stop there.
const std::string GIF_IMAGE = "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00"s;

// The GIF control block carries a delay of 10 hundredths and the transparency flag, giving
// "duration" and "transparency"; the block after the image adds no further name. In the big-endian
// TIFF the GPS pointer 0x26 is 38 = 8 + 2 + 2 * 12 + 4, just past IFD0, where a directory with
// zero entries lies: GPSInfo is listed, but has_gps_entries stays false.
INSTANTIATE_TEST_SUITE_P(
    OtherFormats, ReadImageMetadata,
    ::testing::Values(
        ImageCase{"GifControlAndExtensions",
                  GIF_HEAD + "\x21\xf9\x04\x01\x0a\x00\x00\x00"s + "\x21\xff\x0bXMP DataXMP\x01x\x00"s +
                      "\x21\xff\x0bSOMEAPP1.00\x00"s + GIF_IMAGE + "\x21\x01\x01x\x00\x3b"s,
                  {"GIF", {}, false, {"version", "background", "duration", "transparency", "xmp", "extension"}}},
        ImageCase{"GifWithoutTrailer", GIF_HEAD + GIF_IMAGE, {"GIF", {}, false, {"version", "background"}}},
        ImageCase{"BmpWithoutResolution", testing::make_bmp(0), {"BMP", {}, false, {"compression"}}},
        ImageCase{"BmpEmbeddedProfile", bmp_v5_with_profile(), {"BMP", {}, false, {"compression", "icc_profile"}}},
        ImageCase{"TiffWithoutGps", testing::make_tiff(false, false),
                  {"TIFF",
                   {"ImageWidth", "ImageLength", "BitsPerSample", "Compression", "PhotometricInterpretation",
                    "StripOffsets", "RowsPerStrip", "StripByteCounts"},
                   false,
                   {"ImageWidth", "ImageLength", "BitsPerSample", "Compression", "PhotometricInterpretation",
                    "StripOffsets", "RowsPerStrip", "StripByteCounts"}}},
        ImageCase{"TiffBigEndianUnknownTagEmptyGps",
                  "MM\0*\0\0\0\x08\0\x02\xfd\xe8\0\x03\0\0\0\x01\0\0\0\0\x88\x25\0\x04\0\0\0\x01\0\0\0\x26\0\0\0\0\0\0"s,
                  {"TIFF", {"65000", "GPSInfo"}, false, {"65000", "GPSInfo"}}}),
    [](const auto& info) { return info.param.test_name; });

struct BrokenCase {
  std::string test_name;
  std::string content;
};
class BrokenImage : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenImage, Throws) {
  testing::TempDir dir;
  testing::write_file(dir / "image", GetParam().content);
  EXPECT_THROW(read_image_metadata(dir / "image"), Error);
}

// The lengths and offsets lie on purpose. In PngHugeChunkLength, 33 + 0xFFFFFFF0 would wrap to 17
// in 32 bits, so a bounds check by plain 32-bit addition would pass. TiffIfdPastEnd points to
// 65,535 in a file of 8 bytes. The literal before "Exif" is split because a hex escape would
// otherwise swallow the E.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenImage,
    ::testing::Values(BrokenCase{"Empty", ""}, BrokenCase{"Text", "hello, world"},
                      BrokenCase{"JpegWithoutFrame", "\xFF\xD8\xFF\xDA\x00\x02"s},
                      BrokenCase{"JpegSegmentRunsPastEnd", "\xFF\xD8\xFF\xE1\xFF\xFF" "Exif"s},
                      BrokenCase{"PngWithoutIhdr", "\x89PNG\r\n\x1A\n\0\0\0\0IEND"s},
                      BrokenCase{"PngCutBeforeImageData", PLAIN_PNG.substr(0, 40)},
                      BrokenCase{"PngHugeChunkLength", PLAIN_PNG.substr(0, 33) + "\xFF\xFF\xFF\xF0IDAT"s},
                      BrokenCase{"GifWithoutImage", GIF_HEAD + "\x3b"s},
                      BrokenCase{"BmpUnknownHeaderSize", "BM" + std::string(12, '\0') + le(99, 4) + std::string(99, '\0')},
                      BrokenCase{"TiffIfdPastEnd", "II*\0\xff\xff\0\0"s}),
    [](const auto& info) { return info.param.test_name; });

TEST(ReadImageMetadata, MissingFileOrFolderThrows) {
  testing::TempDir dir;
  // File system failures must arrive as the same Error as damaged content, so callers have one
  // type to catch.
  EXPECT_THROW(read_image_metadata(dir / "none.jpg"), Error);
  std::filesystem::create_directory(dir / "folder.jpg");
  EXPECT_THROW(read_image_metadata(dir / "folder.jpg"), Error);
}

struct TagNameCase {
  std::uint16_t tag;
  std::string name;
};
class Ifd0TagName : public ::testing::TestWithParam<TagNameCase> {};

// A tag without a standard name falls back to its decimal number: 0xFDE8 becomes "65000".
TEST_P(Ifd0TagName, StandardNameWithoutSpaces) { EXPECT_EQ(_ifd0_tag_name(GetParam().tag), GetParam().name); }

INSTANTIATE_TEST_SUITE_P(Table, Ifd0TagName,
                         ::testing::Values(TagNameCase{0x010F, "Make"}, TagNameCase{0x0110, "Model"},
                                           TagNameCase{0x0131, "Software"}, TagNameCase{0x0132, "DateTime"},
                                           TagNameCase{0x0112, "Orientation"}, TagNameCase{0x8825, "GPSInfo"},
                                           TagNameCase{0xFDE8, "65000"}));

// Every name that a walker reports comes from the documented table, apart
// from the families that the table describes by kind.
TEST(ImageEntryNames, DocumentedForEveryReportedEntry) {
  testing::TempDir dir;
  // The samples switch on many optional parts at once, since a name is checked only if some sample
  // makes the reader report it. A new kind of entry needs a sample here as well.
  const std::vector<std::string> samples = {
      testing::make_jpeg({.density_unit = 1, .progressive = true, .exif = EXIF, .comment = "c", .icc_profile = true,
                          .xmp = true}),
      testing::make_png({.phys_per_metre = true, .gamma = true, .exif = EXIF, .interlaced = true}),
      testing::make_gif(true, true), testing::make_bmp(2835), bmp_v5_with_profile()};
  for (const std::string& sample : samples) {
    testing::write_file(dir / "image", sample);
    const ImageMetadata image = read_image_metadata(dir / "image");
    for (const std::string& name : image.file_entries) {
      const bool documented = std::any_of(IMAGE_ENTRY_NAMES.begin(), IMAGE_ENTRY_NAMES.end(), [&](const auto& e) {
        // Format and name must both match, because the same name, such as "exif", can occur in
        // more than one format.
        return e.format == image.format && e.name == name;
      });
      EXPECT_TRUE(documented) << image.format << " " << name;
    }
  }
}

// Files made to cost time: 100,000 distinct text keywords (a quadratic
// search took 28 s), 65,535 IFD0 tags. Each list keeps its first names.
TEST(ImageMetadataBounds, ManyEntriesAreListedUpToTheBound) {
  std::string chunks;
  for (int i = 0; i < 100000; ++i) {
    // The s suffix keeps the NUL that ends the keyword; a plain literal would stop there and lose
    // the value too.
    const std::string data = "k" + std::to_string(i) + "\0v"s;
    chunks += be32(static_cast<std::uint32_t>(data.size())) + "tEXt" + data + be32(0);
  }
  const std::string png = PLAIN_PNG.substr(0, 8 + 25) + chunks + PLAIN_PNG.substr(8 + 25);
  // Header, IFD0 at offset 8, and the largest count that the 16-bit field can hold.
  std::string tiff = "II*\0"s + le(8, 4) + le(0xFFFF, 2);
  // The counter is 32 bits wide because a 16-bit one would wrap to 0 after 0xFFFF and never end
  // the loop. Each entry has 12 bytes: tag, type 3 (SHORT), count 1, value 0.
  for (std::uint32_t tag = 1; tag <= 0xFFFF; ++tag) tiff += le(tag, 2) + le(3, 2) + le(1, 4) + le(0, 4);
  tiff += le(0, 4);

  testing::TempDir dir;
  testing::write_file(dir / "many.png", png);
  testing::write_file(dir / "many.tif", tiff);
  const ImageMetadata from_png = read_image_metadata(dir / "many.png");
  // ASSERT rather than EXPECT, so that front() and back() below are not reached with an empty
  // list.
  ASSERT_EQ(from_png.file_entries.size(), MAX_LISTED_IMAGE_ENTRIES);
  EXPECT_EQ(from_png.file_entries.front(), "k0");
  // Keywords count from 0, so with a bound of N the last one kept is k(N-1); this shows that the
  // first names stay, not just that the number is right.
  EXPECT_EQ(from_png.file_entries.back(), "k" + std::to_string(MAX_LISTED_IMAGE_ENTRIES - 1));
  const ImageMetadata from_tiff = read_image_metadata(dir / "many.tif");
  EXPECT_EQ(from_tiff.ifd0_tags.size(), MAX_LISTED_IMAGE_ENTRIES);
  EXPECT_EQ(from_tiff.file_entries, from_tiff.ifd0_tags);
}

// The user documentation lists the same names as the code, row by row.
TEST(ImageEntryNames, MatchTheDocumentation) {
  const std::string doc =
      testing::read_file(std::filesystem::path(KELVRA_SOURCE_DIR) / "README.md");
  // Works in one direction: a table name without a README row fails, but a README row that the
  // table lacks goes unnoticed.
  for (const ImageEntryName& e : IMAGE_ENTRY_NAMES) {
    // Spacing and backticks are part of the search, as in "| JPEG | `exif` | ", so reformatting
    // the README table breaks this test.
    const std::string row = "| " + std::string(e.format) + " | `" + std::string(e.name) + "` | ";
    EXPECT_NE(doc.find(row), std::string::npos) << row;
  }
}

}  // namespace
}  // namespace kelvra::platform
