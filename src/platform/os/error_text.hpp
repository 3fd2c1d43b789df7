#pragma once
// Why something failed, in words a person can act on. One wording for every
// front end and every step (scan, write, report), so that a full disk reads
// the same in the window and on the command line.

#include <exception>
#include <string>

namespace kelvra::platform {

// The common system errors (a full disk, a file size limit, a file or folder
// that went away, access denied, a read-only or failing device) by their
// code, with the path concerned: the adapters hand a library's failed system
// call on as a filesystem_error. Anything else by its own message, never the
// system's English alone.
std::string describe_error(const std::exception& error);

}  // namespace kelvra::platform
