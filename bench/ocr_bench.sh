#!/usr/bin/env bash
# The text-recognition benchmark: a generated folder of scanned pages with
# made-up personal data and decoys (bench/make_ocr_corpus.py), scanned by
# `kelvra-check-cli scan --json` with one job and with all jobs, against the
# `tesseract` command over the same pages one by one and with as many
# processes at once: the engine alone is the floor the scan is measured by.
# Prints pages per second, wall and CPU time and peak memory of each, the
# ratios, the scan of the folder doubled (memory should not grow with the
# number of files), and recall and false findings per category at 300 and
# 200 dpi for the scan, for the plain `tesseract` text with the shipped
# patterns (the baseline, no normalisation) and for that text normalised as
# the scan normalises it.
#
#   bench/ocr_bench.sh [--pages N] [--jobs N] [--repeat N] [--parallel-only] [WORKDIR]
#
# WORKDIR defaults to /tmp/kelvra-ocr-bench; the folder is generated on the
# first run and kept while its parameters stay. --pages N chooses the folder's
# size (default 24: a few minutes on two cores); --jobs N the jobs of the
# parallel runs (default one per core, at most 8 as the scan allows);
# --repeat N runs N rounds of the timings (the table keeps each timing's
# fastest run, the ratios are the median of the rounds' own ratios, for a
# machine shared with other work); --parallel-only leaves out the one-job
# runs, for recall on a large folder. The environment reaches both programs,
# so `OMP_THREAD_LIMIT=1 bench/ocr_bench.sh` times both with the engine's
# OpenMP held to one thread.
#
# KELVRA_CLI picks the program (default build-test/kelvra-check-cli);
# KELVRA_OCR_MATCH the pattern matcher (bench/ocr_text_match, built with
# -DKELVRA_BUILD_BENCH=ON; default build-test/ocr_text_match). Needs the
# Debian packages tesseract-ocr (the command; for the benchmark only),
# tesseract-ocr-jpn, python3-pil, time and fonts-noto-cjk (fonts-ipafont,
# fonts-ipaexfont, fonts-takao and fonts-vlgothic add fonts). The results stay
# in WORKDIR/results: the scan's JSON, each page's text from the `tesseract`
# command, and misses.txt with every missed item beside what the engine read
# near it. Not a test: the figures depend on the machine and its load.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
pages=24
jobs=$(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc)  # nproc counts OpenMP's limits too
repeat=1
one_job=1
work=/tmp/kelvra-ocr-bench
while [ $# -gt 0 ]; do
  case $1 in
    --pages) pages=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --parallel-only) one_job=0; shift ;;
    -*) echo "unknown option $1 (see the comment at the top of $0)" >&2; exit 2 ;;
    *) work=$1; shift ;;
  esac
done
[ "$jobs" -gt 8 ] && jobs=8
cli=${KELVRA_CLI:-$repo/build-test/kelvra-check-cli}
match=${KELVRA_OCR_MATCH:-$repo/build-test/ocr_text_match}
timer=/usr/bin/time
languages=jpn+eng  # config.yaml's ocr.languages, which the scan uses

[ -x "$cli" ] || { echo "no program at $cli: build it first (see README) or set KELVRA_CLI" >&2; exit 2; }
[ -x "$match" ] || { echo "no matcher at $match: configure with -DKELVRA_BUILD_BENCH=ON and build the target ocr_text_match, or set KELVRA_OCR_MATCH" >&2; exit 2; }
[ -x "$timer" ] || { echo "$timer is missing: install the Debian package 'time'" >&2; exit 2; }
command -v tesseract >/dev/null || { echo "the tesseract command is missing: install the Debian package tesseract-ocr" >&2; exit 2; }
# The generator needs Pillow, which Debian's own python3 has with python3-pil.
python=
for candidate in python3 /usr/bin/python3; do
  if command -v "$candidate" >/dev/null && "$candidate" -c 'import PIL' 2>/dev/null; then python=$candidate; break; fi
done
[ -n "$python" ] || { echo "no python3 with Pillow: install the Debian package python3-pil" >&2; exit 2; }

"$python" "$repo/bench/make_ocr_corpus.py" "$work" --pages "$pages"
results=$work/results
rm -rf "$results"
mkdir -p "$results/text"

