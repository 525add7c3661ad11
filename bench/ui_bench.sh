#!/usr/bin/env bash
# Prints the configurator's start-up time (program start to the main window shown and the
# first script line run, median of several runs) and the cost of one script command.
set -euo pipefail
dist=${1:-$(dirname "$0")/../build/dist}
dist=$(cd "$dist" && pwd)
runs=${RUNS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work
for f in Quillon QD57.uir EN_US.lwl BannerNOLOGO787x100.png; do ln -sf "$dist/$f" "$work/$f"; done
cd "$work"

now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf 'close 6\n' > start.script
for _ in $(seq "$runs"); do
  t0=$(now); UI_SCRIPT=start.script ./Quillon >/dev/null 2>&1 || true; t1=$(now)
  echo $(( (t1 - t0) / 1000 ))
done | median > start.us

n=2000
{ for _ in $(seq $n); do echo "print 6 title"; done; echo "close 6"; } > many.script
for _ in $(seq 3); do
  t0=$(now); UI_SCRIPT=many.script ./Quillon >/dev/null 2>&1 || true; t1=$(now)
  echo $(( (t1 - t0) / 1000 ))
done | median > many.us

start=$(cat start.us); many=$(cat many.us)
awk -v s="$start" -v m="$many" -v n="$n" 'BEGIN {
  printf "start-up to the main window and the first script line (median): %.1f ms (target < 500 ms)\n", s / 1000
  printf "one script command: %.3f ms (target < 1 ms)\n", (m - s) / n / 1000
}'
