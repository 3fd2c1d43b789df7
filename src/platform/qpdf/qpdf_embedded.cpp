#include "platform/qpdf/internal/qpdf_embedded.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <new>
#include <set>
#include <stdexcept>

#include "platform/pdf/pdf_limits.hpp"
#include "platform/qpdf/internal/qpdf_page_tree.hpp"

namespace kelvra::platform {
namespace {

struct _LimitReached : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Collects a stream's data up to a limit and stops the reading there, so
// that a stream made to unpack to gigabytes is never held in memory.
class _BoundedSink : public Pipeline {
 public:
  _BoundedSink(std::string& out, std::size_t limit) : Pipeline("bounded sink", nullptr), out_(out), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    const std::size_t room = limit_ - out_.size();
    out_.append(reinterpret_cast<const char*>(data), std::min(len, room));
    if (len > room) {
      exceeded = true;
      throw _LimitReached("image stream longer than the limit");
    }
  }
  void finish() override {}
  bool exceeded = false;

 private:
  std::string& out_;
  std::size_t limit_;
};

}  // namespace

std::vector<std::string> stream_filter_names(QPDFObjectHandle dict) {
  std::vector<std::string> names;
  QPDFObjectHandle filter = dict.getKey("/Filter");
  if (filter.isName()) names.push_back(filter.getName());
  if (filter.isArray()) {
    for (int i = 0; i < filter.getArrayNItems(); ++i) {
      QPDFObjectHandle f = filter.getArrayItem(i);
      names.push_back(f.isName() ? f.getName() : std::string());
    }
  }
  return names;
}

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
      if (image.isIndirect() && !seen.insert(image.getObjGen()).second) return;
      visit(image);
    });
  }
}

namespace {

std::optional<JpegStream> _read_jpeg_stream(QPDFObjectHandle& image, std::size_t max_bytes) {
  const std::vector<std::string> filters = stream_filter_names(image.getDict());
  if (filters.empty() || filters.back() != "/DCTDecode") return std::nullopt;
  // qpdf undoes a chain of filters only when it can undo all of them, and DCT
  // it does not undo at this level: the filters before DCT are undone on a
  // loose copy of the stream that carries only them. The raw data is at most
  // the file's size; the unpacked data is what the limit bounds.
  QPDFObjectHandle source = image;
  if (filters.size() > 1) {
    QPDF* owner = image.getOwningQPDF();
    if (owner == nullptr) return std::nullopt;
    const std::shared_ptr<Buffer> raw = image.getRawStreamData();
    source = QPDFObjectHandle::newStream(
        owner, std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()));
    QPDFObjectHandle dict = image.getDict();
    QPDFObjectHandle filter = dict.getKey("/Filter");
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    QPDFObjectHandle lossless_filters = QPDFObjectHandle::newArray();
    QPDFObjectHandle lossless_parms = QPDFObjectHandle::newArray();
    for (std::size_t i = 0; i + 1 < filters.size(); ++i) {
      const int at = static_cast<int>(i);
      lossless_filters.appendItem(filter.getArrayItem(at));
      lossless_parms.appendItem(parms.isArray() ? parms.getArrayItem(at) : QPDFObjectHandle::newNull());
    }
    source.getDict().replaceKey("/Filter", lossless_filters);
    source.getDict().replaceKey("/DecodeParms", lossless_parms);
  }
  JpegStream out;
  // Room for the JPEG at once when only DCT is stored: a scanned page's
  // megabytes are then written once, not copied along as the text grows.
  QPDFObjectHandle length = image.getDict().getKey("/Length");
  if (filters.size() == 1 && length.isInteger() && length.getIntValue() > 0) {
    out.bytes.reserve(static_cast<std::size_t>(std::min<long long>(length.getIntValue(), static_cast<long long>(max_bytes))));
  }
  _BoundedSink sink(out.bytes, max_bytes);
  bool filtered = false;
  bool ok = false;
  try {
    ok = source.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true);
  } catch (const _LimitReached&) {
    // The sink stopped the reading; qpdf passes that on for data held in memory.
  }
  if (sink.exceeded) {
    out.cut_off = true;
    return out;
  }
  if (!ok || (filters.size() > 1 && !filtered)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<JpegStream> read_jpeg_stream(QPDFObjectHandle& image, std::size_t max_bytes) {
  try {
    return _read_jpeg_stream(image, max_bytes);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // A stream whose data cannot be read shows no picture and no Exif block
    // to any reader; it is left as it is, like any image that is no JPEG.
    return std::nullopt;
  }
}

void replace_jpeg_stream(QPDFObjectHandle& image, const std::string& jpeg) {
  QPDFObjectHandle dict = image.getDict();
  QPDFObjectHandle parms = dict.getKey("/DecodeParms");
  if (parms.isArray()) {
    const int last = parms.getArrayNItems() - 1;
    parms = last >= 0 ? parms.getArrayItem(last) : QPDFObjectHandle::newNull();
  }
  if (!parms.isDictionary()) parms = QPDFObjectHandle::newNull();
  image.replaceStreamData(jpeg, QPDFObjectHandle::newName("/DCTDecode"), parms);
}

}  // namespace kelvra::platform
