#pragma once
// The headless front end: sub-commands over the core, output to two streams.

#include <ostream>
#include <string>
#include <vector>

namespace kelvra::cli {

// Exit status: 0 done, 1 the command ran and found a problem the user must
// fix, 2 bad usage or input that cannot be read.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kelvra::cli
