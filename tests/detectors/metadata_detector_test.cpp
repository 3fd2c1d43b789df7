/*
 * Checks which metadata fields detect_metadata reports for images, PDFs, Office packages and audio
 * or video. A Writer stored in each table case creates the file in a temporary directory, and the
 * result is compared with an expected optional: empty when there is no answer, or a finding whose
 * field list may itself be empty. Hand-built MP4, ID3 and TIFF data test deep nesting and long
 * directories. The last suite damages working fixtures in repeatable ways and checks that the
 * detector still returns a consistent result.
 */
#include "detectors/metadata_detector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#ifndef POINTERHOLDER_TRANSITION
// The qpdf headers read this macro, so it has to be set before the first of them is included; the
// guard leaves a value from the build settings in force.
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "image_fixtures.hpp"
#include "media_fixtures.hpp"
#include "office_fixtures.hpp"
#include "platform/image/image_metadata.hpp"
#include "platform/os/filesystem.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

using namespace std::string_literals;
using Fields = std::vector<std::string>;
using Writer = std::function<void(const std::filesystem::path&)>;

// A one-page PDF; `info` gives the /Info entries (none: no /Info at all).
void write_pdf(const std::filesystem::path& path, const std::optional<std::vector<std::pair<std::string, std::string>>>& info,
               bool user_password = false) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>"));
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
  // An empty optional leaves the trailer without /Info, while an empty list still writes an empty
  // dictionary. The NoInfo and EmptyInfo cases need the two kept apart.
  if (info) {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    for (const auto& [key, value] : *info) dict.replaceKey("/" + key, QPDFObjectHandle::newString(value));
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(dict));
  }
  const std::string name = platform::path_to_utf8(path);  // the writer keeps the pointer
  QPDFWriter writer(pdf, name.c_str());
  // With a non-empty user password the file cannot be opened without that password. The
  // UserPassword case expects a finding with no fields for it, not the absence expected for a file
  // that is no PDF.
  if (user_password)
    writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
  writer.write();
}

// The content is captured by value because the Writer is kept in a test parameter and runs later,
// when the arguments of this call are gone. The same holds for the copies taken in pdf and tagged.
Writer bytes(std::string content) {
  return [content](const std::filesystem::path& p) { testing::write_file(p, content); };
}
Writer pdf(std::optional<std::vector<std::pair<std::string, std::string>>> info, bool user_password = false) {
  return [=](const std::filesystem::path& p) { write_pdf(p, info, user_password); };
}
Writer office(testing::OfficeKind kind, const std::string& core, const std::string& app = "") {
  return bytes(testing::make_zip(testing::office_parts(kind, core, app)));
}
Writer tagged(std::string content, std::map<std::string, std::string> properties) {
  return [=](const std::filesystem::path& p) { testing::write_tagged(p, content, properties); };
}

// Derives has_metadata from the list, so an expected value cannot break the rule that the flag is
// true exactly when there are fields.
MetadataFinding found(Fields fields) { return MetadataFinding{.has_metadata = !fields.empty(), .detected_fields = fields}; }
// A file that was read but holds no metadata. This differs from std::nullopt, which the tables
// expect when the detector has no answer.
const MetadataFinding NOTHING_FOUND{};

// The dates are there to be ignored: the cases using this expect only the creator.
const std::string CREATOR_AND_DATES =
    testing::core_xml(R"(<dc:creator>山田太郎</dc:creator>)"
                      R"(<dcterms:created xsi:type="dcterms:W3CDTF">2024-01-01T00:00:00Z</dcterms:created>)"
                      R"(<dcterms:modified xsi:type="dcterms:W3CDTF">2024-01-02T00:00:00Z</dcterms:modified>)");
// Of these eight properties only title, creator, description and last modifier are expected back.
// The company in those cases comes from the separate app XML.
const std::string EVERY_PROPERTY = testing::core_xml(
    R"(<dc:title>準備書面</dc:title><dc:subject>s</dc:subject><dc:creator>山田</dc:creator>)"
    R"(<cp:keywords>k</cp:keywords><dc:description>メモ</dc:description><cp:lastModifiedBy>佐藤</cp:lastModifiedBy>)"
    R"(<cp:revision>3</cp:revision><cp:category>c</cp:category>)");
