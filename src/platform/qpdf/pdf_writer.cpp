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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "platform/image/jpeg_segments.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/os/safe_write.hpp"
#include "platform/pdf/pdf_limits.hpp"
#include "platform/qpdf/internal/qpdf_embedded.hpp"
#include "platform/qpdf/internal/qpdf_input.hpp"
#include "platform/qpdf/internal/qpdf_page_tree.hpp"
#include "text/utf8.hpp"

namespace kelvra::platform {

const char* const EMPTY_XMP_PACKET =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

namespace {

// Stamps are drawn on the window's thread while the preview renders on
// another, so the registry is shared between threads.
struct _FontRegistry {
  std::mutex mutex;
  std::set<std::string> names;
};

_FontRegistry& _registered_fonts() {
  static _FontRegistry fonts;
  return fonts;
}

// The code of a character under UniJIS-UCS2-HW-H. In Adobe-Japan1 the
// half-width "~" is an overline and "\" a yen sign, so both go out as their
// full-width forms; characters beyond the BMP have no UCS-2 code.
unsigned _ucs2_code(char32_t cp) {
  if (cp == U'~') return 0xFF5E;
  if (cp == U'\\') return 0xFF3C;
  if (cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0x3013;
  return static_cast<unsigned>(cp);
}

int _advance_units(unsigned code) { return code >= 0x20 && code <= 0x7E ? 500 : 1000; }

std::string _number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4f", std::abs(v) < 5e-5 ? 0.0 : v);
  std::string s = buffer;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string _hex4(unsigned code) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04X", code);
  return buffer;
}

// Copying text from the stamp gives the label back: every code the document
// uses maps to itself, except the two full-width stand-ins, which map to
// their ASCII originals. Only used codes are listed, so that readers which
// go through the CID (several codes can share one) still find the right text.
std::string _to_unicode_cmap(const std::set<unsigned>& codes) {
  std::vector<std::string> entries;
  for (const unsigned code : codes) {
    const unsigned unicode = code == 0xFF5E ? 0x7E : code == 0xFF3C ? 0x5C : code;
    std::string entry = "<";
    entry.append(_hex4(code)).append("> <").append(_hex4(unicode)).append(">");
    entries.push_back(std::move(entry));
  }
  std::ostringstream out;
  out << "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
         "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
         "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  for (std::size_t i = 0; i < entries.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, entries.size() - i);
    out << n << " beginbfchar\n";
    for (std::size_t k = 0; k < n; ++k) out << entries[i + k] << "\n";
    out << "endbfchar\n";
  }
  out << "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out.str();
}

QPDFObjectHandle _make_font(QPDF& pdf, const std::string& name) {
  QPDFObjectHandle descriptor = QPDFObjectHandle::parse(
      "<< /Type /FontDescriptor /FontName /" + name +
      " /Flags 4 /FontBBox [-92 -250 1010 922] /ItalicAngle 0 /Ascent 752 /Descent -221"
      " /CapHeight 737 /StemV 114 >>");
  QPDFObjectHandle cid_font = QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + name +
      " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>"
      " /DW 1000 /W [231 325 500] >>");
  cid_font.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor));
  QPDFObjectHandle font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                                                  " /Encoding /UniJIS-UCS2-HW-H >>");
  font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({pdf.makeIndirectObject(cid_font)}));
  return pdf.makeIndirectObject(font);
}

std::string _color(const PdfRgb& c, const char* op) {
  return _number(c.r) + " " + _number(c.g) + " " + _number(c.b) + " " + op + "\n";
}

std::string _overlay_content(const PdfOverlay& overlay, const std::vector<std::string>& font_resources) {
  std::string out;
  for (const auto& r : overlay.rectangles) {
    out += "q\n" + _color(r.stroke, "RG") + _number(r.line_width) + " w\n" + _number(r.x) + " " + _number(r.y) +
           " " + _number(r.width) + " " + _number(r.height) + " re\nS\nQ\n";
  }
  for (std::size_t i = 0; i < overlay.texts.size(); ++i) {
    const auto& t = overlay.texts[i];
    std::string hex;
    for (const char32_t cp : text::decode_utf8(t.utf8)) hex += _hex4(_ucs2_code(cp));
    const double start = t.right_x - pdf_text_advance(t.utf8, t.font_size);
    out += "q\nBT\n" + font_resources[i] + " " + _number(t.font_size) + " Tf\n" + _color(t.fill, "rg") +
           _number(start) + " " + _number(t.baseline_y) + " Td\n<" + hex + "> Tj\nET\nQ\n";
  }
  return out;
}

