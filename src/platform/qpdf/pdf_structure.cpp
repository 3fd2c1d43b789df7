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
// damage; everything else becomes one of a few texts the user can act on.
std::string _message_for(const QPDFExc& e) {
  std::string message;
  switch (e.getErrorCode()) {
    case qpdf_e_system:
      message = "PDFファイルを読み込めませんでした（ファイルを開けないか、読み取り中にエラーが起きました）";
      break;
    case qpdf_e_unsupported:
      message = "PDFファイルに対応していない仕組みが使われているため開けませんでした";
      break;
    case qpdf_e_pages:
      message = "PDFファイルのページ構成が壊れているため読み取れませんでした";
      break;
    case qpdf_e_damaged_pdf:
    case qpdf_e_object:
      message = "PDFファイルが壊れているため開けませんでした";
      break;
    default:
      message = "PDFファイルを読み取れませんでした";
      break;
  }
  if (!e.getMessageDetail().empty()) message += "（詳細: " + e.getMessageDetail() + "）";
  return message;
}

std::array<double, 4> _media_box(QPDFPageObjectHelper& page, std::size_t number) {
  QPDFObjectHandle box = page.getMediaBox();
  if (box.isArray() && box.getArrayNItems() == 4) {
    std::array<double, 4> out{};
    bool numeric = true;
    for (int i = 0; i < 4; ++i) {
      QPDFObjectHandle item = box.getArrayItem(i);
      numeric = numeric && item.isNumber();
      if (numeric) out[static_cast<std::size_t>(i)] = item.getNumericValue();
    }
    if (numeric) return out;
  }
  throw PdfStructureError(std::to_string(number) +
                          "ページ目の用紙サイズ（MediaBox）が読み取れないため、PDFファイルを確認できませんでした");
}

PdfStructure _read(const std::filesystem::path& path) {
  std::shared_ptr<QPDF> document;
  try {
    document = open_pdf_for_reading(path);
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
  check_page_tree(pdf);
  std::size_t number = 0;
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    out.media_boxes.push_back(_media_box(page, ++number));
  }
  return out;
}

}  // namespace

PdfStructure read_pdf_structure(const std::filesystem::path& path) {
  try {
    return _read(path);
  } catch (const PdfStructureError&) {
    throw;
  } catch (const PdfLimitError&) {
    throw;
  } catch (const QPDFExc& e) {
    throw PdfStructureError(_message_for(e));
  } catch (const std::bad_alloc&) {
    throw PdfStructureError("PDFファイルが大きすぎるか壊れているため、メモリが足りず読み取れませんでした");
  } catch (const std::exception& e) {
    throw PdfStructureError(std::string("PDFファイルを読み取れませんでした（詳細: ") + e.what() + "）");
  }
}

}  // namespace kelvra::platform