// Filled properties that must not count, so a document holding nothing else is expected to give no
// fields.
const std::string OTHER_PROPERTIES_ONLY = testing::core_xml(
    R"(<dc:subject>s</dc:subject><cp:keywords>k</cp:keywords><cp:category>c</cp:category><cp:revision>1</cp:revision>)"
    R"(<cp:lastPrinted>2024-01-01T00:00:00Z</cp:lastPrinted>)");
// Covers both ways to write an empty element, an open and close pair and a self-closing tag.
const std::string EMPTY_CREATOR = testing::core_xml("<dc:creator></dc:creator><dc:title/>");

struct MetadataCase {
  std::string test_name;
  std::string file_name;
  Writer write;
  // The comparison covers field order as well as content, so expected lists must follow the order
  // in which the reader reports them.
  std::optional<MetadataFinding> expected;
};
class DetectMetadata : public ::testing::TestWithParam<MetadataCase> {};

TEST_P(DetectMetadata, Table) {
  const auto& p = GetParam();
  testing::TempDir dir;
  p.write(dir / p.file_name);
  EXPECT_EQ(detect_metadata(dir / p.file_name), p.expected);
}

using testing::OfficeKind;
// The final true adds the GPS directory, which the image cases expect to see reported as GPSInfo.
const std::string EXIF_WITH_GPS =
    testing::make_exif_block({{"Exif.Image.Make", "Canon"}, {"Exif.Image.Model", "EOS"}}, true);
