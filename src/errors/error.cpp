/*
 * Builds error values and turns caught exceptions into them. The constructor composes the log text
 * once from code and parameters, and what() hands out that stored string. with_path therefore
 * constructs a new Error, so that the text follows the new path. current_error rethrows the
 * exception in flight and passes it to to_error.
 */
#include "errors/error.hpp"

#include <new>
#include <system_error>

namespace kelvra {
namespace {

// Appended piece by piece: GCC 12 at -O3 warns (wrongly) about the
// temporaries of a chain of + on strings, and warnings stop the build.
std::string _diagnostic(ErrorCode code, const ErrorParams& params) {
  // Code 2 with path a/b.pdf and figures {3, 7} gives "error 2: a/b.pdf 3 7".
  std::string out = "error ";
  out.append(std::to_string(static_cast<int>(code)));
  if (!params.path.empty()) {
    const std::u8string path = params.path.generic_u8string();
    out.append(": ").append(path.begin(), path.end());
  }
  if (!params.detail.empty()) out.append(" (").append(params.detail).append(")");
  for (const std::string& name : params.names) out.append(" [").append(name).append("]");
  for (const std::int64_t figure : params.figures) out.append(" ").append(std::to_string(figure));
  if (params.limit) out.append(" limit ").append(std::to_string(static_cast<int>(params.limit->kind)));
  if (params.cause) out.append(" <- ").append(params.cause->what());
  return out;
}

}  // namespace

// Members initialise in declaration order: _diagnostic must read params_, already filled, not the
// moved-from params.
Error::Error(ErrorCode code, ErrorParams params)
    : code_(code), params_(std::move(params)), diagnostic_(_diagnostic(code_, params_)) {}

Error Error::with_path(std::filesystem::path path) const {
  ErrorParams params = params_;
  params.path = std::move(path);
  return Error(code_, std::move(params));
}

bool operator==(const Error& a, const Error& b) {
  const ErrorParams& x = a.params_;
  const ErrorParams& y = b.params_;
  // The same pointer, or none on both sides, matches at once; otherwise both causes must exist and
  // are compared by value, down the chain.
  const bool same_cause = x.cause == y.cause || (x.cause && y.cause && *x.cause == *y.cause);
  return a.code_ == b.code_ && x.path == y.path && x.detail == y.detail && x.names == y.names &&
         x.figures == y.figures && x.limit == y.limit && same_cause;
}

Error to_error(const std::exception& error) {
  if (const auto* ours = dynamic_cast<const Error*>(&error)) return *ours;
  if (const auto* e = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    // An error number means something only within its category, so both are kept.
    const bool system = e->code().category() == std::system_category();
    return Error(ErrorCode::SYSTEM, {.path = e->path1(), .detail = system ? "system" : "generic",
                                     .figures = {e->code().value()}});
  }
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return Error(ErrorCode::OUT_OF_MEMORY);
  return Error(ErrorCode::INTERNAL, {.detail = error.what()});
}

Error current_error() {
  try {
    // With no exception being handled, this would call std::terminate.
    throw;
  } catch (const std::exception& e) {
    return to_error(e);
  } catch (...) {
    return Error(ErrorCode::INTERNAL);
  }
}

std::int64_t Error::figure(std::size_t index) const noexcept {
  // A missing figure and a stored 0 look alike to the caller.
  return index < params_.figures.size() ? params_.figures[index] : 0;
}

std::string Error::name(std::size_t index) const {
  return index < params_.names.size() ? params_.names[index] : std::string();
}

}  // namespace kelvra
