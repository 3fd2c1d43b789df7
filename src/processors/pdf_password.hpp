#pragma once
// A password that opens a PDF, held only while the file is written: it is
// not copyable, never printed, and its bytes are overwritten when it goes.

#include <string>

namespace kelvra {

class PdfPassword {
 public:
  explicit PdfPassword(std::string text) : text_(std::move(text)) {}
  ~PdfPassword();
  PdfPassword(const PdfPassword&) = delete;
  PdfPassword& operator=(const PdfPassword&) = delete;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace kelvra
