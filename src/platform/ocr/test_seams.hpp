#pragma once
// What only the tests reach into: how often the engine was asked to
// recognise a picture. Nothing of the program calls this.

#include <cstdint>

namespace kelvra::platform {

// Pictures handed to the engine by recognize_text on any thread since the
// program started (refusals before the engine ran are not counted).
std::int64_t recognition_count();

}  // namespace kelvra::platform
