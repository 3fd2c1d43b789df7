/*
 * Replaces dest through a temporary file that holds either a smaller rewrite of src or, when that
 * gained nothing, a plain copy.
 */
#include "processors/pdf_shrinker.hpp"

#include "platform/os/safe_write.hpp"

namespace kelvra {

namespace fs = std::filesystem;

ShrinkOutcome shrink_pdf_file(const fs::path& src, const fs::path& dest, const platform::PdfShrinkSettings& settings) {
  ShrinkOutcome outcome;
  outcome.bytes_before = static_cast<std::int64_t>(fs::file_size(src));
  platform::write_replacing(dest, [&](const fs::path& temp) {
    {
      // The inner block ends the document's life before temp is measured and perhaps removed.
      platform::PdfEditDocument document = platform::PdfEditDocument::open(src);
      outcome.figures = document.shrink(settings);
      document.write(temp);
    }
    outcome.bytes_after = static_cast<std::int64_t>(fs::file_size(temp));
    // An equal size counts as no gain: 1000 bytes rewritten as 1000 become a copy.
    if (outcome.bytes_after < outcome.bytes_before) return;
    // Nothing gained (a file already compact, text only): its own bytes.
    fs::remove(temp);
    platform::copy_file_checked(src, temp);
    outcome.bytes_after = outcome.bytes_before;
  });
  return outcome;
}

}  // namespace kelvra
