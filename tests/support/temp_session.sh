# Sourced by the test scripts: $tmp, a temporary folder removed at exit, and qd57_session, which
# runs a program in a session of its own whose process group (the program and all it started) is
# ended at exit, before the folder is removed.
tmp=$(mktemp -d)
group=""
# qd57_session CMD [ARG...]: runs CMD and returns its exit status. setsid forks when it starts as
# the leader of a process group (under a shell with job control), and then the shell's $! is not
# the session: the session's first process names its group in a file instead.
qd57_session() {
  # shellcheck disable=SC2016
  setsid -w sh -c 'echo $$ > "$0" && exec "$@"' "$tmp/session-group" "$@"
}
qd57_group_alive() { kill -0 -- "-$1" 2>/dev/null; }
qd57_end_session() {
  if [ -z "$group" ] && [ -s "$tmp/session-group" ]; then group=$(cat "$tmp/session-group"); fi
  if [ -n "$group" ]; then
    kill -TERM -- "-$group" 2>/dev/null || true
    # nothing of the group may still be writing into the folder when it is removed
    for _ in $(seq 50); do qd57_group_alive "$group" || break; sleep 0.1; done
    if qd57_group_alive "$group"; then
      kill -KILL -- "-$group" 2>/dev/null || true
      for _ in $(seq 50); do qd57_group_alive "$group" || break; sleep 0.1; done
    fi
  fi
  rm -rf "$tmp"
}
trap qd57_end_session EXIT
