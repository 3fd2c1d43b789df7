#!/usr/bin/env bash
# Packs the Windows build into dist/kelvra-check-win64.zip, the file a user
# unpacks and starts: no installer, nothing written outside its folder.
#
# Usage: scripts/windows/package.sh [--check]   (after scripts/windows/build.sh with qtbase)
#   --check  then unpack the zip into a temporary folder and, from there under
#            Wine, open the window (window_check.sh) and scan the samples
#
# In the zip, flat (Explorer's "Extract all" already makes a folder):
#   kelvra-check.exe, kelvra-check-cli.exe   the window and the command-line tool
#   Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll  Qt (LGPL, as DLLs) and every
#                                            DLL they import that Windows lacks
#   platforms/qwindows.dll, styles/          Qt's plugins (no windeployqt here)
#   translations/qtbase_ja.qm                Qt's own texts in Japanese
#   tessdata/*.traineddata                   text recognition's language data
#   config.yaml, assets/, samples/           beside the program, as it expects
#   LICENSE.txt, licenses/                   ours (AGPL) and the libraries'
#   はじめにお読みください.txt                  UTF-8 with BOM and CRLF, for Notepad
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"
build=build-windows
source "$here/common.sh"
prefix=$(bash "$here/deps.sh" --print-prefix)
src=$win_cache/src
objdump=x86_64-w64-mingw32-objdump
zip=dist/kelvra-check-win64.zip
check=no
case ${1:-} in
  --check) check=yes ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

fail() { echo "package: FAILED: $*" >&2; exit 1; }
for f in kelvra-check.exe kelvra-check-cli.exe; do
  [[ -f $build/$f ]] || fail "no $build/$f: run scripts/windows/build.sh (with qtbase in the prefix) first"
done
[[ -f $prefix/bin/Qt6Core.dll ]] || fail "no Qt in $prefix: run scripts/windows/deps.sh --with-qt"
[[ -f $build/translations/qtbase_ja.qm ]] || fail "no $build/translations/qtbase_ja.qm (Debian package qt6-translations-l10n)"

stage=$build/package
rm -rf "$stage" && mkdir -p "$stage" dist

# The DLLs a file imports that are ours to ship: those found in Qt's folder
# or MinGW's runtime folders; every other name is Windows' own.
dll_dirs=("$prefix/bin" "${win_runtime_dirs[@]}")
find_dll() {
  local d hit
  for d in "${dll_dirs[@]}"; do
    hit=$(find "$d" -maxdepth 1 -iname "$1" -print -quit 2>/dev/null)
    if [[ -n $hit ]]; then echo "$hit"; return; fi
  done
  return 0
}
declare -A shipped=()
ship_with_imports() {   # FILE [SUBFOLDER]
  local file=$1 sub=${2:-} name dll
  local copy=$stage/${sub:+$sub/}$(basename "$file")
  install -D -m644 "$file" "$copy"
  # Symbols only help a debugger; MinGW's libstdc++ DLL alone carries 20 MB.
  x86_64-w64-mingw32-strip --strip-unneeded "$copy"
  # Read first: a failure inside a process substitution would go unnoticed.
  local imports
  imports=$($objdump -p "$file" | sed -n 's/^\s*DLL Name: //p') || fail "objdump could not read $file"
  while read -r name; do
    [[ -z $name || -n ${shipped[${name,,}]:-} ]] && continue
    dll=$(find_dll "$name")
    [[ -z $dll ]] && continue
    shipped[${name,,}]=1
    ship_with_imports "$dll"
  done <<<"$imports"
}

