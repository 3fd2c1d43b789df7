// The stamp drawn over a page: its CID font, the text and frames of an
// overlay as page content, and how wide a label comes out.
#include "platform/qpdf/pdf_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/qpdf/internal/pdf_edit.hpp"
#include "text/utf8.hpp"

namespace kelvra::platform {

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

}  // namespace

// Copying text from the stamp gives the label back: every code the document
// uses maps to itself, except the two full-width stand-ins, which map to
// their ASCII originals. Only used codes are listed, so that readers which
// go through the CID (several codes can share one) still find the right text.
std::string to_unicode_cmap(const std::set<unsigned>& codes) {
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

void PdfEditPage::place_overlay(const PdfOverlay& overlay) {
  PdfEditDocument::Impl& doc = *impl_->doc;
  QPDF& pdf = *doc.pdf;
  QPDFPageObjectHelper& page = impl_->page;
  qpdf_guard(doc.source, PdfEditStep::STAMP, [&] {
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

}  // namespace kelvra::platform