PdfRect _rect(const QPDFObjectHandle::Rectangle& r) {
  return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
}

// Turns qpdf's failures into ours, naming the file.
template <typename F>
auto _guard(const std::filesystem::path& path, const char* doing, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) {
      throw PdfPasswordError("パスワードで保護されたPDFのため開けません：" + path_to_utf8(path));
    }
    throw PdfWriteError(std::string(doing) + "：" + path_to_utf8(path) + "（" + e.getMessageDetail() + "）");
  } catch (const PdfWriteError&) {
    throw;
  } catch (const PdfLimitError& e) {
    throw PdfEditLimitError(std::string(doing) + "：" + path_to_utf8(path) + "（" + e.what() + "）", e.what());
  } catch (const std::filesystem::filesystem_error&) {
    throw;  // a write that failed (a full disk): the system's reason, the right file
  } catch (const std::bad_alloc&) {
    throw;  // said as such by the caller, not as a damaged file
  } catch (const std::logic_error&) {
    throw;
  } catch (const std::exception& e) {
    throw PdfWriteError(std::string(doing) + "：" + path_to_utf8(path) + "（" + e.what() + "）");
  }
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

}  // namespace

void register_pdf_cid_font(const std::string& name) {
  _FontRegistry& fonts = _registered_fonts();
  const std::lock_guard lock(fonts.mutex);
  fonts.names.insert(name);
}

bool pdf_cid_font_registered(const std::string& name) {
  _FontRegistry& fonts = _registered_fonts();
  const std::lock_guard lock(fonts.mutex);
  return fonts.names.count(name) > 0;
}

double pdf_text_advance(const std::string& utf8, double font_size) {
  int units = 0;
  for (const char32_t cp : text::decode_utf8(utf8)) units += _advance_units(_ucs2_code(cp));
  return units / 1000.0 * font_size;
}

struct PdfEditDocument::Impl {
  std::shared_ptr<QPDF> pdf;
  std::filesystem::path source;
  // Overlays are drawn as pages of one side document, so that the font they
  // share is copied into this document once.
  std::unique_ptr<QPDF> overlays;
  QPDFObjectHandle overlay_fonts;  // name -> font, in `overlays`
  // The stamp fonts as copied into this document, and the codes drawn with
  // them; their /ToUnicode maps are written with the document.
  std::map<QPDFObjGen, QPDFObjectHandle> stamp_fonts;
  std::set<unsigned> used_codes;
  std::optional<std::vector<QPDFPageObjectHelper>> page_list;

  // qpdf checks the whole page tree when it lists the pages: done once, and
  // only when more than the first page is asked for.
  std::vector<QPDFPageObjectHelper>& pages() {
    if (!page_list) {
      check_page_tree(*pdf);
      page_list = QPDFPageDocumentHelper(*pdf).getAllPages();
    }
    return *page_list;
  }

};

struct PdfEditPage::Impl {
  std::shared_ptr<PdfEditDocument::Impl> doc;
  QPDFPageObjectHelper page;
};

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

