#!/usr/bin/env bash
# Starts a simulated drive on a loopback Modbus TCP port and the configurator in build/dist/,
# after setting up and building only what they need (the programs, their files, the simulator).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run it under a virtual one, e.g.  xvfb-run -a bash scripts/run.sh (bash scripts/setup.sh installs xvfb-run)" >&2
  exit 1
fi
bash scripts/setup.sh
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target qd57_dist -j "$(nproc)"
port=${QD57_SIM_PORT:-1502}
log=${TMPDIR:-/tmp}/drive-sim.log
cd build/dist
# a drive at work: the sample's parameters, status bits and a position that keep changing
./drive-sim --tcp "$port" --params sample-drive.ovset --live >"$log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
# the simulator's own word that it listens, or its end (a port that another program holds)
until grep -q '^LISTEN tcp' "$log" 2>/dev/null; do
  if ! kill -0 "$sim" 2>/dev/null; then
    echo "The drive simulator could not listen on 127.0.0.1 port $port: $(tail -n 1 "$log")" >&2
    echo "Another program holds that port; name a free one, e.g.  QD57_SIM_PORT=15020 bash scripts/run.sh" >&2
    exit 1
  fi
  sleep 0.1
done
echo "Drive simulator: Modbus TCP on 127.0.0.1 port $port (log: $log)"
echo "In Quillon: 通讯设置 (Communication) -> 网络 (Modbus TCP) page -> 127.0.0.1, port $port -> connect,"
echo "then 上传数据 (Upload)."
./Quillon
