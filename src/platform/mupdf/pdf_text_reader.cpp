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

namespace {

// pdf_box of the quad's bounds. A character's quad almost always has width
// and height: then its bounds are already in order and taken as they are,
// without the library calls that order the rest (and NaNs) as pdf_box does.
PdfBox _char_box(const fz_quad& quad) {
  const fz_rect r = fz_rect_from_quad(quad);
  if (r.x0 < r.x1 && r.y0 < r.y1) return PdfBox{r.x0, r.y0, r.x1, r.y1};
  return pdf_box(r);
}

// ASCII, most of many pages' characters, is appended here; the rest as the
// text module encodes it.
void _append(std::string& text, char32_t code) {
  if (code < 0x80) {
    text.push_back(static_cast<char>(code));
  } else {
    text::append_utf8(text, code);
  }
}

}  // namespace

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
        _append(out.text, code);
        if (with_chars) out.chars.push_back(PdfChar{code, _char_box(ch->quad)});
      }
      out.text += '\n';
    }
    out.text += '\n';
  }
  return count;
}

}  // namespace kelvra::platform
