#pragma once
// Opening a written copy again before it takes its final name: a writer that
// failed without saying so (an empty file, a broken structure, streams no
// reader can decode) must not be reported as written. Each format's reader
// reads the copy and its sources alike, and the copy must open as far as its
// sources opened, never further: damage that the source brought along is no
// fault of the copy.

#include <filesystem>
#include <string>
#include <vector>

#include "errors/error.hpp"

namespace kelvra {

struct WrittenCopy {
  std::filesystem::path file;
  std::string format;  // the detected format of the sources
  // The files it was made from: one, or a merge's members in page order.
  std::vector<std::filesystem::path> sources;
  // Stamped, merged or cleaned; false for a copy of the source's bytes.
  bool processed = false;
  // PDF: the stamp label drawn on each page of the copy (empty where none
  // was drawn); empty when nothing was stamped.
  std::vector<std::string> page_labels;
};

// Throws Error (WRITTEN_) naming what the copy lacks.
//   A plain copy: the source's length.
//   PDF: the copy opens without repair, has the sources' pages in order,
//     warns of nothing that reading the sources did not warn of, every page's
//     content streams decode to what the source page's decoded to (the
//     stamp's own streams around them aside), and the text engine reads from
//     each page the text it reads from the source page, the stamp's label
//     aside. Pages the engine could not read in a source are not compared.
//   MP3 and MP4: the tag reader finds in the copy what it found in the
//     source (the container; for MP3, audio frames).
//   JPEG and PNG: the copy decodes to a picture.
// Any processed copy that is empty fails.
void check_written_copy(const WrittenCopy& copy);

}  // namespace kelvra
