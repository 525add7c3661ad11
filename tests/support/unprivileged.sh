#!/usr/bin/env bash
# Runs a test program held to file permission bits when started as root (root passes every
# permission check, and such tests would only skip): as an unprivileged user where that user can
# reach the program, else as root without the capabilities that override permissions.
# Not root: runs the program as it is.
set -u
if [ "$(id -u)" -ne 0 ]; then exec "$@"; fi
uid=${QD57_TEST_UID:-65534}
gid=${QD57_TEST_GID:-65534}
run=(setpriv --reuid="$uid" --regid="$gid" --clear-groups --inh-caps=-all)
if ! "${run[@]}" test -x "$1"; then
  # A build folder below a private one: the user cannot reach the program.
  echo "unprivileged: uid $uid cannot reach $1; running as root without dac_override and dac_read_search" >&2
  exec setpriv --bounding-set=-dac_override,-dac_read_search \
    --inh-caps=-dac_override,-dac_read_search "$@"
fi
home=$(mktemp -d /tmp/qd57-unpriv-XXXXXX)
chown "$uid:$gid" "$home"
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_RUNTIME_DIR=$home TMPDIR=/tmp "${run[@]}" "$@"
