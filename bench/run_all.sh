#!/usr/bin/env bash
# Runs every benchmark of an existing build folder (default build/) and prints their figures,
# each next to its target with MET or MISSED, then all of those lines once more together. It
# builds nothing and exits 0 whatever the figures are; a missing program is reported and passed
# over. Each program stops by itself. What a user sees painted is timed on a real X display
# (an Xvfb of its own when there is none), the rest on the offscreen platform; each figure
# names its platform.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd) || exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work
log=$work/all.txt
: > "$log"

# The display the paint-bound figures are taken on (the programs that time the real ones run
# there too; a program given `platform=...` runs on that platform, the others offscreen).
xvfb=
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  exec 5< <(Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 1920x1200x24 2>/dev/null & echo "pid $!")
  read -r _ xvfb <&5
  read -r -t 15 n <&5 && export DISPLAY=:$n
  trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
fi
paint=offscreen
[ -n "${DISPLAY:-}" ] && paint=xcb

section() { printf '\n== %s\n' "$1" | tee -a "$log"; }
run() {
  local name=$1; shift
  section "$name"
  if [ ! -f "$1" ]; then echo "not built: $1" | tee -a "$log"; return 1; fi
  case $1 in
    *.sh) bash "$@" ;;
    *) QT_QPA_PLATFORM=${platform:-offscreen} "$@" ;;
  esac 2>&1 | tee -a "$log"
  local rc=${PIPESTATUS[0]}
  [ "$rc" = 0 ] || echo "$name: exit $rc" | tee -a "$log"
  return 0
}
# A Google Benchmark program, its rows also kept as CSV in $work/NAME.csv.
gbench() {
  local name=$1 prog=$2; shift 2
  run "$name" "$prog" --benchmark_out="$work/$(basename "$prog").csv" --benchmark_out_format=csv "$@"
}
# Real time of one row of a kept CSV, in microseconds (empty when the row is missing).
us() {
  awk -F, -v row="\"$2\"" '$1 == row {
    f = $5 == "ns" ? 0.001 : $5 == "ms" ? 1000 : $5 == "s" ? 1e6 : 1; printf "%.1f", $3 * f; exit }' \
    "$work/$1.csv" 2>/dev/null
}
# figure TEXT VALUE_US TARGET_US: one line with the figure, its target and the verdict.
figure() {
  if [ -z "$2" ]; then echo "$1: no figure (target < $3 us) MISSED" | tee -a "$log"; return; fi
  awk -v t="$1" -v v="$2" -v lim="$3" 'BEGIN {
    printf "%s: %.1f us (target < %g us) %s\n", t, v, lim, v < lim ? "MET" : "MISSED" }' | tee -a "$log"
}
# Rounds of the paint-bound Google Benchmark rows, taken in turn with the other programs
# between them, so that a busy spell of the machine falls on one round, not on one figure.
rounds=${BENCH_ROUNDS:-5}

gbench "check pass (Google Benchmark)" "$build/bench/bench_check_pass"

# The paint-bound rows: each program once per round, the figure the median of the rounds.
for r in $(seq "$rounds"); do
  for prog in bench_console bench_profile bench_show_all_reg; do
    platform=$paint run "$prog, round $r ($paint)" "$build/bench/$prog" \
      --benchmark_out="$work/$prog.$r.csv" --benchmark_out_format=csv \
      --benchmark_filter='BM_ConsoleLine|BM_ConsoleRepaint|Replot|view:1' --benchmark_min_time=0.5 >/dev/null
  done
done
# Median over the rounds of one row's real time, in microseconds.
med() {
  for r in $(seq "$rounds"); do
    cp "$work/$1.$r.csv" "$work/$1.csv" 2>/dev/null && us "$1" "$2" && echo
  done | sort -n | awk 'NF { v[++n] = $1 } END { if (n) print v[int((n + 1) / 2)] }'
}
section "paint-bound figures, input to the frame on the screen ($paint), median of $rounds rounds"
c10=$(med bench_console "BM_ConsoleLine/lines:10")
c1k=$(med bench_console "BM_ConsoleLine/lines:1000")
c100k=$(med bench_console "BM_ConsoleLine/lines:100000")
figure "one console line at 10 lines ($paint)" "$c10" 300
figure "one console line at 1 000 lines ($paint)" "$c1k" 300
figure "one console line at 100 000 lines ($paint)" "$c100k" 300
if [ -n "$c10" ] && [ -n "$c1k" ] && [ -n "$c100k" ]; then
  awk -v a="$c10" -v b="$c1k" -v c="$c100k" -v p="$paint" 'BEGIN {
    lo = a; hi = a; if (b < lo) lo = b; if (c < lo) lo = c; if (b > hi) hi = b; if (c > hi) hi = c
    printf "one console line, 10 / 1 000 / 100 000 lines: largest / smallest %.2f (%s) (target: the same cost, <= 1.5) %s\n",
      hi / lo, p, hi <= 1.5 * lo ? "MET" : "MISSED" }' | tee -a "$log"
fi
# no verdict: the floors under a line, repaints of the console alone timed the same way
px=$(med bench_console BM_ConsoleRepaint/pixel)
row=$(med bench_console BM_ConsoleRepaint/row)
echo "  the console repainted alone, the same way ($paint): one pixel ${px:-?} us, its top row ${row:-?} us" |
  tee -a "$log"
figure "calculation with replot, panel shown, inputs varied ($paint)" \
  "$(med bench_profile BM_ProfileTCalcWithReplot)" 1000
figure "page refresh, every value and the dimming changed ($paint)" \
  "$(med bench_show_all_reg BM_ShowAllReg/view:1)" 2000

run "read all over loopback TCP (Google Benchmark)" "$build/bench/bench_read_all"
platform=$paint run "write all and clicks while polling (Quillon under a script, $paint)" "$build/bench/bench_quillon_link"
run "programming run over a pty pair (Orvane Loader under a script)" "$build/bench/bench_loader_run"
platform=$paint run "start-up and script command (Quillon, $paint)" "$build/bench/bench_startup"
run "check pass next to a minimal C checker and openssl" "$here/check_pass_tools.sh" "$build"

section "figures against their targets ($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg))"
grep -E '(MET|MISSED)$' "$log"
exit 0
