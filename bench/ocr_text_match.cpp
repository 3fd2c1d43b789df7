// The configured personal-information patterns run over text files that the
// `tesseract` command wrote, by the scan's own rules (credit-card numbers
// only when they pass the Luhn check): the recognition benchmark's way to
// judge the plain engine's text beside the scan's.
//
//   ocr_text_match [--config PATH] [--as-given] [--show] FILE...
//
// Prints one line per file: its path, a tab and the categories found, joined
// by ','. The text is normalised as the scan normalises recognised text,
// unless --as-given; --show prints that text after each line, to read what a
// miss looked like. Exit 2 on a file or configuration that cannot be read.
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config.hpp"
#include "detectors/internal/pii_detector.hpp"  // the scan's search of one text, as the tests use it
#include "errors/error.hpp"
#include "text/recognized_text.hpp"

namespace {

struct Options {
  std::optional<std::filesystem::path> config;
  bool as_given = false;
  bool show = false;
  std::vector<std::string> files;
};

std::optional<Options> _parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--config" && i + 1 < argc) {
      o.config = argv[++i];
    } else if (a == "--as-given") {
      o.as_given = true;
    } else if (a == "--show") {
      o.show = true;
    } else if (a.starts_with("--")) {
      return std::nullopt;
    } else {
      o.files.push_back(a);
    }
  }
  if (o.files.empty()) return std::nullopt;
  return o;
}

std::optional<std::string> _read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = _parse(argc, argv);
  if (!options) {
    std::cerr << "usage: ocr_text_match [--config PATH] [--as-given] [--show] FILE...\n";
    return 2;
  }
  try {
    const kelvra::Config config = kelvra::load_config(options->config);
    for (const std::string& file : options->files) {
      const auto raw = _read(file);
      if (!raw) {
        std::cerr << "cannot read " << file << "\n";
        return 2;
      }
      const std::string text = options->as_given ? *raw : kelvra::text::normalize_recognized_text(*raw);
      std::string categories;
      for (const std::string& category : kelvra::_detect_categories(text, config.pii_detection.patterns)) {
        categories += (categories.empty() ? "" : ",") + category;
      }
      std::cout << file << "\t" << categories << "\n";
      if (options->show) std::cout << text << "\n";
    }
  } catch (const kelvra::Error& e) {
    std::cerr << "cannot load the configuration: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
