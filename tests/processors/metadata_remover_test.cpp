/*
 * Exercises strip_metadata from source file to cleaned copy for documents, images, audio, video
 * and a format it does not handle. The usual course is to write a fixture with known metadata into
 * a temporary folder, strip it, then examine the result through parsers, the product's own
 * detector or a search of the raw bytes. Pixel and page comparisons guard against removing too
 * much, snapshots of the source against changing it. Parameterised suites cover pixel modes,
 * writing onto the source, and damaged input, where the call must throw and leave the folder as it
 * was.
 */
#include "processors/metadata_remover.hpp"

#include <gtest/gtest.h>

#include "detectors/metadata_detector.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/image/image_metadata.hpp"
#include "platform/office_media/media_tag_remover.hpp"
#include "platform/office_media/test_seams.hpp"
#include "platform/qpdf/pdf_writer.hpp"
#include "pdf_fixtures.hpp"
#include "image_fixtures.hpp"
#include "media_fixtures.hpp"
#include "platform/os/filesystem.hpp"
#include "test_support.hpp"
#include "wording/error_text.hpp"

namespace kelvra {
namespace {

using namespace std::string_literals;

using testing::FileSnapshot;
using testing::TempDir;

// The product's own metadata check must find nothing in a cleaned copy.
void expect_scans_clean(const std::filesystem::path& cleaned) {
  const auto finding = detect_metadata(cleaned);
  EXPECT_TRUE(!finding || !finding->has_metadata) << "metadata found in " << cleaned;
}

// A cleaned image still carries what its display needs, and the scan lists
// those as it lists any entry.
void expect_scans_only_display_entries(const std::filesystem::path& cleaned) {
  // A missing finding fails here, unlike above, because the callers expect something kept to be
  // listed. ASSERT leaves just this helper; the calling test goes on.
  const auto finding = detect_metadata(cleaned);
  ASSERT_TRUE(finding);
  for (const auto& field : finding->detected_fields) EXPECT_TRUE(testing::is_display_entry(field)) << field << " in " << cleaned;
}

// 0xE0 to 0xEF are the application segments, so 0xE1 is reported as APP1, and 0xFE is the comment
// segment. Even APP0 is refused, and so is a kept orientation tag, which is why the turned photo
// below is not checked with this helper.
void expect_clean_jpeg(const std::string& bytes) {
  for (const int marker : testing::jpeg_markers(bytes)) {
    EXPECT_FALSE(marker >= 0xE0 && marker <= 0xEF) << "APP" << (marker - 0xE0) << " segment written";
    EXPECT_NE(marker, 0xFE) << "comment written";
  }
}

// An allow list rather than a block list: a chunk type nobody thought of fails as well as tEXt,
// tIME or eXIf.
void expect_clean_png(const std::string& bytes) {
  static const std::set<std::string> kept = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA",
                                             "cHRM", "sRGB", "iCCP", "sBIT", "pHYs", "bKGD"};
  for (const auto& type : testing::png_chunk_types(bytes)) EXPECT_TRUE(kept.contains(type)) << type << " chunk written";
}

TEST(StripPdfMetadata, InfoKeysAndXmpPropertiesGoPagesStay) {
  TempDir dir;
  const auto src = dir / "甲001.pdf";
  testing::PdfSpec pdf;
  pdf.pages = {testing::a4_page(), testing::a4_page("1 0 0 rg 10 10 50 50 re f\n")};
  pdf.info = {{"Author", "山田太郎"}, {"Title", "訴状"}, {"Producer", "Scanner 1.0"}, {"Custom", "x"}};
  pdf.xmp = testing::sample_xmp();
  testing::write_pdf(src, pdf);
  const FileSnapshot before = testing::snapshot(src);
  const auto out = dir / "out.pdf";

  strip_metadata(src, out, "PDF");

  EXPECT_TRUE(testing::pdf_info(out).empty());
  // A source with XMP gets the empty packet in its place rather than losing the stream, so the
  // lookup must succeed and the content must equal the constant.
  const auto xmp = testing::pdf_xmp(out);
  ASSERT_TRUE(xmp);
  EXPECT_EQ(*xmp, platform::EMPTY_XMP_PACKET);
  EXPECT_EQ(xmp->find("Description"), std::string::npos);
  EXPECT_EQ(testing::pdf_page_contents(out), testing::pdf_page_contents(src));
  EXPECT_EQ(testing::snapshot(src), before);
  // Keys come back with the PDF slash although the spec gives them without it. Finding the author
  // here also proves that the fixture had something to remove.
  EXPECT_EQ(testing::pdf_info(src).at("/Author"), "山田太郎");
  expect_scans_clean(out);
}

TEST(StripPdfMetadata, PdfWithoutMetadataKeepsItsPages) {
  TempDir dir;
  const auto src = dir / "plain.pdf";
  testing::write_pdf(src, {.pages = {testing::a4_page()}});
  strip_metadata(src, dir / "out.pdf", "PDF");
  EXPECT_EQ(testing::pdf_page_contents(dir / "out.pdf"), testing::pdf_page_contents(src));
  // No packet is added where the source had none, in contrast to the test above, which replaces an
  // existing one.
  EXPECT_FALSE(testing::pdf_xmp(dir / "out.pdf"));
  EXPECT_TRUE(testing::pdf_info(dir / "out.pdf").empty());
  expect_scans_clean(dir / "out.pdf");
}

TEST(StripImageMetadata, JpegWithGpsLosesEveryAttachedSegment) {
  TempDir dir;
  const auto src = dir / "photo.jpg";
  testing::write_file(src, testing::jpeg_with_gps(testing::photo_like(64, 48)));
  const FileSnapshot before = testing::snapshot(src);
  const auto out = dir / "out.jpg";

  strip_metadata(src, out, "JPEG");

  const std::string bytes = testing::read_file(out);
  expect_clean_jpeg(bytes);
  EXPECT_EQ(bytes.find("Exif"), std::string::npos);
  EXPECT_EQ(bytes.find("Yamada"), std::string::npos);
  EXPECT_EQ(platform::decode_image(out).image, platform::decode_image(src).image);
  EXPECT_EQ(testing::snapshot(src), before);
  expect_scans_clean(out);
}

// A photo turned by its Exif orientation keeps that tag and no other; the
// picture data is not encoded again, so the file only loses bytes.
TEST(StripImageMetadata, TurnedPhotoKeepsItsOrientationAndItsPixels) {
  TempDir dir;
  const auto src = dir / "photo.jpg";
  const std::string plain = platform::encode_image(testing::photo_like(320, 240), platform::ImageFormat::JPEG, 85);
  // The s suffix builds the string with its known length; as a plain C string it would end at the
  // first of the two zero bytes.
  const std::string exif = "Exif\0\0"s + testing::make_exif_block({{"Exif.Image.Make", "PhoneMaker"},
                                                                    {"Exif.Image.Orientation", "6"}}, true);
  // The Exif segment goes right after the two bytes that start a JPEG. Its length field is
  // big-endian and counts itself but not the marker: a payload of 300 bytes gives 302, written as
  // 0x01 0x2E. Being 16 bits wide, it holds at most 65535, so the payload must stay within 65533
  // bytes.
  testing::write_file(src, plain.substr(0, 2) + "\xFF\xE1"s + static_cast<char>((exif.size() + 2) >> 8) +
                               static_cast<char>((exif.size() + 2) & 0xFF) + exif + plain.substr(2));

  strip_metadata(src, dir / "out.jpg", "JPEG");

  const platform::ImageMetadata read = platform::read_image_metadata(dir / "out.jpg");
  EXPECT_EQ(read.ifd0_tags, std::vector<std::string>{"Orientation"});
  EXPECT_FALSE(read.has_gps_entries);
  EXPECT_EQ(platform::decode_image(dir / "out.jpg").image, platform::decode_image(src).image);
  const std::string cleaned = testing::read_file(dir / "out.jpg");
  // FF DA opens the scan. From there to the end the cleaned file must match the picture as first
  // encoded; equal pixels alone would not show whether the data had been encoded again.
  EXPECT_EQ(cleaned.substr(cleaned.find("\xFF\xDA"s)), plain.substr(plain.find("\xFF\xDA"s)));
  expect_scans_only_display_entries(dir / "out.jpg");
}

TEST(StripImageMetadata, PngLosesTextTimeAndExifKeepsPixelsAndColours) {
  TempDir dir;
  const auto src = dir / "scan.png";
  const auto image = testing::photo_like(40, 30, platform::PixelMode::RGBA);
  testing::write_file(src, testing::png_with_metadata(image));
  const FileSnapshot before = testing::snapshot(src);
  const auto out = dir / "out.png";

  strip_metadata(src, out, "PNG");

  expect_clean_png(testing::read_file(out));
  EXPECT_EQ(platform::decode_image(out).image, image);
  EXPECT_EQ(testing::snapshot(src), before);
  expect_scans_only_display_entries(out);
}

struct ModeCase {
  const char* name;
  platform::PixelMode mode;
  int bits;
  platform::ImageFormat format;
};

class StripImageModes : public ::testing::TestWithParam<ModeCase> {};

// Every pixel mode keeps its pixels exactly: nothing is encoded again.
TEST_P(StripImageModes, KeepsModeSizeAndPixels) {
  const ModeCase& c = GetParam();
  TempDir dir;
  const std::string ext = c.format == platform::ImageFormat::JPEG ? ".jpg" : ".png";
  const auto src = dir / ("src" + ext);
  // Neither 33 nor 17 is a multiple of 8, the JPEG block size, so the right and bottom edges end
  // in partial blocks.
  const auto image = testing::photo_like(33, 17, c.mode, c.bits);
  testing::write_file(src, platform::encode_image(image, c.format));
  // JPEG loses detail when the fixture is written, so the reference is the decoded source, not the
  // image in memory.
  const auto source_pixels = platform::decode_image(src).image;

  strip_metadata(src, dir / ("out" + ext), c.format == platform::ImageFormat::JPEG ? "JPEG" : "PNG");

  expect_scans_clean(dir / ("out" + ext));
  const auto out = platform::decode_image(dir / ("out" + ext)).image;
  EXPECT_EQ(out.mode, c.mode);
  EXPECT_EQ(out.bits_per_channel, c.bits);
  EXPECT_EQ(out, source_pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StripImageModes,
    ::testing::Values(ModeCase{"jpeg_gray", platform::PixelMode::GRAY, 8, platform::ImageFormat::JPEG},
                      ModeCase{"jpeg_rgb", platform::PixelMode::RGB, 8, platform::ImageFormat::JPEG},
                      ModeCase{"jpeg_cmyk", platform::PixelMode::CMYK, 8, platform::ImageFormat::JPEG},
                      ModeCase{"png_gray", platform::PixelMode::GRAY, 8, platform::ImageFormat::PNG},
                      ModeCase{"png_gray_alpha", platform::PixelMode::GRAY_ALPHA, 8, platform::ImageFormat::PNG},
                      ModeCase{"png_rgb", platform::PixelMode::RGB, 8, platform::ImageFormat::PNG},
                      ModeCase{"png_rgba", platform::PixelMode::RGBA, 8, platform::ImageFormat::PNG},
                      ModeCase{"png_rgb16", platform::PixelMode::RGB, 16, platform::ImageFormat::PNG},
                      ModeCase{"png_gray16", platform::PixelMode::GRAY, 16, platform::ImageFormat::PNG}),
    [](const auto& info) { return std::string(info.param.name); });

// A palette image keeps its palette and shows the same colours.
TEST(StripImageMetadata, PalettePngShowsTheSameColours) {
  TempDir dir;
  for (const bool transparent : {false, true}) {
    const auto src = dir / "palette.png";
    testing::write_file(src, testing::palette_png(transparent));
    strip_metadata(src, dir / "out.png", "PNG");
    const auto out = platform::decode_image(dir / "out.png").image;
    ASSERT_EQ(out.mode, transparent ? platform::PixelMode::RGBA : platform::PixelMode::RGB);
    // Bytes per pixel in the decoded image. The green of pixel (1,0) is at n + 1: index 4 for RGB,
    // 5 for RGBA.
    const std::size_t n = transparent ? 4 : 3;
    // Pixel (0,0) has index 0: red, transparent when asked; pixel (1,0) index 1: dark green.
    EXPECT_EQ(out.pixels[0], 255);
    EXPECT_EQ(out.pixels[1], 0);
    if (transparent) {
      EXPECT_EQ(out.pixels[3], 0);
    }
    EXPECT_EQ(out.pixels[n + 1], 0x80);
    expect_clean_png(testing::read_file(dir / "out.png"));
  }
}

TEST(StripImageMetadata, StampedTemporaryFileKeepsItsFormat) {
  TempDir dir;
  // The name ends in .stamp_tmp, so the last extension says nothing of the picture; the format has
  // to come from the argument or the content.
  const auto src = dir / "甲001.jpg.stamp_tmp";
  testing::write_file(src, testing::jpeg_with_gps(testing::photo_like(20, 10)));
  strip_metadata(src, dir / "甲001.jpg", "JPEG");
  EXPECT_EQ(platform::decode_image(dir / "甲001.jpg").format, platform::ImageFormat::JPEG);
  expect_clean_jpeg(testing::read_file(dir / "甲001.jpg"));
}

TEST(StripImageMetadata, OneByOneImage) {
  TempDir dir;
  testing::write_file(dir / "dot.png", platform::encode_image(testing::photo_like(1, 1), platform::ImageFormat::PNG));
  strip_metadata(dir / "dot.png", dir / "out.png", "PNG");
  EXPECT_EQ(platform::decode_image(dir / "out.png").image.width, 1);
}

TEST(StripAudioVideoMetadata, Mp3LosesItsTagsSourceKeepsThem) {
  TempDir dir;
  const auto src = dir / "call.mp3";
  testing::write_file(src, testing::mp3_with_tags());
  // Confirms that the fixture is tagged and that the check can see it; otherwise the EXPECT_FALSE
  // after stripping would prove nothing.
  ASSERT_TRUE(platform::has_media_tags(src, platform::MediaKind::MP3));
  const FileSnapshot before = testing::snapshot(src);

  strip_metadata(src, dir / "out.mp3", "MP3");

  EXPECT_FALSE(platform::has_media_tags(dir / "out.mp3", platform::MediaKind::MP3));
  EXPECT_EQ(testing::read_file(dir / "out.mp3").find("Secret"), std::string::npos);
  EXPECT_EQ(testing::snapshot(src), before);
  expect_scans_clean(dir / "out.mp3");
}

TEST(StripAudioVideoMetadata, Mp4LosesItsTags) {
  TempDir dir;
  const auto src = dir / "video.mp4";
  testing::write_file(src, testing::mp4_with_tags());
  ASSERT_TRUE(platform::has_media_tags(src, platform::MediaKind::MP4));
  strip_metadata(src, dir / "out.mp4", "MP4");
  EXPECT_FALSE(platform::has_media_tags(dir / "out.mp4", platform::MediaKind::MP4));
  EXPECT_EQ(testing::read_file(dir / "out.mp4").find("Deposition"), std::string::npos);
  expect_scans_clean(dir / "out.mp4");
}

TEST(StripAudioVideoMetadata, UnrecognisedMp4IsAnExactCopyWithItsTime) {
  TempDir dir;
  const auto src = dir / "movie.mp4";
  // The length 20 is given because the bytes contain zeros: 4 for the box size, 8 for ftypqt and
  // its two spaces, 4 zeros, 4 for the second brand. 0x14 is that same 20. The literal is split
  // after \x14 because the f of ftyp is a hex digit and would be read as part of the escape.
  testing::write_file(src, std::string("\0\0\0\x14" "ftypqt  \0\0\0\0qt  ", 20) + "no boxes follow");
  strip_metadata(src, dir / "out.mp4", "MP4");
  EXPECT_EQ(testing::snapshot(dir / "out.mp4"), testing::snapshot(src));
}

TEST(StripMetadata, OtherFormatIsAPlainCopyWithTimestamps) {
  TempDir dir;
  const auto src = dir / "notes.txt";
  testing::write_file(src, "plain text");
  // Two days back, so a copy stamped with the current time cannot pass for one that kept the
  // source's.
  std::filesystem::last_write_time(src, std::filesystem::last_write_time(src) - std::chrono::hours(48));
  strip_metadata(src, dir / "out.txt", "txt");
  EXPECT_EQ(testing::snapshot(dir / "out.txt"), testing::snapshot(src));
}

// The user may pick the input folder as output folder: the step then writes
// onto its own source, directly or through another spelling of the path.
class StripOntoItself : public ::testing::TestWithParam<const char*> {};

TEST_P(StripOntoItself, ReplacesTheFileOnlyWhenComplete) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "in");
  // Held as std::string so that == compares the text; two const char pointers would compare
  // addresses.
  const std::string format = GetParam();
  const auto src = dir.path() / "in" / (format == "PDF" ? "a.pdf" : format == "JPEG" ? "a.jpg" : "a.mp3");
  if (format == "PDF") {
    testing::write_pdf(src, {.pages = {testing::a4_page()}, .info = {{"Author", "山田"}}, .xmp = testing::sample_xmp()});
  } else if (format == "JPEG") {
    testing::write_file(src, testing::jpeg_with_gps(testing::photo_like(30, 20)));
  } else {
    testing::write_file(src, testing::mp3_with_tags());
  }
  // The detour through .. gives a path that differs as text but names the same file, so comparing
  // the two path strings would not notice it.
  const auto same = dir.path() / "in" / ".." / "in" / src.filename();