const Fields JFIF_ENTRIES = {"jfif", "jfif_version", "jfif_unit", "jfif_density"};
// Joins lists in order, so the JFIF names can sit between the EXIF tags and the closing exif
// entry, where the first image case expects them.
Fields operator+(Fields a, const Fields& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The content picks the image format once the extension says image: a PNG named scan.jpg still
// gives its gamma entry. A JPEG cut to 30 bytes, or text named .png, gives no answer instead of an
// empty finding.
INSTANTIATE_TEST_SUITE_P(
    Images, DetectMetadata,
    ::testing::Values(
        MetadataCase{"UpperCaseJpgWithGps", "PHOTO.JPG", bytes(testing::make_jpeg({.exif = EXIF_WITH_GPS})),
                     found(Fields{"Make", "Model", "GPSInfo"} + JFIF_ENTRIES + Fields{"exif"})},
        MetadataCase{"GpsDirectoryNamedByItsPointer", "a.jpeg",
                     bytes(testing::make_jpeg({.jfif = false, .exif = testing::make_exif_block({}, true)})),
                     found({"GPSInfo", "exif"})},
        MetadataCase{"PlainJfifCounts", "a.jpg", bytes(testing::make_jpeg({})), found(JFIF_ENTRIES)},
        MetadataCase{"PngOnlyResolution", "scan.png", bytes(testing::make_png({.phys_per_metre = true})),
                     found({"dpi"})},
        MetadataCase{"PngWithoutEntries", "scan.png", bytes(testing::make_png({})), NOTHING_FOUND},
        MetadataCase{"PngTextKeywords", "scan.png",
                     bytes(testing::make_png({.texts = {{"Author", "x"}, {"Software", "y"}}})),
                     found({"Author", "Software"})},
        MetadataCase{"PngNamedJpgReadByContent", "scan.jpg", bytes(testing::make_png({.gamma = true})),
                     found({"gamma"})},
        MetadataCase{"Gif", "a.gif", bytes(testing::make_gif(true, true)),
                     found({"version", "background", "loop", "comment"})},
        MetadataCase{"BmpWithResolution", "a.bmp", bytes(testing::make_bmp(2835)), found({"compression", "dpi"})},
        MetadataCase{"TiffIfd0", "a.tif", bytes(testing::make_tiff(true, true)),
                     found({"ImageWidth", "ImageLength", "BitsPerSample", "Compression", "PhotometricInterpretation",
                            "StripOffsets", "RowsPerStrip", "StripByteCounts", "Make", "GPSInfo"})},
        MetadataCase{"JpegCutBeforeImageData", "a.jpg", bytes(testing::make_jpeg({}).substr(0, 30)), std::nullopt},
        MetadataCase{"TextNamedPng", "a.png", bytes("not an image"), std::nullopt}),
    [](const auto& info) { return info.param.test_name; });

// qpdf returns dictionary keys sorted, so Title, Author, Producer, CreationDate come back as
// Author, CreationDate, Producer, Title. The key alone counts here: the empty Author is still
// reported, whereas empty Office properties are not.
INSTANTIATE_TEST_SUITE_P(
    Pdfs, DetectMetadata,
    ::testing::Values(
        MetadataCase{"NoInfo", "a.pdf", pdf(std::nullopt), NOTHING_FOUND},
        MetadataCase{"EmptyInfo", "a.pdf", pdf(std::vector<std::pair<std::string, std::string>>{}), NOTHING_FOUND},
        MetadataCase{"ProducerOnly", "a.PDF", pdf({{{"Producer", "Word"}}}), found({"Producer"})},
        MetadataCase{"KeysInQpdfOrderEmptyValueCounts", "a.pdf",
                     pdf({{{"Title", "t"}, {"Author", ""}, {"Producer", "p"}, {"CreationDate", "D:2024"}}}),
                     found({"Author", "CreationDate", "Producer", "Title"})},
        MetadataCase{"UserPassword", "a.pdf", pdf({{{"Author", "a"}}}, true), NOTHING_FOUND},
        MetadataCase{"NotAPdf", "a.pdf", bytes("hello"), std::nullopt}),
    [](const auto& info) { return info.param.test_name; });

// The same property has a different name per format: DOCX and PPTX say author where XLSX says
// creator, and DOCX says comments where XLSX says description. The package kind must also match
// the extension, so a workbook named .docx gives no answer.
INSTANTIATE_TEST_SUITE_P(
    Office, DetectMetadata,
    ::testing::Values(
        MetadataCase{"DocxCreatorAndDates", "a.docx", office(OfficeKind::DOCX, CREATOR_AND_DATES), found({"author"})},
        MetadataCase{"XlsxCreatorAndDates", "a.xlsx", office(OfficeKind::XLSX, CREATOR_AND_DATES), found({"creator"})},
        MetadataCase{"PptxCreatorAndDates", "a.pptx", office(OfficeKind::PPTX, CREATOR_AND_DATES), found({"author"})},
        MetadataCase{"DocxEveryProperty", "a.DOCX",
                     office(OfficeKind::DOCX, EVERY_PROPERTY, testing::app_xml_with_company("甲社")),
                     found({"author", "last_modified_by", "company", "title", "comments"})},
        MetadataCase{"XlsxEveryProperty", "a.xlsx",
                     office(OfficeKind::XLSX, EVERY_PROPERTY, testing::app_xml_with_company("甲社")),
                     found({"creator", "lastModifiedBy", "company", "title", "description"})},
        MetadataCase{"OtherPropertiesDoNotCount", "a.docx", office(OfficeKind::DOCX, OTHER_PROPERTIES_ONLY),
                     NOTHING_FOUND},
        MetadataCase{"EmptyValuesDoNotCount", "a.pptx",
                     office(OfficeKind::PPTX, EMPTY_CREATOR, testing::app_xml_with_company("")), NOTHING_FOUND},
        MetadataCase{"NoCoreProperties", "a.docx", office(OfficeKind::DOCX, ""), NOTHING_FOUND},
        MetadataCase{"NotAPackage", "a.docx", bytes("PK\x03\x04 but nothing more"), std::nullopt},
        MetadataCase{"WorkbookNamedDocx", "a.docx", office(OfficeKind::XLSX, CREATOR_AND_DATES), std::nullopt}),
    [](const auto& info) { return info.param.test_name; });

// Unrecognised audio is expected to give an empty finding, unlike unreadable images, PDFs and
// Office files, which give std::nullopt.
INSTANTIATE_TEST_SUITE_P(
    AudioVideo, DetectMetadata,
    ::testing::Values(
        MetadataCase{"Mp3KeysInTagLibOrder", "a.mp3",
                     tagged(testing::make_mpeg_frames(), {{"TITLE", "t"}, {"ARTIST", "a"}}), found({"ARTIST", "TITLE"})},
        MetadataCase{"Mp3WithoutTag", "a.mp3", bytes(testing::make_mpeg_frames()), NOTHING_FOUND},
        MetadataCase{"Mp4WithTitle", "a.mp4", tagged(testing::make_bare_mp4(), {{"TITLE", "t"}}), found({"TITLE"})},
        MetadataCase{"Mp4WithoutTag", "a.mp4", bytes(testing::make_bare_mp4()), NOTHING_FOUND},
        MetadataCase{"WavWithoutTag", "a.wav", bytes(testing::make_wav()), NOTHING_FOUND},
        MetadataCase{"UnrecognisedAudio", "a.aac", bytes("random bytes, not audio"), NOTHING_FOUND}),
    [](const auto& info) { return info.param.test_name; });

// The extension decides whether there is a reader at all, so even a valid JPEG named .txt gets no
// answer.
INSTANTIATE_TEST_SUITE_P(
    NoReader, DetectMetadata,
    ::testing::Values(MetadataCase{"Doc", "a.doc", bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s), std::nullopt},
                      MetadataCase{"Xls", "a.xls", bytes("x"), std::nullopt},
                      MetadataCase{"Ppt", "a.ppt", bytes("x"), std::nullopt},
                      MetadataCase{"Heic", "a.heic", bytes("\0\0\0\x18" "ftypheic"s), std::nullopt},
                      MetadataCase{"NoExtension", "README", bytes("x"), std::nullopt},
                      MetadataCase{"JpegNamedTxt", "a.txt", bytes(testing::make_jpeg({})), std::nullopt}),
    [](const auto& info) { return info.param.test_name; });

