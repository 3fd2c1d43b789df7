#pragma once
// Evidence numbers at the start of file names (甲001, 乙A003-1~3) and the
// gap and duplicate check per series.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config.hpp"
#include "models.hpp"
#include "platform/pcre2/regex.hpp"

namespace kelvra {

// Nothing when the name does not begin with an evidence number. Never throws.
std::optional<EvidenceNumberMatch> match_evidence_number(const std::string& filename,
                                                         const EvidenceNumberConfig& config);

// Missing numbers listed per series; those beyond are counted in
// unlisted_missing_count, so that one name with a long number (甲20240115)
// does not list millions.
inline constexpr std::size_t MAX_LISTED_MISSING_NUMBERS = 100;

// Series with a gap or a duplicate, in code-point order of their keys.
std::vector<EvidenceSequenceFinding> check_evidence_sequence(const std::vector<std::string>& filenames,
                                                             const EvidenceNumberConfig& config);

// Numeric value of a digit string of any script ("００１" is 1); the largest
// std::int64_t for a longer number than it holds.
std::int64_t digits_value(const std::string& digits);

}  // namespace kelvra
