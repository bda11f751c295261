#!/usr/bin/env bash
# The programs against the tools a sysop knows, on generated month logs:
#
#   bench/run.sh [SIZE_MIB] [--2g]
#
# Builds in Release mode (build-bench/), generates a log of SIZE_MIB MiB
# (200) and measures, interleaved, the medians of several rounds (ROUNDS,
# 5; ARCHIVE_ROUNDS, 3):
#   tallier, both passes over one file, against one `wc -l` of it and
#     against a mawk tally of one direction;
#   trimlogs against `wc -l` and `cp`;
#   the rollover's archive step (pkzip -a -ex) against `zip -9`;
# and the peak memory of each program at 20 and 200 MiB (and 2 GiB with
# --2g). Prints the ratios and exits with 1 when a target is missed:
#   tallier <= 6 x wc -l; mawk tally >= 6 x tallier; trimlogs <= 8 x wc -l;
#   zip -9 >= 4 x pkzip with 4 or more processors, >= 1 x with 2 or 3;
#   peak memory < 16 MiB for every program at every size.
# The programs run at 18:00 on the log's last day (faketime's clock library,
# Debian package faketime) without a terminal. Needs python3, mawk, zip.
# Also the same tallier run recording its days in a history database
# (configuration line 11): at most 1.10 x tallier.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
size=200
big=0
for arg in "$@"; do
  case $arg in
    --2g) big=1 ;;
    *[!0-9]* | "") echo "usage: bench/run.sh [SIZE_MIB] [--2g]" >&2; exit 2 ;;
    *) size=$arg ;;
  esac
done

build=$repo/build-bench
echo "Building (Release) into $build ..."
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j6 --target tallier trimlogs pkzip make_log measure >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/ctv-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$build" "$work" "$size" "$big" <<'PY'
import os, shutil, statistics, subprocess, sys

build, work, size, big = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
rounds = int(os.environ.get("ROUNDS", "5"))
archive_rounds = int(os.environ.get("ARCHIVE_ROUNDS", "3"))
tallier = f"{build}/tallier/tallier"
trimlogs = f"{build}/trimlogs/trimlogs"
pkzip = f"{build}/tools/pkzip/pkzip"
make_log = f"{build}/bench/make_log"
measure = f"{build}/bench/measure"

