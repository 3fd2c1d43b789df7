#include "platform/ocr/text_recognizer.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/image/raster_image.hpp"
#include "platform/ocr/account_labels.hpp"
#include "platform/ocr/digit_runs.hpp"
#include "platform/ocr/language_data.hpp"
#include "platform/ocr/test_seams.hpp"
#include "platform/ocr/wide_digit_runs.hpp"

#if defined(KELVRA_OCR)
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <mutex>
#endif

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace kelvra::platform {
namespace {

std::atomic<std::int64_t> _recognitions{0};

void _check_size(const GreyPixels& image) {
  const std::int64_t pixels = std::int64_t{image.width} * image.height;
  if (image.pixels == nullptr || image.width <= 0 || image.height <= 0 ||
      image.stride < static_cast<std::size_t>(image.width)) {
    throw Error(ErrorCode::OCR_FAILED, {.detail = "empty picture"});
  }
  if (pixels > MAX_RECOGNITION_PIXELS) {
    throw Error(ErrorCode::OCR_OVER_LIMIT, {.limit = Limit{LimitKind::RECOGNITION_PIXELS, MAX_RECOGNITION_PIXELS}});
  }
}

#if defined(KELVRA_OCR)

// The engine writes its progress and complaints (a language it cannot load,
// the resolution it guessed) through one process-wide setting; pointed at
// the null device once, before any engine starts, so the command line's
// output stays ours alone.
void _silence_engine() {
  static std::once_flag once;
  std::call_once(once, [] {
    tesseract::TessBaseAPI api;
#if defined(_WIN32)
    api.SetVariable("debug_file", "NUL");
#else
    api.SetVariable("debug_file", "/dev/null");
#endif
  });
}

// Loads `languages` from our data folder (language_data.hpp), every file
// through our own reader; 0 when the engine started.
int _start_engine(tesseract::TessBaseAPI& api, const std::string& languages) {
  const std::string folder = language_data_folder();
  return api.Init(folder.c_str(), 0, languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, nullptr, nullptr, false,
                  &read_language_file);
}

std::vector<std::string> _language_names(std::string_view languages) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= languages.size()) {
    const std::size_t end = std::min(languages.find('+', start), languages.size());
    if (end > start) names.emplace_back(languages.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Why the engine would not start with `languages`: the first language whose
// data it cannot load, tried one by one (only after a failure, so the cost
// of loading each again does not matter).
Error _start_failure(const std::string& languages) {
  for (const std::string& name : _language_names(languages)) {
    tesseract::TessBaseAPI probe;
    if (_start_engine(probe, name) != 0) {
      return Error(ErrorCode::OCR_LANGUAGE_DATA_MISSING, {.names = {name}});
    }
  }
  return Error(ErrorCode::OCR_LANGUAGE_DATA_MISSING, {.names = {languages}});
}

// The engine starts when it can load at least one of the languages and
// leaves out the others without a word: a page would then be read without
// Japanese, and its personal data missed, while reporting success.
std::optional<Error> _missing_language(tesseract::TessBaseAPI& api, const std::string& languages) {
  std::vector<std::string> loaded;
  api.GetLoadedLanguagesAsVector(&loaded);
  for (const std::string& name : _language_names(languages)) {
    if (std::find(loaded.begin(), loaded.end(), name) == loaded.end()) {
      return Error(ErrorCode::OCR_LANGUAGE_DATA_MISSING, {.names = {name}});
    }
  }
  return std::nullopt;
}

// The engine runs parts of each line's recognition on OpenMP threads, each
// loop asking for a count of its own (a clause that omp_set_num_threads does
// not override). The scan already reads one page per worker, so those
// threads only compete with the other workers, and idle ones spin. With no
// parallel level allowed on this thread, every loop that the engine starts
// from it runs on this thread alone. The runtime reads its environment
// (OMP_THREAD_LIMIT) once, when the engine's library loads, before any code
// of ours runs; its API takes effect whenever it is called.
void _engine_on_this_thread_only() {
#if defined(_OPENMP)
  omp_set_max_active_levels(0);
#endif
}

// Set once the process has begun to exit (the atexit handlers run).
std::atomic<bool> g_exiting{false};

void _note_exit() { g_exiting.store(true); }

// MinGW's runtime destroys the main thread's thread_local objects after every
// static object, the engine's own lists among them, so an engine destroyed
// then reads freed memory as the process ends (glibc destroys them first, as
// the language says). An engine still held when the process exits is left
// to the system; one that a thread drops while the process runs is deleted.
struct _EngineDeleter {
  void operator()(tesseract::TessBaseAPI* api) const {
    if (!g_exiting.load()) delete api;
  }
};
using _EnginePtr = std::unique_ptr<tesseract::TessBaseAPI, _EngineDeleter>;

// A new engine, not yet started. The exit handler is registered once, before
// the first engine starts.
_EnginePtr _new_engine() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(_note_exit); });
  return _EnginePtr(new tesseract::TessBaseAPI());
}

