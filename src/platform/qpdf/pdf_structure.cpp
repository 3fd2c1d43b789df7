/*
 * Opens a PDF through qpdf and turns it into one plain result or one Error. The reader fetches the
 * document, copies the encryption flags, has the page tree checked and then collects a box per
 * page. A refused password ends this early as a normal result, while other failures travel up as
 * exceptions to the public function, which translates them.
 */
#include "platform/qpdf/pdf_structure.hpp"

// qpdf 11 warns unless told which PointerHolder era the code is written for.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <string>

#include "platform/os/filesystem.hpp"
#include "platform/pdf/pdf_limits.hpp"
#include "platform/qpdf/internal/qpdf_input.hpp"
#include "platform/qpdf/internal/qpdf_page_tree.hpp"

namespace kelvra::platform {
namespace {

// qpdf's error codes are the one place where a password refusal differs from
// damage; everything else becomes one of a few errors the user can act on.
Error _error_for(const QPDFExc& e) {
  ErrorCode code = ErrorCode::PDF_UNREADABLE;
  switch (e.getErrorCode()) {
    case qpdf_e_system: code = ErrorCode::PDF_OPEN_FAILED; break;
    case qpdf_e_unsupported: code = ErrorCode::PDF_UNSUPPORTED_FEATURE; break;
    case qpdf_e_pages: code = ErrorCode::PDF_PAGES_DAMAGED; break;
    case qpdf_e_damaged_pdf:
    case qpdf_e_object: code = ErrorCode::PDF_DAMAGED; break;
    // Codes not listed above keep PDF_UNREADABLE.
    default: break;
  }
  return Error(code, {.detail = e.getMessageDetail()});
}

// Corners are returned in the order written, not sorted, so x0 may exceed x1. The number serves
// only the error.
std::array<double, 4> _media_box(QPDFPageObjectHelper& page, std::size_t number) {
  QPDFObjectHandle box = page.getMediaBox();
  if (box.isArray() && box.getArrayNItems() == 4) {
    std::array<double, 4> out{};
    bool numeric = true;
    for (int i = 0; i < 4; ++i) {
      QPDFObjectHandle item = box.getArrayItem(i);
      // Once one item fails, the flag stays false: [0 0 /A 792] stops being read at index 2 and
      // ends in the throw.
      numeric = numeric && item.isNumber();
      if (numeric) out[static_cast<std::size_t>(i)] = item.getNumericValue();
    }
    if (numeric) return out;
  }
  throw Error(ErrorCode::PDF_MEDIA_BOX_UNREADABLE, {.figures = {static_cast<std::int64_t>(number)}});
}

PdfStructure _read(const std::filesystem::path& path, PdfSession* session) {
  std::shared_ptr<QPDF> document;
  try {
    document = open_pdf_for_reading(path, session);
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) return PdfStructure{.needs_password = true};
    throw;
  }
  QPDF& pdf = *document;
  PdfStructure out;
  out.encrypted = pdf.isEncrypted();
  if (out.encrypted) {
    out.allow_print_low_res = pdf.allowPrintLowRes();
    out.allow_print_high_res = pdf.allowPrintHighRes();
    out.allow_extract_all = pdf.allowExtractAll();
  }
  // Must precede getAllPages, which walks the whole tree.
  check_page_tree(pdf);
  std::size_t number = 0;
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    // Incremented first, so errors count pages from 1.
    out.media_boxes.push_back(_media_box(page, ++number));
  }
  return out;
}

}  // namespace

PdfStructure read_pdf_structure(const std::filesystem::path& path, PdfSession* session) {
  try {
    return _read(path, session);
  } catch (const Error&) {
    // Handlers run from specific to general: QPDFExc and bad_alloc are std::exceptions too, and
    // the last handler would flatten them to PDF_UNREADABLE.
    throw;
  } catch (const QPDFExc& e) {
    throw _error_for(e);
  } catch (const std::bad_alloc&) {
    throw Error(ErrorCode::PDF_OUT_OF_MEMORY);
  } catch (const std::exception& e) {
    throw Error(ErrorCode::PDF_UNREADABLE, {.detail = e.what()});
  }
}

}  // namespace kelvra::platform
