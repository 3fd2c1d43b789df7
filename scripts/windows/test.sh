#!/usr/bin/env bash
# Builds the Windows executables and tests them under Wine, one summary line
# per stage:
#   build    kelvra_core_tests.exe, kelvra-check-cli.exe and, with qtbase in the
#            prefix, kelvra-check.exe (scripts/windows/build.sh)
#   tests    the core tests under Wine, in KELVRA_WIN_TEST_SHARDS processes
#            (default 2): passed, failed and skipped counts
#   compare  `scan FOLDER --json` and `prepare FOLDER OUT --yes` under Wine
#            and with the Linux build (build-test/, built if missing), paths
#            aside: classes, findings, notes, written names, report lines;
#            then a scanned sample read with text recognition on both
#   window   scripts/windows/window_check.sh (the window under Wine and Xvfb,
#            a screenshot), when qtbase is in the prefix
# Exits non-zero when a stage fails. Needs scripts/windows/deps.sh --with-qt
# run once (without --with-qt the window stage is skipped).
#
# Usage: scripts/windows/test.sh [FOLDER]   (default: samples)
set -uo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
folder=${1:-samples}
if [[ ! -d $folder ]]; then
  echo "no folder $folder" >&2
  exit 2
fi
folder=$(realpath "$folder")

source scripts/windows/common.sh
export WINEPREFIX=${WINEPREFIX:-$win_cache/wine}
export WINEDEBUG=${WINEDEBUG:--all}
wine=$win_wine wineserver=$win_wineserver
if [[ -z $wine || -z $wineserver ]]; then
  echo "Wine is missing (wine64, wineserver): scripts/windows/deps.sh installs it" >&2
  exit 2
fi

work=$(mktemp -d /tmp/kelvra-wintest.XXXXXX)
summary=()
failed=0
stage() {  # NAME STATUS TEXT
  summary+=("$(printf '%-8s %-4s %s' "$1" "$2" "$3")")
  echo "== $1: $2 $3"
  [[ $2 == FAIL ]] && failed=1
  return 0
}
finish() {
  # The server kept running for the tests (-p below) ends with them.
  "$wineserver" -k >/dev/null 2>&1 || true
  echo
  if ((failed)); then
    echo "Summary (logs in $work):"
  else
    rm -rf "$work"  # two prepared copies of the folder: kept only to look into a failure
    echo "Summary:"
  fi
  printf '  %s\n' "${summary[@]}"
  exit $failed
}

# Wine's first start in a new prefix sets it up; a server kept running (-p)
# spares every later process Wine's start-up. Its output goes nowhere, or it
# would hold this script's pipes open.
mkdir -p "$WINEPREFIX"
"$wineserver" -p >/dev/null 2>&1 </dev/null
"$wine" cmd /c exit >/dev/null 2>&1 </dev/null

# ---- build ------------------------------------------------------------------
start=$SECONDS
# The window is built and checked whenever qtbase is in the prefix (deps.sh --with-qt).
with_window=no
[[ -f $(bash scripts/windows/deps.sh --print-prefix)/.stamps/qtbase ]] && with_window=yes
targets=(kelvra_core_tests kelvra-check-cli)
[[ $with_window == yes ]] && targets+=(kelvra-check)
if bash scripts/windows/build.sh "${targets[@]}" >"$work/build.log" 2>&1; then
  stage build ok "${targets[*]/%/.exe} in $((SECONDS - start)) s"
else
  tail -30 "$work/build.log"
  stage build FAIL "see $work/build.log"
  finish
fi

# ---- core tests under Wine -------------------------------------------------------
start=$SECONDS
shards=${KELVRA_WIN_TEST_SHARDS:-2}
pids=()
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i \
    "$wine" build-windows/kelvra_core_tests.exe >"$work/tests-$i.log" 2>&1 </dev/null &
  pids+=($!)
done
# A test process under Wine has been seen to finish its tests and then not
# exit: a minute after its closing line it is ended and named.
hung=()
for i in "${!pids[@]}"; do
  pid=${pids[$i]} finished_at=
  while kill -0 "$pid" 2>/dev/null; do
    if [[ -z $finished_at ]] && grep -q '^\[==========\] .* ran\.' "$work/tests-$i.log" 2>/dev/null; then
      finished_at=$SECONDS
    fi
    if [[ -n $finished_at ]] && ((SECONDS - finished_at > 60)); then
      kill "$pid" 2>/dev/null
      hung+=("$i")
      break
    fi
    sleep 2
  done
done
status=0
for i in "${!pids[@]}"; do
  # A process ended after it had reported every test is no test failure.
  wait "${pids[$i]}" 2>/dev/null || [[ " ${hung[*]} " == *" $i "* ]] || status=1
