#include "platform/image/png_chunks.hpp"

#include <gtest/gtest.h>

#include "image_fixtures.hpp"
#include "platform/image/image_codec.hpp"

namespace kelvra::platform {
namespace {

using namespace std::string_literals;
using kelvra::testing::png_chunk;

// The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, data 13 and CRC 4.
constexpr std::size_t AFTER_IHDR = 8 + 25;

std::string plain_png() { return encode_image(kelvra::testing::photo_like(8, 8), ImageFormat::PNG); }

std::string after_ihdr(const std::string& png, const std::string& chunks) {
  return png.substr(0, AFTER_IHDR) + chunks + png.substr(AFTER_IHDR);
}

std::string with_bad_crc(std::string chunk) {
  // The CRC ends a chunk, so its last byte is the last byte of the string. XOR with a nonzero
  // value is certain to change it.
  chunk.back() = static_cast<char>(chunk.back() ^ 0x55);
  return chunk;
}

struct ChunkCase {
  std::string name;
  std::string chunk;
  bool kept;
};
class PngChunksKept : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(PngChunksKept, KeepsOnlyWhatThePixelsAndTheirDisplayNeed) {
  const ChunkCase& c = GetParam();
  const std::string plain = plain_png();
  const std::string source = after_ihdr(plain, c.chunk);
  // A kept chunk must leave the source untouched and a dropped one must leave exactly the plain
  // picture, so a rewritten or moved chunk fails as well.
  EXPECT_EQ(png_without_metadata(source), c.kept ? source : plain);
}

// In prVt the lower-case first letter marks the chunk as ancillary, so a reader may skip it and
// the cutter can drop it without harm to the picture.
INSTANTIATE_TEST_SUITE_P(
    Cases, PngChunksKept,
    ::testing::Values(ChunkCase{"Gamma", png_chunk("gAMA", "\0\0\xB1\x8F"s), true},
                      ChunkCase{"Chromaticities", png_chunk("cHRM", std::string(32, '\x01')), true},
                      ChunkCase{"Srgb", png_chunk("sRGB", "\0"s), true},
                      ChunkCase{"IccProfile", png_chunk("iCCP", "sRGB\0\0xyz"s), true},
                      ChunkCase{"SignificantBits", png_chunk("sBIT", "\x08\x08\x08"s), true},
                      ChunkCase{"PixelSize", png_chunk("pHYs", "\0\0\x0E\xC4\0\0\x0E\xC4\x01"s), true},
                      ChunkCase{"Background", png_chunk("bKGD", "\0\xFF\0\xFF\0\xFF"s), true},
                      ChunkCase{"TransparentColour", png_chunk("tRNS", "\0\x01\0\x02\0\x03"s), true},
                      ChunkCase{"GammaWithBadCrc", with_bad_crc(png_chunk("gAMA", "\0\0\xB1\x8F"s)), false},
                      ChunkCase{"Text", png_chunk("tEXt", "Author\0Yamada Taro"s), false},
                      ChunkCase{"CompressedText", png_chunk("zTXt", "Comment\0\0x"s), false},
                      ChunkCase{"InternationalText", png_chunk("iTXt", "Title\0\0\0\0\0訴状"s), false},
                      ChunkCase{"Time", png_chunk("tIME", "\x07\xEA\x01\x02\x03\x04\x05"s), false},
                      ChunkCase{"Exif", png_chunk("eXIf", "MM\0*\0\0\0\x08\0\0\0\0\0\0"s), false},
                      ChunkCase{"Animation", png_chunk("acTL", "\0\0\0\x02\0\0\0\0"s), false},
                      ChunkCase{"PrivateAncillary", png_chunk("prVt", "owner"s), false}),
    [](const auto& info) { return info.param.name; });

TEST(PngChunksCut, PixelsAndPictureDataStayWhatFollowsIendGoes) {
  const auto image = kelvra::testing::photo_like(40, 30, PixelMode::RGBA);
  const std::string plain = encode_image(image, ImageFormat::PNG);
  const std::string source = kelvra::testing::png_with_metadata(image) + "trailing bytes";

  const std::string cleaned = png_without_metadata(source);

  EXPECT_EQ(kelvra::testing::png_chunk_types(cleaned),
            (std::vector<std::string>{"IHDR", "sRGB", "iCCP", "gAMA", "pHYs", "IDAT", "IEND"}));
  // Steps back over the four length bytes before the type, so the comparison runs from the start
  // of the first IDAT chunk to the end of the file. It also proves that the trailing bytes are
  // gone.
  const std::size_t idat = plain.find("IDAT") - 4;
  EXPECT_EQ(cleaned.substr(cleaned.find("IDAT") - 4), plain.substr(idat));
  EXPECT_EQ(decode_image_bytes(cleaned).image, image);
}

// A damaged 40 x 30 PNG whose first text chunk declares about 1.86 GB: the
// cleaner only compares that length with the bytes that are there, and
// libpng is held to its chunk limits.
std::string lying_length() {
  std::string png = kelvra::testing::png_with_metadata(kelvra::testing::photo_like(40, 30, PixelMode::RGBA));
  // The length stands in the four bytes before the type, high byte first. 0x6EDD8A00 is
  // 1860012544, still below the PNG limit of 2^31 - 1, so the value is wrong just because the data
  // is missing.
  png.replace(png.find("tEXt") - 4, 4, "\x6E\xDD\x8A\x00"s);
  return png;
}

std::string with_idat_crc_broken() {
  std::string png = plain_png();
  // An IEND chunk has no data and takes 4 + 4 + 4 = 12 bytes, so the byte before it is the last
  // CRC byte of the picture data.
  const std::size_t iend = png.size() - 12;
  png[iend - 1] = static_cast<char>(png[iend - 1] ^ 0x55);
  return png;
}

// A header declaring about 3.3 billion pixels each way: their product passes
// what a 64-bit number holds (found by fuzzing).
std::string with_huge_header() {
  const std::string png = plain_png();
  return png.substr(0, 8) + png_chunk("IHDR", "\xC4\x00\x00\x0E\xC4\x01\x02\x2B\x08\x02\x00\x00\x00"s) +
         png.substr(AFTER_IHDR);
}

struct DamageCase {
  std::string name;
  std::string bytes;
};
class PngChunksDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PngChunksDamage, IsAnErrorForTheCleanerAndTheDecoder) {
  EXPECT_THROW(png_without_metadata(GetParam().bytes), Error);
  EXPECT_THROW(decode_image_bytes(GetParam().bytes), Error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PngChunksDamage,
    ::testing::Values(DamageCase{"LengthOf1860MB", lying_length()},
                      DamageCase{"ThreeBillionPixelsEachWay", with_huge_header()},
                      DamageCase{"CutShort", plain_png().substr(0, plain_png().size() - 20)},
                      DamageCase{"NoIend", plain_png().substr(0, plain_png().size() - 12)},
                      DamageCase{"PictureDataCrc", with_idat_crc_broken()},
                      DamageCase{"UnknownCriticalChunk", after_ihdr(plain_png(), png_chunk("QRST", "x"))},
                      DamageCase{"NoPictureData", plain_png().substr(0, AFTER_IHDR) + png_chunk("IEND", "")},
                      DamageCase{"HeaderNotFirst", after_ihdr(plain_png(), "").substr(0, 8) +
                                                       png_chunk("gAMA", "\0\0\xB1\x8F"s) + plain_png().substr(8)}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelvra::platform
