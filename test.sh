#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test. Checks the
# Debian packages first: as root it installs what is missing, otherwise it
# names the apt-get line to run and stops.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/packages.sh
need_packages "${test_packages[@]}" || exit 1
jobs=$(nproc)
# CMake's report is shown only when it fails: it names what is missing.
if ! out=$(cmake -S . -B build -DBUILD_TESTING=ON -DCTV_WERROR=ON 2>&1); then
  printf '%s\n' "$out" >&2
  exit 1
fi
cmake --build build -j"$jobs"
# The skipped tests are named with their reasons, whether or not all passed.
status=0
ctest --test-dir build --output-on-failure -j"$jobs" || status=$?
scripts/skipped_tests.sh build
exit $status
