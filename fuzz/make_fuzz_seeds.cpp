// Writes the seed corpus of every fuzz target: small valid files of each
// kind, made by the same fixture writers as the tests. Usage:
//   make_fuzz_seeds CORPUS_DIR
// creates CORPUS_DIR/<target>/<seed> (existing seeds of the same name are
// replaced; inputs the fuzzer added are kept).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "image_fixtures.hpp"
#include "media_fixtures.hpp"
#include "office_fixtures.hpp"
#include "pdf_fixtures.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kelvra::testing;

// Set once in main before the seed functions run; seed() builds each target folder from it.
fs::path g_root;

// Binary mode keeps the bytes as given, and truncation means a shorter new seed does not keep the
// end of an older one.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path dir = g_root / target;
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
}

// For the targets whose first byte picks a variant.
std::string with_variant(std::uint8_t variant, const std::string& bytes) {
  // fuzz::choose takes the byte modulo its count, so a value below the count names its variant
  // directly: 5 of six stays 5.
  return std::string(1, static_cast<char>(variant)) + bytes;
}

// Turns a fixture that was written to a path back into bytes for seed().
std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string pdf_with_everything() {
  PdfPageSpec page;
  // PDF content paints in order, so the rectangle drawn after the text lies on top of it. The name
  // in "/Fm1 Do" must match the form declared in page.forms, or nothing is drawn.
  page.content = pdf_text(100, 700, 12, "Hello World 03-1234-5678 taro@example.com") +
                 pdf_filled_rect(128, 690, 36, 25) + "/Fm1 Do\n";
  page.forms = {PdfFormXObject{.name = "Fm1", .content = pdf_filled_rect(10, 10, 50, 50, 0.5)}};
  page.annotations = {PdfAnnotation{.subtype = "Highlight", .rect = {100, 690, 130, 715}},
                      PdfAnnotation{.subtype = "Square", .rect = {0, 0, 10, 10}}};
  // A second page with its own size, a rotation and a crop box smaller than its media box, so the
  // two pages of the file differ in geometry.
  PdfPageSpec landscape{.media_box = {0, 0, 842, 595}, .rotate = 90, .content = pdf_text(50, 50, 10, "1234-5678-9012-3456")};
  landscape.crop_box = PdfRect{10, 10, 800, 580};
  return pdf_bytes(PdfSpec{.pages = {page, landscape}, .info = {{"Title", "t"}, {"Author", "a"}}});
}

// The flag decides whether a user password is set; allow_print_high is off in both cases, so both
// files carry a restriction.
std::string pdf_encrypted(bool user_password) {
  PdfEncryptionSpec enc{.user_password = user_password ? "user" : "", .allow_print_high = false};
  return pdf_bytes(PdfSpec{.pages = {PdfPageSpec{.content = pdf_text(100, 700, 12, "secret")}}, .encryption = enc});
}

// Three equal pages of 842 by 1191 points, A3 upright. PDF lets a page take its MediaBox from an
// ancestor in the page tree, so the size has to be looked up there.
std::string pdf_inherited_boxes() {
  PdfPageSpec a{.media_box = {0, 0, 842, 1191}, .inherit_media_box = true, .content = ""};
  return pdf_bytes(PdfSpec{.pages = {a, a, a}});
}

// Object 2, the root of the page tree, lists itself as its second kid, so a walk without a visited
// check or a depth limit would never end. References count from 1 in list order: catalog, page
// tree, page, content.
std::string pdf_page_tree_loop() {
  return raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
                  raw_stream("0 0 1 rg 10 10 100 100 re f")});
}

// write_pdf takes a path, so the file goes through the scratch folder and is read back. It has
// both an Info dictionary and XMP, the two places where PDF metadata is kept.
std::string pdf_with_xmp(const fs::path& scratch) {
  const fs::path p = scratch / "xmp.pdf";
  write_pdf(p, PdfSpec{.pages = {a4_page()}, .info = {{"Producer", "x"}}, .xmp = sample_xmp()});
  return bytes_of(p);
}

// Photographs with Exif, GPS, a comment and XMP inside a PDF with /PieceInfo.
std::string pdf_with_photos() {
  const std::string exif = make_exif_block({{"Exif.Image.Make", "Maker"}}, true);
  return pdf_with_embedded_photos(make_jpeg(JpegOptions{.exif = exif, .comment = "c", .xmp = true, .iptc_caption = "i"}),
                                  true, true);
}

