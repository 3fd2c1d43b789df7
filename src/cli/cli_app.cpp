#include "cli_app.hpp"

#include "cli_commands.hpp"
#include "wording/error_text.hpp"
#include "platform/os/filesystem.hpp"
#include "presentation/command_text.hpp"
#include "scanner/walker.hpp"

namespace kelvra::cli {
namespace {

std::optional<unsigned> _parse_jobs(const std::string& text) {
  // The length and digit checks come before std::stoul, so it can neither throw nor overflow: "08"
  // gives 8, while "", "-1" and "100" are refused here.
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const unsigned jobs = static_cast<unsigned>(std::stoul(text));
  if (jobs < 1 || jobs > MAX_SCAN_JOBS) return std::nullopt;
  return jobs;
}

std::optional<Options> _parse(const std::vector<std::string>& args, std::ostream& err) {
  Options o;
  // Starts at 1 because args[0] is the command name. A repeated option overwrites its earlier
  // value.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--config") {
      if (i + 1 >= args.size()) {
        err << command_text::CONFIG_OPTION_NEEDS_PATH << "\n";
        return std::nullopt;
      }
      o.config_path = args[++i];
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--dry-run") {
      o.dry_run = true;
    } else if (a == "--yes") {
      o.yes = true;
    } else if (a == "--allow-same-folder") {
      o.allow_same_folder = true;
    } else if (a == "--jobs") {
      // A missing value and a bad one both end up as nullopt and share one message; i moves past
      // the value only once it is accepted.
      const auto jobs = i + 1 < args.size() ? _parse_jobs(args[i + 1]) : std::nullopt;
      if (!jobs) {
        err << command_text::jobs_option_invalid(MAX_SCAN_JOBS) << "\n";
        return std::nullopt;
      }
      o.jobs = *jobs;
      ++i;
    } else if (a == "--ocr" || a == "--no-ocr") {
      o.ocr = a == "--ocr";
    } else if (a == "--keep-covered-text") {
      o.keep_covered_text = true;
    } else if (a == "--keep-protection") {
      o.keep_protection = true;
    } else if (a == "--password-file") {
      if (i + 1 >= args.size()) {
        err << command_text::PASSWORD_FILE_OPTION_NEEDS_PATH << "\n";
        return std::nullopt;
      }
      o.password_file = args[++i];
    } else if (a == "--shrink") {
      const std::string value = i + 1 < args.size() ? args[i + 1] : std::string();
      if (value == "oversize") {
        o.shrink = ShrinkChoice::OVERSIZE;
      } else if (value == "all") {
        o.shrink = ShrinkChoice::ALL;
      } else if (value == "never") {
        o.shrink = ShrinkChoice::NEVER;
      } else {
        err << command_text::SHRINK_OPTION_INVALID << "\n";
        return std::nullopt;
      }
      // The longer-than-two test lets a bare "--" through as a positional argument, as is a
      // single-dash word such as "-h" after the command.
      ++i;
    } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
      err << command_text::unknown_option(a) << "\n";
      return std::nullopt;
    } else {
      o.positional.push_back(a);
    }
  }
  return o;
}

}  // namespace

std::optional<Config> load_config_for(const Options& options, std::ostream& err) {
  try {
    Config config = options.config_path ? load_config(platform::utf8_to_path(*options.config_path)) : load_config();
    // An unset ocr leaves the configured value alone; only an explicit --ocr or --no-ocr replaces
    // it.
    if (options.ocr) config.ocr.enabled = *options.ocr;
    return config;
  } catch (const Error& e) {
    err << wording::error_text(e) << "\n";
    return std::nullopt;
  }
}

namespace {

int _run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    (args.empty() ? err : out) << command_text::USAGE;
    return args.empty() ? 2 : 0;
  }
  const auto options = _parse(args, err);
  if (!options) return 2;
  if (args[0] == "config") return config_command(*options, out, err);
  if (args[0] == "scan") return scan_command(*options, out, err);
  if (args[0] == "prepare") return prepare_command(*options, out, err);
  err << command_text::unknown_command(args[0]) << "\n" << command_text::USAGE;
  return 2;
}

}  // namespace

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const int status = _run_command(args, out, err);
  // A result cut short by the output is no result, whatever the command found.
  if (!out.flush()) {
    err << command_text::ERROR_PREFIX << command_text::OUTPUT_NOT_WRITTEN << "\n";
    return 2;
  }
  return status;
}

}  // namespace kelvra::cli
