#pragma once
// The helpers of report_writer that its own code and its tests share; nothing
// outside its folder includes this.

#include "presentation/report_writer.hpp"

namespace kelvra {

std::vector<std::string> _format_evidence_sequence_finding(const EvidenceSequenceFinding& finding, int digits);

}  // namespace kelvra
