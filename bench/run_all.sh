#!/usr/bin/env bash
# Runs every benchmark of an existing build folder (default build/) and prints their figures,
# each next to its target with MET or MISSED, then all of those lines once more together. It
# builds nothing and exits 0 whatever the figures are; a missing program is reported and passed
# over. Each program stops by itself.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd) || exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work
log=$work/all.txt
: > "$log"

section() { printf '\n== %s\n' "$1" | tee -a "$log"; }
run() {
  local name=$1; shift
  section "$name"
  if [ ! -f "$1" ]; then echo "not built: $1" | tee -a "$log"; return 1; fi
  case $1 in
    *.sh) bash "$@" ;;
    *) "$@" ;;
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

gbench "check pass (Google Benchmark)" "$build/bench/bench_check_pass"

gbench "console line with the Qt view (Google Benchmark)" "$build/bench/bench_console"
c10=$(us bench_console "BM_ConsoleLine/lines:10/painted:0")
c1k=$(us bench_console "BM_ConsoleLine/lines:1000/painted:0")
c100k=$(us bench_console "BM_ConsoleLine/lines:100000/painted:0")
for n in 10 1000 100000; do
  v=$(us bench_console "BM_ConsoleLine/lines:$n/painted:0")
  figure "one console line at $n lines, shown" "$v" 100
done
if [ -n "$c10" ] && [ -n "$c1k" ] && [ -n "$c100k" ]; then
  awk -v a="$c10" -v b="$c1k" -v c="$c100k" 'BEGIN {
    lo = a; hi = a; if (b < lo) lo = b; if (c < lo) lo = c; if (b > hi) hi = b; if (c > hi) hi = c
    printf "one console line, 100 000 lines against 10: largest / smallest %.2f (target: the same cost, <= 1.5) %s\n",
      hi / lo, hi <= 1.5 * lo ? "MET" : "MISSED" }' | tee -a "$log"
fi

gbench "profile calculator (Google Benchmark)" "$build/bench/bench_profile"
figure "calculation with replot, panel shown and painted, inputs varied" \
  "$(us bench_profile BM_ProfileTCalcWithReplot)" 1000

gbench "page refresh (Google Benchmark)" "$build/bench/bench_show_all_reg"
figure "page refresh with the Qt view, every value and the dimming changed" \
  "$(us bench_show_all_reg BM_ShowAllReg/view:1)" 2000

run "read all over loopback TCP (Google Benchmark)" "$build/bench/bench_read_all"
run "write all and clicks while polling (Quillon under a script)" "$build/bench/bench_quillon_link"
run "programming run over a pty pair (Orvane Loader under a script)" "$build/bench/bench_loader_run"
run "start-up and script command (Quillon under a script)" "$build/bench/bench_startup"
run "check pass next to a minimal C checker and openssl" "$here/check_pass_tools.sh" "$build"

section "figures against their targets ($(nproc) cores)"
grep -E '(MET|MISSED)$' "$log"
exit 0
