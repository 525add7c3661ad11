#!/usr/bin/env bash
# Prints the loader's check pass over the generated 4 MB firmware file next to objcopy reading
# the same Intel HEX file and openssl deciphering its enciphered form, and the check pass's
# peak resident size for a 4 MB and a 40 MB file (it reads record by record, so it should not
# grow with the file).
set -euo pipefail
build=${1:-$(dirname "$0")/../build}
tool=$(cd "$build" && pwd)/bench/bench_firmware_file
key=2B7E151628AED2A6ABF7158809CF4F3C
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in objcopy openssl; do
  command -v "$t" >/dev/null || { echo "check_pass_tools.sh: $t is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Median wall time in milliseconds of a command, run $runs times.
timed() { for _ in $(seq "$runs"); do t0=$(now); "$@" >/dev/null || true; t1=$(now); echo $(( (t1 - t0) / 1000 )); done | median | awk '{printf "%.1f", $1 / 1000}'; }
# Median check-pass time (ms) and the largest peak resident size (kB) over $runs runs.
check() {
  local out
  out=$(for _ in $(seq "$runs"); do "$tool" check "$1" "$2"; done)
  echo "$(awk '{print $1}' <<<"$out" | median) $(awk '$3 > r {r = $3} END {print r}' <<<"$out")"
}

for mb in 4 40; do
  "$tool" gen hex "$mb" "$work/fw$mb.hex"
  "$tool" gen ehex "$mb" "$work/fw$mb.ehex"
done

# The check pass is timed alone (in its process), the tools as processes. Two figures: at 4 MB
# with each tool's start-up (the same run on a file of one record or block) taken off, and per
# MB from the difference of the 40 MB and 4 MB runs, where no start-up is left at all.
{ head -n 2 "$work/fw4.hex"; echo ':00000001FF'; } > "$work/tiny.hex"
head -c 16 "$work/fw4.ehex" > "$work/tiny.ehex"
objcopy_run() { objcopy -I ihex -O binary "$1" "$work/out.bin"; }
openssl_run() { openssl enc -d -aes-128-ecb -nopad -K "$key" -in "$1" -out "$work/out.plain"; }
declare -A ms rss size
for form in hex ehex; do
  tool_run=objcopy_run; [ $form = ehex ] && tool_run=openssl_run
  ms[tool0$form]=$(timed $tool_run "$work/tiny.$form")
  for mb in 4 40; do
    read -r ms[pass$form$mb] rss[$form$mb] < <(check $form "$work/fw$mb.$form")
    ms[tool$form$mb]=$(timed $tool_run "$work/fw$mb.$form")
    size[$form$mb]=$(stat -c %s "$work/fw$mb.$form")
  done
done
# The enciphered form's yardstick is deciphering it (openssl) plus checking the records it
# holds, which costs what the check of the plain form costs per MB.
for form in hex ehex; do
  name="objcopy -I ihex -O binary"; [ $form = ehex ] && name="openssl enc -d -aes-128-ecb -nopad + the hex check"
  awk -v f=$form -v n="$name" -v p4="${ms[pass${form}4]}" -v p40="${ms[pass${form}40]}" \
      -v t0="${ms[tool0$form]}" -v t4="${ms[tool${form}4]}" -v t40="${ms[tool${form}40]}" \
      -v s4="${size[${form}4]}" -v s40="${size[${form}40]}" \
      -v h4="${ms[passhex4]}" -v h40="${ms[passhex40]}" -v hs4="${size[hex4]}" -v hs40="${size[hex40]}" 'BEGIN {
    mb4 = s4 / 1048576; dmb = (s40 - s4) / 1048576
    if (f == "ehex") {
      hpermb = (h40 - h4) / ((hs40 - hs4) / 1048576)
      t4 += hpermb * mb4; t40 += hpermb * (s40 / 1048576)
    }
    printf "check pass %s %.1f MB: %.1f ms (%.0f MB/s); %s %.1f ms, %.1f ms less its start-up; ratio %.2fx (target <= 2x) %s\n",
           f, mb4, p4, mb4 / (p4 / 1000), n, t4, t4 - t0, p4 / (t4 - t0), p4 <= 2 * (t4 - t0) ? "ok" : "MISSED"
    pp = (p40 - p4) / dmb; tp = (t40 - t4) / dmb
    printf "check pass %s per MB (40 MB run less 4 MB run): %.2f ms; %s %.2f ms; ratio %.2fx (target <= 2x) %s\n",
           f, pp, n, tp, pp / tp, pp <= 2 * tp ? "ok" : "MISSED"
  }'
done
awk -v a="${rss[hex4]}" -v b="${rss[hex40]}" -v c="${rss[ehex4]}" -v d="${rss[ehex40]}" 'BEGIN {
  printf "check pass peak RSS hex: 4 MB file %.1f MB, 40 MB file %.1f MB (target: flat, growth < 1 MB) %s\n",
         a / 1024, b / 1024, b - a < 1024 ? "ok" : "MISSED"
  printf "check pass peak RSS ehex: 4 MB file %.1f MB, 40 MB file %.1f MB (target: flat, growth < 1 MB) %s\n",
         c / 1024, d / 1024, d - c < 1024 ? "ok" : "MISSED"
}'
