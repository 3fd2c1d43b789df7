# Outside libraries, each behind one imported target. Only the adapters in
# src/platform include their headers.
#
# Three builds find them: Linux (Debian's packages), Windows cross-compiled
# with MinGW (the prefix of scripts/windows/deps.sh, through the toolchain
# file) and Windows with MSVC (vcpkg's manifest mode, vcpkg.json).
if(MSVC AND DEFINED VCPKG_INSTALLED_DIR)
  # vcpkg installs the .pc files of TagLib, libzip and PCRE2 and a pkgconf,
  # but does not point pkg-config at them.
  set(_vcpkg_root ${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET})
  set(ENV{PKG_CONFIG_PATH} "${_vcpkg_root}/lib/pkgconfig;${_vcpkg_root}/share/pkgconfig")
  find_program(PKG_CONFIG_EXECUTABLE NAMES pkgconf pkg-config
               PATHS ${VCPKG_INSTALLED_DIR}/${VCPKG_HOST_TRIPLET}/tools/pkgconf NO_DEFAULT_PATH)
endif()
find_package(PkgConfig REQUIRED)
if(WIN32 AND NOT MSVC)
  # The Windows libraries from scripts/windows/deps.sh are static archives:
  # pkg-config must name what they link in turn (and their static Cflags).
  set(PKG_CONFIG_ARGN --static)
endif()
find_package(yaml-cpp REQUIRED)
find_package(qpdf REQUIRED)
if(WIN32)
  # qpdf's static package names libjpeg as plain "jpeg": its folder must be searched.
  get_filename_component(_qpdf_libdir "${qpdf_DIR}/../.." ABSOLUTE)
  set_property(TARGET qpdf::libqpdf APPEND PROPERTY INTERFACE_LINK_DIRECTORIES "${_qpdf_libdir}")
endif()
# qpdf 11 warns about its PointerHolder transition unless told which stage we are at.
add_compile_definitions(POINTERHOLDER_TRANSITION=4)
# exiv2's static package links Threads::Threads and ZLIB::ZLIB without
# looking for them.
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(exiv2 REQUIRED)
if(NOT TARGET exiv2lib AND TARGET Exiv2::exiv2lib)
  # exiv2 0.28 (vcpkg) names its target with a namespace; 0.27 (Debian 12) without.
  add_library(exiv2lib ALIAS Exiv2::exiv2lib)
endif()
find_package(pugixml REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(Freetype REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
if(WIN32 AND NOT MSVC)
  # Static archives: their headers must not ask for __declspec(dllimport).
  set_property(TARGET PkgConfig::TAGLIB APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS TAGLIB_STATIC)
  set_property(TARGET PkgConfig::PCRE2 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS PCRE2_STATIC)
  set_property(TARGET PkgConfig::LIBZIP APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC)
endif()

# Text recognition of scanned pages and images (Tesseract on Leptonica), built
# in where the libraries are found (the Windows cross-build asks for it with
# KELVRA_OCR=ON, so that a prefix without them fails here). A build without
# them still scans: the adapter reports recognition as unavailable and the
# scan names the pages it could not read.
pkg_check_modules(TESSERACT IMPORTED_TARGET tesseract lept)
option(KELVRA_OCR "Recognise the text of scanned pages and images (Tesseract)" ${TESSERACT_FOUND})
if(KELVRA_OCR AND NOT TESSERACT_FOUND)
  message(FATAL_ERROR "KELVRA_OCR is ON but pkg-config finds no tesseract and lept (scripts/install-deps.sh)")
endif()
# Debian's Tesseract parallelises its inner loops with GCC's OpenMP runtime
# (libgomp). The scan already recognises one page per worker, so the adapter
# keeps the engine to its worker's thread through the OpenMP API, which must
# reach the runtime the engine uses: GCC's own, linked into the adapter only.
# The Windows engine is built without OpenMP (scripts/windows/deps.sh), and
# clang's runtime is another one, so neither gets it by default.
set(_kelvra_ocr_openmp_default OFF)
if(KELVRA_OCR AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_package(OpenMP COMPONENTS CXX)
  if(OpenMP_CXX_FOUND AND "gomp" IN_LIST OpenMP_CXX_LIB_NAMES)
    set(_kelvra_ocr_openmp_default ON)
  endif()
endif()
option(KELVRA_OCR_OPENMP "Keep the recognition engine's OpenMP loops on the calling thread (libgomp)"
       ${_kelvra_ocr_openmp_default})
if(KELVRA_OCR_OPENMP)
  find_package(OpenMP REQUIRED COMPONENTS CXX)
endif()

add_library(kelvra_mupdf INTERFACE)
if(MSVC)
  # vcpkg's port builds MuPDF with CMake and exports a package.
  find_package(unofficial-libmupdf CONFIG REQUIRED)
  target_link_libraries(kelvra_mupdf INTERFACE unofficial::libmupdf::libmupdf)
else()
  # MuPDF ships static libraries whose pkg-config file misses harfbuzz.
  pkg_check_modules(MUPDF_STATIC REQUIRED mupdf)
  target_include_directories(kelvra_mupdf SYSTEM INTERFACE ${MUPDF_STATIC_INCLUDE_DIRS})
  target_link_libraries(kelvra_mupdf INTERFACE ${MUPDF_STATIC_STATIC_LIBRARIES} harfbuzz)
  target_link_directories(kelvra_mupdf INTERFACE ${MUPDF_STATIC_STATIC_LIBRARY_DIRS})
endif()

if(KELVRA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KELVRA_BUILD_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
endif()
