#!/usr/bin/env bash
# Times `kelvra-check-cli scan` over two generated corpora, with one job and
# with one job per core (BENCH_JOBS=N to choose, at most 8), and compares it
# with pdftotext over the same PDFs, one file after another and as many at
# once: the least any text-reading check must spend. Prints wall time, CPU
# time and peak memory of each, the ratios, and the scan of the corpus doubled
# (memory should not grow with the number of files). The first corpus is a
# case's mixed files; the second a redacted bundle, where nearly every page
# has shaded rows, black boxes or highlights over text and so asks whether
# its covered text can be seen.
#
#   bench/scan_bench.sh [WORKDIR]        (default /tmp/kelvra-bench-corpus)
#
# KELVRA_CLI picks the program (default build-test/kelvra-check-cli; a
# Release build gives the fairer figure); BENCH_SCAN_ARGS adds options to each
# scan (`--no-ocr` times the checks without text recognition of photos and
# scanned pages, which pdftotext does not do either). BENCH_REPEAT=N runs N rounds of the
# timings: the table keeps each one's fastest run, the ratios are the median
# of each round's own ratio, for machines shared with other work. The corpus is generated on the
# first run by bench/make_corpus.py and reused afterwards. Not a test: the
# figures depend on the machine and on what else runs on it.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/kelvra-bench-corpus}
cli=${KELVRA_CLI:-$repo/build-test/kelvra-check-cli}
timer=/usr/bin/time
repeat=${BENCH_REPEAT:-1}

[ -x "$cli" ] || { echo "no program at $cli: build it first (see README) or set KELVRA_CLI" >&2; exit 2; }
[ -x "$timer" ] || { echo "$timer is missing: install the Debian package 'time'" >&2; exit 2; }
command -v pdftotext >/dev/null || { echo "pdftotext is missing: install poppler-utils" >&2; exit 2; }

python3 "$repo/bench/make_corpus.py" "$work"
stats=$(mktemp -d)
trap 'rm -rf "$stats"' EXIT

# A figure of the manifest: manifest KEY, or manifest SECTION KEY for the covered corpus.
manifest() {
  python3 -c "import json,sys; m=json.load(open(sys.argv[1])); print(m[sys.argv[2]] if len(sys.argv) == 3 else m[sys.argv[2]][sys.argv[3]])" \
    "$work/manifest.json" "$@"
}

# shellcheck source=bench/timing.sh
source "$repo/bench/timing.sh"

