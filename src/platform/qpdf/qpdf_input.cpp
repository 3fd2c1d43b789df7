/*
 * Feeds PDF files to qpdf through an input source that holds one block of the file in memory at a
 * time. qpdf moves a position with seek and reads from it; both the bulk read and the line-end
 * search get their bytes through the block loader, which goes to disk only when the wanted offset
 * lies outside the current block. Opening a document goes through process_pdf_file, which also
 * counts openings per thread, and a session can keep the opened document so that later calls get
 * it without parsing again.
 */
#include "platform/qpdf/internal/qpdf_input.hpp"

#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <string>
#include <vector>

#include "platform/os/filesystem.hpp"
#include "platform/qpdf/test_seams.hpp"

namespace kelvra::platform {
namespace {

class _BlockFileSource : public InputSource {
 public:
  explicit _BlockFileSource(const std::filesystem::path& path) : name_(path_to_utf8(path)) {
    // Unbuffered: the block below is the only copy of the file's bytes.
    file_.rdbuf()->pubsetbuf(nullptr, 0);
    // The buffer is switched off before the open because a standard library may ignore that
    // request on a file already open.
    file_.open(path, std::ios::binary);
    if (!file_) {
      // Said by its error number (access denied, locked, gone), not as a damaged PDF.
      const int error = errno != 0 ? errno : EIO;
      throw std::filesystem::filesystem_error("open", path, std::error_code(error, std::generic_category()));
    }
    // The size is taken once here, and every later bound relies on it. A failed tellg gives -1,
    // which the check below turns into an error.
    file_.seekg(0, std::ios::end);
    size_ = static_cast<qpdf_offset_t>(file_.tellg());
    if (size_ < 0) throw QPDFExc(qpdf_e_system, name_, "", 0, "the file's size cannot be read");
  }

  // Example: from position 0 in "ab", CR, LF, LF, "cd" this returns 2 and leaves the position at
  // 5, on the "c".
  qpdf_offset_t findAndSkipNextEOL() override {
    // The offset of the next CR or LF (the end of the file when none), with
    // the position left after the whole run of CR and LF characters there.
    qpdf_offset_t eol = size_;
    while (pos_ < size_) {
      const char c = _byte_at(pos_);
      if (c == '\r' || c == '\n') {
        eol = pos_;
        break;
      }
      ++pos_;
    }
    while (pos_ < size_ && (_byte_at(pos_) == '\r' || _byte_at(pos_) == '\n')) ++pos_;
    setLastOffset(pos_);
    return eol;
  }

  std::string const& getName() const override { return name_; }

  qpdf_offset_t tell() override { return pos_; }

  void seek(qpdf_offset_t offset, int whence) override {
    qpdf_offset_t base = 0;
    if (whence == SEEK_CUR) base = pos_;
    if (whence == SEEK_END) base = size_;
    // Only a target before the start of the file is refused. With 100 bytes, SEEK_END and -20
    // gives 80, while -120 throws; +10 gives 110, and the next read there returns 0.
    if (offset < -base) {
      throw std::runtime_error("seek to " + name_ + ", offset " + std::to_string(offset) + " (" +
                               std::to_string(whence) + "): Invalid argument");
    }
    pos_ = base + offset;
  }

  void rewind() override { pos_ = 0; }

  size_t read(char* buffer, size_t length) override {
    setLastOffset(pos_);
    if (pos_ >= size_) {
      // As at the end of a file: the next offsets count from its end.
      if (length > 0) {
        pos_ = size_;
        setLastOffset(size_);
      }
      return 0;
    }
    // The minimum is taken in size_t, so that a huge length is cut to the bytes left before it is
    // narrowed to the signed offset type.
    const auto wanted = static_cast<qpdf_offset_t>(std::min<size_t>(length, static_cast<size_t>(size_ - pos_)));
    qpdf_offset_t done = 0;
    // Each round copies what the loaded block still holds. With blocks of 100 bytes, 50 bytes from
    // offset 180 come as 20 from the first block and 30 from the next.
    while (done < wanted) {
      _load_block_containing(pos_ + done);
      const qpdf_offset_t in_block = block_start_ + static_cast<qpdf_offset_t>(block_.size()) - (pos_ + done);
      const qpdf_offset_t n = std::min(wanted - done, in_block);
      std::memcpy(buffer + done, block_.data() + (pos_ + done - block_start_), static_cast<size_t>(n));
      done += n;
    }
    pos_ += done;
    return static_cast<size_t>(done);
  }

  void unreadCh(char) override {
    // qpdf only ever puts back the character it has just read.
    if (pos_ > 0) --pos_;
  }

 private:
  char _byte_at(qpdf_offset_t offset) {
    _load_block_containing(offset);
    return block_[static_cast<size_t>(offset - block_start_)];
  }

  // Precondition: offset is below size_. Blocks start at multiples of the block size and the last
  // one may be short: with blocks of 100 bytes in a 260-byte file, offset 250 loads 60 bytes from
  // 200.
  void _load_block_containing(qpdf_offset_t offset) {
    if (offset >= block_start_ && offset < block_start_ + static_cast<qpdf_offset_t>(block_.size())) return;
    const auto block = static_cast<qpdf_offset_t>(QPDF_INPUT_BLOCK_BYTES);
    block_start_ = offset - offset % block;
    const auto n = static_cast<size_t>(std::min(block, size_ - block_start_));
    block_.resize(n);
    file_.clear();
    file_.seekg(block_start_);
    file_.read(block_.data(), static_cast<std::streamsize>(n));
    if (static_cast<size_t>(file_.gcount()) != n) {
      // An empty block matches no offset, so a later call reads from the file again instead of
      // serving half-filled bytes.
      block_.clear();
      throw QPDFExc(qpdf_e_system, name_, "", offset, "read " + std::to_string(n) + " bytes");
    }
  }

  std::string name_;
  std::ifstream file_;
  qpdf_offset_t size_ = 0;
  qpdf_offset_t pos_ = 0;
  qpdf_offset_t block_start_ = 0;
  std::vector<char> block_;
};

thread_local std::size_t _opened_on_this_thread = 0;

}  // namespace

std::shared_ptr<InputSource> open_qpdf_input(const std::filesystem::path& path) {
  return std::make_shared<_BlockFileSource>(path);
}

void process_pdf_file(QPDF& pdf, const std::filesystem::path& path, const char* password) {
  // Counted before the opening, so an attempt that throws counts too.
  ++_opened_on_this_thread;
  pdf.processInputSource(open_qpdf_input(path), password);
}

std::size_t qpdf_files_opened_on_this_thread() { return _opened_on_this_thread; }

std::shared_ptr<QPDF> open_pdf_for_reading(const std::filesystem::path& path, PdfSession* session) {
  // A kept document is returned without a look at path, so one session must serve one file only.
  if (session != nullptr && session->qpdf()) return session->qpdf()->document;
  auto pdf = std::make_shared<QPDF>();
  pdf->setSuppressWarnings(true);
  process_pdf_file(*pdf, path);
  // Reached only after the parse succeeded; a file that fails to open leaves the session empty.
  if (session != nullptr) session->qpdf() = std::make_shared<QpdfKept>(QpdfKept{pdf});
  return pdf;
}

}  // namespace kelvra::platform
