#pragma once
// Running the command-line tool in a test: in this process, or in a child
// process whose file system may be made to fail (a file size limit, a small
// folder of its own) while it writes.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelvra::testing {

struct CliRun {
  int status;
  std::string out, err;
};

CliRun run_cli_here(const std::vector<std::string>& args);

// Runs the tool in a forked child (POSIX only: on Windows nothing runs and
// the status is CHILD_SETUP_FAILED, for the test to skip). `setup` runs in the child first and
// returns false when the fault cannot be arranged (the run is then reported
// with status 77). `after` runs in the child after the tool, to look at what
// the child alone can see; what it returns is CliRun::out's tail after
// "\n--after--\n". Output goes through files in `logs`.
CliRun run_cli_in_child(const std::vector<std::string>& args, const std::filesystem::path& logs,
                        const std::function<bool()>& setup, const std::function<std::string()>& after = {});

// The child may not write files larger than max_file_bytes (a full disk):
// writes fail with EFBIG, SIGXFSZ being ignored.
CliRun run_cli_with_file_size_limit(const std::vector<std::string>& args, unsigned long max_file_bytes,
                                    const std::filesystem::path& logs);

inline constexpr int CHILD_SETUP_FAILED = 77;

// In a child: a mount namespace of its own, so that what it mounts goes with
// it. False where the process may not (no privilege).
bool enter_own_mount_namespace();

// In a child: mounts a tmpfs of `bytes` on `dir` (read-only if asked), or
// `from` again on `to`. False where it cannot (no privilege; always on Windows).
bool mount_small_tmpfs(const std::filesystem::path& dir, std::size_t bytes, bool read_only = false);
bool bind_mount(const std::filesystem::path& from, const std::filesystem::path& to);

// A one-page PDF whose page shows `text`, for tests that compare contents.
std::string pdf_saying(const std::string& text);

// The names the run reports as written, from its progress lines.
std::vector<std::string> written_names(const std::string& out);

bool is_temporary_name(const std::string& name);
void expect_no_temporary_files(const std::filesystem::path& dir);

// A written file is complete: it opens as what its extension says.
void expect_complete(const std::filesystem::path& file);

}  // namespace kelvra::testing
