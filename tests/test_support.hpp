#pragma once
// Helpers shared by the core tests: a temporary folder and small file writers.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config.hpp"
#include "models.hpp"

namespace kelvra::testing {

// A record's notes in the words the user reads.
std::vector<std::string> notes_of(const FileRecord& record);

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& utf8_name) const;

 private:
  std::filesystem::path path_;
};

// Sets an environment variable (UTF-8 text) for the life of the object and
// then puts back what was there; the wide-character call on Windows, so that
// a Japanese folder name reaches the system whole.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& utf8_value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// The variable that names the temporary folder on this system (TMPDIR, TMP).
extern const char* const TEMP_FOLDER_VARIABLE;

// Whether this system lets a test make symbolic links (Wine does not, nor
// Windows without the privilege): tests that need one skip without.
bool can_make_symlinks();

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// The shipped config.yaml of the repository.
std::filesystem::path shipped_config_path();
const Config& shipped_config();

// The bytes and the modification time of a file, to show it was not touched.
struct FileSnapshot {
  std::string bytes;
  std::filesystem::file_time_type mtime;
  friend bool operator==(const FileSnapshot&, const FileSnapshot&) = default;
};
FileSnapshot snapshot(const std::filesystem::path& path);

// Names in the folder, sorted, to show nothing stray was left behind.
std::vector<std::string> folder_names(const std::filesystem::path& folder);

// An XMP packet that holds a title and an author, for PDFs and images alike.
std::string sample_xmp();

}  // namespace kelvra::testing
