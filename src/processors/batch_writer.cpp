// The file-system half of the batches: kept apart from the planning so the
// planning touches no folder.
#include <filesystem>

#include "processors/batch_planner.hpp"

namespace kelvra {

void create_batch_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(dir, ec))) {
    throw std::filesystem::filesystem_error("the output folder is a link: not written into", dir,
                                            std::make_error_code(std::errc::too_many_symbolic_link_levels));
  }
  std::filesystem::create_directories(dir);
}

}  // namespace kelvra
