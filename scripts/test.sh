#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once in a normal
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer; then
# compiles the release build and runs the fuzz targets briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

echo "== tests =="
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-test -j "$jobs"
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
