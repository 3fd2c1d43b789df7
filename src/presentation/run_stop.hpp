#pragma once
// A write run that ended before its last item: why, where, and which input
// files it left unwritten, in the words the report and the closing message
// share.

#include <cstddef>
#include <string>
#include <vector>

#include "processors/output_planner.hpp"

namespace kelvra {

enum class StopCause {
  REVIEW_ABORTED,    // the user chose to stop in an item's review
  USER_STOPPED,      // the user pressed 「中止」 while items were being written
  REPLACE_DECLINED,  // the user declined to replace an existing file
  FOLDER_FAILED,     // a submission folder could not be made
  ITEM_FAILED,       // an item could not be written
  SOURCE_CHANGED,    // an input file was gone or changed since the scan, and the user stopped
};

struct RunStop {
  StopCause cause = StopCause::REVIEW_ABORTED;
  std::string at;                        // the item's name, or the folder's for FOLDER_FAILED
  std::string reason;                    // what failed, in the system's words; failures only
  std::vector<std::string> not_written;  // input file names, in writing order
  std::size_t total = 0;                 // items the run had planned
};

// One line per input file passed over because it was gone or changed since
// the scan: 「・{name}：読み込んだ後に…」.
std::vector<std::string> skipped_source_lines(const std::vector<std::string>& names);

// The input files an item is written from: its own, or every member's.
std::vector<std::string> source_names(const PlannedCopy& item);

// 「中止の理由：…」: why the run stopped, in one line.
std::string run_stop_cause_text(const RunStop& stop);

// 「書き出しを途中で中止しました（…）」, the last file written, why, and the
// files not written, one per line. `written`: the items written, in order.
std::vector<std::string> run_stop_lines(const RunStop& stop, const std::vector<PlannedCopy>& written);

}  // namespace kelvra
