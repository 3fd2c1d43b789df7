// The check of a written copy holds it against its source: a copy passes
// when it opens as far as its source, damage and all, and fails when it
// lost pages, drawing, text or audio that the source had.
#include "processors/written_copy_check.hpp"

#include <gtest/gtest.h>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <functional>

#include "media_fixtures.hpp"
#include "pdf_fixtures.hpp"
#include "platform/office_media/media_tag_remover.hpp"
#include "platform/office_media/test_seams.hpp"
#include "platform/os/filesystem.hpp"
#include "processors/evidence_stamp.hpp"
#include "processors/metadata_remover.hpp"
#include "test_support.hpp"
#include "wording/error_text.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

EvidenceStampConfig stamp_config() {
  return EvidenceStampConfig({.font_size_pt = 12, .margin_top_mm = 8, .margin_right_mm = 10, .style = "red_boxed"});
}

const std::string POTATO = "BT /F1 24 Tf 72 720 Td (Potato) Tj ET\n";

// A one-page PDF drawing "Potato" in Helvetica with the given encoding, its
// content stream object written as given.
std::string potato_pdf(const std::string& encoding = "/WinAnsiEncoding", const std::string& page_entries = "",
                       const std::string& content_object = testing::raw_stream(POTATO)) {
  return testing::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + page_entries +
          " /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding " + encoding +
          " >> >> >> >>",
      content_object,
  });
}

std::string without(std::string text, const std::string& part) {
  const std::size_t at = text.find(part);
  if (at != std::string::npos) text.erase(at, part.size());
  return text;
}

// Writes the copy of `source` and returns the labels stamped on its pages.
using CopyWriter = std::function<std::vector<std::string>(const fs::path& source, const fs::path& copy)>;

std::vector<std::string> stamped(const fs::path& source, const fs::path& copy) {
  return stamp_pdf(source, copy, "甲001", stamp_config()).page_labels;
}

std::vector<std::string> cleaned(const fs::path& source, const fs::path& copy) {
  strip_pdf_metadata(source, copy);
  return {};
}

std::vector<std::string> written_as(const std::string& bytes, const fs::path& copy) {
  testing::write_file(copy, bytes);
  return {};
}

// What qpdf wrote before copies were decrypted: the source's encryption kept,
// with the key length that it could not read as 0.
std::vector<std::string> encrypted_again(const fs::path& source, const fs::path& copy) {
  // qpdf keeps the names it is given: they must outlive the writing.
  const std::string source_name = platform::path_to_utf8(source);
  const std::string copy_name = platform::path_to_utf8(copy);
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processFile(source_name.c_str());
  QPDFWriter writer(pdf, copy_name.c_str());
  writer.write();
  return {};
}

// The check passes the copy when `problem` is empty, else refuses it with a
// message that holds `problem`.
void expect_check(const WrittenCopy& copy, const std::string& problem) {
  if (problem.empty()) {
    EXPECT_NO_THROW(check_written_copy(copy));
    return;
  }
  try {
    check_written_copy(copy);
    ADD_FAILURE() << "the copy passed";
  } catch (const Error& e) {
    EXPECT_NE(std::string(wording::describe_error(e)).find(problem), std::string::npos) << wording::describe_error(e);
  }
}

struct PdfCopyCase {
  const char* name;
  std::string source;
  CopyWriter write_copy;
  std::string problem;  // empty: the copy passes
};

void PrintTo(const PdfCopyCase& c, std::ostream* out) { *out << c.name; }

class PdfCopyCheck : public ::testing::TestWithParam<PdfCopyCase> {};

TEST_P(PdfCopyCheck, HoldsTheCopyAgainstItsSource) {
  const PdfCopyCase& c = GetParam();
  TempDir dir;
  testing::write_file(dir / "source.pdf", c.source);
  const std::vector<std::string> labels = c.write_copy(dir / "source.pdf", dir / "copy.pdf");
  expect_check(WrittenCopy{.file = dir / "copy.pdf",
                           .format = "PDF",
                           .sources = {dir / "source.pdf"},
                           .processed = true,
                           .page_labels = labels},
               c.problem);
}

const std::string TWO_PAGES = testing::pdf_bytes(
    {.pages = {testing::a4_page(testing::pdf_text(72, 700, 12, "first")),
               testing::a4_page(testing::pdf_text(72, 700, 12, "second"))}});

