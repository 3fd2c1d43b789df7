/*
 * Gathers signs of personal data from one PDF: its information keys, private editor dictionaries,
 * and Exif or GPS data in embedded JPEGs. The document is only read, because a session may hand
 * the same one to other readers.
 */
#include "platform/qpdf/pdf_info.hpp"

// qpdf 11 asks every user to declare how far it has left PointerHolder behind.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "platform/image/jpeg_segments.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/pdf/pdf_limits.hpp"
#include "platform/qpdf/internal/qpdf_embedded.hpp"
#include "platform/qpdf/internal/qpdf_input.hpp"

namespace kelvra::platform {

PdfInfoKeys read_pdf_info_keys(const std::filesystem::path& path, PdfSession* session) {
  try {
    // The QPDF object owns the open file and closes it when it goes.
    std::shared_ptr<QPDF> document;
    try {
      document = open_pdf_for_reading(path, session);
    } catch (const QPDFExc& e) {
      // A required password is a result, not a failure; any other qpdf error is rethrown and ends
      // as PDF_INFO_UNREADABLE below.
      if (e.getErrorCode() == qpdf_e_password) return PdfInfoKeys{.needs_password = true};
      throw;
    }
    QPDF& pdf = *document;
    PdfInfoKeys result;
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    if (info.isDictionary()) {
      for (const std::string& key : info.getKeys())  // qpdf leaves out null values
        result.keys.push_back(key.starts_with("/") ? key.substr(1) : key);
    }
    result.piece_info = pdf.getRoot().getKey("/PieceInfo").isDictionary();
    // Runs even when the catalogue has already settled the flag, since listing the pages also
    // enforces the page limits.
    for (QPDFObjectHandle& page : bounded_pages(pdf)) {
      if (page.getKey("/PieceInfo").isDictionary()) result.piece_info = true;
    }
    for_each_page_image(pdf, [&](QPDFObjectHandle& image) {
      // The visitor cannot end the walk, so later images return here. Exif alone is not enough to
      // skip them: a later image may still hold GPS entries.
      if (result.image_gps) return;  // nothing more to learn
      // A cut-off JPEG is still parsed, from its beginning only.
      const std::optional<JpegStream> jpeg = read_jpeg_stream(image, MAX_PDF_IMAGE_HEADER_BYTES);
      if (!jpeg) return;
      const JpegMetadata found = read_jpeg_metadata(jpeg->bytes);
      result.image_exif = result.image_exif || found.exif;
      result.image_gps = result.image_gps || found.gps;
    });
    return result;
  } catch (const Error& e) {
    if (e.code() == ErrorCode::PDF_OVER_LIMIT) throw;
    throw Error(ErrorCode::PDF_INFO_UNREADABLE, {.path = path, .cause = std::make_shared<Error>(e)});
  } catch (const std::exception& e) {
    throw Error(ErrorCode::PDF_INFO_UNREADABLE, {.path = path, .detail = e.what()});
  }
}

}  // namespace kelvra::platform