ship_with_imports "$build/kelvra-check.exe"
ship_with_imports "$build/kelvra-check-cli.exe"
chmod 755 "$stage"/*.exe
ship_with_imports "$prefix/plugins/platforms/qwindows.dll" platforms
# The window icon is an .ico (all its sizes); Qt reads it through a plugin.
ship_with_imports "$prefix/plugins/imageformats/qico.dll" imageformats
for style in "$prefix"/plugins/styles/*.dll; do
  if [[ -f $style ]]; then ship_with_imports "$style" styles; fi
done
install -D -m644 "$build/translations/qtbase_ja.qm" -t "$stage/translations/"
# The language data, where the program looks for it: tessdata beside it.
tessdata_list=$(win_tessdata_files) || fail "the language data for text recognition is missing"
mapfile -t tessdata <<<"$tessdata_list"
install -D -m644 "${tessdata[@]}" -t "$stage/tessdata/"
install -m644 config.yaml "$stage/"
install -D -m644 assets/Drosk_kelvraCheck.ico assets/Drosk_kelvraCheck.png -t "$stage/assets/"

# The samples, but not the names Windows refuses (scripts/make_samples.py
# writes one with ':' on purpose; it cannot be unpacked there).
mkdir -p "$stage/samples"
find samples -maxdepth 1 -type f ! -name '*[\\/:*?"<>|]*' -exec cp {} "$stage/samples/" \;

# Licences: ours, then each library's Debian copyright file (its source
# package is what deps.sh built), then MinGW's runtime (linked in) and the
# language data's packages (installed here).
install -m644 LICENSE "$stage/LICENSE.txt"
mkdir -p "$stage/licenses"
for pkg in zlib libjpeg-turbo libpng1.6 qpdf freetype harfbuzz openjpeg2 jbig2dec mujs mupdf \
           expat exiv2 taglib libzip pcre2 yaml-cpp pugixml nlohmann-json3 qt6-base leptonlib tesseract; do
  copyright=$(find "$src/$pkg" -maxdepth 3 -path '*/debian/copyright' -print -quit 2>/dev/null)
  [[ -n $copyright ]] || fail "no licence file for $pkg under $src/$pkg (deps.sh fetches it)"
  install -m644 "$copyright" "$stage/licenses/$pkg.txt"
done
data_packages=()
for file in "${tessdata[@]}"; do
  name=$(basename "$file" .traineddata)
  data_packages+=("tesseract-ocr-$name")
done
for pkg in gcc-mingw-w64-base mingw-w64-common "${data_packages[@]}"; do
  install -m644 "/usr/share/doc/$pkg/copyright" "$stage/licenses/$pkg.txt"
done

# Notepad shows UTF-8 without mistaking it for the ANSI code page when the
# file starts with a BOM; CRLF for older Notepads.
python3 - "$here/readme-ja.txt" "$stage/はじめにお読みください.txt" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-8").read().replace("\r\n", "\n").replace("\n", "\r\n")
open(sys.argv[2], "w", encoding="utf-8-sig", newline="").write(text)
PY

# Python's zipfile marks the Japanese names as UTF-8 (flag bit 11), which
# Windows' own "Extract all" honours.
rm -f "$zip"
python3 - "$stage" "$zip" <<'PY'
import os, sys, zipfile
stage, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for folder, dirs, files in os.walk(stage):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            z.write(path, os.path.relpath(path, stage))
PY
count=$(find "$stage" -type f | wc -l)
echo "package: $zip ($(( $(stat -c %s "$zip") / 1024 / 1024 )) MB, $count files; DLLs: $(cd "$stage" && ls ./*.dll | xargs -n1 basename | paste -sd' '))"

[[ $check == yes ]] || exit 0
# What a user does: unpack anywhere, start the programs from there.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$unpacked"
bash "$here/window_check.sh" "$unpacked" "$build/window-wine-zip.png"
expected=$(find "$unpacked/samples" -maxdepth 1 -type f | wc -l)
summary=$(cd "$unpacked" && WINEPREFIX=$win_cache/wine-window WINEDEBUG=-all \
          "$win_wine" kelvra-check-cli.exe scan samples | tr -d '\r' | tail -n 1)
[[ $summary == "合計 $expected 件"* ]] || fail "the unpacked zip's scan of its $expected samples ended with: $summary"
echo "package: the unpacked zip scans its samples under Wine: $summary"
# Text recognition from the zip's own tessdata: the scanned sample is read.
recognized=$(cd "$unpacked" && WINEPREFIX=$win_cache/wine-window WINEDEBUG=-all \
             "$win_wine" kelvra-check-cli.exe scan samples --json --ocr | python3 -c '
import json, sys
records = json.load(sys.stdin)["records"]
print(sum(1 for r in records if (r.get("pii_finding") or {}).get("recognized_text_categories")))') || recognized=0
[[ $recognized -gt 0 ]] || fail "the unpacked zip read no scanned sample with text recognition (tessdata/)"
echo "package: text recognition from the zip's tessdata/ found personal data in $recognized sample(s)"
