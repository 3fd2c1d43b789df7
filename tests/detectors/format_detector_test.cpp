/*
 * Checks how a file's extension and its first bytes together decide its format status and name.
 * Each table case writes its content under its file name in a temporary directory, runs
 * detect_format on that path and compares status and name at once. Separate tests cover a missing
 * file and the small, bounded read that the signature check relies on.
 */
#include "detectors/format_detector.hpp"

#include <gtest/gtest.h>

#include "detectors/internal/format_detector.hpp"
#include "detectors/size_detector.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

using namespace std::string_literals;

const std::string PDF_HEAD = "%PDF-1.7\n";
// This head and the three after it are padded to 16 bytes, the amount _read_head takes by default:
// 4 + 12 here, 8 + 8 for PNG.
const std::string JPEG_HEAD = "\xFF\xD8\xFF\xE0"s + std::string(12, 'x');
const std::string PNG_HEAD = "\x89PNG\r\n\x1A\n"s + std::string(8, '\0');
const std::string ZIP_HEAD = "PK\x03\x04"s + std::string(12, '\0');
const std::string OLE2_HEAD = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s + std::string(8, '\0');

struct FormatCase {
  // Used as the GoogleTest case name, so it must be unique in the table and hold only letters,
  // digits or underscores.
  std::string test_name;
  std::string file_name;
  // Content with NUL bytes needs the s suffix, because a plain literal converted to std::string
  // ends at the first NUL. Literals such as "\x14" "ftyp" are split because f is a hex digit and
  // would otherwise join the escape.
  std::string content;
  FormatStatus status;
  std::string name;
};
class DetectFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DetectFormat, ExtensionAgainstSignature) {
  const auto& p = GetParam();
  testing::TempDir dir;
  testing::write_file(dir / p.file_name, p.content);
  EXPECT_EQ(detect_format(dir / p.file_name), (FormatResult{p.status, p.name}));
}

using FS = FormatStatus;
// On a mismatch the name tells what the content is, or unknown. DOCX is CONVERTIBLE by extension
// alone, even when the content is no ZIP. For an unsupported extension the name comes from the
// signature, then the extension, then unknown: Thumbs.db gives OLE2_CONTAINER, notes.txt gives txt
// and README gives unknown. The name .pdf has no extension for std::filesystem, so it is
// UNSUPPORTED although its content is recognised as PDF.
INSTANTIATE_TEST_SUITE_P(
    Table, DetectFormat,
    ::testing::Values(
        FormatCase{"UpperCaseExtension", "report.PDF", PDF_HEAD, FS::RECORD_READY, "PDF"},
        FormatCase{"Jpeg", "photo.jpeg", JPEG_HEAD, FS::RECORD_READY, "JPEG"},
        FormatCase{"Jpg", "photo.jpg", JPEG_HEAD, FS::RECORD_READY, "JPEG"},
        FormatCase{"PdfHoldingPng", "a.pdf", PNG_HEAD, FS::EXTENSION_MISMATCH, "PNG"},
        FormatCase{"PdfUnknown", "a.pdf", "hello world", FS::EXTENSION_MISMATCH, "unknown"},
        FormatCase{"PngThatIsZip", "a.png", ZIP_HEAD, FS::EXTENSION_MISMATCH, "ZIP_CONTAINER"},
        FormatCase{"QuickTimeAsMp4", "a.mp4", "\0\0\0\x14" "ftypqt  \0\0\0\0"s, FS::RECORD_READY, "MP4"},
        FormatCase{"HeicAsMp4", "a.mp4", "\0\0\0\x18" "ftypheic\0\0\0\0"s, FS::EXTENSION_MISMATCH, "HEIC"},
        FormatCase{"DocxAnyContent", "letter.docx", "not a zip", FS::CONVERTIBLE, "DOCX"},
        FormatCase{"DocxZip", "letter.docx", ZIP_HEAD, FS::CONVERTIBLE, "DOCX"},
        FormatCase{"OldDoc", "old.doc", OLE2_HEAD, FS::CONVERTIBLE, "DOC(旧形式)"},
        FormatCase{"Zip", "archive.zip", ZIP_HEAD, FS::UNSUPPORTED, "ZIP_CONTAINER"},
        FormatCase{"ThumbsDb", "Thumbs.db", OLE2_HEAD, FS::UNSUPPORTED, "OLE2_CONTAINER"},
        FormatCase{"PlainText", "notes.txt", "plain text", FS::UNSUPPORTED, "txt"},
        FormatCase{"NoExtension", "README", "plain text", FS::UNSUPPORTED, "unknown"},
        FormatCase{"EmptyPdf", "empty.pdf", "", FS::EXTENSION_MISMATCH, "unknown"},
        FormatCase{"TextStartingWithBM", "notes.xyz", "BM is not a bitmap", FS::UNSUPPORTED, "BMP"},
        FormatCase{"Id3Mp3", "a.mp3", "ID3\x04", FS::RECORD_READY, "MP3"},
        FormatCase{"FrameHeadMp3", "a.mp3", "\xFF\xF3\x00", FS::RECORD_READY, "MP3"},
        FormatCase{"OtherFrameHeadMp3", "a.mp3", "\xFF\xFA\x00", FS::EXTENSION_MISMATCH, "unknown"},
        FormatCase{"Wave", "a.wav", "RIFF\0\0\0\0WAVEfmt "s, FS::CONVERTIBLE, "WAV"},
        FormatCase{"AviAsPdf", "a.pdf", "RIFF\0\0\0\0AVI LIST"s, FS::EXTENSION_MISMATCH, "AVI"},
        FormatCase{"TiffBigEndian", "scan.dat", "MM\0*\0\0\0\x08"s, FS::UNSUPPORTED, "TIFF"},
        FormatCase{"GifAsJpg", "a.jpg", "GIF89a", FS::EXTENSION_MISMATCH, "GIF"},
        FormatCase{"OnlyDotExtension", "a.", "zz", FS::UNSUPPORTED, "unknown"},
        FormatCase{"HiddenPdfName", ".pdf", PDF_HEAD, FS::UNSUPPORTED, "PDF"}),
    [](const auto& info) { return info.param.test_name; });

// A missing file is an exception here, not a status, so callers of either function must be ready
// to catch it.
TEST(DetectFormat, UnreadableFileFails) {
  testing::TempDir dir;
  EXPECT_THROW(detect_format(dir / "missing.pdf"), std::filesystem::filesystem_error);
  EXPECT_THROW(get_size_bytes(dir / "missing.pdf"), std::filesystem::filesystem_error);
}

TEST(DetectFormat, ReadsOnlyTheHead) {
  testing::TempDir dir;
  testing::write_file(dir / "a.bin", std::string(100, 'z'));
  // The file is longer than the limit, so 16 shows the default bound and not the end of the file.
  EXPECT_EQ(_read_head(dir / "a.bin").size(), 16u);
  EXPECT_EQ(_read_head(dir / "a.bin", 4), "zzzz");
  EXPECT_EQ(get_size_bytes(dir / "a.bin"), 100);
}

}  // namespace
}  // namespace kelvra
