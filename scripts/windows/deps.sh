#!/usr/bin/env bash
# Builds every library the Windows build links, from Debian's own source
# packages, cross-compiled with MinGW-w64 into a prefix outside the work tree:
#
#   ~/.cache/kelvra-windows/<recipe>/prefix
#
# <recipe> is a hash of the toolchain file and the compiler, so a new
# compiler or toolchain starts a new prefix. Inside it each library carries a
# stamp with the hash of its own build step, its patches, its source version
# and the libraries built before it: a library whose recipe is unchanged is
# skipped, a changed one is rebuilt together with every library after it.
#
# Usage: scripts/windows/deps.sh [--with-qt] [--print-prefix]
#   --with-qt       also build qtbase (as DLLs, about an hour on two cores)
#   --print-prefix  print the prefix and do nothing else
# KELVRA_WIN_CACHE overrides ~/.cache/kelvra-windows; KELVRA_WIN_JOBS the -j
# (default 2). Heavy steps run under nice -n 19.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
toolchain=$root/cmake/mingw64-posix.cmake
patches=$here/patches
jobs=${KELVRA_WIN_JOBS:-2}
source "$here/common.sh"
cache=$win_cache
mingw=x86_64-w64-mingw32

with_qt=no
print_prefix=no
for arg in "$@"; do
  case $arg in
    --with-qt) with_qt=yes ;;
    --print-prefix) print_prefix=yes ;;
    *) echo "usage: $0 [--with-qt] [--print-prefix]" >&2; exit 2 ;;
  esac
done

# ---------------------------------------------------------------- host tools
host_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
               binutils-mingw-w64-x86-64 wine64 nasm cmake ninja-build pkg-config make patch
               dpkg-dev afdko-bin fonts-urw-base35 fonts-droid-fallback)
# The language data shipped beside the program (common.sh), but for the
# names that are shipped only when present.
for name in "${win_tessdata[@]}"; do
  [[ $name == *\? ]] || host_packages+=("tesseract-ocr-$name")
done
# qtbase uses the host's Qt tools (moc, rcc, uic) of the same version; the
# zip takes Qt's Japanese translation (qtbase_ja.qm, the same on every
# platform) from the host's translations package. The window's check under
# Wine needs a display (Xvfb), xwininfo and a Japanese font Wine can use.
qt_host_packages=(qt6-base-dev qt6-base-dev-tools qt6-translations-l10n xvfb x11-utils fonts-noto-cjk)

install_host_packages() {
  local wanted=("${host_packages[@]}") missing=() p
  [[ $with_qt == yes ]] && wanted+=("${qt_host_packages[@]}")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [[ ${#missing[@]} -eq 0 ]] && return
  echo "installing Debian packages: ${missing[*]}"
  local sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  $sudo apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}" >/dev/null
}

recipe_hash() {
  { cat "$toolchain"; ${mingw}-g++-posix --version 2>/dev/null | head -1; } | sha256sum | cut -c1-12
}

if [[ $print_prefix == yes ]]; then
  echo "$cache/$(recipe_hash)/prefix"
  exit 0
fi
install_host_packages

work=$cache/$(recipe_hash)
P=$work/prefix
BLD=$work/build
LOG=$work/logs
SRC=$cache/src          # Debian source packages: shared by every recipe
mkdir -p "$P/.stamps" "$BLD" "$LOG" "$SRC"

# Never let pkg-config see the host's (Linux) .pc files; try_run() goes
# through Wine in a quiet private prefix.
export PKG_CONFIG_LIBDIR=$P/lib/pkgconfig:$P/share/pkgconfig PKG_CONFIG_PATH=
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export KELVRA_WIN_PREFIX=$P

NICE="nice -n 19"
CM=(cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKELVRA_WIN_PREFIX="$P"
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$P" -DBUILD_SHARED_LIBS=OFF)

# ----------------------------------------------------------- Debian sources
# The archive serves the sources, but only the binary lists are configured:
# a private deb-src list, with its own package lists, leaves apt's alone.
apt_source() {
  local aptdir=$cache/apt
  local opts=(-o Dir::Etc::SourceList="$aptdir/debsrc.sources" -o Dir::Etc::SourceParts=/dev/null
              -o Dir::State::Lists="$aptdir/lists" -o Dir::Cache="$aptdir/cache")
  if [[ -z $(find "$aptdir/updated" -mmin -1440 2>/dev/null) ]]; then   # lists older than a day
    mkdir -p "$aptdir/lists/partial" "$aptdir/cache/archives/partial"
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$aptdir/debsrc.sources"
    apt-get "${opts[@]}" update -q >/dev/null
    touch "$aptdir/updated"
  fi
  # bookworm-security's newer tarballs are not always served: fall back to
  # the release's own version.
  apt-get "${opts[@]}" source --download-only "$1" >/dev/null 2>&1 ||
    { rm -f ./*; apt-get "${opts[@]}" source --download-only "$1/bookworm" >/dev/null; }
}

# Prints the unpacked source directory of Debian source package $1,
# fetching and unpacking it (Debian's patches applied) the first time.
source_dir() {
  local pkg=$1 dir
  dir=$(find "$SRC/$pkg" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | head -1)
  if [[ -z $dir ]]; then
    rm -rf "$SRC/$pkg"; mkdir -p "$SRC/$pkg"
    ( cd "$SRC/$pkg" && apt_source "$pkg" && dpkg-source --no-check -x ./*.dsc >/dev/null )
    dir=$(find "$SRC/$pkg" -mindepth 1 -maxdepth 1 -type d | head -1)
  fi
  echo "$dir"
}

# ------------------------------------------------------------ build steps
# Each step: b_<name>, with Debian source package src_<name>. Static
# libraries everywhere but Qt (LGPL: DLLs).
ninja_install() { $NICE ninja -C "$1" -j"$jobs" install; }

src_zlib=zlib
b_zlib() {   # Debian's zlib is dfsg (win32/ removed): only the static target builds
  local s=$1 b=$BLD/zlib
  "${CM[@]}" -S "$s" -B "$b"
  $NICE ninja -C "$b" -j"$jobs" zlibstatic
  install -D -m644 "$b/libzlibstatic.a" "$P/lib/libz.a"
  install -D -m644 "$s/zlib.h" "$b/zconf.h" -t "$P/include/"
  mkdir -p "$P/lib/pkgconfig"
  sed -e "s|^prefix=.*|prefix=$P|" -e 's|@exec_prefix@|${prefix}|;s|@libdir@|${prefix}/lib|' \
      -e 's|@sharedlibdir@|${prefix}/lib|;s|@includedir@|${prefix}/include|' \
      -e "s|@VERSION@|$(sed -n 's/#define ZLIB_VERSION "\(.*\)"/\1/p' "$s/zlib.h")|" \
      "$s/zlib.pc.in" > "$P/lib/pkgconfig/zlib.pc"
}

src_jpeg=libjpeg-turbo
b_jpeg() {   # the SIMD code needs the host's nasm
  "${CM[@]}" -S "$1" -B "$BLD/jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=/usr/bin/nasm
  ninja_install "$BLD/jpeg"
}

src_png=libpng1.6
b_png() {
  "${CM[@]}" -S "$1" -B "$BLD/png" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_ROOT="$P" -Dld-version-script=OFF
  ninja_install "$BLD/png"
}

src_qpdf=qpdf
patches_qpdf=qpdf-11.3.0-advapi32-case.patch
b_qpdf() {   # native crypto only; the library and its CLI (for a Wine smoke test)
  local s=$1 b=$BLD/qpdf
  # Linux file names are case-sensitive: 'Advapi32' failed every check_*().
  grep -q 'REQUIRED_LIBRARIES Advapi32' "$s/CMakeLists.txt" &&
    patch -d "$s" -p1 < "$patches/qpdf-11.3.0-advapi32-case.patch"
  "${CM[@]}" -S "$s" -B "$b" -DBUILD_STATIC_LIBS=ON -DBUILD_DOC=OFF \
    -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON \
    -DINSTALL_EXAMPLES=OFF -DINSTALL_PKGCONFIG=ON -DINSTALL_CMAKE_PACKAGE=ON
  $NICE ninja -C "$b" -j"$jobs" libqpdf qpdf
  cmake --install "$b" --component dev
  cmake --install "$b" --component Unspecified   # the CMake package export has no component
  install -D -m755 "$b/qpdf/qpdf.exe" "$P/bin/qpdf.exe"
}

src_gtest=googletest
b_gtest() {
  "${CM[@]}" -S "$1" -B "$BLD/gtest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  ninja_install "$BLD/gtest"
}

src_freetype=freetype
b_freetype() {  # no brotli, bzip2 or HarfBuzz (HarfBuzz comes after and uses FreeType)
  "${CM[@]}" -S "$1" -B "$BLD/freetype" -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON -DZLIB_ROOT="$P"
  ninja_install "$BLD/freetype"
}

src_harfbuzz=harfbuzz
b_harfbuzz() {  # its CMake build is deprecated upstream but works
  "${CM[@]}" -S "$1" -B "$BLD/harfbuzz" -DHB_HAVE_FREETYPE=ON -DHB_BUILD_SUBSET=OFF -DHB_BUILD_UTILS=OFF
  ninja_install "$BLD/harfbuzz"
}

src_openjpeg=openjpeg2
b_openjpeg() {
  "${CM[@]}" -S "$1" -B "$BLD/openjpeg" -DBUILD_STATIC_LIBS=ON -DBUILD_CODEC=OFF
  ninja_install "$BLD/openjpeg"
}

src_jbig2dec=jbig2dec
b_jbig2dec() {  # autotools only upstream: compile the library's files directly
  # -Dinline=inline: jbig2.h defines 'inline' away when it is not a macro,
  # which turns MinGW's extern-inline CRT functions into real definitions
  # (128 "multiple definition" errors at link time).
  local s=$1 o=$BLD/jbig2dec f
  mkdir -p "$o"
  for f in jbig2 jbig2_arith jbig2_arith_iaid jbig2_arith_int jbig2_generic jbig2_halftone \
           jbig2_huffman jbig2_hufftab jbig2_image jbig2_mmr jbig2_page jbig2_refinement \
           jbig2_segment jbig2_symbol_dict jbig2_text; do
    echo "$f"
  done | $NICE xargs -P"$jobs" -I{} ${mingw}-gcc-posix -O2 -DHAVE_STDINT_H -Dinline=inline \
           -c "$s/{}.c" -o "$o/{}.o"
  rm -f "$P/lib/libjbig2dec.a"
  ${mingw}-gcc-ar-posix rcs "$P/lib/libjbig2dec.a" "$o"/*.o
  install -D -m644 "$s/jbig2.h" -t "$P/include/"
}

src_mujs=mujs
b_mujs() {      # one translation unit
  mkdir -p "$BLD/mujs"
  $NICE ${mingw}-gcc-posix -O2 -std=c99 -c "$1/one.c" -o "$BLD/mujs/one.o"
  rm -f "$P/lib/libmujs.a"
  ${mingw}-gcc-ar-posix rcs "$P/lib/libmujs.a" "$BLD/mujs/one.o"
  install -D -m644 "$1/mujs.h" -t "$P/include/"
}

src_mupdf=mupdf
patches_mupdf=mupdf-1.21.1-no-gumbo.patch
mupdf_prep() {  # Debian's +ds source lacks the fonts and thirdparty/: make what we need
  local s=$1
  # Base-14 fonts: the URW base35 Type 1 fonts turned into CFF with afdko's tx.
  if ! ls "$s"/resources/fonts/urw/*.cff >/dev/null 2>&1; then
    ( cd "$s/resources/fonts/urw" && mkdir -p input &&
      for f in /usr/share/fonts/type1/urw-base35/*; do ln -sf "$f" "input/$(basename "$f")"; done &&
      mv input/D050000L.afm input/Dingbats.afm && mv input/D050000L.t1 input/Dingbats.t1 &&
      PATH=$PATH:/usr/libexec/afdko bash tocff.sh && mv D050000L.cff Dingbats.cff &&
      rm -f NimbusSansNarrow*.cff )
  fi
  # CJK fallback: Droid Sans Fallback; the Noto, SIL and Han fonts are left out (TOFU flags).
  mkdir -p "$s/resources/fonts/droid"
  cp -f /usr/share/fonts-droid-fallback/truetype/DroidSansFallback.ttf "$s/resources/fonts/droid/"
  # gumbo-parser's source is not served: build without the HTML5 parser
  # (HTML and EPUB input, which we never open).
  grep -q FZ_NO_GUMBO "$s/source/fitz/xml.c" ||
    patch -d "$s" -p1 < "$patches/mupdf-1.21.1-no-gumbo.patch"
}
b_mupdf() {     # upstream's Makerules has OS=mingw64-cross; fed our static libraries
  local s=$1 out version
  mupdf_prep "$s"
  rm -rf "$s/build"
  # It ignores XLDFLAGS: LDFLAGS it is.
  ( cd "$s" && $NICE make -j"$jobs" OS=mingw64-cross build=release HAVE_OBJCOPY=no verbose=yes \
    CC=${mingw}-gcc-posix CXX=${mingw}-g++-posix LD=${mingw}-gcc-posix \
    AR=${mingw}-gcc-ar-posix WINDRES=${mingw}-windres \
    USE_SYSTEM_LIBS=yes USE_SYSTEM_MUJS=yes USE_SYSTEM_LCMS2=yes \
    SYS_FREETYPE_CFLAGS="-I$P/include/freetype2" SYS_FREETYPE_LIBS="-lfreetype -lpng16 -lz" \
    SYS_HARFBUZZ_CFLAGS="-I$P/include/harfbuzz" SYS_HARFBUZZ_LIBS="-lharfbuzz -lfreetype -lpng16 -lz" \
    SYS_OPENJPEG_CFLAGS="-I$(echo "$P"/include/openjpeg-*) -DOPJ_STATIC" SYS_OPENJPEG_LIBS="-lopenjp2" \
    SYS_LCMS2_LIBS= SYS_GUMBO_LIBS= \
    XCFLAGS="-I$P/include -Dinline=inline -DFZ_ENABLE_ICC=0 -DFZ_NO_GUMBO -DTOFU -DTOFU_CJK_EXT -DTOFU_SIL" \
    LDFLAGS="-L$P/lib -static -static-libgcc -Wl,--gc-sections -Wl,-s" \
    libs tools )
  out=$s/build/mingw64-cross/release
  install -D -m644 "$out"/libmupdf.a "$out"/libmupdf-third.a -t "$P/lib/"
  install -D -m755 "$out"/mutool.exe -t "$P/bin/"
  rm -rf "$P/include/mupdf"; cp -r "$s/include/mupdf" "$P/include/"
  version=$(sed -n 's/#define FZ_VERSION "\(.*\)"/\1/p' "$s/include/mupdf/fitz/version.h")
  cat > "$P/lib/pkgconfig/mupdf.pc" <<PC
prefix=$P
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: mupdf
Description: MuPDF, static, cross-built for Windows
Version: $version
Cflags: -I\${includedir}
Libs: -L\${libdir} -lmupdf -lmupdf-third
Libs.private: -lharfbuzz -lfreetype -lopenjp2 -ljbig2dec -ljpeg -lmujs -lpng16 -lz
PC
}

src_expat=expat
patches_expat=expat-2.5.0-cmake-xml-dtd.patch
b_expat() {     # the CMake build lives in expat/
  # Debian's security fixes test "#if XML_DTD == 1", which the autotools
  # config header allows but the CMake one (an empty define) does not.
  grep -q '^#cmakedefine XML_DTD$' "$1/expat/expat_config.h.cmake" &&
    patch -d "$1" -p1 < "$patches/expat-2.5.0-cmake-xml-dtd.patch"
  local s=$1/expat
  "${CM[@]}" -S "$s" -B "$BLD/expat" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF
  ninja_install "$BLD/expat"
}

src_exiv2=exiv2
b_exiv2() {     # with XMP (its bundled XMP toolkit parses through expat) and PNG (zlib)
  "${CM[@]}" -S "$1" -B "$BLD/exiv2" -DEXIV2_ENABLE_XMP=ON -DEXIV2_ENABLE_PNG=ON \
    -DEXIV2_ENABLE_NLS=OFF -DEXIV2_ENABLE_WEBREADY=OFF -DEXIV2_ENABLE_CURL=OFF \
    -DEXIV2_BUILD_SAMPLES=OFF -DEXIV2_BUILD_EXIV2_COMMAND=OFF -DEXIV2_BUILD_UNIT_TESTS=OFF \
    -DEXIV2_BUILD_DOC=OFF -DEXIV2_ENABLE_BMFF=ON -DZLIB_ROOT="$P" -DEXPAT_ROOT="$P"
  ninja_install "$BLD/exiv2"
}

src_taglib=taglib
b_taglib() {
  # Debian's patch includes the system's <utf8/checked.h>; the bundled copy
  # of the same header-only library stands in for it.
  mkdir -p "$BLD/taglib/utf8cpp/utf8"
  cp "$1"/3rdparty/utf8-cpp/*.h "$BLD/taglib/utf8cpp/utf8/"
  "${CM[@]}" -S "$1" -B "$BLD/taglib" -DBUILD_TESTING=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_BINDINGS=OFF -DZLIB_ROOT="$P" -DCMAKE_CXX_FLAGS="-I$BLD/taglib/utf8cpp"
  ninja_install "$BLD/taglib"
}

src_libzip=libzip
b_libzip() {    # deflate only, Windows' own crypto for encrypted entries
  "${CM[@]}" -S "$1" -B "$BLD/libzip" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF \
    -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DZLIB_ROOT="$P"
  ninja_install "$BLD/libzip"
}

src_pcre2=pcre2
b_pcre2() {
  "${CM[@]}" -S "$1" -B "$BLD/pcre2" -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=ON \
    -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_JIT=ON \
    -DPCRE2_BUILD_TESTS=OFF -DPCRE2_BUILD_PCRE2GREP=OFF
  ninja_install "$BLD/pcre2"
}

src_yamlcpp=yaml-cpp
b_yamlcpp() {
  "${CM[@]}" -S "$1" -B "$BLD/yamlcpp" -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF \
    -DYAML_CPP_BUILD_CONTRIB=OFF -DYAML_BUILD_SHARED_LIBS=OFF
  ninja_install "$BLD/yamlcpp"
}

src_pugixml=pugixml
b_pugixml() {
  "${CM[@]}" -S "$1" -B "$BLD/pugixml" -DPUGIXML_BUILD_TESTS=OFF
  ninja_install "$BLD/pugixml"
}

src_json=nlohmann-json3
b_json() {      # headers and its CMake package only
  "${CM[@]}" -S "$1" -B "$BLD/json" -DJSON_BuildTests=OFF -DJSON_Install=ON
  ninja_install "$BLD/json"
}

src_qtbase=qt6-base
b_qtbase() {    # Core, Gui, Widgets and the windows platform plugin, as DLLs, with the host's Qt tools
  # Debian's +dfsg tarball lacks src/3rdparty/wintab (tablet events) and
  # Direct2D's headers; the bundled zlib, png, jpeg, freetype, harfbuzz and
  # pcre2 keep Qt's DLLs independent of our static archives. dynamicgl
  # (choosing an OpenGL DLL at run time) is on by default even without
  # OpenGL, and the windows platform plugin then fails to compile; likewise
  # DirectWrite, whose font database QtGui builds only with Direct2D: the
  # plugin then uses the GDI font database.
  "${CM[@]}" -S "$1" -B "$BLD/qtbase" -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_direct2d=OFF -DFEATURE_directwrite=OFF -DFEATURE_directwrite3=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_md4c=OFF
  ninja_install "$BLD/qtbase"
}

src_leptonica=leptonlib
b_leptonica() { # pictures in memory only: Tesseract is handed our own pixels, so no image formats
  # (the prefix's libpng, libjpeg, zlib and OpenJPEG would otherwise be found and linked in).
  "${CM[@]}" -S "$1" -B "$BLD/leptonica" -DSW_BUILD=OFF -DBUILD_PROG=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON \
    -DWEBP_INCLUDE_DIR=WEBP_INCLUDE_DIR-NOTFOUND -DWEBPMUX_INCLUDE_DIR=WEBPMUX_INCLUDE_DIR-NOTFOUND \
    -DJP2K_INCLUDE_DIR=JP2K_INCLUDE_DIR-NOTFOUND
  ninja_install "$BLD/leptonica"
}

src_tesseract=tesseract
patches_tesseract=tesseract-5.3.0-ws2_32-case.patch
b_tesseract() { # the library alone: no training tools, archives, downloads, OpenCL or debug window
  # MinGW's import library is libws2_32.a; Linux file names are case-sensitive.
  grep -q 'set(LIB_Ws2_32 Ws2_32)' "$1/CMakeLists.txt" &&
    patch -d "$1" -p1 < "$patches/tesseract-5.3.0-ws2_32-case.patch"
  # OpenMP stays off: the scan runs its own pool of workers, one page each.
  # -march=native would tune the dot product to the build machine's CPU (it
  # compiles when cross-compiling too); the AVX, AVX2, FMA and SSE4.1 code is
  # chosen at run time as before. Without image formats in Leptonica: each
  # line's picture is kept as it is instead of being coded as PNG (which the
  # engine would otherwise do, and warn about, for every line), and the
  # debug images' captions go without their font (kept as TIFF).
  "${CM[@]}" -S "$1" -B "$BLD/tesseract" -DSW_BUILD=OFF -DOPENMP_BUILD=OFF \
    -DCMAKE_CXX_FLAGS="-DTESSERACT_IMAGEDATA_AS_PIX -DTESSERACT_DISABLE_DEBUG_FONTS" \
    -DBUILD_TRAINING_TOOLS=OFF -DBUILD_TESTS=OFF -DDISABLE_ARCHIVE=ON -DDISABLE_CURL=ON \
    -DENABLE_OPENCL=OFF -DGRAPHICS_DISABLED=ON -DINSTALL_CONFIGS=OFF \
    -DCOMPILER_SUPPORTS_MARCH_NATIVE=OFF -DLeptonica_DIR="$P/lib/cmake/leptonica"
  ninja_install "$BLD/tesseract"
}

# In build order: each library after those it links.
libraries=(zlib jpeg png qpdf gtest freetype harfbuzz openjpeg jbig2dec mujs mupdf
           expat exiv2 taglib libzip pcre2 yamlcpp pugixml json)
[[ $with_qt == yes ]] && libraries+=(qtbase)
# Text recognition comes after Qt, which links neither: a change to these
# two recipes leaves Qt's build alone (switching --with-qt rebuilds them).
libraries+=(leptonica tesseract)

# The hash of a step: its function, its patches, the Debian source version
# and the hash of the step before it (a library links those built earlier).
step_hash() {
  local name=$1 previous=$2 src_var=src_$1 patch_var=patches_$1 f
  {
    echo "$previous"
    declare -f "b_$name"
    [[ $name == mupdf ]] && declare -f mupdf_prep
    # The command line names the checkout (the toolchain file): leave it out,
    # so that another clone of the same recipe finds the prefix built.
    echo "${CM[*]//$root/<checkout>}"
    for f in ${!patch_var:-}; do cat "$patches/$f"; done
    find "$SRC/${!src_var}" -maxdepth 1 -name '*.dsc' -printf '%f\n' 2>/dev/null
  } | sha256sum | cut -c1-16
}

echo "Windows dependencies: prefix $P"
total=${#libraries[@]}
n=0
previous=$(recipe_hash)
t_all=$(date +%s)
for name in "${libraries[@]}"; do
  n=$((n + 1))
  src_var=src_$name
  log=$LOG/$name.log
  label=$(printf '[%2d/%d] %-9s' "$n" "$total" "$name")
  # The source version is part of the hash: fetch before hashing.
  if ! s=$(source_dir "${!src_var}" 2>"$log"); then
    echo "$label FAILED to fetch Debian source package ${!src_var}; log: $log" >&2
    exit 1
  fi
  hash=$(step_hash "$name" "$previous")
  previous=$hash
  if [[ -f $P/.stamps/$name && $(cat "$P/.stamps/$name") == "$hash" ]]; then
    echo "$label already built"
    continue
  fi
  rm -f "$P/.stamps/$name"
  rm -rf "${BLD:?}/$name"
  t0=$(date +%s)
  if ! ( set -euo pipefail; "b_$name" "$s" ) >"$log" 2>&1; then
    echo "$label FAILED after $(( $(date +%s) - t0 )) s; log: $log" >&2
    tail -n 15 "$log" >&2
    exit 1
  fi
  echo "$hash" > "$P/.stamps/$name"
  echo "$label built in $(( $(date +%s) - t0 )) s" | tee -a "$LOG/times.txt"
done
echo "all $total libraries ready in $(( $(date +%s) - t_all )) s; prefix $P"
