#pragma once
// The helpers of filename_detector that its own code and its tests share; nothing
// outside its folder includes this.

#include "detectors/filename_detector.hpp"

namespace kelvra {

// Every code point the encoding cannot represent, in order, once per occurrence.
std::vector<std::string> _non_jis_x0213_chars(const std::string& name, const std::string& codec);

}  // namespace kelvra