  strip_metadata(src, same, format);

  if (format == "PDF") {
    EXPECT_TRUE(testing::pdf_info(src).empty());
    EXPECT_EQ(testing::pdf_page_contents(src).size(), 1u);
  } else if (format == "JPEG") {
    expect_clean_jpeg(testing::read_file(src));
    EXPECT_EQ(platform::decode_image(src).image.width, 30);
  } else {
    EXPECT_FALSE(platform::has_media_tags(src, platform::MediaKind::MP3));
  }
  // Just the source's own name: a temporary file used for the replacement must be gone.
  EXPECT_EQ(testing::folder_names(dir.path() / "in"), std::vector<std::string>{platform::path_to_utf8(src.filename())});
}

INSTANTIATE_TEST_SUITE_P(Formats, StripOntoItself, ::testing::Values("PDF", "JPEG", "MP3"));

struct BadInput {
  const char* name;
  const char* format;
  std::string bytes;
};

class StripBadInput : public ::testing::TestWithParam<BadInput> {};

// Damaged input: a clear error, nothing left at the destination, no stray
// temporary file, the source untouched.
TEST_P(StripBadInput, FailsCleanly) {
  const BadInput& c = GetParam();
  TempDir dir;
  const auto src = dir / "bad.bin";
  testing::write_file(src, c.bytes);
  const FileSnapshot before = testing::snapshot(src);
  // Accepts any exception type. The listing that follows shows that neither out.bin nor a
  // temporary file remains.
  EXPECT_ANY_THROW(strip_metadata(src, dir / "out.bin", c.format));
  EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"bad.bin"});
  EXPECT_EQ(testing::snapshot(src), before);
}

