#include "platform/mupdf_context.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <malloc.h>  // malloc_usable_size, or _msize on Windows

#include "platform/pdf_limits.hpp"

// MuPDF reports errors by longjmp: no C++ object with a destructor lives
// inside an fz_try block or in a callback that MuPDF calls.

namespace kelvra::platform {
namespace {

// These messages (of the engine version we build with) mark damage.
constexpr const char* _DAMAGE_WARNINGS[] = {"syntax error",   "read error",          "zlib error",
                                            "unknown filter", "ignoring rest of page", "cannot find XObject"};

struct _Warnings {
  bool damaged = false;
};

void _on_warning(void* user, const char* message) {
  for (const char* marker : _DAMAGE_WARNINGS) {
    if (std::strstr(message, marker) != nullptr) static_cast<_Warnings*>(user)->damaged = true;
  }
}

// MuPDF grows some arrays by a fixed step (a text span by 36 glyphs), so a
// page whose text is one long span copies it again and again. Blocks that
// grow past _ROOM_FROM bytes get half their size again as room, which makes
// the next steps free; a block shrunk to half its size or less is shrunk.
constexpr std::size_t _ROOM_FROM = 4096;

std::size_t _usable_size(void* block) {
#ifdef _WIN32
  return _msize(block);
#else
  return malloc_usable_size(block);
#endif
}

void* _malloc(void*, std::size_t size) { return std::malloc(size); }
void* _realloc(void*, void* old, std::size_t size) {
  if (old != nullptr && size > _ROOM_FROM) {
    const std::size_t usable = _usable_size(old);
    // Within the room: kept. Shrunk to half or less: handed back as asked.
    if (size <= usable && size > usable / 2) return old;
    if (size > usable) {
      if (void* grown = std::realloc(old, std::max(size, usable + usable / 2))) return grown;
      // No memory for the room: the size asked for may still fit.
    }
  }
  return std::realloc(old, size);
}
void _free(void*, void* block) { std::free(block); }

const fz_alloc_context _ALLOCATOR{nullptr, _malloc, _realloc, _free};

class _Context {
 public:
  _Context() {
    ctx_ = fz_new_context(&_ALLOCATOR, nullptr, 32 << 20);
    if (ctx_ != nullptr) {
      fz_set_warning_callback(ctx_, _on_warning, &warnings_);
      fz_set_error_callback(ctx_, _on_warning, &warnings_);
    }
  }
  ~_Context() { fz_drop_context(ctx_); }
  _Context(const _Context&) = delete;
  _Context& operator=(const _Context&) = delete;
  _Warnings& warnings() { return warnings_; }
  fz_context* get() const { return ctx_; }

 private:
  fz_context* ctx_ = nullptr;
  _Warnings warnings_;
};

_Context& _thread_context() {
  thread_local _Context context;
  return context;
}

}  // namespace

fz_context* mupdf_context() { return _thread_context().get(); }

void clear_mupdf_damage(fz_context* ctx) {
  fz_flush_warnings(ctx);
  _thread_context().warnings().damaged = false;
}

bool mupdf_damage_seen(fz_context* ctx) {
  fz_flush_warnings(ctx);
  return _thread_context().warnings().damaged;
}

pdf_document* open_mupdf_pdf(fz_context* ctx, const char* path, MupdfOpenResult* result) {
  std::memset(result, 0, sizeof *result);
  pdf_document* doc = nullptr;
  fz_var(doc);
  fz_try(ctx) {
    doc = pdf_open_document(ctx, path);
    if (pdf_needs_password(ctx, doc)) {
      result->failure = MupdfOpenFailure::NEEDS_PASSWORD;
      fz_throw(ctx, FZ_ERROR_GENERIC, "a password is needed");
    }
    result->page_count = pdf_count_pages(ctx, doc);
  }
  fz_catch(ctx) {
    if (result->failure == MupdfOpenFailure::NONE) result->failure = MupdfOpenFailure::ENGINE;
    std::snprintf(result->message, sizeof result->message, "%s", fz_caught_message(ctx));
  }
  if (result->failure == MupdfOpenFailure::NONE) {
    if (result->page_count < 0) {
      result->failure = MupdfOpenFailure::DAMAGED_PAGE_COUNT;
    } else if (static_cast<std::size_t>(result->page_count) > MAX_PDF_PAGES) {
      result->failure = MupdfOpenFailure::TOO_MANY_PAGES;
    }
  }
  if (result->failure != MupdfOpenFailure::NONE) {
    pdf_drop_document(ctx, doc);
    return nullptr;
  }
  return doc;
}

}  // namespace kelvra::platform
