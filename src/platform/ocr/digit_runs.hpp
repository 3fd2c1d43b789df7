#pragma once
// The runs of digits on a recognised page, for a second reading of each with
// an engine that reads digits and separators only. The page's engine reads
// Japanese and English at once; a number set in wide (full-width) digits, in
// a Mincho font or on a poor scan, it often reads with a digit dropped, a
// separator taken for a letter or a group split. Read again by itself, the
// same picture gives the number far more often. Nothing here guesses a
// character: the second reading is the engine's, over the same pixels.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ocr/text_recognizer.hpp"

namespace kelvra::platform {

// The code point of the placed character that starts at `offset` of the
// page's text (U+0000 past its end), and the offset where that character ends.
char32_t char_at(const std::string& text, std::size_t offset);
std::size_t end_of_char_at(const std::string& text, std::size_t offset);

// A digit 0 to 9 in half or full width (other scripts' digits are not the
// patterns' digits once read again by the digit engine).
bool is_plain_digit(char32_t c);

// The characters a digit run is made of, as the page's engine reads them:
// digits, hyphens and the marks a hyphen is read as, brackets and '+', in
// half and full width. A run has at least MIN_RUN_DIGITS digits: fewer make
// no number the patterns look for (the shortest, a postcode, has seven), and
// the dates, article numbers and page numbers of a letter stay unread twice.
inline constexpr int MIN_RUN_DIGITS = 5;

// Digits set close stand about this many of their heights apart; a run of
// wide digits is read narrowed to that pitch (DigitRun::x_scale).
inline constexpr double CLOSE_PITCH_IN_HEIGHTS = 0.65;

// One mark of a row of wide digits: its columns on the page, and whether
// an empty cell (the space between two groups) stands before it.
struct RunMark {
  int left = 0;
  int right = 0;
  bool after_space = false;
  friend bool operator==(const RunMark&, const RunMark&) = default;
};

// One run: the indexes of its first and last character in the page's chars,
// and the part of the picture to read again (the characters' boxes, widened
// to take in a digit at either end that the first reading missed, but not
// into the characters beside the run).
struct DigitRun {
  std::size_t first = 0;
  std::size_t last = 0;
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  // How much narrower the run is read: wide digits, set one to an em, are
  // read as the engine reads digits set close (1 for those).
  double x_scale = 1;
  // For a row found by the layout of its marks (wide_digit_runs.hpp) rather
  // than by the digits the first reading gave: those marks. Its picture sets
  // them close, as digits are set in a line of text: the engine reads a row
  // of marks an em apart as letters, and one squeezed to a close pitch with
  // its shapes squeezed too.
  std::vector<RunMark> marks;
  friend bool operator==(const DigitRun&, const DigitRun&) = default;
};

// The run's part of the page on paper of its own, narrowed by its x_scale
// (or, for a run of marks, those set close),
// with a margin of the paper's tone all round: the engine tends to drop a
// digit that touches the edge of what it is given.
struct RunPicture {
  std::vector<std::uint8_t> pixels;
  int width = 0;
  int height = 0;
  int margin = 0;
  // Where each of the run's marks (DigitRun::marks) begins in the picture.
  std::vector<int> mark_at;
};
RunPicture run_picture(const GreyPixels& page, const DigitRun& run);

// The places of a reading of run_picture(page, run), moved to the page.
void place_on_page(RecognizedText& reading, const DigitRun& run, const RunPicture& picture);

// The runs of the page, in reading order, within a picture of width x height.
std::vector<DigitRun> find_digit_runs(const RecognizedText& page, int width, int height);

// The text and places of the page with, for each run whose second reading
// differs from the first (spaces aside), one line more at its end: the run's
// line as first read, the run replaced by its second reading. The first
// reading stays as it was, so a second reading that is worse loses nothing.
// `rereadings[i]` is the second reading of `runs[i]`, its places in the
// page's pixels.
void add_second_readings(RecognizedText& page, const std::vector<DigitRun>& runs,
                         const std::vector<RecognizedText>& rereadings);

}  // namespace kelvra::platform