std::string _truncated(const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); }

std::string _huge_png_header() {
  // 13 bytes, the fixed size of IHDR: width, height, then 8 bits per channel and colour type 2.
  // 0x4E20 is 20000, so decoding would need 20000 × 20000 × 3 bytes, about 1.2 GB, while the file
  // itself has an empty IDAT and is tiny.
  std::string ihdr = std::string("\0\0\x4E\x20\0\0\x4E\x20\x08\x02\0\0\0", 13);  // 20000 x 20000 RGB
  return "\x89PNG\r\n\x1A\n" + testing::png_chunk("IHDR", ihdr) + testing::png_chunk("IDAT", "") +
         testing::png_chunk("IEND", "");
}

std::string _huge_jpeg_header() {
  std::string bytes = platform::encode_image(testing::photo_like(8, 8), platform::ImageFormat::JPEG);
  // In a baseline frame header, marker, length and precision take 5 bytes, so the height is at
  // offsets 5 and 6 and the width at 7 and 8, both big-endian. The encoder must write a baseline
  // frame for FF C0 to be found.
  const std::size_t sof = bytes.find("\xFF\xC0");
  bytes[sof + 5] = '\x4E';
  bytes[sof + 6] = '\x20';
  bytes[sof + 7] = '\x4E';
  bytes[sof + 8] = '\x20';
  return bytes;
}

