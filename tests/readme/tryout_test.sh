#!/usr/bin/env bash
# tryout_test.sh SOURCE DIST: the `sh` blocks of README.md's "Try it" section, run in order in
# one shell as a newcomer pastes them: from the root of a fresh checkout of SOURCE's HEAD whose
# build/dist holds the built programs of DIST, in a temporary home. What the text asks the user
# to do in a window is done by a script (UI_SCRIPT) on the controls it names. Fails when a block
# does not run, a window does not show what the text says, or a background job of the text
# outlives the command the text gives to end it.
set -euo pipefail
src=$1
dist=$2
# whatever the blocks left running (a failed run stops before the README's own stop) is ended
# with their group
source "$(dirname "$0")/../support/temp_session.sh"
fail() {
  echo "FAIL: $*" >&2
  for f in "$tmp"/out/*; do
    # without libmodbus's frame dumps
    [ -s "$f" ] && { echo "--- ${f##*/}:" >&2; grep -av '^[[<]\|^Waiting\|^Bytes' "$f" | tail -n 40 >&2; }
  done
  exit 1
}

# The fresh checkout, with the build's programs where the build puts them; the settings file is
# the shipped one, as the build leaves it in a new build/dist.
clone=$tmp/qd57
mkdir -p "$clone" "$tmp/out" "$tmp/ui"
git -C "$src" archive HEAD | tar -x -C "$clone" || fail "$src: no git checkout to take HEAD from"
mkdir -p "$clone/build/dist"
for f in "$dist"/*; do
  [ "${f##*/}" = quillset.ini ] || ln -s "$f" "$clone/build/dist/${f##*/}"
done
cp "$clone/configurator/quillset.ini" "$clone/build/dist/quillset.ini"
[ -f "$dist/tryout-firmware.hex" ] || fail "no tryout-firmware.hex in $dist"

# The blocks of the section, one file each.
mkdir -p "$tmp/blocks"
awk -v dir="$tmp/blocks" '
  /^## / { inside = ($0 == "## Try it") }
  inside && /^```sh$/ { n++; block = 1; next }
  block && /^```$/ { block = 0; next }
  block { print > (dir "/" n ".sh") }
' "$clone/README.md"
blocks=$(ls "$tmp/blocks" | sed "s/\.sh$//" | sort -n)
[ -n "$blocks" ] || fail "README.md: no sh block under \"## Try it\""

export HOME=$tmp/home QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$tmp/xdg
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME
for v in $(compgen -e | grep '^QD57_' || true); do unset "$v"; done
pair=$HOME/.cache/qd57
drive_c=$HOME/.local/share/qd57/drive-c
start='开始更新，请不要关闭电源!'
success='更新成功！请掉电后再重新上电！'

# What the text tells the user to click. Quillon: 通讯设置, the 串口 (Modbus RTU) tab, COM 3,
# RTU 连接, then 上传数据 and 自动刷新 on S0 (the live drive's input bit walks from bit 0 to
# bit 1 while the pages poll; a lit LED shows its bit's value).
cat > "$tmp/ui/quillon" <<'SCRIPT'
press 6 13
commit 5/2/0 2 3
press 5/2/0 6
waitfor 6 2 "ModBus/RTU Open" 10000
print 6 2
waitfor 6 8 dimmed 0 10000
press 6 8
waitfor 6 23 1.23 20000
print 6 23
commit 6/15/0 4 1
waitfor 6/15/0 9 1 15000
waitfor 6/15/0 10 2 15000
close 6
SCRIPT
# The loader: COM3, 选择文件... and the copy in the dialog's folder, 开始更新 (the bar is up while
# the records go), 确定 at the end.
cat > "$tmp/ui/loader" <<SCRIPT
commit 1 7 3
answer file $drive_c/tryout-firmware.hex
press 1 23
print 1 3
press 1 24
waitfor 2 2 "$start" 60000
print 2 4 visible
waitfor 2 2 "$success" 200000
waitfor 2 3 dimmed 0 5000
press 2 3
print 1 11
close 1
SCRIPT

# One shell for all blocks, as in the user's terminal: the background jobs of one block are
# the jobs a later block ends. Each block's output goes to a file named after its role.
{
  echo 'set -eE'
  echo "trap 'echo \"block \$block: failed: \$BASH_COMMAND\" >&2' ERR"
  echo "cd '$clone'"
  for n in $blocks; do
    file=$tmp/blocks/$n.sh
    role=block$n ui=""
    if grep -q 'drive-sim --rtu' "$file"; then role=drive
    elif grep -q '\./Quillon' "$file"; then role=quillon ui=$tmp/ui/quillon
    elif grep -q 'Orvane Loader' "$file"; then role=loader ui=$tmp/ui/loader
    elif grep -q '^kill ' "$file"; then role=stop
    fi
    echo "block=$n"
    if [ "$role" = stop ]; then
      # the jobs it is to end, by pid and name, before it runs
      echo "jobs -p > '$tmp/out/jobs'"
      echo "for p in \$(jobs -p); do ps -o comm= -p \$p; done > '$tmp/out/job-names'"
    fi
    [ -n "$ui" ] && echo "export UI_SCRIPT='$ui'"
    echo "start=\$(date +%s%N)"
    echo "{"
    cat "$file"
    echo "} >> '$tmp/out/$role.out' 2>> '$tmp/out/$role.err'"
    echo "echo \$(( (\$(date +%s%N) - start) / 1000000 )) > '$tmp/out/$role.ms'"
    [ -n "$ui" ] && echo "unset UI_SCRIPT"
    if [ "$role" = drive ]; then
      # the simulator has opened its end of the pair (the text sends its log here)
      echo "for i in \$(seq 200); do grep -q '^LISTEN rtu ' '$pair/drive-sim.log' 2>/dev/null && break; sleep 0.1; done"
      echo "grep -q '^LISTEN rtu ' '$pair/drive-sim.log'"
    fi
    if [ "$role" = stop ]; then
      echo "for i in \$(seq 100); do [ -z \"\$(jobs -rp)\" ] && break; sleep 0.1; done"
      echo "jobs -rp > '$tmp/out/left'"
      echo "[ ! -s '$tmp/out/left' ]"
      echo "wait"
    fi
  done
  echo "echo done > '$tmp/out/finished'"
} > "$tmp/session.sh"

cd "$clone"
# in a session of its own, so that whatever it leaves can be ended with it
qd57_session bash "$tmp/session.sh" > "$tmp/out/session.out" 2> "$tmp/out/session.err" ||
  fail "the README's blocks stopped (each block's output follows) $(cat "$tmp/out/session.err")"
[ -e "$tmp/out/finished" ] || fail "the README's blocks did not all run"
for role in drive quillon loader stop; do
  [ -e "$tmp/out/$role.ms" ] || fail "README.md's \"Try it\" has no block that runs the $role step"
done

# The pair lies in the user's own folder, and the simulator served its end.
expect() { grep -qxF -- "$2" "$1" || fail "${1##*/} lacks: $2"; }
expect "$pair/drive-sim.log" "LISTEN rtu $pair/com-b"
# Quillon: the port the text names, the link, the drive's values, the pages moving.
out=$tmp/out/quillon.out
expect "$out" "6 2 [0] = ModBus/RTU Open"
expect "$out" "6 23 = 1.23"
if grep -q '^script ' "$tmp/out/quillon.err"; then fail "Quillon: $(grep '^script ' "$tmp/out/quillon.err")"; fi
# The loader: its file dialog opens on drive C (the folder the text put the copy in); the run
# ends well.
out=$tmp/out/loader.out
expect "$out" 'dialog file "Select firmware" "*.hex" "C:\"'
expect "$out" "1 3 = $drive_c/tryout-firmware.hex"
expect "$out" "2 4 visible = 1"
expect "$out" "1 11 = 1"
if grep -q '^script ' "$tmp/out/loader.err"; then fail "loader: $(grep '^script ' "$tmp/out/loader.err")"; fi
# Long enough to watch: the loader pauses 2 ms after every record.
records=$(grep -c '^:10' "$dist/tryout-firmware.hex")
[ "$records" -ge 1500 ] || fail "tryout-firmware.hex has only $records records"
ms=$(cat "$tmp/out/loader.ms")
[ "$ms" -ge $((records * 2)) ] || fail "the loader ran $ms ms for $records records"
# The stop command ended the two jobs the text says it ends.
[ "$(tr '\n' ' ' < "$tmp/out/job-names")" = "socat drive-sim " ] ||
  fail "the jobs the stop command ends: $(cat "$tmp/out/job-names")"
echo "README try-out passed ($records records in $ms ms)"
