#include "platform/qpdf/pdf_writer.hpp"

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4  // std::shared_ptr throughout, no PointerHolder
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>

#include <algorithm>
#include <mutex>
#include <optional>

#include "platform/image/jpeg_segments.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/os/safe_write.hpp"
#include "platform/pdf/pdf_limits.hpp"
#include "platform/qpdf/internal/pdf_edit.hpp"
#include "platform/qpdf/internal/qpdf_embedded.hpp"
#include "platform/qpdf/internal/qpdf_input.hpp"

namespace kelvra::platform {

const char* const EMPTY_XMP_PACKET =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

namespace {

PdfRect _rect(const QPDFObjectHandle::Rectangle& r) {
  return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
}

// Hands qpdf's output to a checked file.
class _CheckedPipeline : public Pipeline {
 public:
  explicit _CheckedPipeline(CheckedFile& file) : Pipeline("checked output", nullptr), file_(file) {}
  void write(unsigned char const* data, size_t len) override { file_.write(reinterpret_cast<const char*>(data), len); }
  void finish() override {}

 private:
  CheckedFile& file_;
};

// Counts what passes and keeps nothing; past its bound it only notes that.
class _BoundedCount : public Pipeline {
 public:
  explicit _BoundedCount(std::size_t bound) : Pipeline("bounded count", nullptr), bound_(bound) {}
  void write(unsigned char const*, size_t len) override {
    seen_ += len;
    if (seen_ > bound_) throw std::length_error("over the bound");  // stops the decoding
  }
  void finish() override {}
  bool exceeded() const { return seen_ > bound_; }

 private:
  std::size_t bound_;
  std::size_t seen_ = 0;
};

// Counts the bytes of a document being written, for its size without the
// file. Once *stop is set it ends the writing by throwing _CountStopped,
// once: qpdf finishes its pipelines while that unwinds (in destructors),
// and what they still hand on is taken without a word.
struct _CountStopped {};

class _StoppableCount : public Pipeline {
 public:
  explicit _StoppableCount(const std::atomic<bool>* stop) : Pipeline("written size", nullptr), stop_(stop) {}
  void write(unsigned char const*, size_t len) override {
    if (stopped_) return;
    if (stop_ && stop_->load(std::memory_order_relaxed)) {
      stopped_ = true;
      throw _CountStopped{};
    }
    bytes_ += static_cast<std::int64_t>(len);
  }
  void finish() override {}
  std::int64_t bytes() const { return bytes_; }