manifest() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])" "$work/manifest.json" "$1"; }
files=$(manifest file_count)
page_count=$(manifest page_count)
# Each page's picture, the text file's name without .txt and the page's
# resolution, NUL-separated, for the tesseract command.
python3 -c "import json,os,sys
work, out = sys.argv[1:3]
for f in json.load(open(os.path.join(work, 'manifest.json')))['files']:
    for p in f['pages']:
        name = os.path.splitext(p['picture'])[0]
        sys.stdout.write(f\"{os.path.join(work, 'pages', p['picture'])}\\0{os.path.join(out, name)}\\0{p['dpi']}\\0\")" \
  "$work" "$results/text" >"$results/pages.list"

# shellcheck source=bench/timing.sh
source "$repo/bench/timing.sh"

scan() { # folder, expected files, jobs, stats file
  # shellcheck disable=SC2016 # expanded by the inner shell
  timed "$4" sh -c '"$1" scan "$2" --json --jobs "$3" >"$4"' sh "$cli" "$1" "$3" "$4.json"
  local n
  n=$(python3 -c "import json,sys; print(len(json.load(open(sys.argv[1]))['records']))" "$4.json")
  [ "$n" -eq "$2" ] || { echo "the scan gave $n records for $2 files" >&2; exit 1; }
}

# The tesseract command as a script would run it on each page, with the
# page's resolution as the scan renders it; the text goes to results/text.
tesseract_pages() { # processes, stats file
  # shellcheck disable=SC2016 # expanded by the inner shell
  timed "$2" xargs -0 -n 3 -P "$1" -a "$results/pages.list" \
    sh -c 'tesseract "$1" "$2" -l "$0" --dpi "$3" 2>/dev/null' "$languages"
}

paired() {
  paste "$1.walls" "$2.walls" | awk '{ print $1 / $2 }' | sort -g |
    awk '{ r[NR] = $1 } END { printf "%.2f", (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "program:   $cli, $jobs jobs on $(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc) cores, fastest of $repeat run(s) each"
echo "folder:    $files files, $page_count pages (A4 at 300 and 200 dpi; fonts: $(python3 -c "import json,sys; print(', '.join(json.load(open(sys.argv[1]))['fonts']))" "$work/manifest.json"))"
echo "engine:    $(tesseract --version 2>&1 | head -1), languages $languages, OMP_THREAD_LIMIT=${OMP_THREAD_LIMIT:-unset}"
cat "$work/ocr-1x"/* "$work/pages"/* >/dev/null

# Each round runs the timings one after another, so that each ratio compares
# runs made moments apart: a shared machine's speed drifts between rounds.
s=$results/stats
mkdir -p "$s"
for ((round = 0; round < repeat; round++)); do
  if [ "$one_job" -eq 1 ]; then
    scan "$work/ocr-1x" "$files" 1 "$s/scan_1"
    tesseract_pages 1 "$s/tess_1"
  fi
  scan "$work/ocr-1x" "$files" "$jobs" "$s/scan_n"
  tesseract_pages "$jobs" "$s/tess_n"
done
scan "$work/ocr-2x" $((2 * files)) "$jobs" "$s/scan_n2"

row() { # label, stats file, pages
  printf "%-30s %8.2f s wall %8.2f s CPU %8.1f MB peak %7.2f pages/s\n" "$1" "$(wall_s "$2")" "$(cpu_s "$2")" \
    "$(awk -v k="$(peak_kb "$2")" 'BEGIN { print k / 1024 }')" "$(awk -v p="$3" -v s="$(wall_s "$2")" 'BEGIN { print p / s }')"
}
echo
if [ "$one_job" -eq 1 ]; then
  row "scan, 1 job" "$s/scan_1" "$page_count"
  row "tesseract, one by one" "$s/tess_1" "$page_count"
fi
row "scan, $jobs jobs" "$s/scan_n" "$page_count"
row "tesseract, $jobs at once" "$s/tess_n" "$page_count"
row "scan, $jobs jobs, folder doubled" "$s/scan_n2" $((2 * page_count))
echo "wall-time ratios, median of $repeat round(s):"
echo "  scan $jobs jobs / tesseract $jobs at once: $(paired "$s/scan_n" "$s/tess_n") (goal: at most 1.1)"
if [ "$one_job" -eq 1 ]; then
  echo "  scan 1 job / tesseract one by one: $(paired "$s/scan_1" "$s/tess_1")"
  echo "  scan 1 job / scan $jobs jobs: $(paired "$s/scan_1" "$s/scan_n") (speed-up)"
  echo "  CPU time, fastest runs: scan 1 job / tesseract one by one: $(ratio "$(cpu_s "$s/scan_1")" "$(cpu_s "$s/tess_1")")"
  echo "peak memory: $jobs jobs / 1 job $(ratio "$(peak_kb "$s/scan_n")" "$(peak_kb "$s/scan_1")") (goal: at most 2);" \
    "folder doubled / once $(ratio "$(peak_kb "$s/scan_n2")" "$(peak_kb "$s/scan_n")") (goal: flat)"
else
  echo "peak memory: folder doubled / once $(ratio "$(peak_kb "$s/scan_n2")" "$(peak_kb "$s/scan_n")") (goal: flat)"
fi

# The shipped patterns over the tesseract command's text: as the engine gave
# it (the baseline) and normalised as the scan does.
"$match" --as-given "$results/text"/*.txt >"$results/plain.tsv"
"$match" "$results/text"/*.txt >"$results/normalised.tsv"
python3 "$repo/bench/ocr_bench_score.py" "$work" "$s/scan_n.json" "$results/text" "$results/plain.tsv" \
  "$results/normalised.tsv" "$results/misses.txt"
echo
echo "missed items and what the engine read near them: $results/misses.txt"
