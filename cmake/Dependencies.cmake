# Outside libraries, each behind one imported target. Only the adapters in
# src/platform include their headers.
find_package(PkgConfig REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(qpdf REQUIRED)
# qpdf 11 warns about its PointerHolder transition unless told which stage we are at.
add_compile_definitions(POINTERHOLDER_TRANSITION=4)
find_package(exiv2 REQUIRED)
find_package(pugixml REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(Freetype REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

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
