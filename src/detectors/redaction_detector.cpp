#include "detectors/redaction_detector.hpp"

namespace kelvra {

std::optional<RedactionFinding> detect_redaction_residue(const std::filesystem::path&) { return std::nullopt; }

}  // namespace kelvra
