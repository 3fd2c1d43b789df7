// Throughput of the three PDF checks on a generated text-heavy file: 500 A4
// pages of about 5,800 characters each and 6 filled rectangles per page (3,000
// in all), beside pdftotext on the same file when it is installed.
//
//   pdf_checks_bench [pages]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config.hpp"
#include "detectors/pdf_detector.hpp"
#include "detectors/pii_detector.hpp"
#include "detectors/redaction_detector.hpp"
#include "platform/mupdf/pdf_content.hpp"

namespace {

// Writes a synthetic PDF by hand, then runs the page, text and covered-text checks over it one
// after another in one process. Each check runs inside a timing wrapper, and its result lands in a
// variable that the closing summary prints. The order of the runs matters: the text check is timed
// first, again straight away, and once more after the covered-text check, so the three times can
// be compared. Memory figures are a running peak and cannot be assigned to one check alone.
constexpr int LINES_PER_PAGE = 58;
constexpr int RECTS_PER_PAGE = 6;

// The quote operator moves down one 11 point line before it shows its string, so baselines run
// from 789 to 162 over 58 lines. The text has no parentheses or backslashes and needs no escaping
// inside the PDF string.
std::string page_content(int page) {
  std::string out = "BT /F1 9 Tf 11 TL 40 800 Td\n";
  for (int line = 0; line < LINES_PER_PAGE; ++line) {
    std::string text = "Page " + std::to_string(page) + " line " + std::to_string(line) +
                       ": the quick brown fox jumps over the lazy dog; call 03-1234-5678 or write to "
                       "taro@example.com";
    out += "(" + text + ") '\n";
  }
  out += "ET\n";
  // Rectangles come after the text and so paint over it, in black. They climb diagonally, from
  // (60, 150) for the first to (460, 650) for the sixth.
  for (int r = 0; r < RECTS_PER_PAGE; ++r) {
    out += "0 g " + std::to_string(60 + r * 80) + " " + std::to_string(150 + r * 100) + " 60 12 re f\n";
  }
  return out;
}

// Written object by object, so the generator itself stays small in memory.
void write_pdf(const std::filesystem::path& path, int pages) {
  std::ofstream out(path, std::ios::binary);
  std::vector<long> offsets;
  // Counts the bytes written; the cross-reference table needs exact offsets, so all output has to
  // pass through put.
  long position = 0;
  auto put = [&](const std::string& s) {
    out << s;
    position += static_cast<long>(s.size());
  };
  auto object = [&](const std::string& body) {
    // The offset is stored before the header is written, and the new list size becomes the object
    // number, starting at 1.
    offsets.push_back(position);
    put(std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n");
  };
  put("%PDF-1.7\n");
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Objects 1 to 3 are the catalog, page tree and font. Page i, counted from 0, is object 4 + 2i
  // and its content 5 + 2i, so page 2 is object 8 with content 9. Adding an object before the
  // pages would shift these references.
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  object("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] /MediaBox [0 0 595 842] >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (int i = 0; i < pages; ++i) {
    object("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " +
           std::to_string(5 + 2 * i) + " 0 R >>");
    const std::string content = page_content(i + 1);
    // The length covers the content only, not the line break put before endstream.
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  const long xref = position;
  // One entry more than the objects written, because entry 0 heads the free list. With 500 pages
  // there are 1,003 objects and 1,004 entries.
  put("xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n");
  for (const long offset : offsets) {
    char line[32];
    // An entry must be exactly 20 bytes, the space before the line break included, since readers
    // find entries by multiplication.
    std::snprintf(line, sizeof line, "%010ld 00000 n \n", offset);
    put(line);
  }
  put("trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
      std::to_string(xref) + "\n%%EOF\n");
}

// The highest resident size since the process began; a later, lighter check repeats the earlier
// peak.
double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* name, int pages, double s) {
  std::printf("%-44s %8.3f s %9.0f pages/s   peak RSS so far %6.1f MB\n", name, s, pages / s, peak_mb());
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 500;
  const auto path = std::filesystem::temp_directory_path() / "kelvra_pdf_checks_bench.pdf";
  write_pdf(path, pages);
  std::printf("file: %s, %d pages, %.1f MB; peak RSS before the checks %.1f MB\n", path.string().c_str(), pages,
              static_cast<double>(std::filesystem::file_size(path)) / 1048576.0, peak_mb());

  const kelvra::PdfConfig pdf_config{.a4_mm = {210, 297}, .a3_mm = {297, 420}, .size_tolerance_mm = 1};
  // The lookarounds stop a match from beginning or ending inside a longer run of digits. Each
  // generated line holds a phone number and a mail address but no sixteen-digit group, so the
  // third pattern searches without a hit.
  const kelvra::PiiDetectionConfig pii_config{{{"電話番号", R"((?<!\d)0\d{1,4}-\d{1,4}-\d{4}(?!\d))"},
                                               {"メールアドレス", R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})"},
                                               {"クレジットカード番号", R"((?<!\d)(?:\d{4}[ -]?){3}\d{4}(?!\d))"}}};

  kelvra::PdfFinding page_finding;
  report("page check (qpdf)", pages, seconds([&] { page_finding = kelvra::detect_pdf(path, pdf_config); }));
  kelvra::PiiFinding pii;
  report("text check alone (MuPDF + PCRE2)", pages,
         seconds([&] { pii = kelvra::detect_pii_in_pdf_text(path, pii_config); }));
  report("text check alone, second run (warm allocator)", pages, seconds([&] { pii = kelvra::detect_pii_in_pdf_text(path, pii_config); }));
  std::optional<kelvra::RedactionFinding> residue;
  report("covered-text check (MuPDF)", pages, seconds([&] { residue = kelvra::detect_redaction_residue(path); }));
  report("text check after it (shared extraction)", pages,
         seconds([&] { pii = kelvra::detect_pii_in_pdf_text(path, pii_config); }));

  // Counted outside the timings as a check on the generator: 500 pages should give 500 x 6 = 3,000
  // rectangles.
  std::size_t chars = 0;
  std::size_t rects = 0;
  kelvra::platform::visit_pdf_pages(path, [&](const kelvra::platform::PdfPageContent& p) {
    chars += p.chars.size();
    for (const auto& path : p.filled_paths) rects += path.rects.size();
  });
  // A missing covered-text finding prints as 0 pages, the same as a finding without residue.
  std::printf("extracted %zu characters and %zu filled rectangles; %zu pages judged; residue on %zu pages; "
              "%zu categories\n",
              chars, rects, page_finding.page_size_judgments.size(),
              residue ? residue->pages_with_residual_text.size() : 0, pii.detected_categories.size());

  // The extracted text is discarded, but the time includes starting a shell and the program.
  const std::string command = "pdftotext '" + path.string() + "' /dev/null 2>/dev/null";
  int status = 0;
  const double s = seconds([&] { status = std::system(command.c_str()); });
  if (status == 0) {
    std::printf("%-44s %8.3f s %9.0f pages/s\n", "pdftotext (for comparison)", s, pages / s);
  } else {
    std::printf("pdftotext not available\n");
  }
  std::filesystem::remove(path);
  return 0;
}
