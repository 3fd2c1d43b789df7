/*
 * Writes PDFs for the tests in two ways and reads results back. pdf_bytes turns a PdfSpec into a
 * document through qpdf, which takes care of object numbers and offsets. raw_pdf joins
 * hand-written objects and computes the cross-reference table itself, for structures that need
 * exact control; there the position of an object in the list is its number, and references in the
 * text rely on it. The readers open a finished file again with qpdf, or with the renderer for the
 * text that is really drawn.
 */
#include "pdf_fixtures.hpp"

#include <zlib.h>

// qpdf 11 warns unless told which PointerHolder era the code is written for.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "platform/os/filesystem.hpp"
#include "platform/pdf/pdf_limits.hpp"
#include "platform/mupdf/pdf_render.hpp"
#include "text/utf8.hpp"
#include "test_support.hpp"
#include "wording/error_text.hpp"

namespace kelvra::testing {

// Empty when the reading hit no limit, so a test can compare the result with "" for success.
std::string limit_reason(const platform::PdfReading& reading) {
  return reading.limit ? wording::limit_text(*reading.limit) : std::string();
}
namespace {

// Three decimals are kept, enough for the A4 size 595.28 x 841.89.
QPDFObjectHandle _rect_array(const PdfRect& r) {
  return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
      QPDFObjectHandle::newReal(r[0], 3), QPDFObjectHandle::newReal(r[1], 3),
      QPDFObjectHandle::newReal(r[2], 3), QPDFObjectHandle::newReal(r[3], 3)});
}

// A form looks up fonts in its own resources, so it gets /F1 too and pdf_text output works inside
// it. The handles share the underlying object, which is why changes to `dict` reach the stream.
QPDFObjectHandle _form(QPDF& pdf, const PdfFormXObject& form, const QPDFObjectHandle& font) {
  auto stream = pdf.newStream(form.content);
  auto dict = stream.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/BBox", _rect_array(form.bbox));
  dict.replaceKey("/Resources", QPDFObjectHandle::parse("<< /Font << >> >>"));
  dict.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
  return stream;
}

QPDFObjectHandle _page(QPDF& pdf, const PdfPageSpec& spec, const QPDFObjectHandle& font) {
  auto page = QPDFObjectHandle::newDictionary();
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  // A page without its own box depends on pdf_bytes to put one on the page tree root.
  if (!spec.inherit_media_box) page.replaceKey("/MediaBox", _rect_array(spec.media_box));
  if (spec.crop_box) page.replaceKey("/CropBox", _rect_array(*spec.crop_box));
  if (spec.rotate != 0) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(spec.rotate));
  // Page content can use /F1 for text, "/Half gs" for half transparency and the name of a form
  // with Do.
  auto resources = QPDFObjectHandle::parse("<< /Font << >> /XObject << >> /ExtGState << /Half << /ca 0.5 /CA 0.5 >> >> >>");
  resources.getKey("/Font").replaceKey("/F1", font);
  for (const auto& form : spec.forms) {
    resources.getKey("/XObject").replaceKey("/" + form.name, _form(pdf, form, font));
  }
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", pdf.newStream(spec.content));
  if (!spec.annotations.empty()) {
    auto annots = QPDFObjectHandle::newArray();
    for (const auto& a : spec.annotations) {
      auto annot = QPDFObjectHandle::newDictionary();
      annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
      annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/" + a.subtype));
      annot.replaceKey("/Rect", _rect_array(a.rect));
      if (!a.entries.empty()) {
        auto more = QPDFObjectHandle::parse("<< " + a.entries + " >>");
        // These entries come after the standard keys and replace them when they use the same name,
        // so a test can override /Rect or /Subtype. An /AP given here is in turn replaced when the
        // annotation has an appearance.
        for (const auto& key : more.getKeys()) annot.replaceKey(key, more.getKey(key));
      }
      if (!a.appearance.empty()) {
        // The appearance has its own origin: a rect of [100 200 150 220] gets the box [0 0 50 20].
        // This needs the lower left corner first in the rect.
        const PdfFormXObject form{.name = "", .bbox = {0, 0, a.rect[2] - a.rect[0], a.rect[3] - a.rect[1]},
                                  .content = a.appearance};
        auto ap = QPDFObjectHandle::newDictionary();
        ap.replaceKey("/N", _form(pdf, form, font));
        annot.replaceKey("/AP", ap);
      }
      annots.appendItem(pdf.makeIndirectObject(annot));
    }
    page.replaceKey("/Annots", annots);
  }
  return pdf.makeIndirectObject(page);
}

