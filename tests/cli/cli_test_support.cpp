/*
 * Runs the command-line tool for tests and checks what it leaves behind. Each run hands
 * cli::run_cli two string streams and comes back as a CliRun with exit status and both texts. A
 * child run forks, lets the caller's setup arrange a fault, and passes its output back through log
 * files, since the parent cannot see the child's memory. The mount helpers are meant to be called
 * from that setup, with the private mount namespace entered before anything is mounted. The
 * remaining helpers read names out of the output and test written files by extension.
 */
#include "cli/cli_test_support.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <sstream>

#include "cli_app.hpp"
#include "detectors/format_detector.hpp"
#include "detectors/pdf_detector.hpp"
#include "pdf_fixtures.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/os/filesystem.hpp"
#include "platform/os/safe_write.hpp"
#include "processors/output_writer.hpp"
#include "test_support.hpp"

namespace kelvra::testing {

namespace fs = std::filesystem;

namespace {
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

CliRun run_cli_here(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = cli::run_cli(args, out, err);
  return {status, out.str(), err.str()};
}

#ifndef _WIN32
// The fault that `setup` arranges stays with the child, so later tests in the parent run
// unaffected. `logs` must remain writable for the child after `setup`, because both logs are
// written at the very end.
CliRun run_cli_in_child(const std::vector<std::string>& args, const fs::path& logs, const std::function<bool()>& setup,
                        const std::function<std::string()>& after) {
  const fs::path out_log = logs / "out.txt";
  const fs::path err_log = logs / "err.txt";
  const pid_t child = ::fork();
  if (child == 0) {
    std::ostringstream out, err;
    // This value stands if `setup` returns false: the tool is not run and 77 becomes the exit
    // status. `after` still runs in that case.
    int status = CHILD_SETUP_FAILED;
    if (setup()) status = cli::run_cli(args, out, err);
    if (after) out << "\n--after--\n" << after();
    write_file(out_log, out.str());
    // The logs must be complete before _exit, which skips exit handlers and does not flush stdio
    // buffers copied from the parent.
    write_file(err_log, err.str());
    ::_exit(status);
  }
  int wstatus = 0;
  ::waitpid(child, &wstatus, 0);
  // A child ended by a signal has no exit code and is reported as -1, which no normal exit can
  // give.
  return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, read_file(out_log), read_file(err_log)};
}

CliRun run_cli_with_file_size_limit(const std::vector<std::string>& args, unsigned long max_file_bytes,
                                    const fs::path& logs) {
  return run_cli_in_child(args, logs, [max_file_bytes] {
    // The limit makes write() fail with EFBIG instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are equal. The limit holds for each file separately, not for their
    // total, and also covers the two logs.
    const rlimit limit{max_file_bytes, max_file_bytes};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  });
}
#else
CliRun run_cli_in_child(const std::vector<std::string>&, const fs::path&, const std::function<bool()>&,
                        const std::function<std::string()>&) {
  return {CHILD_SETUP_FAILED, "", ""};
}

CliRun run_cli_with_file_size_limit(const std::vector<std::string>&, unsigned long, const fs::path&) {
  return {CHILD_SETUP_FAILED, "", ""};
}
#endif

bool enter_own_mount_namespace() {
#ifdef _WIN32
  return false;
#else
  // The order matters: mounting is tried only once unshare has succeeded, so the parent's mounts
  // are not touched. Making the whole tree private then stops later mounts from spreading back
  // through shared propagation.
  return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
#endif
}

bool mount_small_tmpfs([[maybe_unused]] const fs::path& dir, [[maybe_unused]] std::size_t bytes,
                       [[maybe_unused]] bool read_only) {
#ifdef _WIN32
  return false;
#else
  // The size goes to tmpfs as an option string, so 65536 bytes becomes "size=65536".
  const std::string options = "size=" + std::to_string(bytes);
  return ::mount("tmpfs", dir.c_str(), "tmpfs", read_only ? MS_RDONLY : 0, options.c_str()) == 0;
#endif
}

bool bind_mount([[maybe_unused]] const fs::path& from, [[maybe_unused]] const fs::path& to) {
#ifdef _WIN32
  return false;
#else
  // Without MS_REC only the mount holding `from` appears at `to`, not other mounts below it.
  return ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
#endif
}

std::string pdf_saying(const std::string& text) {
  return pdf_bytes({.pages = {PdfPageSpec{.content = pdf_text(100, 700, 12, text)}}});
}

// A line counts only if it holds both the progress label and the marker; the name is everything
// after the marker, so "件目... 甲001.pdf" gives "甲001.pdf". A listed name alone does not prove that
// the file was finished.
std::vector<std::string> written_names(const std::string& out) {
  std::vector<std::string> names;
  std::istringstream lines(out);
  const std::string marker = "件目... ";
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(marker);
    if (contains(line, "書き出し中：") && at != std::string::npos) names.push_back(line.substr(at + marker.size()));
  }
  return names;
}

// The parts are matched anywhere in the name, so "a.tmp.pdf" counts as temporary too.
bool is_temporary_name(const std::string& name) {
  return contains(name, ".tmp") || contains(name, MERGE_TMP_SUFFIX) || contains(name, STAMP_TMP_SUFFIX) ||
         contains(name, ".kelvra_") || platform::is_own_temporary_name(name);
}

void expect_no_temporary_files(const fs::path& dir) {
  for (const auto& name : folder_names(dir)) EXPECT_FALSE(is_temporary_name(name)) << name;
}

// An extension outside the handled ones is a failure, so a new output type needs its own branch
// here.
void expect_complete(const fs::path& file) {
  SCOPED_TRACE(platform::path_to_utf8(file));
  const std::string ext = lower_extension(file);
  if (ext == ".pdf") {
    const PdfFinding f = detect_pdf(file, shipped_config().pdf);
    EXPECT_FALSE(f.page_sizes_mm.empty());
  } else if (ext == ".jpg" || ext == ".png") {
    EXPECT_GT(platform::decode_image(file).image.width, 0);
  } else if (ext == ".mp3") {
    EXPECT_EQ(detect_format(file).name, "MP3");
  } else if (ext == ".txt") {
    EXPECT_FALSE(read_file(file).empty());
  } else {
    ADD_FAILURE() << "unexpected output";
  }
}

}  // namespace kelvra::testing
