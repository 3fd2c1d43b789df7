#include "platform/pdf/pdf_limits.hpp"

namespace kelvra::platform {

// Here rather than beside the qpdf page count: both engines' readers stop on
// the page limit and must word it the same way.
std::string too_many_pages_reason() {
  return "ページ数が多すぎる（上限 " + std::to_string(MAX_PDF_PAGES) + " ページ）";
}

}  // namespace kelvra::platform