void _encrypt(QPDFWriter& writer, const PdfEncryptionSpec& e) {
  // High-quality printing includes low, so it is tested first and allow_print_low then makes no
  // difference.
  const qpdf_r3_print_e print = e.allow_print_high  ? qpdf_r3p_full
                                : e.allow_print_low ? qpdf_r3p_low
                                                    : qpdf_r3p_none;
  // Revision 6 means AES with a 256-bit key. The fixed arguments allow accessibility, assembly,
  // annotation and form filling, and encrypt the metadata too; extraction, other changes and
  // printing follow the spec.
  writer.setR6EncryptionParameters(e.user_password.c_str(), e.owner_password.c_str(), true,
                                   e.allow_extract, true, true, true, e.allow_modify, print, true);
}

// RC4, as the standard security handler of PDF uses it.
std::string _rc4(const std::string& key, const std::string& data) {
  // The state starts as the numbers 0 to 255 and is only ever swapped, so it stays a permutation.
  // The key is repeated over it and must not be empty, because its length is the divisor.
  unsigned char state[256];
  for (int i = 0; i < 256; ++i) state[i] = static_cast<unsigned char>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + state[i] + static_cast<unsigned char>(key[static_cast<std::size_t>(i) % key.size()])) & 0xFF;
    std::swap(state[i], state[j]);
  }
  std::string out = data;
  // Each data byte is XORed with one byte of the key stream, so the output has the length of the
  // input and a second run with the same key restores it.
  int i = 0, j = 0;
  for (char& c : out) {
    i = (i + 1) & 0xFF;
    j = (j + state[i]) & 0xFF;
    std::swap(state[i], state[j]);
    c = static_cast<char>(static_cast<unsigned char>(c) ^ state[(state[i] + state[j]) & 0xFF]);
  }
  return out;
}

std::string _hex(const std::string& bytes) {
  std::string out;
  char digits[3];
  for (const char c : bytes) {
    // The cast matters for bytes from 0x80 up: a negative char would be widened to ffffffe2
    // instead of e2. The buffer holds two digits and the terminating null.
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
    out += digits;
  }
  return out;
}

// Makes text fit between the parentheses of a PDF literal string: a(b becomes a\(b. The backslash
// needs it as well, or it would start an escape itself.
std::string _escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string pdf_bytes(const PdfSpec& spec) {
  QPDF pdf;
  pdf.emptyPDF();
  // One indirect font object is shared by the pages and forms.
  auto font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  QPDFPageDocumentHelper pages(pdf);
  for (const auto& page_spec : spec.pages) {
    // `false` appends instead of inserting at the front, so the pages keep the order of the spec.
    pages.addPage(QPDFPageObjectHelper(_page(pdf, page_spec, font)), false);
  }
  // Only the first page is asked, and its box then serves all pages that inherit. A spec with
  // inheriting pages must therefore set the flag on the first one.
  if (!spec.pages.empty() && spec.pages.front().inherit_media_box) {
    pdf.getRoot().getKey("/Pages").replaceKey("/MediaBox", _rect_array(spec.pages.front().media_box));
  }
  if (!spec.info.empty()) {
    auto info = QPDFObjectHandle::newDictionary();
    for (const auto& [key, value] : spec.info) {
      info.replaceKey("/" + key, QPDFObjectHandle::newUnicodeString(value));
    }
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));
  }
  // Presence counts, not content: an XMP string that is set but empty still yields a /Metadata
  // stream.
  if (spec.xmp) {
    auto metadata = pdf.newStream(*spec.xmp);
    metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    pdf.getRoot().replaceKey("/Metadata", metadata);
  }
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setStaticID(true);  // same bytes on every run
  // Encryption has to be set up before write(), and the buffer can be fetched only after it.
  if (spec.encryption) _encrypt(writer, *spec.encryption);
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

void write_pdf(const std::filesystem::path& path, const PdfSpec& spec) { write_file(path, pdf_bytes(spec)); }

