#!/usr/bin/env bash
# Runs every benchmark of an existing build folder (default build/) and prints their figures;
# it builds nothing. Each program stops by itself; a missing one is reported and passed over.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd) || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work
failed=0

section() { printf '\n== %s\n' "$1"; }
run() {
  local name=$1; shift
  section "$name"
  if [ ! -f "$1" ]; then echo "not built: $1"; failed=1; return; fi
  case $1 in
    *.sh) bash "$@" ;;
    *) "$@" ;;
  esac || { echo "$name: exit $?"; failed=1; }
}

run "check pass (Google Benchmark)" "$build/bench/bench_check_pass"
run "profile calculator (Google Benchmark)" "$build/bench/bench_profile"
run "page refresh (Google Benchmark)" "$build/bench/bench_show_all_reg"
run "read all over loopback TCP (Google Benchmark)" "$build/bench/bench_read_all"
run "write all and click latency with polling (Quillon under a script)" "$build/bench/bench_quillon_link"
run "programming run over a pty pair (Orvane Loader under a script)" "$build/bench/bench_loader_run"
run "start-up and script command (Quillon)" "$here/ui_bench.sh" "$build/dist"
run "check pass next to a minimal C checker and openssl" "$here/check_pass_tools.sh" "$build"
exit $failed
