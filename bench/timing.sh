# Shared by the benchmark scripts (sourced, not run): reading `time -v`
# reports and keeping the fastest of several runs. Needs $timer set to GNU
# time's path.

# The figures of a `time -v` report: wall seconds, peak KiB, CPU seconds
# (user + system).
wall_s() { awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
  for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$1"; }
peak_kb() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }
cpu_s() { awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { print u + s }' "$1"; }

# Runs a command once under `time -v`; keeps the report of the fastest run so
# far in the stats file and adds this run's wall time to the file's .walls.
timed() { # stats file, command...
  local out=$1 s
  shift
  "$timer" -v -o "$out.try" "$@" || { echo "failed (exit $?): $*" >&2; exit 1; }
  s=$(wall_s "$out.try")
  echo "$s" >>"$out.walls"
  if [ ! -f "$out" ] || awk -v a="$s" -v b="$(wall_s "$out")" 'BEGIN { exit !(a < b) }'; then
    mv "$out.try" "$out"
  fi
}
