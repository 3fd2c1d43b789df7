#pragma once
// The helpers of pdf_detector that its own code and its tests share; nothing
// outside its folder includes this.

#include "detectors/pdf_detector.hpp"

namespace kelvra {

// Millimetres per PDF point.
inline constexpr double _PT_TO_MM = 25.4 / 72;

// Either orientation matches, within the tolerance inclusive.
PageSize _judge_size(double width_mm, double height_mm, const PdfConfig& config);

PageOrientation _judge_orientation(double width_mm, double height_mm);

}  // namespace kelvra
