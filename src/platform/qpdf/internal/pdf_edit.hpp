#pragma once
// What the files of the PDF writer share: the documents and pages being
// edited, and qpdf's failures turned into ours. Internal to platform/qpdf
// (brings in qpdf).

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4  // std::shared_ptr throughout, no PointerHolder
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/Pipeline.hh>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/os/filesystem.hpp"
#include "platform/pdf/pdf_limits.hpp"
#include "platform/qpdf/internal/qpdf_page_tree.hpp"
#include "platform/qpdf/pdf_writer.hpp"

namespace kelvra::platform {

struct PdfEditDocument::Impl {
  std::shared_ptr<QPDF> pdf;
  std::filesystem::path source;
  // Overlays are drawn as pages of one side document, so that the font they
  // share is copied into this document once.
  std::unique_ptr<QPDF> overlays;
  QPDFObjectHandle overlay_fonts;  // name -> font, in `overlays`
  // The stamp fonts as copied into this document, and the codes drawn with
  // them; their /ToUnicode maps are written with the document.
  std::map<QPDFObjGen, QPDFObjectHandle> stamp_fonts;
  std::set<unsigned> used_codes;
  std::optional<std::vector<QPDFPageObjectHelper>> page_list;
  // Set by shrink(): written with object streams and every stream packed again.
  bool compact = false;

  // qpdf checks the whole page tree when it lists the pages: done once, and
  // only when more than the first page is asked for.
  std::vector<QPDFPageObjectHelper>& pages() {
    if (!page_list) {
      check_page_tree(*pdf);
      page_list = QPDFPageDocumentHelper(*pdf).getAllPages();
    }
    return *page_list;
  }

  // The whole document as PdfEditDocument::write writes it, into `out`.
  void write_to(Pipeline& out);
};

struct PdfEditPage::Impl {
  std::shared_ptr<PdfEditDocument::Impl> doc;
  QPDFPageObjectHelper page;
};

// Turns qpdf's failures into ours, naming the file and the step.
template <typename F>
auto qpdf_guard(const std::filesystem::path& path, PdfEditStep step, F&& f) -> decltype(f()) {
  const std::int64_t step_figure = static_cast<std::int64_t>(step);
  try {
    return f();
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) throw Error(ErrorCode::PDF_EDIT_PASSWORD, {.path = path});
    throw Error(ErrorCode::PDF_EDIT_FAILED, {.path = path, .detail = e.getMessageDetail(), .figures = {step_figure}});
  } catch (const QPDFSystemError& e) {
    // A failed system call inside qpdf: its error number, not its English.
    const int error = e.getErrno() != 0 ? e.getErrno() : EIO;
    throw std::filesystem::filesystem_error("qpdf", path, std::error_code(error, std::generic_category()));
  } catch (const Error& e) {
    if (e.code() != ErrorCode::PDF_OVER_LIMIT) throw;
    throw Error(ErrorCode::PDF_EDIT_LIMIT, {.path = path, .figures = {step_figure}, .limit = e.limit()});
  } catch (const std::filesystem::filesystem_error&) {
    throw;  // a write that failed (a full disk): the system's reason, the right file
  } catch (const std::bad_alloc&) {
    throw;  // said as such by the caller, not as a damaged file
  } catch (const std::logic_error&) {
    throw;
  } catch (const std::exception& e) {
    throw Error(ErrorCode::PDF_EDIT_FAILED, {.path = path, .detail = e.what(), .figures = {step_figure}});
  }
}

// The /ToUnicode map of the stamp font for the codes a document drew with it
// (pdf_stamp.cpp); written into the document with it.
std::string to_unicode_cmap(const std::set<unsigned>& codes);

}  // namespace kelvra::platform
