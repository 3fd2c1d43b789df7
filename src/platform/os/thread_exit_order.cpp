// Linked into every MinGW-w64 executable (see the top CMakeLists.txt).
//
// GCC 12 for MinGW-w64 emulates thread-local storage: the storage of a
// thread's thread_local objects is freed by one winpthread key destructor and
// the objects' C++ destructors run from another, in the order the two keys
// were created. The storage key comes first unless the C++ one already
// exists, so every worker thread that used a thread_local object with a
// destructor (the scan's compiled patterns) crashed as it ended. Registering
// one empty thread-exit function before any other initialiser creates the C++
// key first.
#if defined(__MINGW32__)
#include <cxxabi.h>

namespace {

void _nothing(void*) {}

__attribute__((constructor(101))) void _create_thread_exit_key_first() {
  __cxxabiv1::__cxa_thread_atexit(_nothing, nullptr, nullptr);
}

}  // namespace
#endif
