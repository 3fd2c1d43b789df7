#pragma once
// One open PDF for all the checks of one file. The page check and the
// metadata reader each ask for the same file through qpdf; while a
// PdfReuseScope lives on a thread, the second asks get the document the
// first one opened (the same path, size and modification time) instead of
// parsing the file again. Outside a scope every reader opens its own, and
// when the scope ends the document and its open file are let go, so no input
// file stays open after its checks (on Windows an open file cannot be
// replaced). Implemented with the qpdf opener in qpdf_input.cpp.

#include <cstddef>

namespace kelvra::platform {

class PdfReuseScope {
 public:
  PdfReuseScope();
  ~PdfReuseScope();
  PdfReuseScope(const PdfReuseScope&) = delete;
  PdfReuseScope& operator=(const PdfReuseScope&) = delete;
};

// How many files this thread has opened with qpdf for reading, for tests and
// benchmarks that check one file is parsed once.
std::size_t qpdf_files_opened_on_this_thread();

}  // namespace kelvra::platform
