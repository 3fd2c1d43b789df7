#pragma once
// Text recognition of scanned pages and photographs (Tesseract). The only
// code that includes the engine's headers; what it hands back is UTF-8 text
// with the places of its characters, or an Error, never the engine's own
// types.
//
// Each thread keeps one engine, set up the first time it recognises with a
// set of languages (loading the language data takes about a second), and
// reused for every later page of that thread's files.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "errors/error.hpp"

namespace kelvra::platform {

// Wall-clock time the engine may spend on one page. A dense A4 page at
// 300 dpi takes a few seconds on a slow machine; a page of noise that would
// take minutes is given up and named instead.
inline constexpr std::chrono::seconds RECOGNITION_TIME_BUDGET{60};
// Pixels of one picture handed to the engine: an A3 page at 400 dpi (about
// 31 million). The engine keeps several copies of the picture while it works.
inline constexpr std::int64_t MAX_RECOGNITION_PIXELS = 36'000'000;

// 8-bit grey pixels, rows top to bottom, `stride` bytes apart; `dpi` is the
// resolution the picture was scanned or rendered at (the engine judges the
// size of characters by it; 0 when unknown).
struct GreyPixels {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  int dpi = 300;
};

struct RecognitionSettings {
  std::string languages = "jpn+eng";  // Tesseract's names, joined by '+'
  std::chrono::milliseconds time_budget = RECOGNITION_TIME_BUDGET;
};

// Where a character that the engine read lies: its first byte in the text,
// its line, and its box in pixels of the picture the engine was given (left
// and top inclusive, right and bottom exclusive). The box spans the
// character across and its word from top to bottom, so that the characters
// of one word line up as a row.
struct RecognizedChar {
  std::size_t offset = 0;
  int line = 0;  // counted from 0 in reading order
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const RecognizedChar&, const RecognizedChar&) = default;
};

struct RecognizedText {
  // UTF-8, the words of a line joined by spaces, each line ending in '\n'
  // and each paragraph in another: the engine's own text of the page, then,
  // each after an empty line, the lines whose digit runs read differently
  // when read again by themselves (digit_runs.hpp) and the account numbers
  // whose label was read again (account_labels.hpp).
  std::string text;
  std::vector<RecognizedChar> chars;  // in the order of the text; spaces and line ends have none
};

// Whether this build has the engine at all.
bool text_recognition_built_in();

// The text on the picture and where its characters are. Throws Error:
// OCR_UNAVAILABLE (no engine in this build), OCR_LANGUAGE_DATA_MISSING
// (naming the first language without data), OCR_OVER_LIMIT (the time budget
// or MAX_RECOGNITION_PIXELS), OCR_FAILED (the engine refused the picture).
// The engine writes nothing to the console.
RecognizedText recognize_text(const GreyPixels& image, const RecognitionSettings& settings);

}  // namespace kelvra::platform
