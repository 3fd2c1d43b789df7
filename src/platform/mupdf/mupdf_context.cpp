#include "platform/mupdf/internal/mupdf_context.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <malloc.h>  // malloc_usable_size, or _msize on Windows

#include "platform/os/filesystem.hpp"
#include "platform/pdf/pdf_limits.hpp"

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

// What the engine of one thread holds, against MAX_ENGINE_MEMORY. Reading a
// stream decodes it whole (a JBIG2 page of 100000 x 100000 pixels is 1.25 GB)
// and no decoder looks at the cookie: the allocator is where a limit holds.
struct _Usage {
  std::size_t in_use = 0;
  bool exhausted = false;        // a request was refused since the last clear
  const int* abort = nullptr;    // the running reading's cookie flag, raised by a limit or the watchdog
};

// Past an abort only small blocks are handed out: what the engine needs to
// unwind, not what a decoder needs to go on.
constexpr std::size_t _SMALL_BLOCK = 64 * 1024;

bool _allowed(_Usage* usage, std::size_t old_size, std::size_t size) {
  if (size > _SMALL_BLOCK && usage->abort != nullptr &&
      std::atomic_ref<int>(*const_cast<int*>(usage->abort)).load(std::memory_order_relaxed) != 0) {
    return false;
  }
  if (size > old_size && usage->in_use - old_size + size > MAX_ENGINE_MEMORY) {
    usage->exhausted = true;
    return false;
  }
  return true;
}

void* _malloc(void* user, std::size_t size) {
  auto* usage = static_cast<_Usage*>(user);
  if (!_allowed(usage, 0, size)) return nullptr;
  void* block = std::malloc(size);
  if (block != nullptr) usage->in_use += _usable_size(block);
  return block;
}

void* _grow(_Usage* usage, void* old, std::size_t old_usable, std::size_t size) {
  if (!_allowed(usage, old_usable, size)) return nullptr;
  void* block = std::realloc(old, size);
  if (block != nullptr) usage->in_use = usage->in_use - old_usable + _usable_size(block);
  return block;
}

void* _realloc(void* user, void* old, std::size_t size) {
  auto* usage = static_cast<_Usage*>(user);
  if (old == nullptr) return _malloc(user, size);
  const std::size_t usable = _usable_size(old);
  if (size > _ROOM_FROM) {
    // Within the room: kept. Shrunk to half or less: handed back as asked.
    if (size <= usable && size > usable / 2) return old;
    if (size > usable) {
      if (void* grown = _grow(usage, old, usable, std::max(size, usable + usable / 2))) return grown;
      // No memory for the room: the size asked for may still fit.
    }
  }
  return _grow(usage, old, usable, size);
}

void _free(void* user, void* block) {
  if (block == nullptr) return;
  static_cast<_Usage*>(user)->in_use -= _usable_size(block);
  std::free(block);
}

class _Context {
 public:
  _Context() {
    ctx_ = fz_new_context(&allocator_, nullptr, 32 << 20);
    if (ctx_ != nullptr) {
      fz_set_warning_callback(ctx_, _on_warning, &warnings_);
      fz_set_error_callback(ctx_, _on_warning, &warnings_);
    }
  }
  ~_Context() { fz_drop_context(ctx_); }
  _Context(const _Context&) = delete;
  _Context& operator=(const _Context&) = delete;
  _Warnings& warnings() { return warnings_; }
  _Usage& usage() { return usage_; }
  fz_context* get() const { return ctx_; }

 private:
  _Usage usage_;  // before the context, which frees into it when it goes
  fz_alloc_context allocator_{&usage_, _malloc, _realloc, _free};
  fz_context* ctx_ = nullptr;
  _Warnings warnings_;
};

_Context& _thread_context() {
  thread_local _Context context;
  return context;
}

// ---- files opened through our own file layer ---------------------------------
// The engine's own file opening converts the name for Windows without the
// characters outside the basic plane (𠮷, emoji): the file is opened here and
// handed over as a stream that closes it when the engine lets go of it.

constexpr std::size_t _READ_CHUNK = 64 * 1024;

struct _FileState {
  std::FILE* file;
  unsigned char buffer[_READ_CHUNK];
};

int _next(fz_context* ctx, fz_stream* stm, std::size_t) {
  auto* state = static_cast<_FileState*>(stm->state);
  const std::size_t n = std::fread(state->buffer, 1, sizeof state->buffer, state->file);
  if (n == 0 && std::ferror(state->file)) fz_throw(ctx, FZ_ERROR_GENERIC, "read error");
  stm->rp = state->buffer;
  stm->wp = state->buffer + n;
  stm->pos += static_cast<std::int64_t>(n);
  if (n == 0) return EOF;
  return *stm->rp++;
}

void _seek(fz_context* ctx, fz_stream* stm, std::int64_t offset, int whence) {
  auto* state = static_cast<_FileState*>(stm->state);
  if (!seek_file(state->file, offset, whence)) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek");
  stm->pos = tell_file(state->file);
  stm->rp = stm->wp = state->buffer;
}

void _drop(fz_context* ctx, void* opaque) {
  auto* state = static_cast<_FileState*>(opaque);
  std::fclose(state->file);
  fz_free(ctx, state);
}

// The stream owns `file` from here on, also when making it fails.
fz_stream* _open_stream(fz_context* ctx, std::FILE* file) {
  auto* state = static_cast<_FileState*>(fz_malloc_no_throw(ctx, sizeof(_FileState)));
  if (state == nullptr) {
    std::fclose(file);
    fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
  }
  state->file = file;
  fz_stream* stm = fz_new_stream(ctx, state, _next, _drop);  // drops the state when it throws
  stm->seek = _seek;
  return stm;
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

void clear_mupdf_memory_exhausted() { _thread_context().usage().exhausted = false; }

bool mupdf_memory_exhausted() { return _thread_context().usage().exhausted; }

const int* watch_abort_in_allocations(const int* flag) {
  _Usage& usage = _thread_context().usage();
  const int* previous = usage.abort;
  usage.abort = flag;
  return previous;
}

std::size_t mupdf_memory_in_use() { return _thread_context().usage().in_use; }

pdf_document* open_mupdf_pdf(fz_context* ctx, const std::filesystem::path& path, MupdfOpenResult* result) {
  std::memset(result, 0, sizeof *result);
  std::FILE* file = open_for_reading(path);
  if (file == nullptr) {
    result->failure = MupdfOpenFailure::ENGINE;
    std::snprintf(result->message, sizeof result->message, "cannot open file");
    return nullptr;
  }
  pdf_document* doc = nullptr;
  fz_stream* stream = nullptr;
  fz_var(doc);
  fz_var(stream);
  fz_try(ctx) {
    stream = _open_stream(ctx, file);
    doc = pdf_open_document_with_stream(ctx, stream);
    if (pdf_needs_password(ctx, doc)) {
      result->failure = MupdfOpenFailure::NEEDS_PASSWORD;
      fz_throw(ctx, FZ_ERROR_GENERIC, "a password is needed");
    }
    result->page_count = pdf_count_pages(ctx, doc);
  }
  fz_always(ctx) { fz_drop_stream(ctx, stream); }  // the document keeps its own reference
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
