/*
 * Sets up the UTF-8 console, passes the converted arguments to run_cli and returns its result; an
 * escaping std::exception is printed to stderr with status 2.
 */
#include <exception>
#include <iostream>

#include "cli_app.hpp"
#include "platform/os/console.hpp"
#include "presentation/command_text.hpp"
#include "wording/error_text.hpp"

int main(int argc, char** argv) {
  kelvra::platform::use_utf8_console();
  try {
    return kelvra::cli::run_cli(kelvra::platform::command_line_arguments(argc, argv), std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << kelvra::command_text::ERROR_PREFIX << kelvra::wording::describe_error(e) << "\n";
    return 2;
  }
}
