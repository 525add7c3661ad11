#!/usr/bin/env bash
# Makes the screenshots in docs/ on Qt's offscreen platform, driving the real programs in
# build/dist through their automation scripts. Needs a built tree (scripts/build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=${DIST:-$root/build/dist}
out=$root/docs
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work QD57_DRIVE_C=$work/c QD57_DRIVE_D=$work/d
mkdir -p "$work/c" "$work/d" "$work/zh" "$work/en" "$out"
for d in zh en; do
  for f in Quillon QD57.uir EN_US.lwl BannerNOLOGO787x100.png DSP; do ln -sf "$dist/$f" "$work/$d/$f"; done
done
printf '[Language]\r\nLang = 2052\r\n\r\n' > "$work/zh/quillset.ini"
printf '[Language]\r\nLang = 1033\r\n\r\n' > "$work/en/quillset.ini"

# A drive to read from, so the pages show values.
"$dist/drive-sim" --tcp 0 --set 93=257 --set 94=123 > "$work/sim.log" 2>&1 &
for _ in $(seq 50); do grep -q LISTEN "$work/sim.log" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/LISTEN/ {print $4; exit}' "$work/sim.log")

cat > "$work/zh.script" <<SCRIPT
press 6 13
commit 5/2/1 2 127.0.0.1
commit 5/2/1 3 $port
commit 5/2/1 4 1
wait 700
press 6 8
wait 200
snap 6 $out/quillon-main.png
snap 6/14/0 $out/quillon-page-p0.png
snap 6/14/1 $out/quillon-page-p1.png
snap 6/14/2 $out/quillon-page-p2.png
snap 6/14/3 $out/quillon-page-p3.png
snap 6/14/4 $out/quillon-page-p4.png
snap 6/15/0 $out/quillon-page-s0.png
snap 6/15/1 $out/quillon-page-s1.png
press 6 13
snap 5 $out/quillon-setup.png
press 6 9
commit 4 2 0.025
snap 4 $out/quillon-profile.png
close 6
SCRIPT
(cd "$work/zh" && UI_SCRIPT=$work/zh.script timeout 60 ./Quillon > /dev/null)

printf 'snap 6 %s\nclose 6\n' "$out/quillon-main-en.png" > "$work/en.script"
(cd "$work/en" && UI_SCRIPT=$work/en.script timeout 60 ./Quillon > /dev/null)

# The main window on a 1366 x 768 screen after every page was shown: it fits, its body scrolls.
cat > "$work/fit.script" <<SCRIPT
commit 6 14 1
commit 6 14 2
commit 6 14 3
commit 6 14 4
commit 6 15 1
commit 6 15 0
commit 6 14 0
snap screen $out/quillon-1366x768.png
close 6
SCRIPT
(cd "$work/zh" && QT_QPA_PLATFORM=xcb UI_SCRIPT=$work/fit.script timeout 60 \
  xvfb-run -a -s "-screen 0 1366x768x24" ./Quillon > /dev/null)

# The loader: its window, then a good programming run against the simulated drive on a
# pseudo-terminal pair.
cat > "$work/fw.hex" <<'HEX'
:02000004003FBB
:10600000000102030405060708090A0B0C0D0E0F18
:10601000101112131415161718191A1B1C1D1E1F08
:10602000202122232425262728292A2B2C2D2E2FF8
:10603000303132333435363738393A3B3C3D3E3FE8
:00000001FF
HEX
socat pty,raw,echo=0,link="$work/tty-a" pty,raw,echo=0,link="$work/tty-b" 2>/dev/null &
for _ in $(seq 50); do [ -e "$work/tty-a" ] && [ -e "$work/tty-b" ] && break; sleep 0.1; done
"$dist/drive-sim" --rtu "$work/tty-b" > "$work/sim-rtu.log" 2>&1 &
for _ in $(seq 50); do grep -q LISTEN "$work/sim-rtu.log" 2>/dev/null && break; sleep 0.1; done
cat > "$work/loader.script" <<SCRIPT
snap 1 $out/loader-main.png
commit 1 7 3
answer file $work/fw.hex
press 1 23
press 1 24
waitfor 2 2 "更新成功！请掉电后再重新上电！" 20000
snap 2 $out/loader-progress.png
press 2 3
close 1
SCRIPT
(cd "$work/zh" && QD57_COM3=$work/tty-a UI_SCRIPT=$work/loader.script timeout 60 "$dist/DSP/Orvane Loader" > /dev/null)
ls -1 "$out"/*.png
