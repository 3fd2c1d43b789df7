#include "detectors/pdf_detector.hpp"

namespace kelvra {

PdfFinding detect_pdf(const std::filesystem::path&, const PdfConfig&) {
  throw PdfError("PDFの検査はまだ組み込まれていません");
}

}  // namespace kelvra