// One engine per thread: the engine is not safe to share, and starting it
// costs far more than recognising a page. A start that failed is kept too,
// so a folder of scans does not try to load missing data once per page.
struct _Engine {
  _EnginePtr api;
  std::string languages;
  std::optional<Error> failure;
};

tesseract::TessBaseAPI& _engine_for(const std::string& languages) {
  thread_local _Engine engine;
  if (engine.languages != languages || (!engine.api && !engine.failure)) {
    _silence_engine();
    _engine_on_this_thread_only();
    engine = {.languages = languages};
    _EnginePtr api = _new_engine();
    if (_start_engine(*api, languages) != 0) {
      engine.failure = _start_failure(languages);
    } else {
      engine.failure = _missing_language(*api, languages);
      if (!engine.failure) engine.api = std::move(api);
    }
  }
  if (engine.failure) throw *engine.failure;
  return *engine.api;
}

// The characters of the recognised page, found in its text in reading
// order. The engine's text is built from the same symbols, so each is found
// at or after the one before it; one that is not (never seen) is left
// without a place rather than given a wrong one. A character spans its
// symbol across within its word, and its word from top to bottom; where the
// symbol's box lies outside its word (the engine gives none of use in a
// block of text it read turned), the word's box stands for it.
std::vector<RecognizedChar> _placed_chars(tesseract::TessBaseAPI& api, const std::string& text) {
  std::vector<RecognizedChar> chars;
  const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return chars;
  constexpr auto SYMBOL = tesseract::RIL_SYMBOL;
  std::size_t cursor = 0;
  int line = -1;
  RecognizedChar word;
  do {
    if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) ++line;
    if (it->IsAtBeginningOf(tesseract::RIL_WORD)) {
      it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom);
    }
    if (it->Empty(SYMBOL)) continue;
    const std::unique_ptr<char[]> symbol(it->GetUTF8Text(SYMBOL));
    if (!symbol || symbol[0] == '\0') continue;
    const std::string_view glyph(symbol.get());
    const std::size_t at = text.find(glyph, cursor);
    if (at == std::string::npos) continue;
    RecognizedChar c = word;
    c.offset = at;
    c.line = std::max(line, 0);
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    if (it->BoundingBox(SYMBOL, &left, &top, &right, &bottom) && std::max(left, word.left) < std::min(right, word.right)) {
      c.left = std::max(left, word.left);
      c.right = std::min(right, word.right);
    }
    chars.push_back(c);
    cursor = at + glyph.size();
  } while (it->Next(SYMBOL));
  return chars;
}

// The engine that reads digit runs a second time (digit_runs.hpp), held to
// digits and separators: English data, which read the runs of the
// recognition benchmark's pages better than the Japanese with the same
// limit (which also made the whole scan some 45 % slower), and starts in a
// fraction of its time.
// Nothing when the data is missing: the page is then read once, as before.
constexpr const char* _DIGIT_LANGUAGE = "eng";
constexpr const char* _DIGIT_CHARACTERS = "0123456789-()+";

