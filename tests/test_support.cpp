/*
 * Gives the tests scratch folders, environment overrides, file reading and writing that throws on
 * failure, the repository's configuration and a sample XMP packet. TempDir and ScopedEnvironment
 * work by scope: the constructor makes the change and the destructor undoes it, also when a test
 * leaves early. The environment helpers come in a Windows and a POSIX form that share one
 * convention, where nullopt stands for a variable that is not set.
 */
#include "test_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/os/filesystem.hpp"
#include "wording/note_text.hpp"

namespace kelvra::testing {

std::vector<std::string> notes_of(const FileRecord& record) { return wording::note_texts(record.notes); }

// The random number keeps test processes apart and the counter keeps folders of one process apart.
// create_directory returns false for a name that exists, so only a folder made by this very call
// is taken over and later deleted.
TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("kelvra_test_" + std::to_string(rd()) + "_" + std::to_string(counter++));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken rights away from the folder; without them remove_all could not list or
  // empty it. Errors go into `ec`, since an exception leaving a destructor ends the program.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::operator/(const std::string& utf8_name) const {
  return path_ / platform::utf8_to_path(utf8_name);
}

namespace {

#ifdef _WIN32
std::wstring _wide(const std::string& utf8) { return platform::utf8_to_path(utf8).wstring(); }

std::optional<std::string> _get_environment(const std::string& name) {
  const wchar_t* value = _wgetenv(_wide(name).c_str());
  if (!value) return std::nullopt;
  return platform::path_to_utf8(std::filesystem::path(value));
}

void _set_environment(const std::string& name, const std::optional<std::string>& value) {
  // An empty value removes the variable.
  _wputenv_s(_wide(name).c_str(), value ? _wide(*value).c_str() : L"");
}
#else
std::optional<std::string> _get_environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // Unset and set-but-empty stay distinct here, so that ScopedEnvironment can put back either one.
  if (!value) return std::nullopt;
  return std::string(value);
}

void _set_environment(const std::string& name, const std::optional<std::string>& value) {
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}
#endif

}  // namespace

#ifdef _WIN32
const char* const TEMP_FOLDER_VARIABLE = "TMP";
#else
const char* const TEMP_FOLDER_VARIABLE = "TMPDIR";
#endif

// The old value must be read before the new one is set. This relies on name_ being declared before
// saved_, because members are initialised in the order of declaration.
ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& utf8_value)
    : name_(std::move(name)), saved_(_get_environment(name_)) {
  _set_environment(name_, utf8_value);
}

ScopedEnvironment::~ScopedEnvironment() { _set_environment(name_, saved_); }

bool can_make_symlinks() {
  static const bool can = [] {
    const TempDir dir;
    std::error_code ec;
    // The target need not exist: a dangling link is enough to learn whether the system permits
    // one. The static keeps the answer, so the attempt is made once per process.
    std::filesystem::create_symlink(dir.path() / "target", dir.path() / "link", ec);
    return !ec;
  }();
  return can;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // Binary mode keeps "\n" from becoming "\r\n" on Windows. A failed open needs no check of its
  // own: it marks the stream as failed, and the test after close() sees that.
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();  // the last bytes reach the file here: a failure shows only after it
  if (!out) throw std::runtime_error("cannot write " + platform::path_to_utf8(path));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file must not read as an empty one: a check for "text absent"
  // would pass on a file that was never there.
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::stringstream buffer;
  // For an empty file this marks `buffer` as failed, yet str() still gives the empty string, which
  // is the right answer.
  buffer << in.rdbuf();
  return buffer.str();
}

std::filesystem::path shipped_config_path() { return std::filesystem::path(KELVRA_SOURCE_DIR) / "config.yaml"; }

const Config& shipped_config() {
  // Loaded on the first call and shared until the program ends. If loading throws, the static
  // stays unset and the next call tries again.
  static const Config config = load_config(shipped_config_path());
  return config;
}

FileSnapshot snapshot(const std::filesystem::path& path) {
  return {read_file(path), std::filesystem::last_write_time(path)};
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    out.push_back(platform::path_to_utf8(entry.path().filename()));
  }
  // directory_iterator promises no order, so the names are sorted, by their UTF-8 bytes, to
  // compare equal on every system. Subfolders appear by name but are not entered.
  std::sort(out.begin(), out.end());
  return out;
}

std::string sample_xmp() {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
         "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">訴状案</rdf:li></rdf:Alt></dc:title>"
         "<dc:creator><rdf:Seq><rdf:li>山田太郎</rdf:li></rdf:Seq></dc:creator>"
         "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

}  // namespace kelvra::testing
