#pragma once
// The sub-commands of the command-line tool; each returns its exit status.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "application/write_run.hpp"
#include "config.hpp"

namespace kelvra::cli {

struct Options {
  std::vector<std::string> positional;
  std::optional<std::string> config_path;
  bool json = false;
  bool dry_run = false;
  bool yes = false;
  bool allow_same_folder = false;
  unsigned jobs = 0;  // files checked at once; 0: as many as the machine has cores (at most 8)
  ShrinkChoice shrink = ShrinkChoice::OVERSIZE;  // --shrink oversize|all|never
  bool keep_covered_text = false;                // --keep-covered-text
  bool keep_protection = false;                  // --keep-protection
  std::optional<std::string> password_file;      // --password-file FILE
  std::optional<bool> ocr;                       // --ocr / --no-ocr over the configured ocr.enabled
};

// Loads --config PATH or the default file, with --ocr / --no-ocr laid over
// it; prints the error and returns nothing when it cannot be loaded.
std::optional<Config> load_config_for(const Options& options, std::ostream& err);

int config_command(const Options& options, std::ostream& out, std::ostream& err);
int scan_command(const Options& options, std::ostream& out, std::ostream& err);
int prepare_command(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace kelvra::cli
