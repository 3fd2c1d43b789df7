#pragma once
// What one page of a PDF may take while the content reader interprets it:
// characters, filled rectangles, nested graphics states, path points and
// operators. Reaching a limit stops the page through the engine's cookie.
// Internal to platform/mupdf (brings in MuPDF).

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <cstddef>
#include <string>

#include "errors/error.hpp"

namespace kelvra::platform {

enum class PageLimit { NONE, PAGE_CHARS, PAGE_RECTS, GSTATE_DEPTH, PATH_POINTS, PAGE_OPERATORS, MEMORY, TIME };

// What one page may still take. Plain data: it lives in MuPDF callbacks.
// Reaching a limit asks the interpreter to stop at its next operator (the
// cookie's abort flag) instead of throwing through MuPDF.
struct PageBudget {
  fz_cookie* cookie = nullptr;
  std::size_t chars = 0;
  std::size_t rects = 0;
  PageLimit exceeded = PageLimit::NONE;
  std::size_t depth = 0;      // graphics states saved and not yet restored
  std::size_t points = 0;     // points of the path being built
  std::size_t operators = 0;  // operators interpreted on the page
  std::size_t marked = 0;     // marked-content sequences begun and not yet ended
  std::size_t stamp_at = 0;   // the depth at which our own stamp's sequence began; 0 outside it

  // What one content stream left open (saved states, a marked sequence, a
  // path) ends with it; the counts of the page go on.
  void end_stream() { depth = marked = stamp_at = points = 0; }
};

// The marked-content tag around the evidence-number stamp that this program
// draws on its copies: what lies inside it is ours, not the document's, and
// is neither text nor a covering box of the document.
inline constexpr const char* STAMP_MARKED_CONTENT_TAG = "KelvraStamp";

inline bool inside_stamp(const PageBudget* b) { return b->stamp_at != 0; }

void exceed_page_limit(PageBudget* b, PageLimit what);

// The limit that was reached, with its bound.
Limit page_limit(PageLimit what);

// What pdf_run_page_contents does, with the run processor's operators
// counted against `budget`. The page's transparency group is left out: it
// changes neither the text nor the shapes' boxes. `default_cs`, the page's
// default colour spaces, are what a recording of the drawing needs (forms
// and Type 3 glyphs are drawn in them); null where nothing is recorded.
void run_counted_contents(fz_context* ctx, pdf_page* page, fz_device* device, PageBudget* budget,
                          fz_default_colorspaces* default_cs = nullptr);

// The same for the appearances of the page's annotations and form fields
// that a viewer shows, in their order, within the same budget.
void run_counted_annotations(fz_context* ctx, pdf_page* page, fz_device* device, PageBudget* budget);

}  // namespace kelvra::platform