INSTANTIATE_TEST_SUITE_P(
    Copies, PdfCopyCheck,
    ::testing::Values(
        PdfCopyCase{"Stamped", potato_pdf(), stamped, ""},
        // qpdf writes the '#' of a name as it is, not as #23, and warns of a
        // stray '#' when it reads the copy: the name is the source's.
        PdfCopyCase{"NamesHoldingAPoundSign", potato_pdf("/WinAnsiEncoding", "/Note /Coffee#23Tea /Extra << /a#23b 1 >>"), stamped, ""},
        // A trailer without /Size needs repair in the source, not in its copy.
        PdfCopyCase{"TrailerWithoutSize", without(potato_pdf(), "/Size 5 "), cleaned, ""},
        // The source's damage: a stream whose length is wrong (the copy's is
        // right), and one that does not inflate (nor does the copy's).
        PdfCopyCase{"StreamLengthWrong", potato_pdf("/WinAnsiEncoding", "", "<< /Length 99 >>\nstream\n" + POTATO + "endstream"), stamped, ""},
        PdfCopyCase{"StreamThatDoesNotInflate",
                    potato_pdf("/WinAnsiEncoding", "", "<< /Length 12 /Filter /FlateDecode >>\nstream\nnot deflated\nendstream"),
                    stamped, ""},
        PdfCopyCase{"Rc4WithAMisspeltKeyLength", testing::rc4_pdf_with_misspelt_key_length("Potato"), stamped, ""},
        // qpdf reads a key length of 0 as 128 bits, other readers as 40.
        PdfCopyCase{"EncryptedAgainWithoutTheKeyLength", testing::rc4_pdf_with_misspelt_key_length("Potato"),
                    encrypted_again, "1ページ目の描画内容が元のファイルと異なります"},
        PdfCopyCase{"APageLost", TWO_PAGES,
                    [](const fs::path&, const fs::path& copy) {
                      return written_as(testing::pdf_bytes({.pages = {testing::a4_page(testing::pdf_text(72, 700, 12, "first"))}}),
                                        copy);
                    },
                    "ページ数が元のファイルと異なります（元 2 ページ、書き出し後 1 ページ）"},
        PdfCopyCase{"DrawingChanged", TWO_PAGES,
                    [](const fs::path&, const fs::path& copy) {
                      return written_as(testing::pdf_bytes({.pages = {testing::a4_page(testing::pdf_text(72, 700, 12, "first")),
                                                                      testing::a4_page(testing::pdf_text(72, 700, 12, "other"))}}),
                                        copy);
                    },
                    "2ページ目の描画内容が元のファイルと異なります"},
        // The same drawing in a font whose encoding turns P into B: "Botato".
        PdfCopyCase{"TextReadsOtherwise", potato_pdf(),
                    [](const fs::path&, const fs::path& copy) {
                      return written_as(potato_pdf("<< /BaseEncoding /WinAnsiEncoding /Differences [80 /B] >>"), copy);
                    },
                    "1ページ目の本文が元のファイルと異なります"},
        PdfCopyCase{"CutOff", potato_pdf(),
                    [](const fs::path& source, const fs::path& copy) {
                      cleaned(source, copy);
                      const std::string bytes = testing::read_file(copy);
                      return written_as(bytes.substr(0, bytes.size() - 40), copy);
                    },
                    "書き出したPDFを開き直せません"}),
    [](const auto& info) { return std::string(info.param.name); });

struct MediaCopyCase {
  const char* name;
  const char* format;
  std::string source;
  std::optional<std::string> copy;  // nothing: the removal's own result
  std::string problem;              // empty: the copy passes
};

void PrintTo(const MediaCopyCase& c, std::ostream* out) { *out << c.name; }

class MediaCopyCheck : public ::testing::TestWithParam<MediaCopyCase> {};

// The tag reader finds in the copy what it found in the source: a source of
// tags and no audio frames gives a copy of no audio frames, and that passes.
TEST_P(MediaCopyCheck, OpensAsFarAsItsSource) {
  const MediaCopyCase& c = GetParam();
  TempDir dir;
  testing::write_file(dir / "source", c.source);
  if (c.copy) {
    testing::write_file(dir / "copy", *c.copy);
  } else {
    strip_metadata(dir / "source", dir / "copy", c.format);
  }
  expect_check(WrittenCopy{.file = dir / "copy", .format = c.format, .sources = {dir / "source"}, .processed = true},
               c.problem);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, MediaCopyCheck,
    ::testing::Values(
        // What the removal should give, byte for byte: the frame header alone.
        MediaCopyCase{"Mp3TagsAroundAFrameHeader", "MP3", testing::mp3_tags_around_a_frame_header(),
                      testing::MPEG_FRAME_HEADER, ""},
        MediaCopyCase{"Mp3TagsAroundAFrameHeaderCleaned", "MP3", testing::mp3_tags_around_a_frame_header(), std::nullopt, ""},
        MediaCopyCase{"Mp4TagsWithoutMediaCleaned", "MP4", testing::mp4_tags_without_media(), std::nullopt, ""},
        MediaCopyCase{"Mp3CopyWithoutTheAudio", "MP3", testing::mp3_with_tags(), testing::MPEG_FRAME_HEADER,
                      "音声のデータが見つかりません"},
        MediaCopyCase{"Mp4CopyNoLongerAnMp4", "MP4", testing::mp4_tags_without_media(), "no boxes here", "読み取れません"},
        MediaCopyCase{"EmptyCopy", "MP3", testing::mp3_tags_around_a_frame_header(), "", "空のファイルになりました"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaCopyCheck, TheRemovalOfTagsAroundAFrameHeaderLeavesTheHeader) {
  TempDir dir;
  testing::write_file(dir / "source", testing::mp3_tags_around_a_frame_header());
  strip_metadata(dir / "source", dir / "copy", "MP3");
  EXPECT_EQ(testing::read_file(dir / "copy"), testing::MPEG_FRAME_HEADER);
  testing::write_file(dir / "source.mp4", testing::mp4_tags_without_media());
  strip_metadata(dir / "source.mp4", dir / "copy.mp4", "MP4");
  EXPECT_FALSE(platform::has_media_tags(dir / "copy.mp4", platform::MediaKind::MP4));
}

// A plain copy is the source's bytes: its length is what is checked.
TEST(PlainCopyCheck, TheLengthIsTheSources) {
  TempDir dir;
  testing::write_file(dir / "source.docx", "PK\x03\x04 twenty-two bytes");
  testing::write_file(dir / "same.docx", "PK\x03\x04 twenty-two bytes");
  testing::write_file(dir / "short.docx", "PK\x03\x04");
  const auto copy = [&](const char* name) {
    return WrittenCopy{.file = dir / name, .format = "DOCX", .sources = {dir / "source.docx"}};
  };
  EXPECT_NO_THROW(check_written_copy(copy("same.docx")));
  EXPECT_THROW(check_written_copy(copy("short.docx")), Error);
}

}  // namespace
}  // namespace kelvra
