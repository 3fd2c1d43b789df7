#pragma once
// Numbers set in wide (full-width) digits, found by how they lie on the page
// rather than by what the page's engine read for them. That engine, reading
// Japanese and English at once, often takes a row of wide digits for letters
// and kana («Ae 4 3 A236: 8h es»), so no digit run (digit_runs.hpp) is found
// there to read again. The row is plain in the picture all the same: marks
// of one height on one line, each about half an em wide, one to an em, with
// at most a space or a dash between groups. Such a row is read again by the
// engine for digits; a sentence of kanji and kana, whose marks differ in
// height and width and touch each other, is not such a row.

#include <vector>

#include "platform/ocr/digit_runs.hpp"
#include "platform/ocr/text_recognizer.hpp"

namespace kelvra::platform {

// The fewest marks of digit size a row must have: the shortest number the
// patterns look for (a postcode, an account number) has seven digits.
inline constexpr int MIN_WIDE_DIGITS = 7;

// The rows of wide digits on the lines of the page's first reading, in
// reading order, each as a run to read again: `first` and `last` are the
// characters of the first reading that the row covers (what the second
// reading replaces), the box the row's part of the picture. Rows over which
// the first reading placed no character are left out.
std::vector<DigitRun> find_wide_digit_runs(const GreyPixels& image, const RecognizedText& page);

}  // namespace kelvra::platform