// Spaces and line breaks are dropped because the renderer derives many of them from the layout;
// expected texts must be written without them. A page with no text gives an empty string, so the
// index stays the page number.
std::vector<std::string> drawn_page_texts(const std::filesystem::path& path) {
  std::vector<std::string> pages;
  const int count = platform::pdf_render_page_count(path);
  for (int i = 0; i < count; ++i) {
    std::u32string text;
    for (const auto& ch : platform::pdf_page_chars(path, i).chars) {
      if (ch.c != U' ' && ch.c != U'\n') text += ch.c;
    }
    pages.push_back(text::encode_utf8(text));
  }
  return pages;
}

// x and y give the start of the baseline, measured from the lower left. pdf_text(72, 720, 24,
// "Hi") yields "BT /F1 24 Tf 72 720 Td (Hi) Tj ET".
std::string pdf_text(double x, double y, double size, const std::string& text) {
  std::ostringstream out;
  out << "BT /F1 " << size << " Tf " << x << " " << y << " Td (" << _escape(text) << ") Tj ET\n";
  return out.str();
}

// q and Q save and restore the graphics state, so the grey does not colour what is drawn
// afterwards.
std::string pdf_filled_rect(double x, double y, double w, double h, double grey) {
  std::ostringstream out;
  out << "q " << grey << " g " << x << " " << y << " " << w << " " << h << " re f Q\n";
  return out.str();
}

// /Length counts the data alone, not the line break before endstream. Extra entries are pasted
// into the dictionary as written.
std::string raw_stream(const std::string& data, const std::string& extra_dict_entries) {
  return "<< /Length " + std::to_string(data.size()) + " " + extra_dict_entries + " >>\nstream\n" +
         data + "\nendstream";
}

std::string pdf_over_the_page_limit(const std::string& content) {
  // One page more than the limit is the smallest document that exceeds it.
  const std::size_t pages = platform::MAX_PDF_PAGES + 1;
  std::string kids;
  // Objects 1 to 3 are the catalogue, the page tree and the content shared by all pages, so page i
  // is object i + 4.
  for (std::size_t i = 0; i < pages; ++i) kids += std::to_string(i + 4) + " 0 R ";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>",
                                      raw_stream(content)};
  for (std::size_t i = 0; i < pages; ++i) {
    objects.emplace_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 3 0 R >>");
  }
  return raw_pdf(objects);
}

// Object i + 1 is objects[i], and the first must be the catalogue because the trailer names 1 0 R
// as the root.
std::string raw_pdf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, since the table must point at its first
    // byte.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // The count is one higher than the number of objects because entry 0, the head of the free list,
  // belongs to the table.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const auto offset : offsets) {
    char line[32];
    // An entry must be exactly 20 bytes long, which is why a space stands before the line break:
    // readers find entry n by multiplication.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string zlib_deflated(const std::string& data) {
  // compressBound gives the largest possible result. compress then sets `size` to the length
  // really used, and the string is cut to it.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
           static_cast<uLong>(data.size()));
  out.resize(size);
  return out;
}

// The same JPEG is stored twice. Object 5 holds it as it is and is drawn on both pages, at 100 x
// 75 points on the first and 180 x 130 on the second. Object 8 wraps it in a Flate layer and is
// reached only through the form in object 7. The XMP stream in object 6 belongs to both the first
// page and image 5. The flags add editor data to the catalogue and the first page.
std::string pdf_with_embedded_photos(const std::string& jpeg, bool catalogue_piece_info, bool page_piece_info) {
  const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><dc:creator>PageAuthorName</dc:creator></x:xmpmeta>";
  const std::string piece =
      "/PieceInfo << /Photoshop << /LastModified (D:20200101) /Private << /Owner (EditorOwner) >> >> >>";
  const std::string image = "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                            "/BitsPerComponent 8 ";
  // The references are plain numbers in the text, so an object inserted in the middle would shift
  // the ones behind it.
  std::string pdf = raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R " + (catalogue_piece_info ? piece : "") + " >>",
      "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 4 0 R /Metadata 6 0 R "
      "/Resources << /XObject << /Im1 5 0 R /Fm1 7 0 R >> >> " + (page_piece_info ? piece : "") + " >>",
      raw_stream("q 100 0 0 75 10 10 cm /Im1 Do Q q /Fm1 Do Q\n"),
      raw_stream(jpeg, image + "/Filter /DCTDecode /Metadata 6 0 R"),
      raw_stream(xmp, "/Type /Metadata /Subtype /XML"),
      raw_stream("q 50 0 0 40 130 90 cm /Im2 Do Q\n",
                 "/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Resources << /XObject << /Im2 8 0 R >> >>"),
      raw_stream(zlib_deflated(jpeg), image + "/Filter [/FlateDecode /DCTDecode]"),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 10 0 R "
      "/Resources << /XObject << /Im1 5 0 R >> >> >>",
      raw_stream("q 180 0 0 130 10 10 cm /Im1 Do Q\n"),
      "<< /Author (InfoAuthorName) >>",
  });
  // The trailer stands behind all objects and the table, so inserting into it moves none of the
  // recorded offsets.
  return pdf.insert(pdf.find("/Root 1 0 R"), "/Info 11 0 R ");  // object 11
}

