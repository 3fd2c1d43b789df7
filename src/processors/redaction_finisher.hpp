#pragma once
// Finishing a black-out that only covers: the characters under the boxes
// that the covered-text check judged hidden are removed from the copy's page
// content, so that nobody can copy, search or extract them; the page looks
// as it did.

#include <cstddef>
#include <filesystem>

#include "models.hpp"

namespace kelvra {

// Writes `output` from `source` (the file `finding` was made from) with the
// characters under every box judged hidden removed, by the check's own rule;
// text beside the boxes, boxes, images, vector art and annotations stay.
// Returns the number of boxes finished. Throws Error.
std::size_t finish_redaction(const std::filesystem::path& source, const RedactionFinding& finding,
                             const std::filesystem::path& output);

// Throws Error (WRITTEN_HIDDEN_TEXT_LEFT) when the covered-text check still
// finds a box hiding text on `file`, or (WRITTEN_NOT_REOPENED) when it
// cannot read the file.
void check_no_hidden_text(const std::filesystem::path& file);

}  // namespace kelvra
