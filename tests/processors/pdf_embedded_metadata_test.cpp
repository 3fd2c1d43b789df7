// Personal data inside a PDF beyond its document properties: a photograph's
// Exif and GPS, IPTC captions and comments in embedded JPEGs, an editor's
// /PieceInfo and per-page XMP. Found by the metadata check, removed by the
// metadata removal without changing a single rendered pixel.
#include <gtest/gtest.h>

#ifndef POINTERHOLDER_TRANSITION
// qpdf reads this macro while its headers are parsed, so it has to stand before the first qpdf
// include. At 4 the library's old PointerHolder is switched off and std::shared_ptr is used
// instead.
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>

#include "detectors/metadata_detector.hpp"
#include "image_fixtures.hpp"
#include "pdf_fixtures.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/image/jpeg_segments.hpp"
#include "platform/pdf/pdf_limits.hpp"
#include "platform/qpdf/pdf_writer.hpp"
#include "platform/mupdf/pdf_render.hpp"
#include "processors/metadata_remover.hpp"
#include "test_support.hpp"
#include "wording/error_text.hpp"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The maker, comment and caption strings are searched for again in the bytes of the stripped copy,
// so a change here has to be made there too. The gps flag affects the Exif block alone.
std::string photo(bool gps) {
  return testing::make_jpeg({.exif = testing::make_exif_block({{"Exif.Image.Make", "PhoneMakerX"}}, gps),
                             .comment = "PhotographerName",
                             .xmp = true,
                             .iptc_caption = "CaptionIPTC"});
}

// With everything on by default, a case names only what it switches off. Designated initialisers
// have to follow the order of declaration, so moving a member breaks the cases below.
struct EmbeddedSpec {
  // Has no effect when exif is false, because embedded_pdf then never calls photo().
  bool gps = true;
  bool catalogue_piece = true;
  bool page_piece = true;
  // Switches off more than Exif: the picture becomes a plain make_jpeg({}), without the comment,
  // XMP and IPTC caption as well.
  bool exif = true;
};

std::string embedded_pdf(const EmbeddedSpec& s) {
  return testing::pdf_with_embedded_photos(s.exif ? photo(s.gps) : testing::make_jpeg({}), s.catalogue_piece,
                                           s.page_piece);
}

// EXPECT_TRUE does not stop the test, so a missing finding needs a value of its own. "(absent)"
// keeps it from passing for the empty list that a stripped copy must give.
std::vector<std::string> fields(const fs::path& path) {
  const auto finding = detect_metadata(path);
  EXPECT_TRUE(finding);
  return finding ? finding->detected_fields : std::vector<std::string>{"(absent)"};
}

struct DetectCase {
  std::string name;
  EmbeddedSpec spec;
  // Compared as a vector, so the order counts as well as the contents.
  std::vector<std::string> fields;
};
class PdfEmbeddedMetadata : public ::testing::TestWithParam<DetectCase> {};

TEST_P(PdfEmbeddedMetadata, IsListedAfterTheInfoKeys) {
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", embedded_pdf(GetParam().spec));
  EXPECT_EQ(fields(dir / "a.pdf"), GetParam().fields);
}

// The lambda turns each case's name into the test's suffix; GoogleTest wants these unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PdfEmbeddedMetadata,
    ::testing::Values(
        DetectCase{"All", {}, {"Author", "埋め込み画像のExif", "埋め込み画像のGPS", "PieceInfo"}},
        DetectCase{"ExifWithoutGps", {.gps = false}, {"Author", "埋め込み画像のExif", "PieceInfo"}},
        DetectCase{"PieceInfoOfThePageOnly", {.catalogue_piece = false}, {"Author", "埋め込み画像のExif", "埋め込み画像のGPS", "PieceInfo"}},
        DetectCase{"PieceInfoOfTheCatalogueOnly", {.page_piece = false, .exif = false}, {"Author", "PieceInfo"}},
        DetectCase{"NeitherPieceInfoNorExif", {.catalogue_piece = false, .page_piece = false, .exif = false}, {"Author"}}),
    [](const auto& info) { return info.param.name; });

