#pragma once
// A PNG held in memory with only the chunks its pixels and their display
// need: the header, palette, picture data and end; transparency, gamma,
// chromaticities, sRGB intent, ICC profile, significant bits, background
// colour and pixel size (pHYs, a resolution and no more). Text, time, Exif,
// animation and every other chunk go, and so does whatever follows IEND.
// Nothing is decompressed: the kept chunks are copied byte for byte.

#include <string>
#include <string_view>

namespace kelvra::platform {

// Every declared length is checked against the bytes that are there before
// anything is taken from it. Throws Error (IMAGE_) for a damaged file (a
// length reaching past the end, no IHDR first, no picture data, a kept
// critical chunk whose CRC does not match), for a critical chunk of a kind
// no decoder here knows, and for a picture above MAX_IMAGE_PIXELS. A kept
// ancillary chunk whose CRC does not match is dropped, as libpng would.
std::string png_without_metadata(std::string_view png);

}  // namespace kelvra::platform
