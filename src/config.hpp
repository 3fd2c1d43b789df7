#pragma once
// The typed, immutable configuration read from config.yaml.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "errors/error.hpp"

namespace kelvra {

struct UploadConfig {
  double max_total_mb = 0;
  double safety_margin_ratio = 0;

  // Both truncate toward zero: a limit is never rounded up.
  std::int64_t max_total_bytes() const;
  std::int64_t safe_batch_bytes() const;
};

struct FilenameConfig {
  std::int64_t max_length = 0;
  std::int64_t warning_length = 0;
  std::vector<std::string> forbidden_chars;
  std::string jis_x0213_codec;
};

struct PdfConfig {
  std::pair<double, double> a4_mm{0, 0};
  std::pair<double, double> a3_mm{0, 0};
  double size_tolerance_mm = 0;
};

struct EvidenceNumberConfig {
  std::vector<std::string> symbols;
  int digits = 0;
};

inline const std::vector<std::string> STAMP_STYLES = {"black", "red", "red_boxed"};

// The stamp settings. Construction checks the style, also for copies with
// other margins, so an EvidenceStampConfig always holds a known style.
class EvidenceStampConfig {
 public:
  struct Fields {
    double font_size_pt = 0;
    double margin_top_mm = 0;
    double margin_right_mm = 0;
    std::string style = "red";
    double box_line_width_pt = 1.0;
    double box_padding_mm = 1.5;
  };

  // Throws Error (CONFIG_STAMP_STYLE) when the style is not one of STAMP_STYLES.
  explicit EvidenceStampConfig(Fields fields);

  double font_size_pt() const { return fields_.font_size_pt; }
  double margin_top_mm() const { return fields_.margin_top_mm; }
  double margin_right_mm() const { return fields_.margin_right_mm; }
  const std::string& style() const { return fields_.style; }
  double box_line_width_pt() const { return fields_.box_line_width_pt; }
  double box_padding_mm() const { return fields_.box_padding_mm; }
  const Fields& fields() const { return fields_; }

  // A copy with every field but the two margins kept.
  EvidenceStampConfig with_margins(double margin_top_mm, double margin_right_mm) const;

 private:
  Fields fields_;
};

// Category name and regular expression, in the file's order.
using PiiPatterns = std::vector<std::pair<std::string, std::string>>;

struct PiiDetectionConfig {
  PiiPatterns patterns;
};

// Text recognition of scanned pages and images, so that the personal-
// information patterns also run on what a scan shows.
struct OcrConfig {
  bool enabled = true;
  std::string languages = "jpn+eng";  // the engine's language names, joined by '+'
  int dpi = 300;                      // resolution a scanned PDF page is rendered at
  int max_pages_per_file = 500;       // pages of one PDF recognised; the rest are named as not checked
};
inline constexpr int MIN_OCR_DPI = 72;
inline constexpr int MAX_OCR_DPI = 600;

struct LoggingConfig {
  std::string log_dir;
  std::string level;
};

struct Config {
  UploadConfig upload;
  FilenameConfig filename;
  PdfConfig pdf;
  EvidenceNumberConfig evidence_number;
  EvidenceStampConfig evidence_stamp{EvidenceStampConfig::Fields{}};
  PiiDetectionConfig pii_detection;
  OcrConfig ocr;
  LoggingConfig logging;
};

// config.yaml beside the executable; in a development build whose build
// folder lacks it, the one at the project root.
const std::filesystem::path& DEFAULT_CONFIG_PATH();

// Reads and checks the file. Throws Error (CONFIG_) naming the file and the key.
Config load_config(const std::optional<std::filesystem::path>& path = std::nullopt);

}  // namespace kelvra
