#pragma once
// The helpers of format_detector that its own code and its tests share; nothing
// outside its folder includes this.

#include "detectors/format_detector.hpp"

namespace kelvra {

extern const std::map<std::string, std::string> _EXTENSION_TO_FORMAT_NAME;

extern const std::map<std::string, std::string> _ZIP_CONTAINER_EXT_MAP;

extern const std::map<std::string, std::string> _OLE2_CONTAINER_EXT_MAP;

std::string _read_head(const std::filesystem::path& path, std::size_t n = 16);

std::optional<std::string> _sniff_head(const std::string& head);

}  // namespace kelvra
