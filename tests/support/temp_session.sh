# Sourced by the test scripts: $tmp, a temporary folder removed at exit, and $group, the process
# group of a program started with setsid (set it to its pid), ended at exit with all it started.
tmp=$(mktemp -d)
group=""
qd57_end_session() {
  if [ -n "$group" ]; then kill -TERM -- "-$group" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap qd57_end_session EXIT