std::string _encrypted_pdf() {
  TempDir dir;
  testing::write_pdf(dir / "e.pdf", {.pages = {testing::a4_page()}, .encryption = testing::PdfEncryptionSpec{.user_password = "secret"}});
  return testing::read_file(dir / "e.pdf");
}

// The rows fail in different ways: unreadable structure, a password, data that stops halfway, a
// picture size beyond the limit, and content of another format.
INSTANTIATE_TEST_SUITE_P(
    Inputs, StripBadInput,
    ::testing::Values(
        BadInput{"pdf_garbage", "PDF", "%PDF-1.7\nthis is not a pdf at all"},
        BadInput{"pdf_encrypted", "PDF", _encrypted_pdf()},
        BadInput{"jpeg_truncated", "JPEG",
                 _truncated(platform::encode_image(testing::photo_like(64, 64), platform::ImageFormat::JPEG))},
        BadInput{"png_truncated", "PNG",
                 _truncated(platform::encode_image(testing::photo_like(64, 64), platform::ImageFormat::PNG))},
        BadInput{"png_huge_header", "PNG", _huge_png_header()},
        BadInput{"jpeg_huge_header", "JPEG", _huge_jpeg_header()},
        BadInput{"jpeg_neither", "JPEG", "GIF89a not a jpeg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StripImageMetadata, HugeHeaderIsRefusedWithAClearMessage) {
  TempDir dir;
  testing::write_file(dir / "huge.png", _huge_png_header());
  try {
    strip_metadata(dir / "huge.png", dir / "out.png", "PNG");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(wording::describe_error(e)).find("20000 × 20000"), std::string::npos) << wording::describe_error(e);
  }
}

TEST(StripPdfMetadata, PasswordIsReportedAsSuch) {
  TempDir dir;
  testing::write_pdf(dir / "e.pdf", {.pages = {testing::a4_page()}, .encryption = testing::PdfEncryptionSpec{.user_password = "secret"}});
  // Narrower than the pdf_encrypted row above, which takes any exception: a password must surface
  // as the product's Error.
  EXPECT_THROW(strip_metadata(dir / "e.pdf", dir / "out.pdf", "PDF"), Error);
}

// A PNG with a .jpg name is read by its content and written as the name says.
TEST(StripImageMetadata, PngNamedJpegIsReadByContent) {
  TempDir dir;
  testing::write_file(dir / "x.jpg", platform::encode_image(testing::photo_like(10, 10), platform::ImageFormat::PNG));
  strip_metadata(dir / "x.jpg", dir / "out.jpg", "JPEG");
  // The content is PNG, so here the picture has to be encoded anew, and the requested format
  // decides what comes out.
  EXPECT_EQ(platform::decode_image(dir / "out.jpg").format, platform::ImageFormat::JPEG);
}

}  // namespace
}  // namespace kelvra