done
((${#hung[@]} > 0)) && echo "  note: shard(s) ${hung[*]} finished the tests but did not exit under Wine; ended a minute later"
if ! counts=$(python3 scripts/windows/count_tests.py "$work" "$shards"); then
  stage tests FAIL "the test logs in $work could not be counted"
  finish
fi
read -r run passed nfailed nskipped ncrashed <<<"$counts"
sed 's/^/  skipped: /' "$work/tests-skipped.txt"
line="$run run, $passed passed, $nfailed failed, $nskipped skipped in $((SECONDS - start)) s"
if [[ $nfailed -ne 0 || $ncrashed -ne 0 || $status -ne 0 ]]; then
  sed 's/^/  failed: /' "$work/tests-failed.txt"
  [[ $ncrashed -ne 0 ]] && line+=", $ncrashed process(es) crashed"
  stage tests FAIL "$line"
else
  stage tests ok "$line"
fi

# ---- scan and prepare: Windows against Linux ---------------------------------------
start=$SECONDS
linux_cli=build-test/kelvra-check-cli
# Built every time (nothing to do when current): a tool left from older
# sources would compare today's Windows build with yesterday's Linux one.
[[ -f build-test/CMakeCache.txt ]] || cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/linux-build.log" 2>&1
if ! nice cmake --build build-test -j"${KELVRA_WIN_JOBS:-2}" --target kelvra-check-cli >>"$work/linux-build.log" 2>&1 ||
   [[ ! -x $linux_cli ]]; then
  stage compare FAIL "the Linux command-line tool did not build; see $work/linux-build.log"
  finish
fi
# Text recognition: a scanned page of the samples, alone in a folder of its own.
ocr_sample="samples/甲015 通知書（スキャン）.pdf"
mkdir -p "$work/linux/out" "$work/windows/out" "$work/ocr-in"
cp "$ocr_sample" "$work/ocr-in/"
{
  echo "$folder"
  echo "$work/linux/out"
  winpath "$folder"; echo
  winpath "$work/windows/out"; echo
  echo "$work/ocr-in"
  winpath "$work/ocr-in"; echo
} >"$work/folders.txt"
# The folder's runs compare the checks without text recognition, as the
# expected outputs (tests/data/expected) hold them; recognition is compared
# on the scanned sample below.
"$linux_cli" scan "$folder" --json --no-ocr >"$work/linux/scan.json" 2>"$work/linux/scan.err"
# Wine has been seen, rarely, to leave a finished process hanging: each run
# gets KELVRA_WIN_RUN_TIMEOUT seconds (default 300) and is named if it overran.
run_timeout=${KELVRA_WIN_RUN_TIMEOUT:-300}
wine_run() {  # NAME ARGS...: kelvra-check-cli.exe under Wine, output in $work/windows/NAME.*
  local name=$1
  shift
  timeout -k 10 "$run_timeout" "$wine" build-windows/kelvra-check-cli.exe "$@" \
    >"$work/windows/$name.out" 2>"$work/windows/$name.err" </dev/null
  local rc=$?
  [[ $rc -eq 124 || $rc -eq 137 ]] && echo "  kelvra-check-cli.exe $1 did not end within $run_timeout s under Wine"
  return $rc
}
wine_run scan scan "$(winpath "$folder")" --json --no-ocr
mv "$work/windows/scan.out" "$work/windows/scan.json"
"$linux_cli" prepare "$folder" "$work/linux/out" --yes --no-ocr >"$work/linux/prepare.out" 2>"$work/linux/prepare.err"
echo $? >"$work/linux/prepare.status"
wine_run prepare prepare "$(winpath "$folder")" "$(winpath "$work/windows/out")" --yes --no-ocr
echo $? >"$work/windows/prepare.status"
"$linux_cli" scan "$work/ocr-in" --json --ocr >"$work/linux/scan-ocr.json" 2>"$work/linux/scan-ocr.err"
wine_run scan-ocr scan "$(winpath "$work/ocr-in")" --json --ocr
mv "$work/windows/scan-ocr.out" "$work/windows/scan-ocr.json"
if python3 scripts/windows/compare_runs.py "$work" >"$work/compare.txt" 2>&1; then
  grep '^note:' "$work/compare.txt" | sed 's/^/  /'
  stage compare ok "$(tail -1 "$work/compare.txt") ($((SECONDS - start)) s)"
else
  cat "$work/compare.txt"
  stage compare FAIL "$(tail -1 "$work/compare.txt")"
fi

# ---- the window --------------------------------------------------------------------
if [[ $with_window == yes ]]; then
  if bash scripts/windows/window_check.sh >"$work/window.log" 2>&1; then
    stage window ok "$(tail -1 "$work/window.log")"
  else
    tail -20 "$work/window.log"
    stage window FAIL "see $work/window.log"
  fi
else
  stage window skip "qtbase is not in the prefix: run scripts/windows/deps.sh --with-qt"
fi
cd "$repo"
finish