void PdfEditPage::place_overlay(const PdfOverlay& overlay) {
  PdfEditDocument::Impl& doc = *impl_->doc;
  QPDF& pdf = *doc.pdf;
  QPDFPageObjectHelper& page = impl_->page;
  _guard(doc.source, "PDFにスタンプを重ねられません", [&] {
    // qpdf turns only 90, 180 and 270 into a placing matrix; an equivalent
    // angle such as -90 is written in that form first.
    const int rotation = this->rotation();
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (rotate.isInteger() && rotate.getIntValue() != rotation) {
      page.getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotation));
    }

    if (!doc.overlays) {
      doc.overlays = std::make_unique<QPDF>();
      doc.overlays->emptyPDF();
      doc.overlay_fonts = QPDFObjectHandle::newDictionary();
    }
    QPDF& side = *doc.overlays;
    QPDFObjectHandle font_dict = QPDFObjectHandle::newDictionary();
    std::vector<std::string> font_resources;
    for (const auto& text : overlay.texts) {
      if (!pdf_cid_font_registered(text.font_name)) {
        throw std::logic_error("PDF font not registered: " + text.font_name);
      }
      const std::string key = "/" + text.font_name;
      if (!doc.overlay_fonts.hasKey(key)) doc.overlay_fonts.replaceKey(key, _make_font(side, text.font_name));
      const std::string resource = "/F" + std::to_string(font_resources.size() + 1);
      font_dict.replaceKey(resource, doc.overlay_fonts.getKey(key));
      font_resources.push_back(resource);
    }
    QPDFObjectHandle overlay_page = side.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 " + _number(overlay.width) + " " + _number(overlay.height) + "] >>"));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", font_dict);
    overlay_page.replaceKey("/Resources", resources);
    overlay_page.replaceKey("/Contents", side.newStream(_overlay_content(overlay, font_resources)));
    QPDFPageObjectHelper overlay_helper(overlay_page);
    QPDFObjectHandle form = pdf.copyForeignObject(overlay_helper.getFormXObjectForPage());
    QPDFObjectHandle copied_fonts = form.getDict().getKey("/Resources").getKey("/Font");
    for (const auto& resource : font_resources) {
      QPDFObjectHandle font = copied_fonts.getKey(resource);
      doc.stamp_fonts.emplace(font.getObjGen(), font);
    }
    for (const auto& text : overlay.texts) {
      for (const char32_t cp : text::decode_utf8(text.utf8)) doc.used_codes.insert(_ucs2_code(cp));
    }

    // Own copies of the resource dictionaries: they may be shared with other pages.
    QPDFObjectHandle page_resources = page.getAttribute("/Resources", false);
    page_resources = page_resources.isDictionary() ? page_resources.shallowCopy() : QPDFObjectHandle::newDictionary();
    QPDFObjectHandle xobjects = page_resources.getKey("/XObject");
    xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
    page_resources.replaceKey("/XObject", xobjects);
    page.getObjectHandle().replaceKey("/Resources", page_resources);
    int min_suffix = 1;
    const std::string name = page_resources.getUniqueResourceName("/Fx", min_suffix);
    xobjects.replaceKey(name, form);

    const PdfRect box = visible_box();
    const std::string placing = page.placeFormXObject(form, name, {box.llx, box.lly, box.urx, box.ury}, true, true, false);
    page.addPageContents(pdf.newStream("q\n"), true);
    page.addPageContents(pdf.newStream("\nQ\n/" + std::string(STAMP_MARKED_CONTENT_TAG) + " BMC\n" + placing + "EMC\n"),
                         false);
  });
}

