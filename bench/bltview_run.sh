#!/usr/bin/env bash
# The viewer against `cat` on files of dense colour codes:
#
#   bench/bltview_run.sh [SIZE_MIB]
#
# Builds in Release mode (build-bench/), writes a file of SIZE_MIB MiB (10)
# in each dialect (make_codes: a code before nearly every character) and
# measures, interleaved, the medians of ROUNDS (5) rounds of `cat FILE >
# OUT` and of `bltview FILE > OUT` (the dialect found by the file's codes,
# the coloured terminal output, UTF-8), and for the "@X" file also --plain
# and --html. Prints each run's rate in MiB of input a second, and exits
# with 1 when one is under 50 MiB/s. Needs python3.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
size=${1:-10}
case $size in *[!0-9]* | "") echo "usage: bench/bltview_run.sh [SIZE_MIB]" >&2; exit 2 ;; esac

build=$repo/build-bench
echo "Building (Release) into $build ..."
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j4 --target bltview make_codes >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/ctv-bltview-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$build" "$work" "$size" <<'PY'
import os, statistics, subprocess, sys, time

build, work, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
rounds = int(os.environ.get("ROUNDS", "5"))
bltview = f"{build}/tools/bltview/bltview"
make_codes = f"{build}/bench/make_codes"
env = {"TERM": "xterm", "LANG": "C.UTF-8", "PATH": "/usr/bin:/bin"}
target = 50.0

runs = []  # (label, input file, argv)
for d in ["ansi", "pcboard", "wildcat", "synchronet", "pipe", "wwiv", "avatar"]:
    path = f"{work}/{d}.codes"
    subprocess.run([make_codes, d, str(size), "1", path], check=True)
    runs.append((d, path, [bltview, path]))
    if d == "pcboard":
        runs.append(("pcboard --plain", path, [bltview, "--plain", path]))
        runs.append(("pcboard --html", path, [bltview, "--html", path]))

def timed(argv):
    with open(f"{work}/out", "wb") as out:
        start = time.perf_counter()
        subprocess.run(argv, stdout=out, env=env, check=True)
        return time.perf_counter() - start

times = {label: [] for label, _, _ in runs}
cat_times = {label: [] for label, _, _ in runs}
for _ in range(rounds):
    for label, path, argv in runs:
        cat_times[label].append(timed(["cat", path]))
        times[label].append(timed(argv))

missed = 0
print(f"{'run':<18} {'MiB':>6} {'cat s':>8} {'bltview s':>10} {'MiB/s':>8} {'x cat':>7}")
for label, path, _ in runs:
    mib = os.path.getsize(path) / (1 << 20)
    c, b = statistics.median(cat_times[label]), statistics.median(times[label])
    rate = mib / b
    note = "" if rate >= target else "  target missed"
    missed += rate < target
    print(f"{label:<18} {mib:6.1f} {c:8.3f} {b:10.3f} {rate:8.1f} {b / c:7.1f}{note}")
print(f"target: at least {target:.0f} MiB/s of input for every run")
sys.exit(1 if missed else 0)
PY
