// Merging ten 50 MB PDFs with a stamp on every page: time and peak memory.
// Peak memory must stay well below the sum of the inputs (about 500 MB):
// page contents are copied from the source files while writing, never held.
//
//   build/merge_bench [WORK_DIR]   (default /tmp/kelvra-merge-bench; ~1 GB of disk)
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "config.hpp"
#include "processors/evidence_merger.hpp"

namespace fs = std::filesystem;

namespace {

// Generates image-filled source PDFs, gathers them into one branch group, and times a single
// stamped merge of that group. Sources are written by qpdf in this same process, but only where
// the working directory lacks them. The process peak is read before and after the merge, and the
// merged file must still exist when its size is printed, so it is deleted last.
constexpr int FILES = 10;
constexpr int PAGES_PER_FILE = 25;
constexpr int IMAGE_SIDE = 836;  // 836 x 836 RGB = 2 MB raw per page: 50 MB per file

// Builds the whole document in memory, pixels included, before the writer runs. The seed fixes the
// pixels, so one seed gives the same images on each run.
void write_source(const fs::path& path, unsigned seed) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper pages(pdf);
  std::mt19937 random(seed);
  for (int p = 0; p < PAGES_PER_FILE; ++p) {
    std::string pixels(static_cast<std::size_t>(IMAGE_SIDE) * IMAGE_SIDE * 3, '\0');
    // Keeps the low byte of each draw; noise leaves a compressor almost nothing to gain.
    for (auto& c : pixels) c = static_cast<char>(random());
    QPDFObjectHandle image = pdf.newStream(pixels);
    image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(IMAGE_SIDE));
    image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(IMAGE_SIDE));
    image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 595 842] /Resources << /XObject << >> >> >>"));
    page.getKey("/Resources").getKey("/XObject").replaceKey("/Im1", image);
    // An image fills the unit square, so this matrix stretches it over the 595 x 842 point page.
    page.replaceKey("/Contents", pdf.newStream("q 595 0 0 842 0 0 cm /Im1 Do Q"));
    pages.addPage(QPDFPageObjectHelper(page), false);
  }
  QPDFWriter writer(pdf, path.c_str());
  // Streams go out raw, so size follows from the pixels: 836 x 836 x 3 x 25 is 52,417,200 bytes,
  // about 50 MB.
  writer.setStreamDataMode(qpdf_s_uncompress);
  writer.write();
}

// A high-water mark that never falls during the process; Linux gives it in kilobytes.
long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/kelvra-merge-bench");
  fs::create_directories(dir);
  kelvra::BranchGroup group;
  std::uintmax_t total = 0;
  for (int i = 1; i <= FILES; ++i) {
    const fs::path path = dir / ("甲001-" + std::to_string(i) + " 資料.pdf");
    // A rerun reuses the sources, which also keeps their generation out of the memory peak.
    if (!fs::exists(path)) write_source(path, static_cast<unsigned>(i));
    total += fs::file_size(path);
    group.members.push_back({kelvra::FileRecord{.path = path}, kelvra::EvidenceNumberMatch{
                                                                   .symbol = "甲", .number = "001", .branch_from = std::to_string(i)}});
  }
  // Includes any source generation above, so on a first run part of the final peak may come from
  // there.
  const long rss_before = peak_rss_kb();
  const kelvra::EvidenceStampConfig stamp({.font_size_pt = 12, .margin_top_mm = 8, .margin_right_mm = 10, .style = "red_boxed"});
  const auto start = std::chrono::steady_clock::now();
  kelvra::merge_branch_group(group, dir / "merged.pdf", true, stamp);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The page count is computed from the constants, 10 x 25 = 250, not read from the merged file.
  std::printf("inputs: %d files, %.1f MB in all; output %.1f MB, %d pages\n", FILES, static_cast<double>(total) / 1048576.0,
              static_cast<double>(fs::file_size(dir / "merged.pdf")) / 1048576.0, FILES * PAGES_PER_FILE);
  std::printf("merge with stamps: %.2f s\n", seconds);
  std::printf("peak memory: %.1f MB (%.1f MB before merging)\n", static_cast<double>(peak_rss_kb()) / 1024.0,
              static_cast<double>(rss_before) / 1024.0);
  fs::remove(dir / "merged.pdf");
  return 0;
}
