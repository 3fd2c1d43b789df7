#pragma once
// The helpers of redaction_detector that its own code and its tests share; nothing
// outside its folder includes this.

#include "detectors/redaction_detector.hpp"

namespace kelvra {

inline constexpr int _SNIPPET_MAX_LENGTH = 30;

// All filled paths of the page first, then the covering annotations, each in order.
std::vector<CoveringBox> _covering_boxes(const platform::PdfPageContent& page);

// Whether the character's centre lies in the box, all four edges included.
bool _center_within(const platform::PdfChar& ch, double x0, double top, double x1, double bottom);

}  // namespace kelvra
