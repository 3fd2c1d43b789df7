#pragma once
// The helpers of classifier that its own code and its tests share; nothing
// outside its folder includes this.

#include "scanner/classifier.hpp"

namespace kelvra {

bool _pdf_needs_fix(const std::optional<PdfFinding>& pdf_finding);

}  // namespace kelvra