tesseract::TessBaseAPI* _digit_engine() {
  thread_local _EnginePtr digits;
  thread_local bool started = false;
  if (!started) {
    started = true;
    _EnginePtr api = _new_engine();
    if (_start_engine(*api, _DIGIT_LANGUAGE) == 0 && !_missing_language(*api, _DIGIT_LANGUAGE)) {
      api->SetVariable("tessedit_char_whitelist", _DIGIT_CHARACTERS);
      // One run is one line of text.
      api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
      digits = std::move(api);
    }
  }
  return digits.get();
}

// The runs to read again: the rows of wide digits found by their layout,
// and the runs the first reading gave as digits elsewhere. A row stands for
// the digit runs it shares characters with: its marks set close read better
// than a run of wide digits squeezed, which dropped a group as often as not.
std::vector<DigitRun> _runs_to_read(const GreyPixels& image, const RecognizedText& page) {
  std::vector<DigitRun> runs = find_wide_digit_runs(image, page);
  const std::size_t rows = runs.size();
  for (DigitRun& run : find_digit_runs(page, image.width, image.height)) {
    const auto shares = [&](const DigitRun& row) { return run.first <= row.last && row.first <= run.last; };
    if (std::none_of(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(rows), shares)) runs.push_back(std::move(run));
  }
  return runs;
}

// A region's picture read by `api` as it is set up; nothing once `deadline`
// has passed or the engine fails, where the caller stops reading regions.
std::optional<std::string> _read_region(tesseract::TessBaseAPI& api, const GreyPixels& image, const RunPicture& picture,
                                        std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return std::nullopt;
  api.SetImage(picture.pixels.data(), picture.width, picture.height, 1, picture.width);
  if (image.dpi > 0) api.SetSourceResolution(image.dpi);
  tesseract::ETEXT_DESC monitor;
  monitor.set_deadline_msecs(static_cast<std::int32_t>(left.count()));
  if (api.Recognize(&monitor) != 0 || monitor.deadline_exceeded()) return std::nullopt;
  const std::unique_ptr<char[]> text(api.GetUTF8Text());
  return text ? std::string(text.get()) : std::string();
}

// The page's digit runs read again, each by itself, until `deadline`; a run
// that cannot be read again in time, or at all, keeps its first reading.
void _read_digit_runs(const GreyPixels& image, RecognizedText& page, std::chrono::steady_clock::time_point deadline) {
  const std::vector<DigitRun> runs = _runs_to_read(image, page);
  if (runs.empty()) return;
  tesseract::TessBaseAPI* api = _digit_engine();
  if (api == nullptr) return;
  std::vector<RecognizedText> second;
  try {
    for (const DigitRun& run : runs) {
      if (run.right <= run.left || run.bottom <= run.top) break;
      const RunPicture picture = run_picture(image, run);
      std::optional<std::string> text = _read_region(*api, image, picture, deadline);
      if (!text) break;
      RecognizedText reading{.text = std::move(*text)};
      reading.chars = _placed_chars(*api, reading.text);
      place_on_page(reading, run, picture);
      second.push_back(std::move(reading));
    }
  } catch (const std::exception&) {
    // The page was read: the runs read again so far stand beside it.
  }
  api->Clear();
  add_second_readings(page, std::vector<DigitRun>(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(second.size())),
                      second);
}

// The labels before the page's account-length runs read again with the
// page's own engine (account_labels.hpp), each region by itself as one line,
// until `deadline`; a reading that does not end in a label is left out.
void _read_account_labels(tesseract::TessBaseAPI& api, const GreyPixels& image, RecognizedText& page,
                          std::chrono::steady_clock::time_point deadline) {
  const std::vector<DigitRun> regions = find_unlabelled_accounts(page, image.width, image.height);
  if (regions.empty()) return;
  api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  try {
    for (const DigitRun& region : regions) {
      const RunPicture picture = run_picture(image, region);
      std::optional<std::string> text = _read_region(api, image, picture, deadline);
      if (!text) break;
      RecognizedText reading{.text = std::move(*text)};
      const std::string label = account_label_of(reading.text);
      if (label.empty()) continue;
      reading.chars = _placed_chars(api, reading.text);
      place_on_page(reading, region, picture);
      add_account_label(page, region, label, reading.chars);
    }
  } catch (const std::exception&) {
    // The page was read: the labels read again so far stand beside it.
  }
  api.Clear();
  api.SetPageSegMode(tesseract::PSM_AUTO);
}

