#pragma once
// Why something failed, in words a person can act on. One wording for every
// front end and every step (scan, write, report), so that a full disk reads
// the same in the window and on the command line.

#include <exception>
#include <string>

#include "errors/error.hpp"

namespace kelvra::wording {

// An Error by its code and parameters; the common system errors (a full
// disk, a file size limit, a file or folder that went away, access denied, a
// read-only or failing device) by their code, with the path concerned;
// running out of memory as such. Anything else is said to be an error, with
// what it said in brackets: never the system's English alone.
std::string describe_error(const std::exception& error);

std::string error_text(const Error& error);

// Why the scan of a folder failed, naming the folder as the user gave it:
// the same words in the window and on the command line.
std::string scan_failure_text(const std::string& folder, const Error& error);
std::string scan_failure_text(const std::string& folder, const std::exception& error);

// The limit in the form the notes use before "ため…": "ページ数が多すぎる（上限 20000 ページ）".
std::string limit_text(const Limit& limit);

}  // namespace kelvra::wording
