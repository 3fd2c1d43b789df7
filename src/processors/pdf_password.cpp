#include "processors/pdf_password.hpp"

namespace kelvra {

PdfPassword::~PdfPassword() {
  // Through a volatile pointer, so that the compiler cannot drop the stores
  // as writes to memory about to be freed.
  volatile char* bytes = text_.data();
  for (std::size_t i = 0; i < text_.size(); ++i) bytes[i] = 0;
}

}  // namespace kelvra
