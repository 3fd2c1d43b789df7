#pragma once
// Opening a file for qpdf. qpdf's own file source asks the system for the
// position before every read and seeks before most of them, which throws
// away the C library's buffer each time: thousands of small reads and seeks
// for one small PDF. This source keeps one block of the file in memory and
// answers qpdf's many small reads from it; memory stays one block whatever
// the file's size. Used only inside platform/qpdf (it needs qpdf).

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>

#include <filesystem>
#include <memory>

#include "platform/pdf/pdf_session.hpp"

namespace kelvra::platform {

// Bytes read from the file at a time.
inline constexpr std::size_t QPDF_INPUT_BLOCK_BYTES = 256 * 1024;

// Throws QPDFExc (qpdf_e_system) when the file cannot be opened, as qpdf's
// own processFile does.
std::shared_ptr<InputSource> open_qpdf_input(const std::filesystem::path& path);

// pdf.processInputSource on open_qpdf_input(path).
void process_pdf_file(QPDF& pdf, const std::filesystem::path& path, const char* password = nullptr);

// What a PdfSession keeps for qpdf: the document its first reader opened.
struct QpdfKept {
  std::shared_ptr<QPDF> document;
};

// A document to read (not to change) opened without a password and with
// qpdf's warnings off; with a session, the one that the session's first
// reader opened is handed out again. Throws what processInputSource throws
// (QPDFExc with qpdf_e_password when a password is needed); a failed open is
// not kept.
std::shared_ptr<QPDF> open_pdf_for_reading(const std::filesystem::path& path, PdfSession* session = nullptr);

}  // namespace kelvra::platform
