#pragma once
// What only tests and benchmarks call in platform/qpdf.

#include <cstddef>

namespace kelvra::platform {

// How many files this thread has opened with qpdf for reading, for tests and
// benchmarks that check one file is parsed once.
std::size_t qpdf_files_opened_on_this_thread();

}  // namespace kelvra::platform
