/*
 * Walks the images of a PDF's pages and reads or replaces the data of those stored as JPEG. The
 * page tree is checked against its limits before qpdf lists the pages, and each image found is
 * handed to the caller's visitor, which can pass it to the reading and replacing functions. Data
 * is read through a sink with a fixed upper size, so memory use stays bounded.
 */
#include "platform/qpdf_embedded.hpp"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <set>
#include <stdexcept>

#include "platform/pdf_limits.hpp"
#include "platform/qpdf_page_tree.hpp"

namespace kelvra::platform {
namespace {

// Collects a stream's data up to the limit and gives up beyond it, so that a
// stream made to unpack to gigabytes is never held in memory.
class _BoundedSink : public Pipeline {
 public:
  explicit _BoundedSink(std::string& out) : Pipeline("bounded sink", nullptr), out_(out) {}
  void write(unsigned char const* data, size_t len) override {
    // The stored size never passes the limit, so the subtraction cannot wrap. A chunk that does
    // not fit is dropped whole.
    if (len > MAX_PDF_IMAGE_STREAM_BYTES - out_.size()) {
      exceeded = true;
      throw std::length_error("image stream too large");
    }
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  bool exceeded = false;

 private:
  std::string& out_;
};

// The filters of a stream as a list of names ("/DCTDecode", ...).
std::vector<std::string> _filters(QPDFObjectHandle dict) {
  std::vector<std::string> names;
  QPDFObjectHandle filter = dict.getKey("/Filter");
  if (filter.isName()) names.push_back(filter.getName());
  if (filter.isArray()) {
    for (int i = 0; i < filter.getArrayNItems(); ++i) {
      QPDFObjectHandle f = filter.getArrayItem(i);
      // An entry that is no name still takes a place, as an empty string, so that the count and
      // the last position match the array.
      names.push_back(f.isName() ? f.getName() : std::string());
    }
  }
  return names;
}

}  // namespace

std::vector<QPDFObjectHandle> bounded_pages(QPDF& pdf) {
  check_page_tree(pdf);
  return pdf.getAllPages();
}

void for_each_page_image(QPDF& pdf, const std::function<void(QPDFObjectHandle& image)>& visit) {
  std::set<QPDFObjGen> seen;
  for (QPDFObjectHandle& page : bounded_pages(pdf)) {
    QPDFPageObjectHelper(page).forEachImage(true, [&](QPDFObjectHandle& image, QPDFObjectHandle&,
                                                      const std::string&) {
      if (!image.isStream()) return;
      // An indirect image shared by several pages is visited once. A direct one has no object
      // number to recognise it by, so it is visited wherever it occurs.
      if (image.isIndirect() && !seen.insert(image.getObjGen()).second) return;
      visit(image);
    });
  }
}

std::optional<JpegStream> read_jpeg_stream(QPDFObjectHandle& image) {
  const std::vector<std::string> filters = _filters(image.getDict());
  // Filters are listed in decoding order, so the data is a JPEG at its core only when DCT comes
  // last.
  if (filters.empty() || filters.back() != "/DCTDecode") return std::nullopt;
  JpegStream out;
  _BoundedSink sink(out.bytes);
  bool filtered = false;
  // Generalized decoding undoes lossless filters (Flate, LZW, ASCII) and stops before DCT.
  const bool ok = image.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true);
  if (sink.exceeded) return JpegStream{{}, true};
  // With DCT alone the stored bytes are already the JPEG. With more filters, data that qpdf passed
  // on unfiltered still carries the outer ones and is no JPEG to edit.
  if (!ok || (filters.size() > 1 && !filtered)) return std::nullopt;
  return out;
}

void replace_jpeg_stream(QPDFObjectHandle& image, const std::string& jpeg) {
  QPDFObjectHandle dict = image.getDict();
  QPDFObjectHandle parms = dict.getKey("/DecodeParms");
  // Parameters in an array pair with the filters by position. The new data carries DCT alone, so
  // only the last entry still applies; those of the dropped filters would be misread as its own.
  if (parms.isArray()) {
    const int last = parms.getArrayNItems() - 1;
    parms = last >= 0 ? parms.getArrayItem(last) : QPDFObjectHandle::newNull();
  }
  if (!parms.isDictionary()) parms = QPDFObjectHandle::newNull();
  image.replaceStreamData(jpeg, QPDFObjectHandle::newName("/DCTDecode"), parms);
}

}  // namespace kelvra::platform
