#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once in a normal
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer; then
# compiles the release build and runs the fuzz targets briefly.
#
#   bash scripts/test.sh           everything (what CI runs)
#   bash scripts/test.sh --quick   the normal build and its tests only, for
#                                  the edit-and-test loop (no installing)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=false
case "${1:-}" in
  "") ;;
  --quick) quick=true ;;
  *) echo "使い方: bash scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
$quick || bash scripts/install-deps.sh
jobs=$(nproc)

echo "== tests =="
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-test -j "$jobs"
if $quick; then
  # One process per share of the core cases (starting the binary once per
  # case, as ctest does, costs more than the cases), then the rest.
  pids=()
  for ((shard = 0; shard < jobs; shard++)); do
    GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard GTEST_BRIEF=1 \
      build-test/kelvra_core_tests >"build-test/quick_shard_$shard.log" 2>&1 &
    pids+=($!)
  done
  failed=0
  for ((shard = 0; shard < jobs; shard++)); do
    if ! wait "${pids[$shard]}"; then
      failed=1
      cat "build-test/quick_shard_$shard.log"
    fi
  done
  ctest --test-dir build-test --output-on-failure -j "$jobs" -R '^(layers|gui)\.' || failed=1
  [ "$failed" = 0 ] || { echo "== --quick: tests failed ==" >&2; exit 1; }
  echo "== --quick: passed (the sanitizer build, the release build and the fuzz run are left out) =="
  exit 0
fi
ctest --test-dir build-test --output-on-failure -j "$jobs"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVRA_SANITIZE=ON \
  -DKELVRA_TEST_SHARDS=4 >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== the release build of scripts/run.sh (compiled, not tested again) =="
# -O3 lets GCC warn where -O2 does not, and warnings are errors: the README's
# first command must not be the one that finds out.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVRA_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$jobs"

echo "== fuzzing: a short run of every target =="
# Each libFuzzer target (clang, with the sanitizers over the whole core) for a
# few seconds on its generated seed corpus and the regression inputs of
# tests/data/fuzz: about a minute plus the build. scripts/fuzz.sh without
# --short is the long run.
bash scripts/fuzz.sh --short
