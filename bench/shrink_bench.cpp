// Making scanned PDFs smaller, against Ghostscript's pdfwrite at its
// /printer setting (300 dpi) when `gs` is on the PATH: pages of A4 colour
// scans at 600 dpi (JPEG), output size, wall time, and the mean SSIM of
// each page's luminance at 300 dpi against the source's render.
//
//   shrink_bench [PAGES=10] [WORKDIR=/tmp/kelvra-shrink-bench] [QUALITY=85] [SUBSAMPLE=1] [WORKERS=0]
//   shrink_bench --only SOURCE COPY [WORKERS=0]
//
// QUALITY and SUBSAMPLE (0 keeps colour at full resolution) try other
// settings of the shrink against the same pages. WORKERS is how many
// pictures are converted at once (0: one per processor, as the program
// does). --only shrinks one file and prints its time, nothing else: for
// timing the shrink from outside against another command, or under a
// profiler, on pages made once.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include "platform/image/sample_resampling.hpp"
#include "platform/mupdf/pdf_render.hpp"
#include "processors/pdf_shrinker.hpp"

namespace fs = std::filesystem;
using kelvra::platform::SampleGrid;

namespace {

// An A4 page scanned at 600 dpi: paper tone, blocks of "text" strokes, a
// photograph-like gradient, scanner noise.
SampleGrid scan_page(unsigned seed) {
  // A4 at 600 dpi: 210 mm / 25.4 x 600 is about 4960, and 297 mm gives 7016. One page takes 4960 x
  // 7016 x 3 bytes, about 104 MB, before encoding.
  const int w = 4960, h = 7016;
  SampleGrid g{.width = w, .height = h, .components = 3, .samples = {}};
  g.samples.resize(static_cast<std::size_t>(w) * h * 3);
  std::mt19937 noise(seed);
  std::uniform_int_distribution<int> jitter(-6, 6);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int r = 242, gr = 238, b = 228;
      // Text lines repeat every 120 rows and are 60 high; strokes are 30 pixels wide in cells of
      // 48. One cell in seven stays blank like a word gap, and the seed shifts which ones, so
      // pages differ.
      const bool text = y > 600 && y < 3600 && (y % 120) < 60 && (x % 48) < 30 && x > 500 && x < 4400 &&
                        ((x / 48 + y / 120 + static_cast<int>(seed)) % 7) != 0;
      // Every fifth diagonal keeps the paper tone, which gives the strokes fine detail that
      // downsampling can lose.
      if (text && ((x + y) % 5 != 0)) r = gr = b = 40;
      // Starts below the text block, which ends before row 3600, so the two never overlap.
      if (y >= 4000 && y < 6400 && x >= 700 && x < 4200) {
        r = 128 + static_cast<int>(100 * std::sin(x / 300.0 + seed));
        gr = 128 + static_cast<int>(90 * std::cos(y / 250.0));
        b = 128 + static_cast<int>(80 * std::sin((x + y) / 400.0));
      }
      // One draw serves all three channels, so the noise changes brightness and not hue. Before
      // clamping, values stay between 22 and 248, so the clamp only matters if the tones or the
      // jitter are widened.
      const int n = jitter(noise);
      std::uint8_t* p = g.samples.data() + (static_cast<std::size_t>(y) * w + x) * 3;
      p[0] = static_cast<std::uint8_t>(std::clamp(r + n, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(gr + n, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(b + n, 0, 255));
    }
  }
  return g;
}

// Writes the file anew on each run, since the page count may have changed. Raw samples of a page
// are released once encoded, and only the JPEG bytes stay in the document until writing.
void write_scans(const fs::path& path, int pages) {
  QPDF pdf;
  pdf.emptyPDF();
  for (int i = 0; i < pages; ++i) {
    QPDFObjectHandle image = pdf.newStream();
    image.replaceStreamData(kelvra::platform::encode_jpeg_samples(scan_page(static_cast<unsigned>(i)), 90, true),
                            QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    QPDFObjectHandle d = image.getDict();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    // Must equal the grid size set in scan_page, because the dictionary is not derived from the
    // JPEG data.
    d.replaceKey("/Width", QPDFObjectHandle::newInteger(4960));
    d.replaceKey("/Height", QPDFObjectHandle::newInteger(7016));
    d.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    QPDFObjectHandle page = QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 595.28 841.89] /Resources << /XObject << >> >> >>");
    page.getKey("/Resources").getKey("/XObject").replaceKey("/Scan", image);
    // Scales the unit square of the image to the full page, which puts 4960 pixels across 595.28
    // points, or 600 dpi.
    page.replaceKey("/Contents", pdf.newStream("q 595.28 0 0 841.89 0 0 cm /Scan Do Q"));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  }
  QPDFWriter writer(pdf, path.string().c_str());
  writer.write();
}

// Averages the structural similarity of 8 x 8 luminance windows that do not overlap. Identical
// images give 1, and images of different size give 0. Rows and columns left over at the right and
// bottom edges are ignored: a width of 20 uses columns 0 to 15.
double ssim(const kelvra::platform::RasterImage& a, const kelvra::platform::RasterImage& b) {
  if (a.width != b.width || a.height != b.height) return 0;
  auto luma = [](const kelvra::platform::RasterImage& im, int x, int y) {
    // Expects packed RGB, three bytes per pixel with no padding between rows.
    const std::uint8_t* p = im.pixels.data() + (static_cast<std::size_t>(y) * im.width + x) * 3;
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  };
  double total = 0;
  long windows = 0;
  for (int y0 = 0; y0 + 8 <= a.height; y0 += 8) {
    for (int x0 = 0; x0 + 8 <= a.width; x0 += 8) {
      double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
      for (int y = y0; y < y0 + 8; ++y)
        for (int x = x0; x < x0 + 8; ++x) ma += luma(a, x, y), mb += luma(b, x, y);
      ma /= 64, mb /= 64;
      for (int y = y0; y < y0 + 8; ++y)
        for (int x = x0; x < x0 + 8; ++x) {
          const double da = luma(a, x, y) - ma, db = luma(b, x, y) - mb;
          va += da * da, vb += db * db, cov += da * db;
        }
      // Divides by 63, not 64, for the sample variance and covariance of 64 values.
      va /= 63, vb /= 63, cov /= 63;
      // The constants are (0.01 x 255) squared and (0.03 x 255) squared; they keep the quotient
      // defined for flat or black windows. A flat window of 100 against one of 110 has no variance
      // and scores 22006.5 / 22106.5, about 0.9955.
      total += ((2 * ma * mb + 6.5025) * (2 * cov + 58.5225)) / ((ma * ma + mb * mb + 6.5025) * (va + vb + 58.5225));
      ++windows;
    }
  }
  // An image under 8 pixels in either direction has no window and scores 0.
  return windows ? total / static_cast<double>(windows) : 0;
}

// Renders both files at 300 dpi, so a copy with images at lower resolution is still compared at
// equal pixel size. Page indexes start at 0.
double mean_ssim(const fs::path& source, const fs::path& copy, int pages) {
  double sum = 0;
  for (int i = 0; i < pages; ++i) {
    sum += ssim(kelvra::platform::render_pdf_page(source, i, 300), kelvra::platform::render_pdf_page(copy, i, 300));
  }
  return sum / pages;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--only") {
    kelvra::platform::PdfShrinkSettings settings;
    if (argc == 5) settings.workers = static_cast<unsigned>(std::atoi(argv[4]));
    const auto start = std::chrono::steady_clock::now();
    const kelvra::ShrinkOutcome outcome = kelvra::shrink_pdf_file(argv[2], argv[3], settings);
    std::printf("%lld -> %lld bytes in %.3f s\n", static_cast<long long>(outcome.bytes_before),
                static_cast<long long>(outcome.bytes_after), seconds_since(start));
    return 0;
  }
  const int pages = argc > 1 ? std::atoi(argv[1]) : 10;
  const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::path("/tmp/kelvra-shrink-bench");
  fs::create_directories(work);
  const fs::path source = work / "scans.pdf";
  write_scans(source, pages);
  const double mb = 1024.0 * 1024.0;
  std::printf("source: %d pages, %.1f MB\n", pages, static_cast<double>(fs::file_size(source)) / mb);

