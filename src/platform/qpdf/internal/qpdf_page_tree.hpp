#pragma once
// Counting the pages of a document opened with qpdf before qpdf lists them,
// within the limits of pdf_limits.hpp. Internal to platform/qpdf (brings in qpdf).

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>

namespace kelvra::platform {

// Throws Error (PDF_OVER_LIMIT) when the page tree holds more than MAX_PDF_PAGES pages,
// more than MAX_PAGE_TREE_NODES nodes or is nested deeper than
// MAX_PAGE_TREE_DEPTH. A loop is left for qpdf to report as damage.
void check_page_tree(QPDF& pdf);

}  // namespace kelvra::platform
