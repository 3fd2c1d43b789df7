# Compiler flags, per compiler. Both sets make every warning an error and
# read the sources as UTF-8 (they hold the Japanese messages).

if(MSVC)
  # /permissive-: standard conformance as GCC and Clang have it;
  # /Zc:__cplusplus: the real language version in __cplusplus (Qt checks it);
  # /EHsc: C++ exceptions only, the default the other compilers have.
  add_compile_options(/utf-8 /W4 /WX /permissive- /Zc:__cplusplus /EHsc)
  if(KELVRA_SANITIZE OR KELVRA_SANITIZE_THREAD OR KELVRA_BUILD_FUZZ)
    message(FATAL_ERROR "The sanitizer and fuzz builds are made with GCC or Clang on Linux "
                        "(scripts/test.sh, scripts/tsan.sh, scripts/fuzz.sh)")
  endif()
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # Records are built with designated initialisers that leave defaulted
  # fields out; libstdc++'s cheap bounds checks stay on in every build type.
  add_compile_options(-Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers -D_GLIBCXX_ASSERTIONS)
else()
  message(WARNING "Untried compiler ${CMAKE_CXX_COMPILER_ID}: built without warnings as errors")
endif()

if(MINGW)
  # The executables carry the GCC runtime and winpthread themselves: they start
  # from any folder without MinGW's DLLs beside them.
  add_link_options(-static)
  # Every executable gets the thread-exit fix (src/platform/os/thread_exit_order.cpp).
  add_library(kelvra_thread_exit_order OBJECT src/platform/os/thread_exit_order.cpp)
  link_libraries(kelvra_thread_exit_order)
endif()
if(WIN32)
  # windows.h without min/max macros and without the rarely used half; the
  # wide-character API by default.
  add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
endif()
if(MSVC)
  # The C runtime's "use the _s functions instead" and POSIX-name warnings
  # (getenv, fopen, strdup) would stop a /WX build over portable calls that
  # the other compilers accept and that the libraries' headers make too.
  add_compile_definitions(_CRT_SECURE_NO_WARNINGS _CRT_NONSTDC_NO_WARNINGS)
endif()

if(KELVRA_SANITIZE OR KELVRA_BUILD_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KELVRA_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(KELVRA_BUILD_FUZZ)
  # Coverage for the fuzzer in every object of the core, not only the targets.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
