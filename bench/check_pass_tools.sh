#!/usr/bin/env bash
# The loader's check pass over generated 4 MB and 40 MB firmware files: the "*.hex" pass next
# to a minimal C checker making the same checks (bench_min_hex_check, both timed from open to
# close in their own process), the "*.ehex" pass next to openssl deciphering the same file
# alone, and the pass's peak resident size. The pass keeps the records it accepted for the
# programming pass (less than half of the file's bytes), so its memory grows with the file,
# but stays below the file's size.
set -euo pipefail
build=${1:-$(dirname "$0")/../build}
tool=$(cd "$build" && pwd)/bench/bench_firmware_file
checker=$(cd "$build" && pwd)/bench/bench_min_hex_check
key=2B7E151628AED2A6ABF7158809CF4F3C
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v openssl >/dev/null || { echo "check_pass_tools.sh: openssl is missing (scripts/setup.sh installs it)" >&2; exit 1; }

now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Median wall time in milliseconds of a command, run $runs times.
timed() { for _ in $(seq "$runs"); do t0=$(now); "$@" >/dev/null || true; t1=$(now); echo $(( (t1 - t0) / 1000 )); done | median | awk '{printf "%.1f", $1 / 1000}'; }
# Median in-process time (ms) and the largest peak resident size (kB) over $runs runs of a
# program that prints "MS ms KB kB ...".
inproc() {
  local out
  out=$(for _ in $(seq "$runs"); do "$@"; done)
  echo "$(awk '{print $1}' <<<"$out" | median) $(awk '$3 > r {r = $3} END {print r}' <<<"$out")"
}
verdict() { awk -v v="$1" -v t="$2" 'BEGIN {print v <= t ? "MET" : "MISSED"}'; }

for mb in 4 40; do
  "$tool" gen hex "$mb" "$work/fw$mb.hex"
  "$tool" gen ehex "$mb" "$work/fw$mb.ehex"
done
"$tool" gen ehex 0 "$work/tiny.ehex"  # the smallest good file: one data record
openssl_run() { openssl enc -d -aes-128-ecb -nopad -K "$key" -in "$1" -out "$work/out.plain"; }

declare -A ms rss size
for mb in 4 40; do
  read -r ms[passhex$mb] rss[hex$mb] < <(inproc "$tool" check hex "$work/fw$mb.hex")
  read -r ms[c$mb] rss[c$mb] < <(inproc "$checker" "$work/fw$mb.hex")
  read -r ms[passehex$mb] rss[ehex$mb] < <(inproc "$tool" check ehex "$work/fw$mb.ehex")
  ms[openssl$mb]=$(timed openssl_run "$work/fw$mb.ehex")
  size[hex$mb]=$(stat -c %s "$work/fw$mb.hex")
  size[ehex$mb]=$(stat -c %s "$work/fw$mb.ehex")
done
ms[openssl0]=$(timed openssl_run "$work/tiny.ehex")
read -r ms[passehex0] _ < <(inproc "$tool" check ehex "$work/tiny.ehex")

for mb in 4 40; do
  ratio=$(awk -v p="${ms[passhex$mb]}" -v c="${ms[c$mb]}" 'BEGIN {printf "%.2f", p / c}')
  awk -v mb="$mb" -v p="${ms[passhex$mb]}" -v c="${ms[c$mb]}" -v s="${size[hex$mb]}" -v r="$ratio" -v v="$(verdict "$ratio" 1.5)" 'BEGIN {
    printf "check pass hex %d MB: %.1f ms (%.0f MB/s); minimal C checker %.1f ms; ratio %.2fx (target <= 1.5x) %s\n",
           mb, p, s / 1048576 / (p / 1000), c, r, v }'
done
# openssl runs as a process: at 4 MB its start-up (the same run on a file of one record) is
# taken off, and so is the pass's own (loading the cipher, on the same file); per MB from the
# difference of the 40 MB and 4 MB runs, where no start-up is left at all.
ratio4=$(awk -v p="${ms[passehex4]}" -v p0="${ms[passehex0]}" -v t="${ms[openssl4]}" -v t0="${ms[openssl0]}" 'BEGIN {printf "%.2f", (p - p0) / (t - t0)}')
awk -v p="${ms[passehex4]}" -v p0="${ms[passehex0]}" -v t="${ms[openssl4]}" -v t0="${ms[openssl0]}" -v s="${size[ehex4]}" -v r="$ratio4" -v v="$(verdict "$ratio4" 1.3)" 'BEGIN {
  printf "check pass ehex 4 MB: %.1f ms (%.0f MB/s), %.1f ms less its start-up; openssl enc -d -aes-128-ecb -nopad %.1f ms, %.1f ms less its start-up; ratio %.2fx (target <= 1.3x) %s\n",
         p, s / 1048576 / (p / 1000), p - p0, t, t - t0, r, v }'
ratiomb=$(awk -v p4="${ms[passehex4]}" -v p40="${ms[passehex40]}" -v t4="${ms[openssl4]}" -v t40="${ms[openssl40]}" 'BEGIN {printf "%.2f", (p40 - p4) / (t40 - t4)}')
awk -v p4="${ms[passehex4]}" -v p40="${ms[passehex40]}" -v t4="${ms[openssl4]}" -v t40="${ms[openssl40]}" -v s4="${size[ehex4]}" -v s40="${size[ehex40]}" -v r="$ratiomb" -v v="$(verdict "$ratiomb" 1.3)" 'BEGIN {
  dmb = (s40 - s4) / 1048576
  printf "check pass ehex per MB (40 MB run less 4 MB run): %.2f ms; openssl enc -d -aes-128-ecb -nopad %.2f ms; ratio %.2fx (target <= 1.3x) %s\n",
         (p40 - p4) / dmb, (t40 - t4) / dmb, r, v }'
for form in hex ehex; do
  awk -v f=$form -v a="${rss[${form}4]}" -v b="${rss[${form}40]}" -v s4="${size[${form}4]}" -v s40="${size[${form}40]}" 'BEGIN {
    grow = (b - a) * 1024; fgrow = s40 - s4
    printf "check pass peak RSS %s: 4 MB file %.1f MB, 40 MB file %.1f MB; growth %.1f MB for %.1f MB more file (target: below the file size, the checked records kept) %s\n",
           f, a / 1024, b / 1024, grow / 1048576, fgrow / 1048576, grow < fgrow ? "MET" : "MISSED" }'
done
awk -v a="${rss[c4]}" -v b="${rss[c40]}" 'BEGIN { printf "minimal C checker peak RSS: 4 MB file %.1f MB, 40 MB file %.1f MB\n", a / 1024, b / 1024 }'
