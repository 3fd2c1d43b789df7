#pragma once
// The characters of a structured-text page, in the engine's reading order,
// with their boxes. Internal to platform/mupdf (brings in MuPDF).

extern "C" {
#include <mupdf/fitz.h>
}

#include "platform/mupdf/pdf_content.hpp"

namespace kelvra::platform {

// A structured-text character's code as a Unicode scalar: anything the engine
// hands over outside that range (a broken font's mapping) reads as U+FFFD.
char32_t stext_code_point(int c);

// Appends the page's text to out.text (a line break after each line and each
// block) and, `with_chars`, each character with its box to out.chars.
// Returns the number of characters read.
std::size_t read_stext(const fz_stext_page* page, PdfPageContent& out, bool with_chars);

}  // namespace kelvra::platform
