#pragma once
// The helpers of evidence_stamp that its own code and its tests share; nothing
// outside its folder includes this.

#include "processors/evidence_stamp.hpp"

namespace kelvra {

inline constexpr const char* _PDF_STAMP_FONT = "HeiseiKakuGo-W5";

extern const std::array<std::string, 3> _IMAGE_FONT_CANDIDATES;

// Face 0 of the first candidate file that exists, at size_px pixels.
platform::FontFace _load_image_font(int size_px);

void _ensure_pdf_font_registered();

bool _pdf_font_registered();

// The configured layout when the stamp (its type from a quarter em below the
// baseline to the top of the em, and its frame) lies within the page; on a
// smaller page the type, padding, frame line and margins shrink together
// until it does, down to MIN_PDF_STAMP_FONT_PT; nothing on a page smaller
// still.
std::optional<PdfStampLayout> _pdf_stamp_layout(double page_width, double page_height, const std::string& label,
                                                const EvidenceStampConfig& config);

ImageStampAnchor _image_stamp_anchor(int image_width, int image_height, const EvidenceStampConfig& config);

// Nearest integer, halves to the even neighbour.
int _round_half_even(double value);

}  // namespace kelvra
