#pragma once
// The helpers of walker that its own code and its tests share; nothing
// outside its folder includes this.

#include <vector>

#include "models.hpp"

namespace kelvra {

// One note per covered box, each page's followed by a hidden-text note when
// any of its boxes hides the characters under it.
std::vector<Note> covered_text_notes(const RedactionFinding& finding);

}  // namespace kelvra
