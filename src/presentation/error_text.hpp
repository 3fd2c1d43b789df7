#pragma once
// Errors in words a person can act on. File-system errors carry the system's
// English text; they are told here by their code, in Japanese, with the path.

#include <exception>
#include <string>

namespace kelvra {

std::string describe_error(const std::exception& error);

}  // namespace kelvra
