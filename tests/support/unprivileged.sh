#!/usr/bin/env bash
# Runs a test program as an unprivileged user when started as root, so that file permissions
# are enforced on it (root passes every permission check, and such tests would only skip).
# Not root: runs the program as it is.
set -u
if [ "$(id -u)" -ne 0 ]; then exec "$@"; fi
uid=${QD57_TEST_UID:-65534}
gid=${QD57_TEST_GID:-65534}
run=(setpriv --reuid="$uid" --regid="$gid" --clear-groups --inh-caps=-all)
if ! "${run[@]}" test -x "$1"; then
  # A build folder below a private one: the user cannot reach the program.
  echo "unprivileged: uid $uid cannot reach $1; running as root, permission checks are not enforced" >&2
  exec "$@"
fi
home=$(mktemp -d /tmp/qd57-unpriv-XXXXXX)
chown "$uid:$gid" "$home"
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_RUNTIME_DIR=$home TMPDIR=/tmp "${run[@]}" "$@"
