#pragma once
// Where the recognition engine finds its language data (jpn.traineddata,
// eng.traineddata, ...) and how it reads those files.
//
// The Windows program carries its own data in a tessdata folder beside the
// executable, so that a user installs and sets nothing. Elsewhere the
// system's data (Debian's tesseract-ocr-* packages) is used, where the engine
// itself looks for it.

#include <filesystem>
#include <string>
#include <vector>

namespace kelvra::platform {

// The folder beside `executable` that holds the language data it ships.
std::filesystem::path bundled_language_data_folder(const std::filesystem::path& executable);

// The data folder to hand the engine, UTF-8 with a closing '/': the bundled
// one on Windows (beside the running executable); empty elsewhere, or when
// the executable's own path cannot be learnt, which leaves the choice to the
// engine.
std::string language_data_folder();

// Reads the whole file named by UTF-8 `name` into `data`, in the engine's
// file-reader form: false when it cannot be read. The engine's own reader
// opens names with the narrow fopen, which on Windows reads them in the ANSI
// code page, so a program unpacked below a Japanese user name would find no
// data through it.
bool read_language_file(const char* name, std::vector<char>* data);

}  // namespace kelvra::platform
