#pragma once
// The helpers of image_metadata that its own code and its tests share; nothing
// outside its folder includes this.

#include "platform/image/image_metadata.hpp"

namespace kelvra::platform {

// The name of an IFD0 tag: the EXIF/TIFF name without spaces, "GPSInfo" for
// the GPS pointer, the decimal number for a tag without a known name.
std::string _ifd0_tag_name(std::uint16_t tag);

}  // namespace kelvra::platform