TEST(StripPdfEmbeddedMetadata, NothingPersonalIsLeftAndEveryPageLooksTheSame) {
  testing::TempDir dir;
  const fs::path src = dir / "甲001.pdf";
  const fs::path out = dir / "out.pdf";
  testing::write_file(src, embedded_pdf({}));
  const std::string before = testing::read_file(src);
  strip_metadata(src, out, "PDF");

  // Our own reader finds nothing in the copy; the source is untouched.
  const auto finding = detect_metadata(out);
  // An ASSERT, since the next line dereferences the finding.
  ASSERT_TRUE(finding);
  // The streamed message is evaluated only when the check fails, so front() is not called on the
  // empty list of a clean result.
  EXPECT_FALSE(finding->has_metadata) << finding->detected_fields.front();
  EXPECT_EQ(testing::read_file(src), before);

  // Nor does a look at the structure: no piece dictionaries, no page or image
  // XMP, no personal segment in either JPEG.
  QPDF pdf;
  pdf.processFile(platform::path_to_utf8(out).c_str());
  EXPECT_FALSE(pdf.getRoot().hasKey("/PieceInfo"));
  for (QPDFObjectHandle page : pdf.getAllPages()) {
    EXPECT_FALSE(page.hasKey("/PieceInfo"));
    EXPECT_FALSE(page.hasKey("/Metadata"));
  }
  // This search sees only bytes stored uncompressed. Text inside a deflated stream would escape
  // it, which is why the images are also opened one by one below.
  const std::string written = testing::read_file(out);
  for (const std::string& gone : {"PhoneMakerX"s, "PhotographerName"s, "CaptionIPTC"s, "Photoshop 3.0"s,
                                 "EditorOwner"s, "InfoAuthorName"s, "http://ns.adobe.com/xap/1.0/"s}) {
    EXPECT_EQ(written.find(gone), std::string::npos) << gone;
  }
  // Counted so that the loop cannot pass by finding no image at all.
  int images = 0;
  for (auto& object : pdf.getAllObjects()) {
    // isStream() comes first because getDict() is meant for streams only. A stream without
    // /Subtype yields a null object, which equals no name and is skipped.
    if (!object.isStream() || !object.getDict().getKey("/Subtype").isNameAndEquals("/Image")) continue;
    ++images;
    EXPECT_FALSE(object.getDict().hasKey("/Metadata"));
    // Both images, the deflated one included, are plain DCT streams now.
    EXPECT_TRUE(object.getDict().getKey("/Filter").isNameAndEquals("/DCTDecode"));
    // Raw means before any filter is undone. With /DCTDecode as the sole filter, checked just
    // above, these bytes are the JPEG file itself.
    const auto data = object.getRawStreamData();
    // Built with an explicit length, as JPEG data contains zero bytes that would end a C string
    // early.
    const std::string jpeg(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    EXPECT_TRUE(jpeg.starts_with("\xFF\xD8"));
    // A default-constructed JpegMetadata stands for a JPEG in which the reader found nothing.
    EXPECT_EQ(platform::read_jpeg_metadata(jpeg), platform::JpegMetadata{});
    EXPECT_EQ(jpeg.find("PhotographerName"), std::string::npos);
  }
  EXPECT_EQ(images, 2);

  // Every page renders to the same pixels.
  ASSERT_EQ(platform::pdf_render_page_count(out), platform::pdf_render_page_count(src));
  for (int i = 0; i < platform::pdf_render_page_count(src); ++i) {
    // Compares the whole rasters for equality, with no tolerance: dropping JPEG segments must not
    // touch the coded picture, so a recompressed image would show up here.
    EXPECT_EQ(platform::render_pdf_page(out, i, 72), platform::render_pdf_page(src, i, 72)) << "page " << i + 1;
  }
}

TEST(StripPdfEmbeddedMetadata, ADocumentWithoutAnyIsCopiedWithItsImagesAsTheyWere) {
  testing::TempDir dir;
  testing::write_file(dir / "a.pdf", embedded_pdf({.catalogue_piece = false, .page_piece = false, .exif = false}));
  strip_metadata(dir / "a.pdf", dir / "out.pdf", "PDF");
  // The source still names an author in its document properties, as the case
  // NeitherPieceInfoNorExif shows, so the empty list proves that this was removed too.
  EXPECT_EQ(fields(dir / "out.pdf"), std::vector<std::string>{});
  // Finds the complete JPEG as one run of bytes, which fails if the images were re-encoded or
  // wrapped in a further filter.
  EXPECT_NE(testing::read_file(dir / "out.pdf").find(testing::make_jpeg({})), std::string::npos);
}

// A photograph whose stream unpacks to more than the removal reads (a few
// hundred kilobytes deflated): the check reads its beginning and finds the
// Exif block; the removal refuses instead of leaving the block in place.
TEST(StripPdfEmbeddedMetadata, AnImageStreamBeyondTheLimitIsReportedAndRefused) {
  testing::TempDir dir;
  // The zeros alone reach the limit, so the unpacked stream exceeds it by the length of the photo.
  // They follow the JPEG, which leaves the Exif block at the very beginning, and they deflate to
  // little.
  const std::string jpeg = photo(true) + std::string(platform::MAX_PDF_IMAGE_STREAM_BYTES, '\0');
  // The references rely on each string becoming the object of its position: 1 catalogue, 2 page
  // tree, 3 page, 4 page content, 5 image.
  testing::write_file(dir / "a.pdf", testing::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 4 0 R "
      "/Resources << /XObject << /Im1 5 0 R >> >> >>",
      testing::raw_stream("q 100 0 0 75 10 10 cm /Im1 Do Q\n"),
      testing::raw_stream(testing::zlib_deflated(jpeg), "/Type /XObject /Subtype /Image /Width 8 /Height 8 "
                                                        "/ColorSpace /DeviceGray /BitsPerComponent 8 "
                                                        "/Filter [/FlateDecode /DCTDecode]")}));
  // No "Author" here, because this hand-written file has no document properties.
  EXPECT_EQ(fields(dir / "a.pdf"), (std::vector<std::string>{"埋め込み画像のExif", "埋め込み画像のGPS"}));
  try {
    strip_metadata(dir / "a.pdf", dir / "out.pdf", "PDF");
    ADD_FAILURE() << "the removal went through";
  } catch (const Error& e) {
    // The limit is spelt out in the expected wording, so a new limit means a new text here.
    EXPECT_NE(std::string(wording::describe_error(e)).find("埋め込み画像が大きすぎるため（上限 64MB）"), std::string::npos) << wording::describe_error(e);
  }
  // A refusal must not leave a partial copy that could be taken for a stripped one.
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}

