#pragma once
// What the checks of one PDF share while the scan looks at it: the document
// as qpdf parsed it (the page sizes, the metadata) and the pages' text as
// MuPDF read it (the covered-text check reads it, the personal-information
// check searches it). The scan makes one session per file and hands it to
// each check, so that each engine parses the file once whatever order the
// checks run in. What it holds, the open file included, is let go with the
// session (on Windows an open file cannot be replaced). A check given no
// session reads the file on its own.

#include <memory>

namespace kelvra::platform {

struct QpdfKept;   // in qpdf/internal/qpdf_input.hpp
struct MupdfKept;  // in mupdf/pdf_content.cpp

class PdfSession {
 public:
  PdfSession() = default;
  PdfSession(const PdfSession&) = delete;
  PdfSession& operator=(const PdfSession&) = delete;

  // For the engines' own adapters: empty until the first reader fills them.
  std::shared_ptr<QpdfKept>& qpdf() { return qpdf_; }
  std::shared_ptr<MupdfKept>& mupdf() { return mupdf_; }

 private:
  std::shared_ptr<QpdfKept> qpdf_;
  std::shared_ptr<MupdfKept> mupdf_;
};

}  // namespace kelvra::platform