void pdf_seeds(const fs::path& scratch) {
  const std::string pdfs[][2] = {{"everything.pdf", pdf_with_everything()},
                                 {"owner_password.pdf", pdf_encrypted(false)},
                                 {"user_password.pdf", pdf_encrypted(true)},
                                 {"inherited_a3.pdf", pdf_inherited_boxes()},
                                 {"page_tree_loop.pdf", pdf_page_tree_loop()},
                                 {"xmp.pdf", pdf_with_xmp(scratch)},
                                 {"embedded_photos.pdf", pdf_with_photos()}};
  for (const auto& [name, bytes] : pdfs) {
    seed("fuzz_pdf_check", name, bytes);
    seed("fuzz_pdf_content", name, bytes);
    // The sniffer gets only the start of the file. substr stops at the end of the string, so a
    // file under 64 bytes goes in whole.
    seed("fuzz_format_sniffer", name, bytes.substr(0, 64));
  }
}

void image_seeds() {
  const std::string exif = make_exif_block({{"Exif.Image.Make", "Maker"}, {"Exif.Image.Model", "M1"}}, true);
  const std::string images[][2] = {
      {"exif.jpg", make_jpeg(JpegOptions{.density_unit = 1, .exif = exif, .comment = "c", .icc_profile = true, .xmp = true})},
      {"progressive.jpg", make_jpeg(JpegOptions{.progressive = true})},
      {"text.png", make_png(PngOptions{.phys_per_metre = true, .texts = {{"Author", "a"}}, .gamma = true, .exif = exif})},
      {"interlaced.png", make_png(PngOptions{.interlaced = true})},
      {"comment.gif", make_gif(true, true)},
      {"plain.bmp", make_bmp(2835)},
      {"gps.tif", make_tiff(true, true)},
  };
  // Variant bytes as the target reads them: .jpg .png .gif .bmp .tif.
  const std::uint8_t variants[] = {0, 0, 1, 1, 2, 3, 4};
  // images and variants are read by the same index, so a new image needs its byte at the same
  // position: plain.bmp at index 5 gets 3.
  for (std::size_t i = 0; i < std::size(images); ++i) {
    seed("fuzz_image_metadata", images[i][0], with_variant(variants[i], images[i][1]));
    // No variant byte here: the sniffer's input has to begin with the file's own signature.
    seed("fuzz_format_sniffer", images[i][0], images[i][1].substr(0, 64));
  }
  // The writers: 2 strip JPEG, 3 stamp JPEG, 4 strip PNG, 5 stamp PNG.
  const auto photo = photo_like(40, 30);
  seed("fuzz_writers", "strip_gps.jpg", with_variant(2, jpeg_with_gps(photo)));
  // images[0] is exif.jpg. Another file moved to the front of the table would be stamped here
  // instead, and variant 3 needs a JPEG.
  seed("fuzz_writers", "stamp_exif.jpg", with_variant(3, images[0][1]));
  seed("fuzz_writers", "strip_meta.png", with_variant(4, png_with_metadata(photo)));
  seed("fuzz_writers", "stamp_palette.png", with_variant(5, palette_png(true)));
}

// Variant 0 strips a PDF and variant 1 stamps it, as in the first two rows of the writers' table.
void writer_pdf_seeds(const fs::path& scratch) {
  seed("fuzz_writers", "strip.pdf", with_variant(0, pdf_with_xmp(scratch)));
  seed("fuzz_writers", "strip_photos.pdf", with_variant(0, pdf_with_photos()));
  seed("fuzz_writers", "stamp.pdf", with_variant(1, pdf_with_everything()));
  const fs::path rotated = scratch / "rotated.pdf";
  PdfPageSpec page = a4_page();
  // A rotated page whose crop box does not start at the origin, followed by a plain A4 page, so
  // one stamping run meets both placements.
  page.rotate = 270;
  page.crop_box = PdfRect{20, 20, 500, 800};
  write_pdf(rotated, PdfSpec{.pages = {page, a4_page()}, .info = {{"Author", "a"}}});
  seed("fuzz_writers", "stamp_rotated.pdf", with_variant(1, bytes_of(rotated)));
}