PdfPageSpec a4_page(std::string content) {
  return {.media_box = {0, 0, 595.28, 841.89}, .content = std::move(content)};
}

// Keys keep their slash, as in "/Author". Strings come back as UTF-8 and other values in PDF
// syntax; without an info dictionary the map is empty. No password is passed, so a file that needs
// one makes qpdf throw.
std::map<std::string, std::string> pdf_info(const std::filesystem::path& path) {
  QPDF pdf;
  pdf.processFile(platform::path_to_utf8(path).c_str());
  std::map<std::string, std::string> out;
  QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
  if (!info.isDictionary()) return out;
  for (const auto& key : info.getKeys()) {
    QPDFObjectHandle value = info.getKey(key);
    out[key] = value.isString() ? value.getUTF8Value() : value.unparse();
  }
  return out;
}

std::optional<std::string> pdf_xmp(const std::filesystem::path& path) {
  QPDF pdf;
  pdf.processFile(platform::path_to_utf8(path).c_str());
  QPDFObjectHandle metadata = pdf.getRoot().getKey("/Metadata");
  // Tells a missing /Metadata (nullopt) from an empty stream (empty string).
  if (!metadata.isStream()) return std::nullopt;
  auto buffer = metadata.getStreamData();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::vector<std::string> pdf_page_contents(const std::filesystem::path& path) {
  QPDF pdf;
  pdf.processFile(platform::path_to_utf8(path).c_str());
  std::vector<std::string> out;
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    std::string joined;
    for (auto& stream : page.getPageContents()) {
      auto buffer = stream.getStreamData();
      // A page may split its content over several streams. The line break after each keeps the
      // last token of one from running into the first of the next.
      joined.append(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
      joined += "\n";
    }
    out.push_back(joined);
  }
  return out;
}

// Encrypts by hand with a 128-bit RC4 key, but the dictionary spells the key length /Wength. A
// reader that finds no /Length and assumes the standard's default of 40 bits derives a different
// key and cannot read the text.
std::string rc4_pdf_with_misspelt_key_length(const std::string& text) {
  const std::string id(16, '\x5A');
  constexpr int KEY_BYTES = 16;
  std::string o, u;
  // The user password is empty, so the file opens without asking. The -4, the revision and the id
  // go into the key and must equal what the dictionary and the trailer state.
  QPDF::compute_encryption_O_U("", "owner", 2, 3, KEY_BYTES, -4, true, id, o, u);
  const QPDF::EncryptionData data(2, 3, KEY_BYTES, -4, o, u, "", "", "", id, true);
  const std::string key = QPDF::compute_encryption_key("", data);
  // The key of a stream depends on its object number, so the content has to remain object 4,
  // generation 0.
  const std::string content = _rc4(QPDF::compute_data_key(key, 4, 0, false, 2, 3),
                                   "BT /F1 24 Tf 72 720 Td (" + _escape(text) + ") Tj ET\n");
  std::string pdf = raw_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
      raw_stream(content),
      "<< /Filter /Standard /V 2 /R 3 /Wength 128 /P -4 /O <" + _hex(o) + "> /U <" + _hex(u) + "> >>",
  });
  return pdf.insert(pdf.find("/Root 1 0 R"), "/Encrypt 5 0 R /ID [<" + _hex(id) + "> <" + _hex(id) + ">] ");
}

}  // namespace kelvra::testing