def fake_time_library():
    for lib in ("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                "/usr/lib/faketime/libfaketime.so.1"):
        if os.access(lib, os.R_OK):
            return lib
    sys.exit("faketime's libfaketime.so.1 is not installed (Debian package faketime)")

clock = {"LD_PRELOAD": fake_time_library(), "FAKETIME": "@1995-01-28 18:00:00",
         "DONT_FAKE_MONOTONIC": "1", "TZ": "UTC"}

def run(argv, cwd=work, env=None):
    """Runs argv without a terminal; (seconds, peak KiB)."""
    full = dict(os.environ)
    full.pop("COMSPEC", None)
    full.update(env or {})
    result = f"{work}/measure.out"
    subprocess.run([measure, result] + argv, cwd=cwd, env=full, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    seconds, peak, code = open(result).read().split()
    if code != "0":
        sys.exit(f"{' '.join(argv)} ended with {code}")
    return float(seconds), int(peak)

def make(mib):
    path = f"{work}/month{mib}.log"
    if not os.path.exists(path):
        subprocess.run([make_log, str(mib), "1", path], check=True)
    return path

# The board: one log for both directions, bulletins in blt/.
board = f"{work}/board"
os.makedirs(f"{board}/mail")
os.makedirs(f"{board}/blt")
with open(f"{board}/TALLIER.CFG", "w", newline="") as f:
    f.write("\r\n".join(["Bench Board BBS", "(line 2 is not used)", "BenchNet",
                         r"C:\MAIL\XFER.LOG", r"C:\BLT\BLT1", r"C:\MAIL\XFER.LOG",
                         r"C:\BLT\BLT2", r"C:\BLT\BLT3", "ANSI2", "BRIGHT"]) + "\r\n")
# The same board recording its days in a history database (line 11).
with open(f"{board}/HISTORY.CFG", "w", newline="") as f:
    f.write(open(f"{board}/TALLIER.CFG", newline="").read() + "C:\\MAIL\\TALLIER.DB\r\n")
# tallier in the board's directory, as a board runs it: it finds its
# program directory there, without listing PATH's directories (/usr/bin).
os.symlink(tallier, f"{board}/tallier")
board_env = dict(clock, DOS_DRIVE_C=board, PATH=f"{build}/tools/pkzip:/usr/bin:/bin")
trim_dir = f"{work}/trim"
arc_dir = f"{work}/arc"
os.makedirs(trim_dir)
os.makedirs(arc_dir)

def use_log(path):
    target = f"{board}/mail/XFER.LOG"
    if os.path.exists(target):
        os.unlink(target)
    os.link(path, target)

def run_tallier(cfg="TALLIER.CFG"):
    return run([f"{board}/tallier", cfg], cwd=board, env=board_env)

def run_trimlogs(path):
    # The copy written to disk first: a board's month log was written over
    # weeks, and the trim's own sync must not wait for the copy's writeback.
    shutil.copyfile(path, f"{trim_dir}/HUBRELAY.LOG")
    os.sync()
    return run([trimlogs, "HUBRELAY.LOG"], cwd=trim_dir, env=dict(clock, DOS_DRIVE_C=trim_dir))

def run_pkzip(path):
    for name in os.listdir(arc_dir):
        os.unlink(f"{arc_dir}/{name}")
    return run([pkzip, "-a", "-ex", f"{arc_dir}/TL012895", path])

mawk_tally = (r'i = index($0, " exported in ") { name = substr($0, i + 13); sub(/\.\r$/, "", name);'
              r' split(substr($0, 1, i), w, " "); t[name] += w[1] }'
              r' END { for (n in t) print t[n], n }')

load_before = os.getloadavg()[0]
log = make(size)
use_log(log)
lines = sum(1 for _ in open(log, "rb"))
times = {k: [] for k in ("wc", "tallier", "history", "mawk", "trimlogs", "cp", "pkzip", "zip")}
# The first run with history makes the database and records the month; the
# rounds after it find the days recorded, as a board's next run does.
history_first = run_tallier("HISTORY.CFG")[0]
for r in range(rounds):
    times["wc"].append(run(["wc", "-l", log])[0])
    times["tallier"].append(run_tallier()[0])
    times["history"].append(run_tallier("HISTORY.CFG")[0])
    times["mawk"].append(run(["mawk", mawk_tally, log])[0])
    times["trimlogs"].append(run_trimlogs(log)[0])
    copy = f"{work}/copy.log"
    if os.path.exists(copy):
        os.unlink(copy)
    times["cp"].append(run(["cp", log, copy])[0])
    os.unlink(copy)
    if r < archive_rounds:
        times["pkzip"].append(run_pkzip(log)[0])
        zipped = f"{arc_dir}/Z.zip"
        if os.path.exists(zipped):
            os.unlink(zipped)
        times["zip"].append(run(["zip", "-q", "-9", zipped, log])[0])
        os.unlink(zipped)
m = {k: statistics.median(v) for k, v in times.items()}

# Peak memory of each program at each size.
mem_sizes = [20, 200] + ([2048] if big else [])
if size not in mem_sizes:
    mem_sizes.append(size)
memory = {}
for mib in sorted(mem_sizes):
    path = make(mib)
    use_log(path)
    memory[mib] = {"tallier": run_tallier()[1], "tallier, history": run_tallier("HISTORY.CFG")[1],
                   "trimlogs": run_trimlogs(path)[1],
                   "pkzip": run_pkzip(path)[1]}
    if path != log:
        os.unlink(path)

def cpu_model():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown processor"

cores = len(os.sched_getaffinity(0))
print()
print(f"Machine: {cpu_model()}, {cores} processors usable, "
      f"{os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES') >> 30} GiB, "
      f"Linux {os.uname().release}, load average {load_before:.1f} before, "
      f"{os.getloadavg()[0]:.1f} after")
print(f"Log: {size} MiB, {lines:,} lines; medians of {rounds} rounds "
      f"({archive_rounds} for the archive step), page cache warm")
print()
print(f"{'run':<30}{'median s':>10}   ratio")
failures = []

def row(name, key, ratio_text="", target=None):
    status = ""
    if target is not None:
        ok, text = target
        status = f"   target {text}: " + ("met" if ok else "MISSED")
        if not ok:
            failures.append(f"{name}: {ratio_text} (target {text})")
    print(f"{name:<30}{m[key]:>10.3f}   {ratio_text}{status}")

row("wc -l", "wc")
t_wc = m["tallier"] / m["wc"]
row("tallier, both passes", "tallier", f"{t_wc:.1f} x wc -l", (t_wc <= 6, "<= 6"))
hist_t = m["history"] / m["tallier"]
row("tallier, recording history", "history", f"{hist_t:.2f} x tallier (first run {history_first:.3f} s)",
    (hist_t <= 1.10, "<= 1.10"))
mawk_t = m["mawk"] / m["tallier"]
row("mawk tally of one direction", "mawk", f"{mawk_t:.1f} x tallier", (mawk_t >= 6, ">= 6"))
trim_wc = m["trimlogs"] / m["wc"]
row("trimlogs", "trimlogs", f"{trim_wc:.1f} x wc -l, {m['trimlogs'] / m['cp']:.1f} x cp",
    (trim_wc <= 8, "<= 8"))
row("cp", "cp")
speedup = m["zip"] / m["pkzip"]
if cores >= 4:
    target = (speedup >= 4, ">= 4 (4 or more processors)")
elif cores >= 2:
    target = (speedup >= 1, ">= 1 (2 or 3 processors)")
else:
    target = None
row("pkzip -a -ex (archive step)", "pkzip", f"zip -9 takes {speedup:.1f} x as long", target)
row("zip -9", "zip")
print()
print(f"{'peak memory, MiB':<30}" + "".join(f"{str(mib) + ' MiB log':>14}" for mib in memory))
for prog in ("tallier", "tallier, history", "trimlogs", "pkzip"):
    cells = ""
    for mib, peaks in memory.items():
        mibs = peaks[prog] / 1024
        cells += f"{mibs:>14.1f}"
        if mibs >= 16:
            failures.append(f"{prog}: {mibs:.1f} MiB at {mib} MiB (target < 16)")
    print(f"{prog:<30}{cells}")
print()
if failures:
    print("Targets missed:")
    for f in failures:
        print("  " + f)
    sys.exit(1)
print("Every target met.")
PY
