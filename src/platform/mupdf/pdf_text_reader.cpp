/*
 * Flattens MuPDF's structured text into a page's UTF-8 text and, on request, a list of characters
 * with their boxes, both built from the same checked code points.
 */
#include "platform/mupdf/internal/pdf_text_reader.hpp"

#include "platform/mupdf/internal/pdf_rect_walker.hpp"
#include "text/utf8.hpp"

namespace kelvra::platform {

char32_t stext_code_point(int c) {
  // Surrogates and values beyond Unicode have no valid UTF-8 form: 0xD800 becomes U+FFFD, 0xE000
  // is kept.
  if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return U'\uFFFD';
  return static_cast<char32_t>(c);
}

// Appends to what `out` already holds; the count returned leaves out the added newlines and does
// not depend on `with_chars`.
std::size_t read_stext(const fz_stext_page* page, PdfPageContent& out, bool with_chars) {
  // Sized once: a page of thousands of characters otherwise grows both many times.
  std::size_t count = 0;
  for (const fz_stext_block* block = page->first_block; block != nullptr; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (const fz_stext_line* line = block->u.t.first_line; line != nullptr; line = line->next) {
      for (const fz_stext_char* ch = line->first_char; ch != nullptr; ch = ch->next) ++count;
    }
  }
  out.text.reserve(out.text.size() + count * 3);
  if (with_chars) out.chars.reserve(out.chars.size() + count);
  for (const fz_stext_block* block = page->first_block; block != nullptr; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (const fz_stext_line* line = block->u.t.first_line; line != nullptr; line = line->next) {
      for (const fz_stext_char* ch = line->first_char; ch != nullptr; ch = ch->next) {
        const char32_t code = stext_code_point(ch->c);
        text::append_utf8(out.text, code);
        if (with_chars) out.chars.push_back(PdfChar{code, pdf_box(fz_rect_from_quad(ch->quad))});
      }
      out.text += '\n';
    }
    // After the last line's own newline this leaves a blank line between blocks: lines "ab" and
    // "c" give "ab\nc\n\n".
    out.text += '\n';
  }
  return count;
}

}  // namespace kelvra::platform
