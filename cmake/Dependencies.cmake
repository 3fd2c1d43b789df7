# Outside libraries, each behind one imported target. Only the adapters in
# src/platform include their headers.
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

# MuPDF ships static libraries whose pkg-config file misses harfbuzz.
pkg_check_modules(MUPDF_STATIC REQUIRED mupdf)
add_library(kelvra_mupdf INTERFACE)
target_include_directories(kelvra_mupdf SYSTEM INTERFACE ${MUPDF_STATIC_INCLUDE_DIRS})
target_link_libraries(kelvra_mupdf INTERFACE ${MUPDF_STATIC_STATIC_LIBRARIES} harfbuzz)
target_link_directories(kelvra_mupdf INTERFACE ${MUPDF_STATIC_STATIC_LIBRARY_DIRS})

if(KELVRA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KELVRA_BUILD_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
endif()