jobs=${BENCH_JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8


scan() { # folder, expected number of files, jobs, stats file
  # shellcheck disable=SC2016 # expanded by the inner shell
  # shellcheck disable=SC2086 # the extra options are split as words on purpose
  timed "$4" sh -c 'c=$1 d=$2 j=$3 o=$4; shift 4; "$c" scan "$d" --jobs "$j" "$@" >"$o"' \
    sh "$cli" "$1" "$3" "$4.out" ${BENCH_SCAN_ARGS:-}
  local lines
  lines=$(wc -l <"$4.out")
  # One line per file and the summary: a scan that stopped early is no result.
  [ "$lines" -eq $(($2 + 1)) ] || { echo "scan printed $lines lines for $2 files" >&2; exit 1; }
}

# The median, over the rounds, of the ratio of two timings' wall times, or
# with `cpu` of the first timing's CPU time to the second's (fastest runs).
paired() {
  paste "$1.walls" "$2.walls" | awk '{ print $1 / $2 }' | sort -g |
    awk '{ r[NR] = $1 } END { printf "%.2f", (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'
}
cpu_ratio() { awk -v a="$(cpu_s "$1")" -v b="$(cpu_s "$2")" 'BEGIN { printf "%.2f", a / b }'; }

# Times one corpus and prints its table: the scan with one job and with
# $jobs, pdftotext one file after another and $jobs at once, the scan of
# the corpus doubled, and the ratios.
bench_corpus() { # label, folder, doubled folder, files, PDFs, pages, bytes
  local label=$1 one=$2 two=$3 files=$4 pdfs=$5 pages=$6 bytes=$7 round
  local s=$stats/$label
  mkdir -p "$s"
  echo
  echo "$label: $files files ($pdfs PDFs with $pages pages), $((bytes / 1048576)) MB in $one"
  # Brings the corpus into the page cache so that neither side pays for the disk.
  cat "$one"/* >/dev/null

  # Each round runs the four timings once, one after another, so that each
  # ratio below compares runs made moments apart: a shared machine's speed
  # drifts between rounds. The table shows each timing's fastest run.
  for ((round = 0; round < repeat; round++)); do
    scan "$one" "$files" 1 "$s/scan_1"
    scan "$one" "$files" "$jobs" "$s/scan_n"
    # One pdftotext per PDF, as a script would run it: one after another, and
    # with as many processes at once as the scan has jobs. The password-protected
    # PDF fails at once and costs nothing.
    # shellcheck disable=SC2016 # expanded by the inner shell
    timed "$s/text_1" sh -c 'for f; do pdftotext -q "$f" /dev/null || true; done' sh "$one"/*.pdf
    # shellcheck disable=SC2016 # expanded by the inner shell
    timed "$s/text_n" sh -c 'printf "%s\0" "$@" | xargs -0 -n 1 -P "$0" sh -c "pdftotext -q \"\$0\" /dev/null || true"' \
      "$jobs" "$one"/*.pdf
  done

  scan "$two" $((2 * files)) "$jobs" "$s/scan_n2"

  row() { # label, stats file
    printf "%-26s %8.2f s wall %8.2f s CPU %8.1f MB peak  %7.1f PDF pages/s\n" "$1" "$(wall_s "$2")" "$(cpu_s "$2")" \
      "$(awk -v k="$(peak_kb "$2")" 'BEGIN { print k / 1024 }')" "$(awk -v p="$pages" -v s="$(wall_s "$2")" 'BEGIN { print p / s }')"
  }
  row "scan, 1 job" "$s/scan_1"
  row "scan, $jobs jobs" "$s/scan_n"
  row "pdftotext, one by one" "$s/text_1"
  row "pdftotext, $jobs at once" "$s/text_n"
  row "scan, $jobs jobs, 2x corpus" "$s/scan_n2"
  echo "wall-time ratios, median of $repeat round(s) (each round's runs moments apart):"
  echo "scan $jobs jobs / pdftotext one by one: $(paired "$s/scan_n" "$s/text_1") (goal: at most 1.0)"
  echo "scan $jobs jobs / pdftotext $jobs at once: $(paired "$s/scan_n" "$s/text_n") (goal: at most 1.0)"
  echo "scan 1 job / scan $jobs jobs: $(paired "$s/scan_1" "$s/scan_n") (speed-up)"
  echo "CPU time, fastest runs: scan 1 job / pdftotext one by one: $(cpu_ratio "$s/scan_1" "$s/text_1") (goal: at most 1.2)"
  awk -v a="$(peak_kb "$s/scan_1")" -v b="$(peak_kb "$s/scan_n")" -v c="$(peak_kb "$s/scan_n2")" 'BEGIN {
    printf "peak memory: %d jobs / 1 job %.2f (goal: at most 2); 2x corpus / 1x %.2f (goal: flat)\n", '"$jobs"', b / a, c / b }'
}

echo "program:   $cli ${BENCH_SCAN_ARGS:+$BENCH_SCAN_ARGS }(fastest of $repeat run(s) each), $jobs jobs on $(nproc) cores"
bench_corpus "corpus" "$work/corpus-1x" "$work/corpus-2x" "$(manifest files)" "$(manifest pdfs)" \
  "$(manifest pdf_pages)" "$(manifest bytes)"
bench_corpus "covered corpus" "$work/covered-1x" "$work/covered-2x" "$(manifest covered files)" \
  "$(manifest covered pdfs)" "$(manifest covered pdf_pages)" "$(manifest covered bytes)"
