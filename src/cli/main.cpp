#include <exception>
#include <iostream>

#include "cli_app.hpp"

int main(int argc, char** argv) {
  try {
    return kelvra::cli::run_cli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "エラー: " << e.what() << "\n";
    return 2;
  }
}
