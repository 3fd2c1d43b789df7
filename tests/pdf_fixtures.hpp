#pragma once
// PDFs written by the tests themselves (with qpdf), so every fixture shows the
// one thing it is about. Pages get the standard font /F1 (Helvetica,
// WinAnsiEncoding) and the graphics state /Half (fill and stroke at 50 %
// opacity, "/Half gs") in their resources; content streams are given verbatim.

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/mupdf/pdf_content.hpp"

namespace kelvra::testing {

// The limit that cut a reading short, in the words of the notes; empty when none did.
std::string limit_reason(const platform::PdfReading& reading);

using PdfRect = std::array<double, 4>;  // x0, y0, x1, y1 in PDF points, as written

struct PdfFormXObject {
  std::string name;  // resource name without the slash, used as "/name Do"
  PdfRect bbox{0, 0, 1000, 1000};
  std::string content;
};

struct PdfAnnotation {
  std::string subtype;  // "Highlight", "Square", "Redact", "FreeText", "Widget", ...
  PdfRect rect{0, 0, 0, 0};
  std::string entries;     // more dictionary entries as PDF source, e.g. "/IC [0 0 0] /F 2"
  std::string appearance;  // content of a normal appearance (/AP /N) over the rect, with /F1; none when empty
};

struct PdfPageSpec {
  PdfRect media_box{0, 0, 595, 842};
  // The media box goes on the page tree's root instead of the page, so the page
  // only inherits it (all pages of the document must then share it).
  bool inherit_media_box = false;
  std::optional<PdfRect> crop_box;
  int rotate = 0;  // written only when not 0
  std::string content;
  std::vector<PdfFormXObject> forms;
  std::vector<PdfAnnotation> annotations;
};

struct PdfEncryptionSpec {
  std::string user_password;  // empty: opens without a password
  std::string owner_password = "owner";
  bool allow_print_low = true;
  bool allow_print_high = true;
  bool allow_extract = true;
  bool allow_modify = true;
};

struct PdfSpec {
  std::vector<PdfPageSpec> pages;
  std::optional<PdfEncryptionSpec> encryption;
  std::vector<std::pair<std::string, std::string>> info;  // /Info key (no slash) and text value
  std::optional<std::string> xmp;  // the catalogue's /Metadata stream
};

void write_pdf(const std::filesystem::path& path, const PdfSpec& spec);
std::string pdf_bytes(const PdfSpec& spec);

// Content-stream snippets. Text is PDF literal-string text in WinAnsi, written
// with escapes for ( ) and backslash.
std::string pdf_text(double x, double y, double size, const std::string& text);
// A filled rectangle ("re f") in the given grey (0 black, 1 white).
std::string pdf_filled_rect(double x, double y, double w, double h, double grey = 0);

// A file assembled from raw object bodies ("<< /Type /Catalog ... >>") numbered
// from 1, with a correct cross-reference table; object 1 is the catalog. For
// fixtures that qpdf would refuse to write (a page-tree loop, a bad annotation).
std::string raw_pdf(const std::vector<std::string>& objects);
// A stream object body for raw_pdf, /Length filled in.
std::string raw_stream(const std::string& data, const std::string& extra_dict_entries = "");
// A PDF of one page more than the page limit, each page its own A4 page
// object drawing the same content stream.
std::string pdf_over_the_page_limit(const std::string& content);

// A one-page PDF showing `text` (Helvetica, 24 pt), encrypted with RC4 (V 2,
// R 3, a 40-bit key) so that it opens with the empty password, and whose
// encryption dictionary spells /Length as /Wength: readers take the 40-bit
// default and read it.
std::string rc4_pdf_with_misspelt_key_length(const std::string& text);

// Every page's text as a viewer draws it, this program's own stamp included
// (the content checks leave the stamp out): the characters in the engine's
// order, without the spaces and line breaks between words.
std::vector<std::string> drawn_page_texts(const std::filesystem::path& path);

// The bytes compressed with zlib, as a /FlateDecode stream holds them.
std::string zlib_deflated(const std::string& data);

// Two pages of 200 x 150 pt showing an 8 x 8 grey `jpeg`: page 1 as a plain
// DCT image with its own XMP (also the page's), and through a form XObject as
// a second image stored deflated and then DCT-encoded; page 2 the first image
// again. /PieceInfo in the catalogue and on page 1 as asked; /Info has Author.
std::string pdf_with_embedded_photos(const std::string& jpeg, bool catalogue_piece_info, bool page_piece_info);

// An A4 page (595.28 x 841.89 pt) showing `content`, by default one blue
// rectangle: the page of the processing tests that are not about the page.
PdfPageSpec a4_page(std::string content = "0 0 1 rg 100 100 200 150 re f\n");

// What a written PDF holds, read back with qpdf.
std::map<std::string, std::string> pdf_info(const std::filesystem::path& path);
std::optional<std::string> pdf_xmp(const std::filesystem::path& path);
// The decoded content streams of each page, joined per page.
std::vector<std::string> pdf_page_contents(const std::filesystem::path& path);

}  // namespace kelvra::testing
