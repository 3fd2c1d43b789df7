#pragma once
// The helpers of charset that its own code and its tests share; nothing
// outside its folder includes this.

#include "platform/os/charset.hpp"

namespace kelvra::platform {

// True for shift_jis_2004 and its usual spellings.
bool _is_builtin_jisx0213_name(const std::string& encoding_name);

}  // namespace kelvra::platform
