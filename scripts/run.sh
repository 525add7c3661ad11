#!/usr/bin/env bash
# Sets up, builds, starts the drive simulator on a loopback Modbus TCP port and the
# configurator in build/dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run it under a virtual one, e.g.  xvfb-run -a bash scripts/run.sh" >&2
  exit 1
fi
port=${QD57_SIM_PORT:-1502}
cd build/dist
./drive-sim --tcp "$port" >"${TMPDIR:-/tmp}/drive-sim.log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
echo "Drive simulator: Modbus TCP on 127.0.0.1 port $port (log: ${TMPDIR:-/tmp}/drive-sim.log)"
echo "In Quillon: Communication Setup -> TCP page -> address 127.0.0.1, port $port -> connect."
./Quillon
