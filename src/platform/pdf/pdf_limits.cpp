/*
 * Wraps the reached limit in an Error and throws it, never returning.
 */
#include "platform/pdf/pdf_limits.hpp"

namespace kelvra::platform {

void throw_limit(Limit limit) { throw Error(ErrorCode::PDF_OVER_LIMIT, {.limit = limit}); }

}  // namespace kelvra::platform
