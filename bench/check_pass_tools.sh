#!/usr/bin/env bash
# The loader's check pass over the largest firmware files a device takes (device type 4 full:
# 256 KiB of data), next to a minimal C checker making the same checks (bench_min_hex_check:
# record syntax, checksums, sectors, the device's bounds, and for "*.ehex" the deciphering; it
# keeps none of the records, which the pass keeps for the programming pass), both timed in
# their own process as the median of many passes, in interleaved rounds; the "*.ehex" pass next to openssl
# deciphering the same file alone (to /dev/null); and the pass's peak resident size on that file
# and on a 40 MB file, which it refuses as too large for the device (its memory is bounded by
# the device, not by the file).
set -euo pipefail
build=${1:-$(dirname "$0")/../build}
tool=$(cd "$build" && pwd)/bench/bench_firmware_file
checker=$(cd "$build" && pwd)/bench/bench_min_hex_check
key=2B7E151628AED2A6ABF7158809CF4F3C
rounds=${ROUNDS:-7}
passes=${PASSES:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v openssl >/dev/null || { echo "check_pass_tools.sh: openssl is missing (scripts/setup.sh installs it)" >&2; exit 1; }

now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Median wall time in milliseconds of a command, run $rounds times.
timed() { for _ in $(seq "$rounds"); do t0=$(now); "$@" >/dev/null || true; t1=$(now); echo $(( (t1 - t0) / 1000 )); done | median | awk '{printf "%.3f", $1 / 1000}'; }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN {print v <= t ? "MET" : "MISSED"}'; }

"$tool" gen hex 256 "$work/full.hex"
"$tool" gen ehex 256 "$work/full.ehex"
"$tool" gen hex 16384 "$work/big.hex"    # about 40 MB, far more than any device holds
"$tool" gen ehex 16384 "$work/big.ehex"
"$tool" gen ehex 0 "$work/tiny.ehex"      # the smallest good file: one data record

# Per round: the pass, then the checker, each the median of $passes passes in one process.
declare -A ratios pass check
for form in hex ehex; do
  extra=(); [[ $form == ehex ]] && extra=("$key")
  for _ in $(seq "$rounds"); do
    p=$("$tool" check $form "$work/full.$form" "$passes" | awk '{print $1}')
    c=$("$checker" "$work/full.$form" "$passes" "${extra[@]}" | awk '{print $1}')
    ratios[$form]+="$(awk -v p="$p" -v c="$c" 'BEGIN {printf "%.3f", p / c}') "
    pass[$form]+="$p "
    check[$form]+="$c "
  done
done
for form in hex ehex; do
  r=$(tr ' ' '\n' <<<"${ratios[$form]}" | grep . | median)
  p=$(tr ' ' '\n' <<<"${pass[$form]}" | grep . | median)
  c=$(tr ' ' '\n' <<<"${check[$form]}" | grep . | median)
  s=$(stat -c %s "$work/full.$form")
  awk -v f=$form -v p="$p" -v c="$c" -v r="$r" -v s="$s" -v n="$rounds" -v v="$(verdict "$r" 1.1)" 'BEGIN {
    printf "check pass %s, device type 4 full (%.0f KB): %.3f ms (%.0f MB/s); minimal C checker %.3f ms; ratio %.2fx, median of %d interleaved rounds (target <= 1.1x) %s\n",
           f, s / 1024, p, s / 1048576 / (p / 1000), c, r, n, v }'
done

# openssl runs as a process: its start-up (the same run on a file of one record) is taken off,
# and it deciphers the 40 MB file, where its start-up no longer counts; compared per MB with
# the pass over the device-full file.
openssl_run() { openssl enc -d -aes-128-ecb -nopad -K "$key" -in "$1" -out /dev/null; }
t=$(timed openssl_run "$work/big.ehex")
t0=$(timed openssl_run "$work/tiny.ehex")
p=$(tr ' ' '\n' <<<"${pass[ehex]}" | grep . | median)
awk -v p="$p" -v t="$t" -v t0="$t0" -v s="$(stat -c %s "$work/full.ehex")" -v sb="$(stat -c %s "$work/big.ehex")" 'BEGIN {
  pm = p / (s / 1048576); om = (t - t0) / (sb / 1048576); r = om > 0 ? pm / om : 0
  printf "check pass ehex %.3f ms per MB; openssl enc -d -aes-128-ecb -nopad -out /dev/null %.3f ms per MB (%.0f MB file, less its start-up); ratio %.2fx (target <= 1.3x) %s\n",
         pm, om, sb / 1048576, r, r <= 1.3 ? "MET" : "MISSED" }'

for form in hex ehex; do
  a=$("$tool" check $form "$work/full.$form" | awk '{print $3}')
  b=$("$tool" check $form "$work/big.$form" 2>/dev/null | awk '{print $3}') || true
  c=$("$checker" "$work/big.$form" 1 $([[ $form == ehex ]] && echo "$key") | awk '{print $3}') || true
  awk -v f=$form -v a="$a" -v b="$b" -v c="$c" -v big="$(stat -c %s "$work/big.$form")" 'BEGIN {
    printf "check pass peak RSS %s: device-full file %.1f MB, %.0f MB file (refused: too large for the device) %.1f MB; growth %.1f MB (target: flat, bounded by the device) %s; minimal C checker on the large file %.1f MB\n",
           f, a / 1024, big / 1048576, b / 1024, (b - a) / 1024, b - a < 1024 ? "MET" : "MISSED", c / 1024 }'
done
