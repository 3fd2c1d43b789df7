#pragma once
// What one page of a PDF may take while the content reader interprets it:
// characters, filled rectangles, nested graphics states, path points and
// operators. Reaching a limit stops the page through the engine's cookie.
// Platform-internal (brings in MuPDF).

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <cstddef>
#include <string>

namespace kelvra::platform {

enum class PageLimit { NONE, PAGE_CHARS, PAGE_RECTS, GSTATE_DEPTH, PATH_POINTS, PAGE_OPERATORS, TIME };

// What one page may still take. Plain data: it lives in MuPDF callbacks.
// Reaching a limit asks the interpreter to stop at its next operator (the
// cookie's abort flag) instead of throwing through MuPDF.
struct PageBudget {
  fz_cookie* cookie;
  std::size_t chars;
  std::size_t rects;
  PageLimit exceeded;
  std::size_t depth;      // graphics states saved and not yet restored
  std::size_t points;     // points of the path being built
  std::size_t operators;  // operators interpreted on the page
};

void exceed_page_limit(PageBudget* b, PageLimit what);

// The reason in the form the notes use before "ため…".
std::string page_limit_reason(PageLimit what);

// What pdf_run_page_contents does, with the run processor's operators
// counted against `budget`. The page's transparency group and default colour
// spaces are left out: they change neither the text nor the shapes' boxes.
void run_counted_contents(fz_context* ctx, pdf_page* page, fz_device* device, PageBudget* budget);

}  // namespace kelvra::platform
