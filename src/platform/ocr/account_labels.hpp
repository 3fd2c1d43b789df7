#pragma once
// The label before a bank account number, read again. An account number is
// seven or eight digits, which dates, amounts and case numbers also make, so
// the pattern for it takes such a run only after its label (口座番号, 普通,
// 当座 ...). The page's engine, reading Japanese and English at once, often
// reads the digits well and the label beside them as letters («EE
// 1234567»): the number is then lost. Where a run of that length stands on
// a line with no label before it, the part of the picture just before it is
// read again by itself with the page's engine; only a reading that ends in
// the label is used, and then as one line more, the label as read before
// the run as read. Nothing is guessed: a label misread again stays missed.

#include <string>
#include <vector>

#include "platform/ocr/digit_runs.hpp"
#include "platform/ocr/text_recognizer.hpp"

namespace kelvra::platform {

// The runs of the page (its first reading and the lines its digit runs added)
// of seven or eight digits with no account label before them on their line,
// each with the part of the picture to read again in its box: from
// LABEL_WIDTH_IN_HEIGHTS of the line's height before its first digit to that
// digit, over the line's rows.
inline constexpr double LABEL_WIDTH_IN_HEIGHTS = 7.0;
std::vector<DigitRun> find_unlabelled_accounts(const RecognizedText& page, int width, int height);

// The part of a second reading of the region before a run that is its
// label: the reading, its line ends made spaces, through the label at its
// end, when only spaces and a colon (or the dot a colon is read as) follow
// the label; empty when the reading does not end in a label.
std::string account_label_of(const std::string& reading);

// One line more at the end of the page: `label` (as read again, its places
// `label_chars` in the page's pixels) and the run as the page gives it.
void add_account_label(RecognizedText& page, const DigitRun& run, const std::string& label,
                       const std::vector<RecognizedChar>& label_chars);

}  // namespace kelvra::platform