// Writes the highest byte first, the byte order of MP4 atom sizes and ID3v2 numbers: 24 becomes 00
// 00 00 18 in hex.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// `depth` moov atoms, each holding the next: enough to exhaust TagLib's stack.
std::string nested_mp4(std::uint32_t depth) {
  std::string s = testing::make_bare_mp4().substr(0, 24);  // ftyp
  // An atom's size includes its own 8-byte header and everything inside it, so sizes shrink
  // inwards: a depth of 3 gives 24, 16 and 8.
  for (std::uint32_t i = 0; i < depth; ++i) s += be32(8 * (depth - i)) + "moov";
  return s;
}

// An ID3v2.4 tag of `depth` chapter frames, each holding the next, before MPEG frames.
std::string nested_chapters(std::uint32_t depth) {
  // ID3v2.4 sizes use seven bits per byte with the top bit clear: 200 is 1 * 128 + 72 and becomes
  // 00 00 01 48 in hex. Four such bytes reach 2^28 - 1, and the body for 100000 chapters, 2800000
  // bytes, stays below that.
  auto syncsafe = [](std::uint32_t v) {
    return std::string{static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
                       static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
  };
  // The fixed part of a chapter frame is 18 bytes: the two-byte ID "c" with its NUL, then start
  // time, end time and two offsets of four bytes each. Offsets with all bits set mean that the
  // times are to be used instead.
  const std::string fields = "c\0"s + be32(0) + be32(1) + be32(0xFFFFFFFF) + be32(0xFFFFFFFF);
  std::string body;
  // Writes the outermost frame first. A frame takes 28 bytes, a 10-byte header plus the 18 of
  // fields, and its size leaves out its own header: the innermost says 18, the one around it 18 +
  // 28 = 46. Changing fields means changing both constants.
  for (std::uint32_t level = depth; level >= 1; --level)
    body += "CHAP" + syncsafe(18 + 28 * (level - 1)) + "\0\0"s + fields;
  // The size in the tag header covers the body only, not the ten header bytes, so the MPEG frames
  // begin right where the tag ends.
  return "ID3\x04\0\0"s + syncsafe(static_cast<std::uint32_t>(body.size())) + body + testing::make_mpeg_frames();
}

// The shallow cases guard the other side of the depth check: ordinary nesting, such as 10 atoms or
// 3 chapters, must still be read and give an empty finding.
INSTANTIATE_TEST_SUITE_P(
    HostileMedia, DetectMetadata,
    ::testing::Values(MetadataCase{"DeeplyNestedAtoms", "a.mp4", bytes(nested_mp4(200000)), std::nullopt},
                      MetadataCase{"DeeplyNestedChapters", "a.mp3", bytes(nested_chapters(100000)), std::nullopt},
                      MetadataCase{"FewNestedAtomsStillRead", "a.mp4", bytes(nested_mp4(10)), NOTHING_FOUND},
                      MetadataCase{"FewChaptersStillRead", "a.mp3", bytes(nested_chapters(3)), NOTHING_FOUND}),
    [](const auto& info) { return info.param.test_name; });

// A little-endian TIFF whose first directory lists `filler` tags before the
// GPS pointer, and whose GPS directory holds one entry (GPSLatitudeRef "N").
std::string tiff_with_gps_after(std::uint16_t filler) {
  auto le = [](std::uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  };
  // The GPS pointer is the one entry after the fillers. Filler tags run upwards from 1, so filler
  // must stay below 0x8825 to keep the directory in ascending tag order, as TIFF requires.
  const std::uint32_t entries = filler + 1u;
  // The GPS directory follows the first one directly: 8 header bytes, a 2-byte count, 12 bytes per
  // entry and a 4-byte link to the next directory. With 3 fillers there are 4 entries, so it
  // starts at 8 + 2 + 48 + 4 = 62.
  const std::uint32_t gps_at = 8 + 2 + entries * 12 + 4;
  std::string tiff = "II" + le(42, 2) + le(8, 4) + le(entries, 2);
  for (std::uint16_t tag = 1; tag <= filler; ++tag) tiff += le(tag, 2) + le(3, 2) + le(1, 4) + le(0, 4);  // SHORT 0
  // Tag 0x8825 is the GPS pointer, stored as one LONG holding the offset; the closing zero says
  // that no further directory follows.
  tiff += le(0x8825, 2) + le(4, 2) + le(1, 4) + le(gps_at, 4) + le(0, 4);
  // One ASCII entry with a count of 2, the letter and its NUL. Values of up to four bytes sit
  // inside the entry itself, so it is padded to four.
  tiff += le(1, 2) + le(1, 2) + le(2, 2) + le(2, 4) + "N\0\0\0"s + le(0, 4);
  return tiff;
}

// The GPS directory is found by its entries, not only by the pointer's name
// in the listing: a directory that lists as many tags as the listing keeps
// before the pointer still says GPSInfo.
TEST(DetectMetadata, GpsFoundBeyondTheListedTags) {
  testing::TempDir dir;
  // With 3 fillers the pointer is still among the listed tags; with the maximum it falls just past
  // them, and only the directory's own entries can reveal it.
  for (const std::uint16_t filler : {std::uint16_t{3}, static_cast<std::uint16_t>(platform::MAX_LISTED_IMAGE_ENTRIES)}) {
    testing::write_file(dir / "a.tif", tiff_with_gps_after(filler));
    const auto finding = detect_metadata(dir / "a.tif");
    // Stops the test here when there is no finding, since the next line dereferences it.
    ASSERT_TRUE(finding) << filler;
    const auto& fields = finding->detected_fields;
    EXPECT_NE(std::find(fields.begin(), fields.end(), "GPSInfo"), fields.end()) << filler;
  }
}

// The names cover the PDF, image, Office and audio readers. A missing file must give std::nullopt
// and not an exception, in contrast to detect_format.
TEST(DetectMetadata, MissingFileIsAbsenceForEveryReader) {
  testing::TempDir dir;
  for (const char* name : {"a.pdf", "a.jpg", "a.docx", "a.xlsx", "a.pptx", "a.mp3"})
    EXPECT_EQ(detect_metadata(dir / name), std::nullopt) << name;
}

// Truncated, overwritten and random copies of each kind of fixture: the
// detector answers every one of them (a finding or absence) without
// crashing, hanging or throwing; the sanitizer build watches memory.
struct DamageCase {
  std::string test_name;
  std::string file_name;
  Writer write;
};
class DamagedCopies : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedCopies, AreAnsweredWithoutFault) {
  const auto& p = GetParam();
  testing::TempDir dir;
  // The prefix goes in front so that the extension, which selects the reader, stays the same, and
  // so that the damaged copies do not overwrite the original.
  const auto original = dir / ("original_" + p.file_name);
  p.write(original);
  const std::string good = testing::read_file(original);
  // Makes sure the undamaged fixture is really read; otherwise the copies would exercise nothing
  // beyond an early refusal.
  ASSERT_TRUE(detect_metadata(original).has_value());
  std::vector<std::string> copies;
  // Cuts at each of the first 64 lengths, where headers lie, and then at about 64 more spread over
  // the rest. A file of 6400 bytes has a step of 100 and is cut at 0 to 63, then at 64, 164 and so
  // on up to 6364.
  const std::size_t step = std::max<std::size_t>(1, good.size() / 64);
  for (std::size_t n = 0; n < good.size(); n += (n < 64 ? 1 : step)) copies.push_back(good.substr(0, n));
  // The fixed seed gives the same damage on each run, so a failing copy number can be reproduced.
  // The unsigned arithmetic wraps at 32 bits by definition.
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 48; ++i) {
    std::string c = good;
    const std::size_t at = next() % good.size();
    const std::size_t width = 1 + next() % 8;
    // Overwrites 1 to 8 bytes and stops at the end of the file, keeping the length unchanged. The
    // shift skips the generator's low bits, which repeat after short periods.
    for (std::size_t k = at; k < std::min(good.size(), at + width); ++k) c[k] = static_cast<char>(next() >> 16);
    copies.push_back(c);
  }
  std::string noise(4096, '\0');
  for (char& ch : noise) ch = static_cast<char>(next() >> 16);
  copies.push_back(noise);
  // Keeps the first 8 bytes, so that the noise can get past a signature check and reach the parser
  // behind it.
  copies.push_back(good.substr(0, 8) + noise);
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const auto path = dir / p.file_name;
    testing::write_file(path, copies[i]);
    const std::optional<MetadataFinding> finding = detect_metadata(path);
    // Both outcomes are accepted for a damaged copy; a finding only has to keep its flag in step
    // with its field list.
    if (finding) {
      EXPECT_EQ(finding->has_metadata, !finding->detected_fields.empty()) << "copy " << i;
    }
  }
}

