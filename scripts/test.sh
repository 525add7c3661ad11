#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a plain build, the loader's run tests once more
# with ThreadSanitizer, then everything with AddressSanitizer and UndefinedBehaviorSanitizer.
# Needs no display: Qt runs on its offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
jobs=$(nproc)

bash scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300)

if [ "${QD57_SKIP_SANITIZERS:-0}" != 1 ]; then
  # The loader's programming runs share values between its two threads: ThreadSanitizer
  # watches them (Qt itself is not instrumented; its own reports are suppressed). Sanitized
  # programs run several times slower, so fewer run at once: a user's click must still land
  # within the drive's answer time, as it would at a bench.
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQD57_TSAN=ON -DQD57_BUILD_BENCH=OFF >/dev/null
  cmake --build build-tsan -j "$jobs" --target loader_e2e_tests loader_protocol_tests orvane_loader orvane_panels drive-sim
  (cd build-tsan && TSAN_OPTIONS="suppressions=$PWD/../tests/loader_e2e/tsan-qt.supp:halt_on_error=0" \
     ctest --output-on-failure -j 2 --timeout 600 -L loader)

  # Short libFuzzer runs over the firmware record readers and the settings file's round trip.
  # (And over the panel-file reader.)
  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQD57_FUZZ=ON -DQD57_BUILD_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzz_records fuzz_ini fuzz_panel_file
  (cd build-fuzz && ctest --output-on-failure --timeout 300 -R 'fuzz_records|fuzz_ini|fuzz_panel_file')

  bash scripts/build.sh build-asan -DQD57_SANITIZE=ON -DQD57_BUILD_BENCH=OFF
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd build-asan && ctest --output-on-failure -j "$(( (jobs + 1) / 2 ))" --timeout 600 -LE nosan)
fi
