#include "detectors/pii_detector.hpp"

namespace kelvra {

PiiFinding detect_pii_in_filename(const std::string&, const PiiDetectionConfig&) { return {}; }
PiiFinding detect_pii_in_pdf_text(const std::filesystem::path&, const PiiDetectionConfig&) { return {}; }
PiiFinding merge_pii_findings(const std::vector<PiiFinding>&) { return {}; }

}  // namespace kelvra