// A form XObject that draws itself: both walks over the images end.
TEST(StripPdfEmbeddedMetadata, AFormThatShowsItselfIsWalkedOnce) {
  testing::TempDir dir;
  // Object 5 lists itself as /Fm1 in its own resources and draws it again after the image. A walk
  // that did not remember the forms it had entered would never return.
  testing::write_file(dir / "a.pdf", testing::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 4 0 R "
      "/Resources << /XObject << /Fm1 5 0 R >> >> >>",
      testing::raw_stream("/Fm1 Do\n"),
      testing::raw_stream("q 100 0 0 75 10 10 cm /Im1 Do Q /Fm1 Do\n",
                          "/Type /XObject /Subtype /Form /BBox [0 0 200 150] "
                          "/Resources << /XObject << /Fm1 5 0 R /Im1 6 0 R >> >>"),
      testing::raw_stream(photo(false), "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                                        "/BitsPerComponent 8 /Filter /DCTDecode")}));
  EXPECT_EQ(fields(dir / "a.pdf"), std::vector<std::string>{"埋め込み画像のExif"});
  strip_metadata(dir / "a.pdf", dir / "out.pdf", "PDF");
  EXPECT_EQ(fields(dir / "out.pdf"), std::vector<std::string>{});
}

// An image stream whose data cannot be unpacked hides nothing else the
// document carries, and the removal still writes the copy.
TEST(StripPdfEmbeddedMetadata, ADamagedImageStreamHidesNothingElse) {
  testing::TempDir dir;
  // The image claims /FlateDecode, but its data is plain text, so unpacking fails before any JPEG
  // can be looked at. The catalogue's /PieceInfo is what must still be reported.
  testing::write_file(dir / "a.pdf", testing::raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R " + std::string("/PieceInfo << /App << /Private (x) >> >>") + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 4 0 R "
      "/Resources << /XObject << /Im1 5 0 R >> >> >>",
      testing::raw_stream("q 100 0 0 75 10 10 cm /Im1 Do Q\n"),
      testing::raw_stream("not deflated at all", "/Type /XObject /Subtype /Image /Width 8 /Height 8 "
                                                 "/ColorSpace /DeviceGray /BitsPerComponent 8 "
                                                 "/Filter [/FlateDecode /DCTDecode]")}));
  EXPECT_EQ(fields(dir / "a.pdf"), std::vector<std::string>{"PieceInfo"});
  // Must not throw: unlike the oversized stream above, a damaged one is no reason to refuse.
  strip_metadata(dir / "a.pdf", dir / "out.pdf", "PDF");
  EXPECT_EQ(fields(dir / "out.pdf"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvra
