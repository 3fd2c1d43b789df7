#!/usr/bin/env bash
# Cross-compiles the core library and the command-line tool for Windows
# x86-64 into build-windows/, with the libraries of scripts/windows/deps.sh
# (run that first: it prints the prefix it built). The window (kelvra-check)
# is configured and built too when qtbase is in the prefix (deps.sh
# --with-qt); its moc, rcc and uic are the host's (/usr, Qt of the same
# version). -O2 as in the Linux build: at -O3 GCC 12 reports uninitialised
# std::string members that are not. Text recognition is always built in, and
# its language data (common.sh: win_tessdata) goes into build-windows/tessdata,
# beside the executables, where they look for it.
#
# Usage: scripts/windows/build.sh [TARGET...]
#   (default: kelvra-check-cli, and kelvra-check when qtbase is built)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/windows/common.sh
prefix=$(bash scripts/windows/deps.sh --print-prefix)
# Tesseract is the last library deps.sh builds.
if [[ ! -f $prefix/.stamps/tesseract ]]; then
  echo "no Windows libraries (or no Tesseract) in $prefix: run scripts/windows/deps.sh first" >&2
  exit 1
fi
tessdata_list=$(win_tessdata_files)
mapfile -t tessdata <<<"$tessdata_list"
qt=(-DKELVRA_BUILD_GUI=OFF)
default_targets=(kelvra-check-cli)
if [[ -f $prefix/.stamps/qtbase ]]; then
  qt=(-DKELVRA_BUILD_GUI=ON -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
  default_targets+=(kelvra-check)
fi
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=("${default_targets[@]}")
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw64-posix.cmake" \
  -DKELVRA_WIN_PREFIX="$prefix" -DKELVRA_OCR=ON "${qt[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  "${launcher[@]}" >/dev/null
rm -rf build-windows/tessdata
install -D -m644 "${tessdata[@]}" -t build-windows/tessdata/
nice -n 19 cmake --build build-windows -j"${KELVRA_WIN_JOBS:-2}" --target "${targets[@]}" -- -k 0