  const auto start = std::chrono::steady_clock::now();
  kelvra::platform::PdfShrinkSettings settings;
  if (argc > 3) settings.jpeg_quality = std::atoi(argv[3]);
  if (argc > 4) settings.subsample_chroma = std::atoi(argv[4]) != 0;
  if (argc > 5) settings.workers = static_cast<unsigned>(std::atoi(argv[5]));
  const kelvra::ShrinkOutcome ours = kelvra::shrink_pdf_file(source, work / "kelvra.pdf", settings);
  const double our_time = seconds_since(start);
  const std::string workers = settings.workers == 0 ? "all processors" : std::to_string(settings.workers) + " at once";
  std::printf("kelvra (%s): %.1f MB in %.2f s, SSIM %.4f\n", workers.c_str(),
              static_cast<double>(ours.bytes_after) / mb, our_time, mean_ssim(source, work / "kelvra.pdf", pages));

  if (std::system("command -v gs >/dev/null 2>&1") == 0) {
    const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/printer -sOutputFile='" +
                                (work / "gs.pdf").string() + "' '" + source.string() + "'";
    const auto gs_start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) == 0) {
      const double gs_time = seconds_since(gs_start);
      std::printf("ghostscript: %.1f MB in %.2f s, SSIM %.4f\n",
                  static_cast<double>(fs::file_size(work / "gs.pdf")) / mb, gs_time,
                  mean_ssim(source, work / "gs.pdf", pages));
      std::printf("time ratio kelvra/gs: %.2f\n", our_time / gs_time);
    }
  } else {
    std::printf("ghostscript: gs not found, not compared\n");
  }
  return 0;
}
