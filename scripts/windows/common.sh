# Sourced by the Windows scripts: where the cache, Wine and MinGW's runtime
# DLLs are, and how a Linux path looks to a program under Wine.

# Dependencies, Wine prefixes and downloaded sources (deps.sh).
win_cache=${KELVRA_WIN_CACHE:-$HOME/.cache/kelvra-windows}

# Debian's wine64 package puts the loader outside PATH.
win_wine=$(command -v wine64 || true)
if [[ -z $win_wine && -x /usr/lib/wine/wine64 ]]; then win_wine=/usr/lib/wine/wine64; fi
win_wineserver=$(command -v wineserver || true)
if [[ -z $win_wineserver && -x /usr/lib/wine/wineserver ]]; then win_wineserver=/usr/lib/wine/wineserver; fi

# MinGW's runtime DLLs (libstdc++, libgcc_s, winpthread), which Qt's DLLs import.
win_runtime_dirs=(
  "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll 2>/dev/null || echo .)")"
  /usr/x86_64-w64-mingw32/lib
)

# A Windows path for Wine: Z: is the Linux root.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Tesseract's language data, shipped in tessdata/ beside the executables
# (where the program looks for it): one file per name, from Debian's package
# tesseract-ocr-<name>, which deps.sh installs (osd: the orientation check of
# pages that read poorly). A name ending in '?' is shipped when its package
# is installed and left out otherwise.
win_tessdata_dir=/usr/share/tesseract-ocr/5/tessdata
win_tessdata=(jpn eng osd)

# Prints the data files to ship, one a line; fails naming a missing one.
win_tessdata_files() {
  local name file
  for name in "${win_tessdata[@]}"; do
    file=$win_tessdata_dir/${name%\?}.traineddata
    if [[ -f $file ]]; then
      echo "$file"
    elif [[ $name != *\? ]]; then
      echo "no $file: install the Debian package tesseract-ocr-$name (scripts/windows/deps.sh does)" >&2
      return 1
    fi
  done
}