// What one reading of a picture gave, with the engine's mean confidence in
// its words (0 to 100).
struct _Read {
  RecognizedText text;
  int confidence = 0;
};

// Reads the picture within `left` of the page's `budget`.
_Read _read(tesseract::TessBaseAPI& api, const GreyPixels& image, std::chrono::milliseconds left,
            std::chrono::milliseconds budget) {
  const auto start = std::chrono::steady_clock::now();
  // Pages are laid out like letters and forms: columns, tables and stamps,
  // not one block of text.
  api.SetPageSegMode(tesseract::PSM_AUTO);
  api.SetImage(image.pixels, image.width, image.height, 1, static_cast<int>(image.stride));
  // Without a known resolution the engine estimates it from the characters' size.
  if (image.dpi > 0) api.SetSourceResolution(image.dpi);
  tesseract::ETEXT_DESC monitor;
  monitor.set_deadline_msecs(static_cast<std::int32_t>(std::max<std::int64_t>(left.count(), 1)));
  _recognitions.fetch_add(1, std::memory_order_relaxed);
  int status = -1;
  try {
    status = api.Recognize(&monitor);
  } catch (const std::bad_alloc&) {
    api.Clear();
    throw;
  } catch (const std::exception& e) {
    api.Clear();
    throw Error(ErrorCode::OCR_FAILED, {.detail = e.what()});
  }
  if (monitor.deadline_exceeded()) {
    api.Clear();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(budget).count();
    throw Error(ErrorCode::OCR_OVER_LIMIT, {.limit = Limit{LimitKind::RECOGNITION_TIME, seconds}});
  }
  if (status != 0) {
    api.Clear();
    throw Error(ErrorCode::OCR_FAILED);
  }
  const std::unique_ptr<char[]> text(api.GetUTF8Text());
  _Read out{.text = {.text = text ? std::string(text.get()) : std::string()}, .confidence = api.MeanTextConf()};
  out.text.chars = _placed_chars(api, out.text.text);
  // The picture and the results go; the loaded languages stay for the next page.
  api.Clear();
  _read_digit_runs(image, out.text, start + left);
  _read_account_labels(api, image, out.text, start + left);
  return out;
}

// A page read upright gives words the engine is sure of; a page of text
// scanned upside down gives many characters it is unsure of (one scanned
// sideways it reads as vertical lines, as it reads vertical Japanese). Only
// such a page is looked at for its orientation: the look costs most of a
// reading, and most pages are upright. A picture with (almost) no text on
// it (a photograph, a blank page) gives few characters either way and is
// not looked at: photographs are common in evidence, and the look would
// cost each of them more than its reading.
constexpr std::size_t _MIN_TEXT_CHARS = 10;
constexpr int _POOR_READ_CONFIDENCE = 60;
// The orientation detection's confidence from which its answer is taken
// (its authors call 15 reasonably confident; a page of text turned a
// quarter gives far more, a picture without text little).
constexpr float _MIN_ORIENTATION_CONFIDENCE = 2.0f;

bool _reads_poorly(const _Read& read) {
  return read.text.chars.size() >= _MIN_TEXT_CHARS && read.confidence < _POOR_READ_CONFIDENCE;
}

