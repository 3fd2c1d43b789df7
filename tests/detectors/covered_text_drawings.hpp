#pragma once
// The drawings the covered-text tests put on a page: "Hello World" in 12 pt
// Helvetica at (100, 700) ("World" runs from about x 131 to 162, its letters
// from y 700 to 709), and the boxes and the highlight over "World".

#include <string>

#include "pdf_fixtures.hpp"

namespace kelvra::testing::covered_text {

inline const std::string TEXT = pdf_text(100, 700, 12, "Hello World");
inline const std::string BLACK_BOX = pdf_filled_rect(128, 690, 36, 25);
inline const std::string GREY_BOX = pdf_filled_rect(128, 690, 36, 25, 0.8);
inline const PdfAnnotation HIGHLIGHT{"Highlight", {128, 690, 164, 715}, "/C [1 1 0]", ""};

}  // namespace kelvra::testing::covered_text
