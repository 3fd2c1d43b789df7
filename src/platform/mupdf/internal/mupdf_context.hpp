#pragma once
// The MuPDF engine as this program runs it: one context per thread (contexts
// are not shared between threads), its warnings watched for the damage that
// the engine reads past, and a PDF opened with the page-count limits. Used by
// the content reader and both render paths; only platform/mupdf includes this
// header, as it brings in MuPDF.

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <cstddef>
#include <filesystem>

namespace kelvra::platform {

// The calling thread's context, made on first use; null when memory ran out.
// Its warnings and errors are never printed.
fz_context* mupdf_context();

// Forgets the damage reported so far (pending warnings are flushed first: a
// repeated warning is otherwise only counted).
void clear_mupdf_damage(fz_context* ctx);

// Whether the engine reported damage since clear_mupdf_damage. The engine
// reads past damage in a page's content: it reports a warning, or an error
// that it catches itself, and goes on, so a page whose content could not be
// read whole would otherwise come out clean.
bool mupdf_damage_seen(fz_context* ctx);

// The engine's memory on this thread is held to MAX_ENGINE_MEMORY: a request
// beyond it fails as out of memory, and these tell that this happened since
// the last clear (the reading then reports the limit, not damage).
void clear_mupdf_memory_exhausted();
bool mupdf_memory_exhausted();
std::size_t mupdf_memory_in_use();

// While `flag` (a cookie's abort flag) is raised, the engine on this thread
// gets only small blocks: no decoder looks at the cookie, but each one asks
// for memory as it goes. Returns the flag watched before; null stops watching.
const int* watch_abort_in_allocations(const int* flag);

inline constexpr std::size_t MUPDF_MESSAGE_SIZE = 256;

enum class MupdfOpenFailure { NONE, ENGINE, NEEDS_PASSWORD, DAMAGED_PAGE_COUNT, TOO_MANY_PAGES };

// Why a PDF could not be opened. Plain data: it is filled inside fz_try.
struct MupdfOpenResult {
  MupdfOpenFailure failure;
  int page_count;
  char message[MUPDF_MESSAGE_SIZE];  // the engine's message, for ENGINE and NEEDS_PASSWORD
};

// Opens the PDF and counts its pages. Null, with `result` saying why, for a
// file that cannot be opened, needs a password, has a negative /Count (the
// engine takes the count from the tree's /Count: that is damage, not size)
// or more than MAX_PDF_PAGES pages. The file is opened through our own file
// layer (any character of the name, on every system) and closed when the
// document is dropped.
pdf_document* open_mupdf_pdf(fz_context* ctx, const std::filesystem::path& path, MupdfOpenResult* result);

}  // namespace kelvra::platform
