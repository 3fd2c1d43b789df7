#pragma once
// The words of the scan's notes, as the table, the text output and the JSON
// show them.

#include <string>
#include <vector>

#include "models.hpp"

namespace kelvra::wording {

std::string note_text(const Note& note);
std::vector<std::string> note_texts(const std::vector<Note>& notes);

}  // namespace kelvra::wording
