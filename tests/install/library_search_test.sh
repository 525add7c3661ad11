#!/usr/bin/env bash
# library_search_test.sh PROGRAM...: each program, started in a folder that holds a copy of every
# shared library it needs, still takes those libraries from the system. A program that searched
# the folder it is started in would run whatever library a downloaded folder happens to hold.
set -euo pipefail
source "$(dirname "$0")/../support/temp_session.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
unset LD_LIBRARY_PATH LD_PRELOAD

# LD_TRACE_LOADED_OBJECTS makes the dynamic loader resolve a program's libraries and print where
# it found each one ("NAME => PATH (ADDRESS)") without running the program.
resolved() { (cd "$1" && LD_TRACE_LOADED_OBJECTS=1 "$2"); }

[ $# -gt 0 ] || fail "no program named"
n=0
for program in "$@"; do
  [ -x "$program" ] || fail "not a program: $program"
  program=$(realpath "$program")
  folder=$tmp/work$((n += 1))
  mkdir "$folder"
  # the libraries the program names itself, as the system resolves them from a neutral folder
  needed=$(readelf -d -W "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  [ -n "$needed" ] || fail "$program: names no shared library"
  system=$(resolved / "$program")
  while read -r name; do
    path=$(awk -v n="$name" '$1 == n && $2 == "=>" { print $3 }' <<<"$system")
    [ -f "$path" ] || fail "$program: $name not found on the system: $system"
    cp -L "$path" "$folder/$name"
  done <<<"$needed"
  found=$(resolved "$folder" "$program")
  while read -r name; do
    path=$(awk -v n="$name" '$1 == n && $2 == "=>" { print $3 }' <<<"$found")
    case $path in
      /*) [[ $path != "$folder"/* ]] || fail "$program took $name from its working folder: $found" ;;
      # no path: the loader opened the bare name, relative to the working folder
      *) fail "$program took $name from its working folder, not the system: $found" ;;
    esac
  done <<<"$needed"
done
echo "library search test passed: $n programs"
