// The stamped preview must not grow with the page count: only the first page
// is copied, stamped and rendered. Also reports what the JPEG settings cost
// and keep for a photograph (KELVRA_PHOTO names one; a synthetic picture
// otherwise).

#include <benchmark/benchmark.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdlib>

#include "platform/image/image_codec.hpp"
#include "presentation/preview.hpp"
#include "pdf_fixtures.hpp"
#include "image_fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace kelvra;

// Times preview rendering for generated PDFs and JPEG encoding for a picture, each as a registered
// benchmark. This function's static directory is shared by the whole run, so a PDF built for one
// benchmark is reused by the next one that asks for it. The benchmarks prepare their input before
// the timing loop and only render or encode inside it. Comparing the 1-page and 500-page results
// shows whether the cost depends on the page count.
const testing::TempDir& folder() {
  static testing::TempDir dir;
  return dir;
}

// Builds the file on first request only. The benchmark library may call a benchmark function
// several times while it settles the iteration count, and the existence check spares those calls
// the 500-page build.
std::filesystem::path pdf_with_pages(int pages) {
  const auto path = folder() / ("pages_" + std::to_string(pages) + ".pdf");
  if (!std::filesystem::exists(path)) {
    testing::PdfSpec pdf;
    pdf.pages.assign(static_cast<std::size_t>(pages), testing::a4_page());
    for (int i = 0; i < pages; ++i) {
      std::string content;
      // Forty vertical bars alternate between black and blue, 13 points apart and 10 wide, so the
      // last spans x from 527 to 537 on the page.
      for (int k = 0; k < 40; ++k) content += "0 0 " + std::to_string(k % 2) + " rg " + std::to_string(20 + k * 13) + " 100 10 600 re f\n";
      pdf.pages[static_cast<std::size_t>(i)].content = content;
    }
    testing::write_pdf(path, pdf);
  }
  return path;
}

void BM_StampedPreview(benchmark::State& state) {
  FileRecord record;
  record.path = pdf_with_pages(static_cast<int>(state.range(0)));
  record.detected_format = "PDF";
  const EvidenceStampConfig config({.font_size_pt = 12, .margin_top_mm = 8, .margin_right_mm = 10, .style = "red_boxed"});
  for (auto _ : state) {
    auto picture = render_preview_with_stamp(record, "甲001", config);
    // Ends the run with an error, so that a failed render is not reported as a very fast one.
    if (!picture) state.SkipWithError("no preview");
    benchmark::DoNotOptimize(picture);
  }
}
// The argument is the page count; close times for 1 and 500 are the result to look for.
BENCHMARK(BM_StampedPreview)->Arg(1)->Arg(500)->Unit(benchmark::kMillisecond);

// The same documents without a stamp, so the difference from the stamped run is the price of
// stamping.
void BM_PlainPreview(benchmark::State& state) {
  FileRecord record;
  record.path = pdf_with_pages(static_cast<int>(state.range(0)));
  record.detected_format = "PDF";
  for (auto _ : state) benchmark::DoNotOptimize(render_preview(record));
}
BENCHMARK(BM_PlainPreview)->Arg(1)->Arg(500)->Unit(benchmark::kMillisecond);

// A scanner's page: one A4 page that is a single 3000 x 4000 JPEG.
std::filesystem::path scanned_page() {
  const auto path = folder() / "scanned.pdf";
  if (std::filesystem::exists(path)) return path;
  const std::string jpeg = platform::encode_image(testing::photo_like(3000, 4000), platform::ImageFormat::JPEG);
  QPDF pdf;
  pdf.emptyPDF();
  auto image = QPDFObjectHandle::newStream(&pdf);
  image.replaceDict(QPDFObjectHandle::parse(
      "<< /Type /XObject /Subtype /Image /Width 3000 /Height 4000 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>"));
  // The bytes are already JPEG, so the filter name is declared with them and qpdf stores them as
  // they are. The width and height in the dictionary must match the encoded picture.
  image.replaceStreamData(jpeg, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
  auto content = QPDFObjectHandle::newStream(&pdf, "q 595 0 0 842 0 0 cm /Im0 Do Q\n");
  auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
  auto xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Im0", image);
  auto resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", content);
  // The page is built as a direct object and has to become indirect before it can join the page
  // tree; false appends it at the end.
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  const std::string name = path.string();
  QPDFWriter writer(pdf, name.c_str());
  writer.write();
  return path;
}

// One refresh of the review dialog's picture: what a click on an arrow costs.
void BM_ReviewRefresh(benchmark::State& state) {
  FileRecord record;
  // The first argument picks the document, 0 for vector bars and 1 for the scan; the second turns
  // the stamp on.
  record.path = state.range(0) == 0 ? pdf_with_pages(1) : scanned_page();
  record.detected_format = "PDF";
  const EvidenceStampConfig config({.font_size_pt = 12, .margin_top_mm = 8, .margin_right_mm = 10, .style = "red_boxed"});
  for (auto _ : state) {
    auto picture = state.range(1) ? render_preview_with_stamp(record, "甲001", config) : render_preview(record);
    if (!picture) state.SkipWithError("no preview");
    benchmark::DoNotOptimize(picture);
  }
  state.SetLabel(std::string(state.range(0) == 0 ? "A4 vector page" : "A4 scan 3000x4000 JPEG") +
                 (state.range(1) ? ", stamped" : ", plain"));
}
// All four pairings of document and stamp.
BENCHMARK(BM_ReviewRefresh)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

void BM_JpegReencode(benchmark::State& state) {
  const char* photo = std::getenv("KELVRA_PHOTO");
  std::string source;
  platform::RasterImage pixels;
  if (photo) {
    source = testing::read_file(photo);
    // Decoded once, outside the loop, so only encoding is timed.
    pixels = platform::decode_image_bytes(source).image;
  } else {
    pixels = testing::photo_like(1600, 1200);
    // Here the source size comes from the same encoder and pixels as the written size, so
    // comparing the two says something only for a named photograph.
    source = platform::encode_image(pixels, platform::ImageFormat::JPEG);
  }
  std::string encoded;
  for (auto _ : state) encoded = platform::encode_image(pixels, platform::ImageFormat::JPEG);
  // Checks the result of the last iteration, as each one overwrites the string.
  const auto decoded = platform::decode_image_bytes(encoded).image;
  state.counters["source_bytes"] = static_cast<double>(source.size());
  state.counters["written_bytes"] = static_cast<double>(encoded.size());
  // Measured against the decoded source, so for a photograph that is already a JPEG this is the
  // loss added by the new encoding alone.
  state.counters["psnr_db"] = testing::psnr(pixels, decoded);
  state.counters["width"] = pixels.width;
  state.counters["height"] = pixels.height;
}
BENCHMARK(BM_JpegReencode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
