#!/usr/bin/env bash
# Starts the window (kelvra-check.exe) under Wine on a virtual X display,
# waits until it shows, saves a screenshot, closes it and prints one line.
#
# Usage: scripts/windows/window_check.sh [FOLDER [PNG]]
#   FOLDER  holds kelvra-check.exe: build-windows (default), whose Qt DLLs
#           and plugins are taken from the prefix of deps.sh, or an unpacked
#           dist/kelvra-check-win64.zip, which carries its own.
#   PNG     the screenshot (default build-windows/window-wine.png)
#
# Wine runs in its own prefix (~/.cache/kelvra-windows/wine-window), whose
# wineserver this script ends; Xvfb keeps its frame buffer in a file, which
# scripts/windows/xwd_to_png.py turns into the PNG. Wine has none of
# Windows' Japanese fonts: it offers the Linux ones that fontconfig knows,
# and the window picks Noto Sans CJK JP (fonts-noto-cjk) from its list of
# Japanese fallbacks.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
folder=$(cd "${1:-$root/build-windows}" && pwd)
png=${2:-$root/build-windows/window-wine.png}
exe=$folder/kelvra-check.exe
source "$here/common.sh"
wine=$win_wine
timeout_s=${KELVRA_WINDOW_TIMEOUT:-180}

fail() { echo "window: FAILED: $*" >&2; exit 1; }
[[ -f $exe ]] || fail "no $exe (scripts/windows/build.sh builds it when qtbase is in the prefix)"
[[ -n $wine && -n $win_wineserver ]] || fail "no Wine (Debian package wine64)"
command -v Xvfb >/dev/null || fail "no Xvfb (Debian package xvfb)"
command -v xwininfo >/dev/null || fail "no xwininfo (Debian package x11-utils)"
[[ -n $(fc-list :lang=ja family) ]] || echo "window: no Japanese font known to fontconfig (install fonts-noto-cjk): Japanese text will not show" >&2

cache=$win_cache
export WINEPREFIX=$cache/wine-window WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$cache"   # Wine makes its prefix, but not the folders above it
if [[ ! -f $folder/Qt6Core.dll ]]; then
  # A build folder: Qt's DLLs and plugins stay in the prefix; Wine sees / as Z:.
  prefix=$(bash "$here/deps.sh" --print-prefix)
  [[ -f $prefix/bin/Qt6Core.dll ]] || fail "no Qt in $prefix (run scripts/windows/deps.sh --with-qt)"
  # Qt's DLLs import MinGW's runtime DLLs (the zip carries them beside the program).
  WINEPATH="$(winpath "$prefix/bin");$(winpath "${win_runtime_dirs[0]}");$(winpath "${win_runtime_dirs[1]}")"
  export WINEPATH QT_PLUGIN_PATH="$(winpath "$prefix/plugins")"
fi

work=$(mktemp -d)
log=${png%.png}.log
xvfb_pid="" app_pid=""
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  "$win_wineserver" -k 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The display number that Xvfb picked arrives on a pipe.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -fbdir "$work" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r -t 30 display <"$work/display" || fail "Xvfb did not start: $(tail -3 "$work/xvfb.log")"
export DISPLAY=:$display

t0=$(date +%s)
mkdir -p "$(dirname "$png")"
( cd "$folder" && exec "$wine" "$exe" ) >"$log" 2>&1 &
app_pid=$!
shown=""
while (( $(date +%s) - t0 < timeout_s )); do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    app_pid=""
    fail "kelvra-check.exe ended before its window showed; log: $log"
  fi
  if xwininfo -root -tree 2>/dev/null | grep -q '"Drosk kelvra'; then shown=$(( $(date +%s) - t0 )); break; fi
  sleep 1
done
[[ -n $shown ]] || fail "no window after $timeout_s s; log: $log"
sleep "${KELVRA_WINDOW_SETTLE:-4}"   # the first paint, fonts loaded
drawn=$(python3 "$here/xwd_to_png.py" "$work/Xvfb_screen0" "$png")
# An empty screen is one colour; the window covers a good part of it.
python3 -c "import sys; sys.exit(float(sys.argv[1]) < 0.05)" "$drawn" ||
  fail "the window showed but nothing was drawn (screenshot $png)"

# Closing asks politely (WM_CLOSE, as the title bar's X does), then insists.
"$wine" taskkill /im kelvra-check.exe >>"$log" 2>&1 || true
closed=forced
for _ in $(seq 1 20); do
  kill -0 "$app_pid" 2>/dev/null || { closed=closed; app_pid=""; break; }
  sleep 0.5
done
echo "window: shown under Wine after ${shown} s, $closed; screenshot $png (${drawn} of the screen drawn)"