// The turn, as an Exif orientation (3, 6 or 8), that shows the picture
// upright by the engine's orientation detection; nothing when it is upright,
// unsure or without its data (the page is then read as it is, as before).
std::optional<int> _upright_turn(const GreyPixels& image) {
  thread_local _EnginePtr osd;
  thread_local bool started = false;
  if (!started) {
    started = true;
    _EnginePtr api = _new_engine();
    // From the same data folder as the languages; the detection has only a
    // model of the older engine.
    const std::string folder = language_data_folder();
    if (api->Init(folder.c_str(), 0, "osd", tesseract::OEM_TESSERACT_ONLY, nullptr, 0, nullptr, nullptr, false,
                  &read_language_file) == 0) {
      osd = std::move(api);
    }
  }
  if (!osd) return std::nullopt;
  int degrees = 0;
  float confidence = 0;
  const char* script = nullptr;
  float script_confidence = 0;
  bool found = false;
  try {
    osd->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    osd->SetImage(image.pixels, image.width, image.height, 1, static_cast<int>(image.stride));
    if (image.dpi > 0) osd->SetSourceResolution(image.dpi);
    found = osd->DetectOrientationScript(&degrees, &confidence, &script, &script_confidence);
  } catch (const std::exception&) {
    found = false;
  }
  osd->Clear();
  if (!found || confidence < _MIN_ORIENTATION_CONFIDENCE) return std::nullopt;
  // The detection says how far the picture is turned clockwise; the turn
  // that shows it upright goes back.
  switch (degrees) {
    case 90: return 8;
    case 180: return 3;
    case 270: return 6;
    default: return std::nullopt;
  }
}

RasterImage _copy(const GreyPixels& image) {
  RasterImage out{.width = image.width, .height = image.height, .mode = PixelMode::GRAY};
  out.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    std::copy_n(image.pixels + image.stride * static_cast<std::size_t>(y), image.width,
                out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width);
  }
  return out;
}

// The page in its right orientation: read as given, and when that reads
// poorly and the detection finds it turned, read again turned upright. The
// better reading is kept, its places in the picture as given.
RecognizedText _recognize(tesseract::TessBaseAPI& api, const GreyPixels& image, std::chrono::milliseconds budget) {
  const auto start = std::chrono::steady_clock::now();
  _Read first = _read(api, image, budget, budget);
  if (!_reads_poorly(first)) return std::move(first.text);
  const auto turn = _upright_turn(image);
  const auto left = budget - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (!turn || left.count() <= 0) return std::move(first.text);
  const RasterImage upright = turned_upright(_copy(image), *turn);
  _Read second;
  try {
    second = _read(api, {.pixels = upright.pixels.data(), .width = upright.width, .height = upright.height,
                         .stride = upright.row_bytes(), .dpi = image.dpi},
                   left, budget);
  } catch (const Error&) {
    // The page was read once already: that reading stands.
    return std::move(first.text);
  }
  if (second.confidence <= first.confidence) return std::move(first.text);
  for (RecognizedChar& c : second.text.chars) {
    const PixelBox box = stored_box({.left = static_cast<double>(c.left), .top = static_cast<double>(c.top),
                                     .right = static_cast<double>(c.right), .bottom = static_cast<double>(c.bottom)},
                                    image.width, image.height, *turn);
    c.left = static_cast<int>(box.left);
    c.top = static_cast<int>(box.top);
    c.right = static_cast<int>(box.right);
    c.bottom = static_cast<int>(box.bottom);
  }
  return std::move(second.text);
}

#endif

}  // namespace

std::int64_t recognition_count() { return _recognitions.load(std::memory_order_relaxed); }

#if defined(KELVRA_OCR)

bool text_recognition_built_in() { return true; }

RecognizedText recognize_text(const GreyPixels& image, const RecognitionSettings& settings) {
  _check_size(image);
  return _recognize(_engine_for(settings.languages), image, settings.time_budget);
}

#else

bool text_recognition_built_in() { return false; }

RecognizedText recognize_text(const GreyPixels& image, const RecognitionSettings&) {
  _check_size(image);
  throw Error(ErrorCode::OCR_UNAVAILABLE);
}

#endif

}  // namespace kelvra::platform
