#pragma once
// The command line and the console in UTF-8 on every system. On Windows the
// narrow argv of main() arrives in the ANSI code page (so a Japanese folder
// name outside it turns into '?'), and a console shows UTF-8 only after it is
// told to: these two calls hide that from the front ends.

#include <string>
#include <vector>

namespace kelvra::platform {

// The program's arguments without the program name, in UTF-8. On Windows
// they are read again from the wide-character command line; elsewhere they
// are argv as given.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Makes the console show the UTF-8 that the program prints (Windows); does
// nothing elsewhere, where terminals take UTF-8 as it is.
void use_utf8_console();

}  // namespace kelvra::platform