 private:
  const std::atomic<bool>* stop_;
  bool stopped_ = false;
  std::int64_t bytes_ = 0;
};

}  // namespace

PdfEditPage::PdfEditPage(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

PdfRect PdfEditPage::media_box() const {
  return _rect(impl_->page.getMediaBox().getArrayAsRectangle());
}

PdfRect PdfEditPage::visible_box() const {
  const PdfRect media = media_box();
  const PdfRect crop = _rect(impl_->page.getCropBox().getArrayAsRectangle());
  PdfRect visible{std::max(media.llx, crop.llx), std::max(media.lly, crop.lly), std::min(media.urx, crop.urx),
                  std::min(media.ury, crop.ury)};
  if (visible.width() <= 0 || visible.height() <= 0) return media;
  return visible;
}

int PdfEditPage::rotation() const {
  QPDFObjectHandle rotate = impl_->page.getAttribute("/Rotate", false);
  if (!rotate.isInteger()) return 0;
  const long long r = ((rotate.getIntValue() % 360) + 360) % 360;
  return r % 90 == 0 ? static_cast<int>(r) : 0;
}

double PdfEditPage::displayed_width() const {
  const PdfRect box = visible_box();
  return rotation() % 180 == 0 ? box.width() : box.height();
}

double PdfEditPage::displayed_height() const {
  const PdfRect box = visible_box();
  return rotation() % 180 == 0 ? box.height() : box.width();
}

PdfEditDocument::PdfEditDocument(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfEditDocument::~PdfEditDocument() = default;
PdfEditDocument::PdfEditDocument(PdfEditDocument&&) noexcept = default;
PdfEditDocument& PdfEditDocument::operator=(PdfEditDocument&&) noexcept = default;

PdfEditDocument PdfEditDocument::open(const std::filesystem::path& path) {
  auto impl = std::make_shared<Impl>();
  impl->source = path;
  qpdf_guard(path, PdfEditStep::OPEN, [&] {
    impl->pdf = std::make_shared<QPDF>();
    impl->pdf->setSuppressWarnings(true);
    process_pdf_file(*impl->pdf, path);
  });
  return PdfEditDocument(impl);
}

PdfEditDocument PdfEditDocument::create_empty() {
  auto impl = std::make_shared<Impl>();
  impl->pdf = std::make_shared<QPDF>();
  impl->pdf->emptyPDF();
  return PdfEditDocument(impl);
}

void PdfEditDocument::append_pages_of(const PdfEditDocument& other) {
  qpdf_guard(other.impl_->source, PdfEditStep::MERGE, [&] {
    QPDFPageDocumentHelper pages(*impl_->pdf);
    // A page of another document is copied in by qpdf (copyForeignObject).
    for (auto& page : other.impl_->pages()) pages.addPage(page, false);
    impl_->page_list.reset();
  });
}

int PdfEditDocument::page_count() const {
  return qpdf_guard(impl_->source, PdfEditStep::COUNT_PAGES, [&] { return static_cast<int>(impl_->pages().size()); });
}

PdfEditPage PdfEditDocument::page(int index) {
  if (index < 0 || index >= page_count()) throw std::out_of_range("page index out of range");
  return PdfEditPage(std::make_shared<PdfEditPage::Impl>(
      PdfEditPage::Impl{impl_, impl_->pages()[static_cast<std::size_t>(index)]}));
}

void PdfEditDocument::remove_info_and_xmp() {
  qpdf_guard(impl_->source, PdfEditStep::REMOVE_METADATA, [&] {
    QPDFObjectHandle info = impl_->pdf->getTrailer().getKey("/Info");
    if (info.isDictionary()) {
      for (const auto& key : info.getKeys()) info.removeKey(key);
    }
    QPDFObjectHandle metadata = impl_->pdf->getRoot().getKey("/Metadata");
    if (metadata.isStream()) {
      metadata.replaceStreamData(EMPTY_XMP_PACKET, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }
  });
}

void PdfEditDocument::remove_embedded_metadata() {
  qpdf_guard(impl_->source, PdfEditStep::REMOVE_METADATA, [&] {
    QPDF& pdf = *impl_->pdf;
    pdf.getRoot().removeKey("/PieceInfo");
    for (QPDFObjectHandle& page : bounded_pages(pdf)) {
      page.removeKey("/PieceInfo");
      page.removeKey("/Metadata");
    }
    for_each_page_image(pdf, [&](QPDFObjectHandle& image) {
      image.getDict().removeKey("/Metadata");
      const std::optional<JpegStream> jpeg = read_jpeg_stream(image, MAX_PDF_IMAGE_STREAM_BYTES);
      if (!jpeg) return;
      if (jpeg->cut_off) {
        // Kept as it is, a photograph's Exif would travel on although removal was asked for.
        throw Error(ErrorCode::PDF_EMBEDDED_IMAGE_TOO_LARGE,
                    {.path = impl_->source,
                     .figures = {static_cast<std::int64_t>(MAX_PDF_IMAGE_STREAM_BYTES / (1024 * 1024))}});
      }
      if (const std::optional<std::string> cut = without_jpeg_metadata(jpeg->bytes)) replace_jpeg_stream(image, *cut);
    });
  });
}

void PdfEditDocument::Impl::write_to(Pipeline& out) {
  if (!stamp_fonts.empty()) {
    const std::string cmap = to_unicode_cmap(used_codes);
    for (auto& [id, font] : stamp_fonts) font.replaceKey("/ToUnicode", pdf->newStream(cmap));
  }
  // qpdf always writes XMP packets unpacked and holds each in memory to
  // measure it: one that unpacks to gigabytes is refused before that.
  for (QPDFObjectHandle& object : pdf->getAllObjects()) {
    if (!object.isStream() || !object.getDict().isDictionaryOfType("/Metadata")) continue;
    _BoundedCount count(MAX_WRITTEN_XMP_BYTES);
    try {
      object.pipeStreamData(&count, 0, qpdf_dl_all, true);
    } catch (const std::length_error&) {
    }
    if (count.exceeded()) {
      throw Error(ErrorCode::PDF_XMP_TOO_LARGE,
                  {.path = source, .figures = {static_cast<std::int64_t>(MAX_WRITTEN_XMP_BYTES >> 20)}});
    }
  }
  // qpdf writes /Size only when the trailer has one: a source whose
  // trailer was rebuilt without it would give a copy that needs repair.
  QPDFObjectHandle trailer = pdf->getTrailer();
  if (!trailer.hasKey("/Size")) trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
  QPDFWriter writer(*pdf);
  writer.setOutputPipeline(&out);
  // Streams go out as they came, still compressed: decoding them (qpdf's
  // default) lets a small file that unpacks to gigabytes (an XMP packet
  // of zeros) take that much memory and be stored unpacked.
  writer.setDecodeLevel(qpdf_dl_none);
  // The service refuses protected files, and a source whose encryption
  // dictionary qpdf reads only in part (a misspelt /Length) would be
  // encrypted again with a key no reader derives.
  writer.setPreserveEncryption(false);
  if (compact) {
    // Every stream qpdf can decode without loss is packed again, small
    // objects share compressed object streams. Data still streams
    // through: only each stream's packed bytes are held.
    static std::once_flag level_set;
    std::call_once(level_set, [] { Pl_Flate::setCompressionLevel(9); });
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setCompressStreams(true);
    writer.setDecodeLevel(qpdf_dl_generalized);
    writer.setRecompressFlate(true);
  }
  writer.write();
}

void PdfEditDocument::write(const std::filesystem::path& path) {
  qpdf_guard(impl_->source, PdfEditStep::WRITE, [&] {
    // qpdf's own file output does not report a failed flush or close (a
    // full disk shows only then), so every byte goes through a checked file.
    CheckedFile file(path);
    _CheckedPipeline pipeline(file);
    impl_->write_to(pipeline);
    file.close();
  });
}

std::optional<std::int64_t> PdfEditDocument::written_size(const std::atomic<bool>* stop) {
  return qpdf_guard(impl_->source, PdfEditStep::WRITE, [&]() -> std::optional<std::int64_t> {
    _StoppableCount count(stop);
    try {
      impl_->write_to(count);
    } catch (const _CountStopped&) {
      return std::nullopt;
    }
    return count.bytes();
  });
}

}  // namespace kelvra::platform

namespace kelvra::platform {
namespace {

// Opens `path` with `password` (none: the empty one). A password that was
// given and refused is said as such, not as a file that needs one.
void _open_with(QPDF& pdf, const std::filesystem::path& path, const std::string* password) {
  try {
    process_pdf_file(pdf, path, password ? password->c_str() : nullptr);
  } catch (const QPDFExc& e) {
    if (password && e.getErrorCode() == qpdf_e_password) throw Error(ErrorCode::PDF_WRONG_PASSWORD, {.path = path});
    throw;
  }
}

}  // namespace

void write_pdf_decrypted(const std::filesystem::path& source, const std::string* password,
                         const std::filesystem::path& output) {
  qpdf_guard(source, PdfEditStep::DECRYPT, [&] {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    _open_with(pdf, source, password);
    QPDFObjectHandle trailer = pdf.getTrailer();
    if (!trailer.hasKey("/Size")) trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
    CheckedFile file(output);
    _CheckedPipeline pipeline(file);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&pipeline);
    // Only the encryption goes: each stream keeps its filters, so that the
    // copy's content decodes to exactly what the source's decoded to.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setPreserveEncryption(false);
    writer.write();
    file.close();
  });
}

bool pdf_password_opens(const std::filesystem::path& path, const std::string& password) {
  return qpdf_guard(path, PdfEditStep::OPEN, [&] {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    try {
      process_pdf_file(pdf, path, password.c_str());
    } catch (const QPDFExc& e) {
      if (e.getErrorCode() == qpdf_e_password) return false;
      throw;
    }
    return true;
  });
}

bool pdf_is_encrypted(const std::filesystem::path& path) {
  return qpdf_guard(path, PdfEditStep::OPEN_WRITTEN, [&] {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    try {
      process_pdf_file(pdf, path);
    } catch (const QPDFExc& e) {
      if (e.getErrorCode() == qpdf_e_password) return true;
      throw;
    }
    return pdf.isEncrypted() || pdf.getTrailer().hasKey("/Encrypt");
  });
}

}  // namespace kelvra::platform
