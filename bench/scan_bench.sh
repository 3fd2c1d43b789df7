#!/usr/bin/env bash
# Times `kelvra-check-cli scan` over a generated corpus and compares it with
# pdftotext over the same PDFs, the least any text-reading check must spend.
#
#   bench/scan_bench.sh [WORKDIR]        (default /tmp/kelvra-bench-corpus)
#
# KELVRA_CLI picks the program (default build-test/kelvra-check-cli; a
# Release build gives the fairer figure). BENCH_REPEAT=N runs every timing N
# times and keeps the fastest run, for machines shared with other work. The corpus is generated on the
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
one=$work/corpus-1x
two=$work/corpus-2x
stats=$(mktemp -d)
trap 'rm -rf "$stats"' EXIT

manifest() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])" "$work/manifest.json" "$1"; }
files=$(manifest files)
pdfs=$(manifest pdfs)
pages=$(manifest pdf_pages)
bytes=$(manifest bytes)

# Reads the two figures that matter from `time -v`: wall seconds, peak KiB.
wall_s() { awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
  for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$1"; }
peak_kb() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }

# Brings the corpus into the page cache so that neither side pays for the disk.
cat "$one"/* >/dev/null

# Runs a command under `time -v` $repeat times; leaves the fastest run's
# report in the stats file.
timed() { # stats file, command...
  local out=$1 best="" i s
  shift
  for ((i = 0; i < repeat; i++)); do
    "$timer" -v -o "$out.try" "$@" || { echo "failed (exit $?): $*" >&2; exit 1; }
    s=$(wall_s "$out.try")
    if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$s
      mv "$out.try" "$out"
    fi
  done
}

scan() { # folder, expected number of files, stats file
  # shellcheck disable=SC2016 # expanded by the inner shell
  timed "$3" sh -c '"$1" scan "$2" >"$3"' sh "$cli" "$1" "$3.out"
  local lines
  lines=$(wc -l <"$3.out")
  # One line per file and the summary: a scan that stopped early is no result.
  [ "$lines" -eq $(($2 + 1)) ] || { echo "scan printed $lines lines for $2 files" >&2; exit 1; }
}

echo "program:   $cli (fastest of $repeat run(s) each)"
echo "corpus:    $files files ($pdfs PDFs with $pages pages), $((bytes / 1048576)) MB in $one"

scan "$one" "$files" "$stats/scan1"
scan_s=$(wall_s "$stats/scan1")
scan_kb=$(peak_kb "$stats/scan1")

# One pdftotext per PDF, as a script would run it. The password-protected PDF
# fails at once and costs nothing.
# shellcheck disable=SC2016 # expanded by the inner shell
timed "$stats/floor" sh -c 'for f; do pdftotext -q "$f" /dev/null || true; done' sh "$one"/*.pdf
floor_s=$(wall_s "$stats/floor")
floor_kb=$(peak_kb "$stats/floor")

scan "$two" $((2 * files)) "$stats/scan2"
scan2_s=$(wall_s "$stats/scan2")
scan2_kb=$(peak_kb "$stats/scan2")

awk -v files="$files" -v pages="$pages" -v s="$scan_s" -v skb="$scan_kb" -v f="$floor_s" -v fkb="$floor_kb" \
    -v s2="$scan2_s" -v s2kb="$scan2_kb" 'BEGIN {
  printf "scan:      %7.2f s  %7.1f files/s  %7.1f PDF pages/s  peak RSS %6.1f MB\n", s, files / s, pages / s, skb / 1024
  printf "pdftotext: %7.2f s  %7s          %7.1f PDF pages/s  peak RSS %6.1f MB\n", f, "", pages / f, fkb / 1024
  printf "ratio scan / pdftotext: %.2f (target: at most 2)\n", s / f
  printf "memory vs. files: peak RSS %.1f MB for %d files, %.1f MB for %d files (%+.2f MB, %+.1f%%; scan %.2f s)\n", \
         skb / 1024, files, s2kb / 1024, 2 * files, (s2kb - skb) / 1024, (s2kb - skb) * 100 / skb, s2
}'