PdfEditDocument::PdfEditDocument(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfEditDocument::~PdfEditDocument() = default;
PdfEditDocument::PdfEditDocument(PdfEditDocument&&) noexcept = default;
PdfEditDocument& PdfEditDocument::operator=(PdfEditDocument&&) noexcept = default;

PdfEditDocument PdfEditDocument::open(const std::filesystem::path& path) {
  auto impl = std::make_shared<Impl>();
  impl->source = path;
  _guard(path, "PDFを開けません（壊れている可能性があります）", [&] {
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
  _guard(other.impl_->source, "PDFのページを結合できません", [&] {
    QPDFPageDocumentHelper pages(*impl_->pdf);
    // A page of another document is copied in by qpdf (copyForeignObject).
    for (auto& page : other.impl_->pages()) pages.addPage(page, false);
    impl_->page_list.reset();
  });
}

int PdfEditDocument::page_count() const {
  return _guard(impl_->source, "PDFのページを読み取れません", [&] { return static_cast<int>(impl_->pages().size()); });
}

PdfEditPage PdfEditDocument::page(int index) {
  if (index < 0 || index >= page_count()) throw std::out_of_range("page index out of range");
  return PdfEditPage(std::make_shared<PdfEditPage::Impl>(
      PdfEditPage::Impl{impl_, impl_->pages()[static_cast<std::size_t>(index)]}));
}

void PdfEditDocument::remove_info_and_xmp() {
  _guard(impl_->source, "PDFのメタデータを削除できません", [&] {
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
  _guard(impl_->source, "PDFのメタデータを削除できません", [&] {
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
        throw PdfWriteError("埋め込み画像が大きすぎるため（上限 " +
                            std::to_string(MAX_PDF_IMAGE_STREAM_BYTES / (1024 * 1024)) +
                            "MB）、PDFのメタデータを削除できません：" + path_to_utf8(impl_->source));
      }
      if (const std::optional<std::string> cut = without_jpeg_metadata(jpeg->bytes)) replace_jpeg_stream(image, *cut);
    });
  });
}

void PdfEditDocument::write(const std::filesystem::path& path) {
  _guard(impl_->source, "PDFを書き出せません", [&] {
    if (!impl_->stamp_fonts.empty()) {
      const std::string cmap = _to_unicode_cmap(impl_->used_codes);
      for (auto& [id, font] : impl_->stamp_fonts) font.replaceKey("/ToUnicode", impl_->pdf->newStream(cmap));
    }
    // qpdf always writes XMP packets unpacked and holds each in memory to
    // measure it: one that unpacks to gigabytes is refused before that.
    for (QPDFObjectHandle& object : impl_->pdf->getAllObjects()) {
      if (!object.isStream() || !object.getDict().isDictionaryOfType("/Metadata")) continue;
      _BoundedCount count(MAX_WRITTEN_XMP_BYTES);
      try {
        object.pipeStreamData(&count, 0, qpdf_dl_all, true);
      } catch (const std::length_error&) {
      }
      if (count.exceeded()) {
        throw PdfWriteError("XMPメタデータが展開すると " + std::to_string(MAX_WRITTEN_XMP_BYTES >> 20) +
                            " MB を超えるため、このPDFはそのまま書き出せません（メタデータ除去を選ぶと空にして書き出せます）：" +
                            path_to_utf8(impl_->source));
      }
    }
    // qpdf writes /Size only when the trailer has one: a source whose
    // trailer was rebuilt without it would give a copy that needs repair.
    QPDFObjectHandle trailer = impl_->pdf->getTrailer();
    if (!trailer.hasKey("/Size")) trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
    // qpdf's own file output does not report a failed flush or close (a
    // full disk shows only then), so every byte goes through a checked file.
    CheckedFile file(path);
    _CheckedPipeline pipeline(file);
    QPDFWriter writer(*impl_->pdf);
    writer.setOutputPipeline(&pipeline);
    // Streams go out as they came, still compressed: decoding them (qpdf's
    // default) lets a small file that unpacks to gigabytes (an XMP packet
    // of zeros) take that much memory and be stored unpacked.
    writer.setDecodeLevel(qpdf_dl_none);
    // The service refuses protected files, and a source whose encryption
    // dictionary qpdf reads only in part (a misspelt /Length) would be
    // encrypted again with a key no reader derives.
    writer.setPreserveEncryption(false);
    writer.write();
    file.close();
  });
}

namespace {

// Digests a stream's decoded bytes (FNV-1a over 64 bits) up to a bound and
// stops the decoding there (qpdf takes the stop for a failed decoding, so
// the sink remembers that it was full).
class _DigestSink : public Pipeline {
 public:
  explicit _DigestSink(std::size_t bound) : Pipeline("digest", nullptr), bound_(bound) {}
  void write(unsigned char const* data, size_t len) override {
    const std::size_t take = std::min(len, bound_ - seen_);
    for (std::size_t i = 0; i < take; ++i) hash_ = (hash_ ^ data[i]) * 0x100000001B3ull;
    seen_ += take;
    if (take < len) {
      full_ = true;
      throw std::length_error("enough decoded");
    }
  }
  void finish() override {}
  std::size_t seen() const { return seen_; }
  bool full() const { return full_; }
  std::string digest(bool decoded) const {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%016llx:%zu%s", static_cast<unsigned long long>(hash_), seen_,
                  decoded ? "" : ":undecodable");
    return buffer;
  }

 private:
  std::size_t bound_;
  std::size_t seen_ = 0;
  bool full_ = false;
  std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

// A warning as comparable text: its detail, every digit as 0.
std::string _warning_kind(const QPDFExc& warning) {
  std::string detail = warning.getMessageDetail();
  for (char& c : detail) {
    if (c >= '0' && c <= '9') c = '0';
  }
  return std::to_string(static_cast<int>(warning.getErrorCode())) + " " + detail;
}

void _collect_warnings(QPDF& pdf, PdfReadFacts& facts) {
  for (const QPDFExc& warning : pdf.getWarnings()) facts.warnings.insert(_warning_kind(warning));
}

// Whether a name of the document holds a '#' (written #23 in the file).
// qpdf writes that character as it is, never as #23, and warns of a stray
// '#' when it reads such a name back, with the same name as the result.
bool _has_pound_in_names(std::vector<QPDFObjectHandle> objects) {
  std::vector<QPDFObjectHandle> pending;
  for (QPDFObjectHandle& object : objects) {
    pending.push_back(object.isStream() ? object.getDict() : object);
    while (!pending.empty()) {
      QPDFObjectHandle item = pending.back();
      pending.pop_back();
      if (item.isName() && item.getName().find('#') != std::string::npos) return true;
      if (item.isArray()) {
        for (int i = 0; i < item.getArrayNItems(); ++i) {
          QPDFObjectHandle element = item.getArrayItem(i);
          if (!element.isIndirect()) pending.push_back(element);
        }
      } else if (item.isDictionary()) {
        for (const std::string& key : item.getKeys()) {
          if (key.find('#') != std::string::npos) return true;
          QPDFObjectHandle value = item.getKey(key);
          if (!value.isIndirect()) pending.push_back(value);
        }
      }
    }
  }
  return false;
}

// The warning that qpdf gives when it reads a name with a stray '#'.
std::string _stray_pound_warning_kind() {
  try {
    QPDFObjectHandle::parse("/a#b");
  } catch (const QPDFExc& e) {
    return _warning_kind(e);
  }
  return {};
}

// The streams of a page's /Contents: one stream, or the streams of an array.
std::vector<QPDFObjectHandle> _content_streams(QPDFObjectHandle page) {
  QPDFObjectHandle contents = page.getKey("/Contents");
  std::vector<QPDFObjectHandle> streams;
  if (contents.isStream()) streams.push_back(contents);
  if (contents.isArray()) {
    for (int i = 0; i < contents.getArrayNItems(); ++i) {
      QPDFObjectHandle item = contents.getArrayItem(i);
      if (item.isStream()) streams.push_back(item);
    }
  }
  return streams;
}

// Reads every object (as writing does, so that the warnings of the source
// and of its copy come from the same reading), lists the pages within the
// limits and digests their content streams, each stream once however many
// pages show it.
PdfReadFacts _read_facts(QPDF& pdf, std::size_t decode_budget) {
  PdfReadFacts facts;
  if (_has_pound_in_names(pdf.getAllObjects())) facts.warnings.insert(_stray_pound_warning_kind());
  std::map<QPDFObjGen, std::string> digests;
  for (QPDFObjectHandle& page : bounded_pages(pdf)) {
    std::vector<std::string>& page_digests = facts.page_streams.emplace_back();
    for (QPDFObjectHandle& stream : _content_streams(page)) {
      const QPDFObjGen id = stream.getObjGen();
      if (const auto known = digests.find(id); id.isIndirect() && known != digests.end()) {
        page_digests.push_back(known->second);
        continue;
      }
      std::string digest;
      if (facts.decoded_bytes < decode_budget) {
        _DigestSink sink(std::min(COMPARED_STREAM_PREFIX_BYTES, decode_budget - facts.decoded_bytes));
        bool decoded = false;
        bool filtered = false;
        try {
          decoded = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_specialized, true);
        } catch (const std::length_error&) {
          if (!sink.full()) throw;
        }
        facts.decoded_bytes += sink.seen();
        digest = sink.digest(decoded || sink.full());
      }
      if (id.isIndirect()) digests.emplace(id, digest);
      page_digests.push_back(std::move(digest));
    }
  }
  _collect_warnings(pdf, facts);
  return facts;
}

}  // namespace

PdfReadFacts read_pdf_source_facts(const std::filesystem::path& path) {
  return _guard(path, "PDFを開けません（壊れている可能性があります）", [&] {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    process_pdf_file(pdf, path);
    return _read_facts(pdf, COMPARED_DOCUMENT_BYTES);
  });
}

PdfReadFacts read_pdf_written_facts(const std::filesystem::path& path, std::size_t decode_budget) {
  return _guard(path, "書き出したPDFを開き直せません", [&] {
    // What was just written needs no repair: without recovery, a cut-off
    // file (no trailer) or a broken cross-reference table fails here.
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.setAttemptRecovery(false);
    process_pdf_file(pdf, path);
    return _read_facts(pdf, decode_budget);
  });
}

}  // namespace kelvra::platform
