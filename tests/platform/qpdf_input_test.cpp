#include "platform/qpdf/internal/qpdf_input.hpp"

#include <gtest/gtest.h>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFExc.hh>

#include <cstring>
#include <random>

#include "pdf_fixtures.hpp"
#include "platform/qpdf/pdf_info.hpp"
#include "platform/qpdf/test_seams.hpp"
#include "platform/qpdf/pdf_structure.hpp"
#include "scanner/walker.hpp"
#include "test_support.hpp"

namespace kelvra {
namespace {

using testing::TempDir;

// Bytes with many line ends of every kind, longer than two blocks, so reads
// and line searches cross block boundaries.
std::string lines_and_noise(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, ' ');
  const char alphabet[] = {'\r', '\n', 'a', 'b', '%', '0', '\0', ' '};
  for (auto& c : bytes) c = alphabet[random() % sizeof(alphabet)];
  // A long stretch without a line end, ending just after a block boundary.
  std::fill_n(bytes.begin() + 100, platform::QPDF_INPUT_BLOCK_BYTES + 10, 'x');
  return bytes;
}

// qpdf's in-memory source is the reference: the block source must answer
// every call as it does on the same bytes.
TEST(QpdfInput, AnswersEveryCallAsQpdfsOwnSourceDoes) {
  TempDir dir;
  const std::string bytes = lines_and_noise(2 * platform::QPDF_INPUT_BLOCK_BYTES + 777);
  testing::write_file(dir / "noise.bin", bytes);
  auto ours = platform::open_qpdf_input(dir / "noise.bin");
  auto buffer = std::make_shared<Buffer>(bytes.size());
  std::memcpy(buffer->getBuffer(), bytes.data(), bytes.size());
  BufferInputSource reference("noise.bin", buffer.get());

  std::mt19937 random(11);
  for (int step = 0; step < 20000; ++step) {
    switch (random() % 6) {
      case 0: {
        const qpdf_offset_t to = static_cast<qpdf_offset_t>(random() % (bytes.size() + 1));
        ours->seek(to, SEEK_SET);
        reference.seek(to, SEEK_SET);
        break;
      }
      case 1: {
        const qpdf_offset_t back = -static_cast<qpdf_offset_t>(random() % 50);
        ours->seek(back, SEEK_END);
        reference.seek(back, SEEK_END);
        break;
      }
      case 2: {
        std::string a(random() % 3000, '?'), b(a.size(), '?');
        ASSERT_EQ(ours->read(a.data(), a.size()), reference.read(b.data(), b.size())) << "step " << step;
        ASSERT_EQ(a, b) << "step " << step;
        ASSERT_EQ(ours->getLastOffset(), reference.getLastOffset()) << "step " << step;
        break;
      }
      case 3:
        ASSERT_EQ(ours->findAndSkipNextEOL(), reference.findAndSkipNextEOL()) << "step " << step;
        break;
      case 4: {
        char a = 0, b = 0;
        const auto na = ours->read(&a, 1);
        ASSERT_EQ(na, reference.read(&b, 1));
        if (na == 1) {
          ours->unreadCh(a);
          reference.unreadCh(b);
        }
        break;
      }
      default: {
        const qpdf_offset_t by =
            std::min(static_cast<qpdf_offset_t>(random() % 200), static_cast<qpdf_offset_t>(bytes.size()) - ours->tell());
        ours->seek(by, SEEK_CUR);
        reference.seek(by, SEEK_CUR);
        break;
      }
    }
    ASSERT_EQ(ours->tell(), reference.tell()) << "step " << step;
  }
}

// Past the end, the in-memory source stays where it was; a file source (and
// so ours) moves to the end, which is what error offsets are counted from.
TEST(QpdfInput, AReadPastTheEndLeavesThePositionAtTheEnd) {
  TempDir dir;
  testing::write_file(dir / "short.bin", "0123456789");
  auto source = platform::open_qpdf_input(dir / "short.bin");
  source->seek(25, SEEK_SET);
  char c = 0;
  EXPECT_EQ(source->read(&c, 1), 0u);
  EXPECT_EQ(source->tell(), 10);
  EXPECT_EQ(source->getLastOffset(), 10);
  source->seek(-3, SEEK_END);
  std::string rest(8, '?');
  EXPECT_EQ(source->read(rest.data(), rest.size()), 3u);
  EXPECT_EQ(rest.substr(0, 3), "789");
  EXPECT_THROW(source->seek(-11, SEEK_END), std::runtime_error);
}

// A file that cannot be opened is said by its error number (gone, access
// denied, locked), not taken for a damaged PDF.
TEST(QpdfInput, OpensPdfsAndReportsAMissingFileByItsErrorNumber) {
  TempDir dir;
  testing::write_pdf(dir / "a.pdf", {.pages = {{}, {}}});
  QPDF pdf;
  platform::process_pdf_file(pdf, dir / "a.pdf");
  EXPECT_EQ(pdf.getAllPages().size(), 2u);

  QPDF missing;
  try {
    platform::process_pdf_file(missing, dir / "nowhere.pdf");
    ADD_FAILURE() << "no exception";
  } catch (const std::filesystem::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(e.path1(), dir / "nowhere.pdf");
  }
}

// The page check and the metadata reader of one file share one parse through
// its session; reads without a session open the file afresh.
TEST(QpdfInput, OneFileIsParsedOnceForAllItsChecks) {
  TempDir dir;
  const auto pdf = dir / "a.pdf";
  testing::write_pdf(pdf, {.pages = {{}}, .info = {{"Author", "someone"}}});
  const auto opened = [] { return platform::qpdf_files_opened_on_this_thread(); };

  std::size_t before = opened();
  platform::read_pdf_structure(pdf);
  platform::read_pdf_info_keys(pdf);
  EXPECT_EQ(opened() - before, 2u) << "without a session each reader opens the file";

  before = opened();
  {
    platform::PdfSession session;
    EXPECT_EQ(platform::read_pdf_info_keys(pdf, &session).keys, std::vector<std::string>{"Author"});
    EXPECT_EQ(platform::read_pdf_structure(pdf, &session).media_boxes.size(), 1u);
    EXPECT_EQ(opened() - before, 1u) << "in either order";
  }

  before = opened();
  (void)scan_file(pdf, testing::shipped_config());
  EXPECT_EQ(opened() - before, 1u) << "the scan of one PDF parses it once with qpdf";
}

}  // namespace
}  // namespace kelvra