// Many fixtures carry optional parts such as EXIF, text chunks or tags, so that cuts and
// overwritten bytes also land in the data the readers have to parse.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, DamagedCopies,
    ::testing::Values(
        DamageCase{"Jpeg", "a.jpg", bytes(testing::make_jpeg({.exif = EXIF_WITH_GPS, .comment = "c",
                                                               .icc_profile = true, .xmp = true}))},
        DamageCase{"ProgressiveJpeg", "a.jpg", bytes(testing::make_jpeg({.density_unit = 1, .progressive = true}))},
        DamageCase{"Png", "a.png",
                   bytes(testing::make_png({.phys_per_metre = true, .texts = {{"Author", "x"}}, .gamma = true,
                                            .exif = EXIF_WITH_GPS, .interlaced = true}))},
        DamageCase{"Gif", "a.gif", bytes(testing::make_gif(true, true))},
        DamageCase{"Bmp", "a.bmp", bytes(testing::make_bmp(2835))},
        DamageCase{"Tiff", "a.tiff", bytes(testing::make_tiff(true, true))},
        DamageCase{"Pdf", "a.pdf", pdf({{{"Producer", "p"}, {"Author", "a"}}})},
        DamageCase{"Docx", "a.docx", office(OfficeKind::DOCX, EVERY_PROPERTY, testing::app_xml_with_company("c"))},
        DamageCase{"Xlsx", "a.xlsx", office(OfficeKind::XLSX, EVERY_PROPERTY)},
        DamageCase{"Mp3", "a.mp3", tagged(testing::make_mpeg_frames(), {{"TITLE", "t"}})},
        DamageCase{"Mp4", "a.m4a", tagged(testing::make_bare_mp4(), {{"TITLE", "t"}})},
        DamageCase{"Wav", "a.wav", tagged(testing::make_wav(), {{"TITLE", "t"}})}),
    [](const auto& info) { return info.param.test_name; });

}  // namespace
}  // namespace kelvra
