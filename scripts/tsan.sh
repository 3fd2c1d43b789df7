#!/usr/bin/env bash
# Builds the core tests with ThreadSanitizer and runs the ones that check
# files on several threads at once (the folder scan's worker pool and the
# readers it runs). Not part of scripts/test.sh: a third full build of the
# core does not fit the test command's time. Extra GoogleTest filters can be
# given, e.g. scripts/tsan.sh 'ScanFolder.*:PdfContent*'.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
filter=${1:-'ScanFolder.*:ScanFile.*'}
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVRA_SANITIZE_THREAD=ON -DKELVRA_BUILD_GUI=OFF \
  -DKELVRA_TEST_SHARDS=1 >/dev/null
cmake --build build-tsan -j "$(nproc)" --target kelvra_core_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/kelvra_core_tests --gtest_filter="$filter"
