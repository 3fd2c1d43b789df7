#include "detectors/metadata_detector.hpp"

namespace kelvra {

std::optional<MetadataFinding> detect_metadata(const std::filesystem::path&) { return std::nullopt; }

}  // namespace kelvra
