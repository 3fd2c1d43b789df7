#pragma once
// The pictures of a PDF brought down to the resolution they are printed at:
// the second half of PdfEditDocument::shrink, after it has worked out where
// each image is drawn. Internal to platform/qpdf (brings in qpdf).

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDFObjectHandle.hh>

#include <vector>

#include "platform/qpdf/pdf_writer.hpp"

namespace kelvra::platform {

struct ShownImage {
  QPDFObjectHandle image;
  // The largest size it is drawn at anywhere, in points.
  double width = 0;
  double height = 0;
};

// Converts every image printed above settings.target_dpi that this program
// can re-encode without changing what it shows, counting in `figures` what
// was brought down and what stayed. Throws what qpdf throws, and
// std::bad_alloc.
void shrink_images(const std::vector<ShownImage>& images, const PdfShrinkSettings& settings, PdfShrinkFigures& figures);

}  // namespace kelvra::platform
