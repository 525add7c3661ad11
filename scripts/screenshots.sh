#!/usr/bin/env bash
# Remakes every picture in docs/screens/ on Qt's offscreen platform, driving the real programs
# in build/dist through their automation scripts: Quillon in Chinese and in English, the loader
# (whose texts are Chinese only), each on a screen of 1920 x 1200 and of 1366 x 768.
#   docs/screens/<W>x<H>/<zh|en>/<picture>.png
# Needs a built tree (scripts/build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=${DIST:-$root/build/dist}
out=$root/docs/screens
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work QD57_DRIVE_C=$work/c QD57_DRIVE_D=$work/d
chmod 700 "$work"
mkdir -p "$work/c" "$work/d"
rm -rf "$out"

# A drive to read from: the sample drive, standing at a position the P3 meter shows.
"$dist/drive-sim" --tcp 0 --params "$dist/sample-drive.ovset" --set 8=23456 > "$work/sim.log" 2>&1 &
for _ in $(seq 50); do grep -q LISTEN "$work/sim.log" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/LISTEN/ {print $4; exit}' "$work/sim.log")

# Firmware long enough that the progress pop-up can be seen during programming: 256 records.
/usr/bin/python3 - "$work/fw.hex" <<'PY'
import sys
lines = [":020000040000FA"]
for i in range(256):
    addr = 0x6000 + 16 * i
    data = bytes((i + j) & 0xFF for j in range(16))
    rec = bytes([16, addr >> 8, addr & 0xFF, 0]) + data
    lines.append(":" + rec.hex().upper() + "%02X" % (-sum(rec) & 0xFF))
lines.append(":00000001FF")
open(sys.argv[1], "w").write("\n".join(lines) + "\n")
PY
socat pty,raw,echo=0,link="$work/tty-a" pty,raw,echo=0,link="$work/tty-b" 2>/dev/null &
for _ in $(seq 50); do [ -e "$work/tty-a" ] && [ -e "$work/tty-b" ] && break; sleep 0.1; done
"$dist/drive-sim" --rtu "$work/tty-b" > "$work/sim-rtu.log" 2>&1 &
for _ in $(seq 50); do grep -q LISTEN "$work/sim-rtu.log" 2>/dev/null && break; sleep 0.1; done

for screen in 1920x1200 1366x768; do
  w=${screen%x*} h=${screen#*x}
  printf '{"screens": [{"name": "screen", "x": 0, "y": 0, "width": %d, "height": %d, "dpi": 96, "dpr": 1}]}\n' \
    "$w" "$h" > "$work/screen-$screen.json"
  export QT_QPA_PLATFORM="offscreen:configfile=$work/screen-$screen.json"
  for lang in zh en; do
    dir=$out/$screen/$lang
    run=$work/run-$screen-$lang
    mkdir -p "$dir" "$run"
    for f in Quillon QD57.uir EN_US.lwl BannerNOLOGO787x100.png DSP; do ln -sf "$dist/$f" "$run/$f"; done
    [ "$lang" = zh ] && id=2052 || id=1033
    printf '[Language]\r\nLang = %s\r\n\r\n' "$id" > "$run/quillset.ini"
    cat > "$run/quillon.script" <<SCRIPT
press 6 13
commit 5/2/1 2 127.0.0.1
commit 5/2/1 3 $port
commit 5/2/1 4 1
waitfor 6 8 dimmed 0 5000
press 6 8
waitfor 6 22 259 5000
snap 6 $dir/quillon-main.png
snap 6/14/0 $dir/quillon-page-p0.png
snap 6/14/1 $dir/quillon-page-p1.png
snap 6/14/2 $dir/quillon-page-p2.png
snap 6/14/3 $dir/quillon-page-p3.png
snap 6/14/4 $dir/quillon-page-p4.png
snap 6/15/0 $dir/quillon-page-s0.png
snap 6/15/1 $dir/quillon-page-s1.png
press 6 13
snap 5 $dir/quillon-setup.png
press 6 9
commit 4 2 0.025
snap 4 $dir/quillon-profile.png
close 6
SCRIPT
    (cd "$run" && UI_SCRIPT=$run/quillon.script timeout 60 ./Quillon > /dev/null)
  done

  # The loader: its window, then a good run against the simulated drive on the pty pair,
  # pictured while it programs and at its end.
  dir=$out/$screen/zh
  cat > "$work/loader.script" <<SCRIPT
snap 1 $dir/loader-main.png
commit 1 7 3
answer file $work/fw.hex
press 1 23
press 1 24
waitfor 2 3 dimmed 1 20000
wait 1200
snap 2 $dir/loader-progress.png
waitfor 2 2 "更新成功！请掉电后再重新上电！" 30000
snap 2 $dir/loader-done.png
press 2 3
close 1
SCRIPT
  (cd "$work/run-$screen-zh" && QD57_COM3=$work/tty-a UI_SCRIPT=$work/loader.script timeout 60 \
     "$dist/DSP/Orvane Loader" > /dev/null)
done
# The main window on a real 1366 x 768 X screen after every page was shown: it fits, its body
# scrolls.
cat > "$work/fit.script" <<SCRIPT
commit 6 14 1
commit 6 14 2
commit 6 14 3
commit 6 14 4
commit 6 15 1
commit 6 15 0
commit 6 14 0
snap screen $root/docs/quillon-1366x768.png
close 6
SCRIPT
(cd "$work/run-1366x768-zh" && QT_QPA_PLATFORM=xcb UI_SCRIPT=$work/fit.script timeout 60 \
  xvfb-run -a -s "-screen 0 1366x768x24" ./Quillon > /dev/null)
find "$out" "$root/docs/quillon-1366x768.png" -name '*.png' | sort
