#pragma once
// File-name parts. The extension is the part from the last dot on, dot
// included, after leading dots are set aside: ".pdf" and "README" have none,
// "a." has ".". Stem followed by extension is always the whole name.

#include <string>
#include <string_view>

namespace kelvra::text {

struct NameParts {
  std::string stem;
  std::string extension;
};

NameParts split_extension(std::string_view name);

// ASCII letters lowered; everything else as it is.
std::string ascii_lower(std::string_view s);

}  // namespace kelvra::text