void office_seeds() {
  const std::string core = core_xml("<dc:creator>a</dc:creator><cp:lastModifiedBy>b</cp:lastModifiedBy>"
                                    "<dc:title>t</dc:title><dc:description>d</dc:description>");
  const OfficeKind kinds[] = {OfficeKind::DOCX, OfficeKind::XLSX, OfficeKind::PPTX};
  const char* names[] = {"props.docx", "props.xlsx", "props.pptx"};
  // The index is also the variant byte, so kinds and names must stay in the same order: 0 for
  // .docx, 1 for .xlsx, 2 for .pptx.
  for (std::uint8_t i = 0; i < 3; ++i) {
    const std::string zip = make_zip(office_parts(kinds[i], core, app_xml_with_company("c")));
    seed("fuzz_office", names[i], with_variant(i, zip));
    seed("fuzz_format_sniffer", names[i], zip.substr(0, 64));
  }
  seed("fuzz_office", "bare.docx", with_variant(0, make_zip(office_parts(OfficeKind::DOCX, ""))));
}

void media_seeds(const fs::path& scratch) {
  const fs::path mp3 = scratch / "tagged.mp3";
  // write_tagged works on a path, so the tagged files are made in the scratch folder first and
  // read back below.
  write_tagged(mp3, make_mpeg_frames(), {{"TITLE", "t"}, {"ARTIST", "a"}});
  const fs::path mp4 = scratch / "tagged.mp4";
  write_tagged(mp4, make_bare_mp4(), {{"TITLE", "t"}});
  const fs::path wav = scratch / "tagged.wav";
  write_tagged(wav, make_wav(), {{"TITLE", "t"}});
  // Variants: .mp3 .mp4 .m4a .wav.
  seed("fuzz_media_tags", "tagged.mp3", with_variant(0, bytes_of(mp3)));
  // The hand_tagged seeds come from their fixtures as bytes and need no scratch file.
  seed("fuzz_media_tags", "hand_tagged.mp3", with_variant(0, mp3_with_tags()));
  seed("fuzz_media_tags", "tagged.mp4", with_variant(1, bytes_of(mp4)));
  seed("fuzz_media_tags", "hand_tagged.m4a", with_variant(2, mp4_with_tags()));
  seed("fuzz_media_tags", "tagged.wav", with_variant(3, bytes_of(wav)));
  seed("fuzz_format_sniffer", "tagged.mp3", bytes_of(mp3).substr(0, 64));
  seed("fuzz_format_sniffer", "tagged.mp4", bytes_of(mp4).substr(0, 64));
}

void text_seeds() {
  for (const char* name : {"甲001-1_契約書.pdf", "乙第12号証の2 写真.jpg", "CON.txt", "a:b*c?.docx",
                           "𠀋𡈽 ～ ① Ⅱ.pdf", "甲001-3~5.pdf", "taro@example.com 090-1234-5678.png"}) {
    seed("fuzz_file_name", std::to_string(std::hash<std::string>{}(name)), name);
  }
  std::ifstream config(shipped_config_path(), std::ios::binary);
  seed("fuzz_config_yaml", "config.yaml", std::string(std::istreambuf_iterator<char>(config), {}));
  // Each shipped pattern before a text it matches, and the ways of writing
  // what a match must contain.
  const std::string text = "電話：03-1234-5678 taro@example.com 〒100-0001 東京都千代田区一丁目1番 普通 1234567 "
                           "個人番号：１２３４ ５６７８ ９０１２ 4111 1111 1111 1111";
  int n = 0;
  for (const auto& [category, pattern] : shipped_config().pii_detection.patterns) {
    seed("fuzz_regex_prefilter", "shipped_" + std::to_string(n++), pattern + '\0' + text);
  }
  for (const char* pattern : {"a(?:b|c)+d", "[^x]y{2,3}", "(?=q)r|s\\x{41}", "(?<n>t)u?\\d", "[a-c\\]]e(f|)",
                              "(?i)G", "\\Qh\\E", "\\p{Han}県"}) {
    seed("fuzz_regex_prefilter", std::to_string(std::hash<std::string>{}(pattern)), std::string(pattern) + '\0' + text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_fuzz_seeds CORPUS_DIR\n";
    return 2;
  }
  g_root = argv[1];
  // Must outlive the calls below that write fixtures into it and read them back.
  TempDir scratch;
  pdf_seeds(scratch.path());
  writer_pdf_seeds(scratch.path());
  image_seeds();
  office_seeds();
  media_seeds(scratch.path());
  text_seeds();
  return 0;
}
