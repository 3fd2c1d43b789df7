#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer over the whole core) and runs every target on
# its seed corpus (scripts/make_fuzz_seeds.sh).
#   scripts/fuzz.sh --short   a bounded run: 6 seconds per target, about a
#                             minute in all (part of scripts/test.sh)
#   scripts/fuzz.sh           a long run: 10 minutes per target
#                             (FUZZ_SECONDS=N per target to change it)
#   scripts/fuzz.sh [--short] TARGET...   only those targets
# A crash, a hang (over 10 s on one input), a leak or more than 2 GB of
# memory stops the run with the failing input saved under
# build-fuzz/fuzz-artifacts/<target>/; reproduce with
#   build-fuzz/fuzz/<target> <that file>
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-600}
seed=()
if [[ ${1:-} == --short ]]; then
  seconds=${FUZZ_SECONDS:-6}
  # The short run is part of every test run: the same mutations each time, so
  # that a finding is the change's and not the draw's. The long run draws anew.
  seed=(-seed=1)
  shift
fi
build=build-fuzz
jobs=$(nproc)
targets=(fuzz_format_sniffer fuzz_file_name fuzz_config_yaml fuzz_pdf_check fuzz_pdf_content
         fuzz_image_metadata fuzz_office fuzz_media_tags fuzz_writers fuzz_regex_prefilter)
if [[ $# -gt 0 ]]; then targets=("$@"); fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVRA_BUILD_FUZZ=ON -DKELVRA_BUILD_TESTS=OFF -DKELVRA_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j "$jobs"

corpus=$build/fuzz-corpus
KELVRA_FUZZ_BUILD=$build bash scripts/make_fuzz_seeds.sh "$corpus" >/dev/null

for target in "${targets[@]}"; do
  artifacts=$build/fuzz-artifacts/$target
  mkdir -p "$artifacts" "$corpus/$target"
  echo "== $target: ${seconds} s =="
  # The corpus folder gathers what the fuzzer finds worth keeping, so each
  # run starts where the last one stopped.
  log=$artifacts/last_run.log
  set +e
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/$target" "${seed[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus/$target" >"$log" 2>&1
  status=$?
  set -e
  grep -E "^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|^SUMMARY|ERROR|Test unit written" "$log" || true
  if [[ $status -ne 0 ]]; then
    echo "$target failed (status $status); the input is in $artifacts/" >&2
    exit 1
  fi
done
echo "fuzzing: ${#targets[@]} targets ran without a finding"
