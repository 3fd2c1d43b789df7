#pragma once
// Small pictures of a file for the write review: the first page of a PDF or
// the image itself, plain or as it will look stamped. No toolkit here: the
// dialog turns the returned picture into a widget image.

#include <optional>
#include <string>

#include "config.hpp"
#include "models.hpp"
#include "platform/image/raster_image.hpp"

namespace kelvra {

inline constexpr int PREVIEW_MAX_WIDTH = 420;
inline constexpr int PREVIEW_MAX_HEIGHT = 560;
inline constexpr double PREVIEW_DPI = 150;

// 8-bit RGB, or RGBA for an image with transparency, at most max_width x
// max_height pixels; nothing when no picture can be made (password, format
// without pages, any failure). Never throws; the source is never changed.
std::optional<platform::RasterImage> render_preview(const FileRecord& record, int max_width = PREVIEW_MAX_WIDTH,
                                                    int max_height = PREVIEW_MAX_HEIGHT);

// The same with the label stamped by the real stamp on temporary copies in a
// temporary folder, which is always removed. Only the first page of a PDF is
// copied and stamped, so the cost does not grow with the page count.
std::optional<platform::RasterImage> render_preview_with_stamp(const FileRecord& record, const std::string& label,
                                                               const EvidenceStampConfig& stamp_config,
                                                               int max_width = PREVIEW_MAX_WIDTH,
                                                               int max_height = PREVIEW_MAX_HEIGHT);

}  // namespace kelvra
