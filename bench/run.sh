#!/usr/bin/env bash
# The programs against their floors and the tools a sysop knows, on
# generated month logs:
#
#   bench/run.sh [SIZE_MIB] [--2g]
#
# Builds in Release mode (build-bench/), generates a log of SIZE_MIB MiB
# (200) and measures, interleaved, the medians of several rounds (ROUNDS,
# 5; ARCHIVE_ROUNDS, 3; START_ROUNDS, 21, for the runs on a 5 KB log).
# Prints each ratio beside its target and exits with 1 when one is missed:
#   tallier on one core (taskset) <= 1.15 x the one-core scan floor
#     (bench/scan_floor, on the same core);
#   trimlogs <= 1.15 x the trim floor (bench/trim_floor);
#   tallier with every usable processor <= 2 x cat on 4 or more
#     processors; on 2 or 3, not slower than tallier on one core;
#   a tallier run on a 5 KB log <= 3 x /bin/true;
#   the rollover's archive step (pkzip -a -ex) <= 1.05 x pigz -K -9, its
#     archive <= 1.004 x the size of zip -9's;
#   peak memory < 16 MiB for every program at 20 and 200 MiB (and 2 GiB
#     with --2g);
#   the scan floor's figures, on one core and on all, equal to those of
#     tallier's bulletins (else the ratios against it mean nothing).
# wc -l, a mawk tally of one direction, cp and zip -9 are shown beside
# them. The programs run at 18:00 on the log's last day (faketime's clock
# library, Debian package faketime) without a terminal; the runs on the
# 5 KB log run at the real time on a log of today. Needs python3, mawk,
# zip, pigz, taskset (util-linux) and faketime.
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
cmake --build "$build" -j6 --target tallier trimlogs pkzip make_log measure scan_floor trim_floor >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/ctv-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$build" "$work" "$size" "$big" <<'PY'
import os, re, shutil, statistics, subprocess, sys, time

build, work, size, big = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
rounds = int(os.environ.get("ROUNDS", "5"))
archive_rounds = int(os.environ.get("ARCHIVE_ROUNDS", "3"))
start_rounds = int(os.environ.get("START_ROUNDS", "21"))
tallier = f"{build}/tallier/tallier"
trimlogs = f"{build}/trimlogs/trimlogs"
pkzip = f"{build}/tools/pkzip/pkzip"
make_log = f"{build}/bench/make_log"
scan_floor = f"{build}/bench/scan_floor"
trim_floor = f"{build}/bench/trim_floor"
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

cores = sorted(os.sched_getaffinity(0))
one_core = ["taskset", "-c", str(cores[0])]
today = "01-28-95"

def run_floor(path, threads):
    argv = [scan_floor] + (["--threads"] if threads else []) + [today, path]
    return run(argv if threads else one_core + argv)

def run_trim_floor(path):
    shutil.copyfile(path, f"{trim_dir}/HUBRELAY.LOG")
    os.sync()
    return run([trim_floor, today, f"{trim_dir}/HUBRELAY.LOG"])

def run_pigz(path):
    zipped = path + ".zip"
    result = run(["pigz", "-K", "-9", "-k", "-f", path])
    os.unlink(zipped)
    return result

# The floor's figures against those of tallier's bulletins: what a
# bulletin's rows, totals and the last import bulletin show.
ANSI = re.compile(rb"\x1b\[[0-9;]*m")

def bulletin_figures(path):
    raw = open(path, "rb").read().split(b"\r\n")
    rows, totals = {}, {}
    for line in raw:
        plain = ANSI.sub(b"", line).decode("cp437")
        m = re.search(r"Total Messages (\S+) through (\S+) in (\d+) conferences: (\S+)$", plain)
        if m:
            totals.update(start=m[1], through=m[2], entries=int(m[3]), period=int(m[4].replace(",", "")))
            continue
        m = re.search(r"Total Messages (?:Export|Import)ed (\S+) in (\d+) conferences: (\S+)$", plain)
        if m:
            totals.update(active=int(m[2]), today=int(m[3].replace(",", "")))
            continue
        # A row: " ", then per conference its name, dots, today's count and
        # the period's, each in a colour of its own.
        parts = ANSI.split(line)
        if len(parts) < 5 or parts[0] != b" ":
            continue
        cells = parts[1:]
        for at in range(0, len(cells) - 3, 4):
            name, dots, count, period = (c.decode("cp437") for c in cells[at:at + 4])
            if (re.fullmatch(r"\.* ", dots) and re.fullmatch(r" *[\d,]+  ", count)
                    and re.fullmatch(r" *[\d,]+ *", period)):
                rows[name] = (int(count.replace(",", "")), int(period.replace(",", "")))
    return rows, totals

def floor_figures(threads):
    argv = [scan_floor, "--list"] + (["--threads"] if threads else []) + [today, log]
    out = subprocess.run(argv, capture_output=True, check=True).stdout.decode("cp437")
    figures = {"export": ({}, {}), "import": ({}, {})}
    last = {}
    for line in out.split("\n"):
        if line.startswith("row "):
            _, direction, count, period, name = line.split(" ", 4)
            figures[direction][0][name] = (int(count), int(period))
        elif line.startswith(("export ", "import ")):
            fields = dict(f.split("=", 1) for f in line.split(" ")[1:])
            figures[line[:6]][1].update(start=fields["start"], through=fields["through"],
                                        entries=int(fields["entries"]), period=int(fields["period"]),
                                        active=int(fields["active"]), today=int(fields["today"]))
        elif line.startswith("last-import "):
            last = dict(f.split("=", 1) for f in line.split(" ")[1:])
    return figures, last

def check_floor(failures):
    """Returns what was compared."""
    blt = f"{board}/blt"
    compared = []
    for threads in (False, True):
        figures, last = floor_figures(threads)
        which = "on all processors" if threads else "on one core"
        for direction, name in (("export", "BLT1"), ("import", "BLT2")):
            rows, totals = bulletin_figures(f"{blt}/{name}")
            want_rows, want_totals = figures[direction]
            # Each row the bulletin shows whole, and every total.
            wrong = [n for n in rows if want_rows.get(n) != rows[n]]
            compared.append(f"{len(rows)} of {len(want_rows)} {direction} rows")
            if wrong or totals != want_totals or len(rows) < 0.9 * len(want_rows):
                failures.append(f"scan floor {which}, {direction}: {len(rows)} rows read, {len(wrong)} differ"
                                f" ({wrong[:3]}), totals {totals} against {want_totals}")
        text = ANSI.sub(b"", open(f"{blt}/BLT3", "rb").read()).decode("cp437")
        m = re.search(r"Import Mail was (\S*) at (\S+)", text)
        if not m or (m[1], m[2]) != (last.get("date"), last.get("time")):
            failures.append(f"scan floor {which}: last import {last} against the bulletin's "
                            f"{m.groups() if m else None}")
    return compared

# A board's log of a few kilobytes: the end of a generated log from a run
# header on, its dates made today's, for the runs at the real time.
def small_board_log():
    big_text = open(make(1), "rb").read()
    at = big_text.rindex(b"\n01-", 0, len(big_text) - 5 * 1024) + 1
    now = time.strftime("%m-%d-%y", time.gmtime())
    text = re.sub(rb"(?m)^01-\d\d-95", now.encode(), big_text[at:])
    path = f"{work}/small.log"
    with open(path, "wb") as f:
        f.write(text)
    return path, len(text)

real_env = dict(DOS_DRIVE_C=board, PATH=f"{build}/tools/pkzip:/usr/bin:/bin", TZ="UTC")

def run_tallier_now():
    return run([f"{board}/tallier", "TALLIER.CFG"], cwd=board, env=real_env)

load_before = os.getloadavg()[0]
log = make(size)
use_log(log)
lines = sum(1 for _ in open(log, "rb"))
keys = ("wc", "cat", "tallier", "history", "tallier1", "floor1", "floorN", "mawk", "trimlogs", "trimfloor", "cp", "pkzip",
        "pigz", "zip", "start", "true")
times = {k: [] for k in keys}
archive_sizes = {}
# The first run with history makes the database and records the month; the
# rounds after it find the days recorded, as a board's next run does.
history_first = run_tallier("HISTORY.CFG")[0]
for r in range(rounds):
    times["wc"].append(run(["wc", "-l", log])[0])
    times["cat"].append(run(["cat", log])[0])
    times["tallier"].append(run_tallier()[0])
    times["history"].append(run_tallier("HISTORY.CFG")[0])
    times["tallier1"].append(run(one_core + [f"{board}/tallier", "TALLIER.CFG"], cwd=board, env=board_env)[0])
    times["floor1"].append(run_floor(log, False)[0])
    times["floorN"].append(run_floor(log, True)[0])
    times["mawk"].append(run(["mawk", mawk_tally, log])[0])
    times["trimlogs"].append(run_trimlogs(log)[0])
    times["trimfloor"].append(run_trim_floor(log)[0])
    copy = f"{work}/copy.log"
    if os.path.exists(copy):
        os.unlink(copy)
    times["cp"].append(run(["cp", log, copy])[0])
    os.unlink(copy)
    if r < archive_rounds:
        times["pkzip"].append(run_pkzip(log)[0])
        archive_sizes["pkzip"] = os.path.getsize(f"{arc_dir}/TL012895.ZIP")
        times["pigz"].append(run_pigz(log)[0])
        zipped = f"{arc_dir}/Z.zip"
        if os.path.exists(zipped):
            os.unlink(zipped)
        times["zip"].append(run(["zip", "-q", "-9", zipped, log])[0])
        archive_sizes["zip"] = os.path.getsize(zipped)
        os.unlink(zipped)

failures = []
# The bulletins of the last tallier run are those of the log.
compared = check_floor(failures)
checked = len(failures) == 0

small, small_bytes = small_board_log()
use_log(small)
for r in range(start_rounds):
    times["start"].append(run_tallier_now()[0])
    times["true"].append(run(["/bin/true"])[0])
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

print()
print(f"Machine: {cpu_model()}, {len(cores)} processors usable, "
      f"{os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES') >> 30} GiB, "
      f"Linux {os.uname().release}, load average {load_before:.1f} before, "
      f"{os.getloadavg()[0]:.1f} after")
print(f"Log: {size} MiB, {lines:,} lines; medians of {rounds} rounds "
      f"({archive_rounds} for the archive step, {start_rounds} on the {small_bytes:,}-byte log), page cache warm; "
      f"one core: processor {cores[0]}")
print()
print(f"{'run':<34}{'median s':>10}   ratio")

def row(name, key, ratio_text="", target=None):
    status = ""
    if target is not None:
        ok, text = target
        status = f"   target {text}: " + ("met" if ok else "MISSED")
        if not ok:
            failures.append(f"{name}: {ratio_text} (target {text})")
    print(f"{name:<34}{m[key]:>10.4f}   {ratio_text}{status}")

row("wc -l", "wc")
row("cat", "cat")
row("scan floor, one core", "floor1")
row("scan floor, all processors", "floorN", f"{m['floorN'] / m['cat']:.2f} x cat")
t1 = m["tallier1"] / m["floor1"]
row("tallier, one core", "tallier1", f"{t1:.2f} x the one-core floor", (t1 <= 1.15, "<= 1.15"))
t_cat = m["tallier"] / m["cat"]
t_one = m["tallier"] / m["tallier1"]
text = f"{t_cat:.2f} x cat, {t_one:.2f} x one core, {m['tallier'] / m['floorN']:.2f} x the floor"
if len(cores) >= 4:
    row("tallier, all processors", "tallier", text, (t_cat <= 2, "<= 2 x cat"))
elif len(cores) >= 2:
    row("tallier, all processors", "tallier", text, (t_one <= 1, "<= 1 x one core"))
else:
    row("tallier, all processors", "tallier", text)
hist_t = m["history"] / m["tallier"]
row("tallier, recording history", "history", f"{hist_t:.2f} x tallier (first run {history_first:.3f} s)",
    (hist_t <= 1.10, "<= 1.10"))
row("mawk tally of one direction", "mawk", f"{m['mawk'] / m['tallier']:.1f} x tallier, "
    f"{m['mawk'] / m['floor1']:.1f} x the one-core floor")
row("trim floor", "trimfloor")
trim = m["trimlogs"] / m["trimfloor"]
row("trimlogs", "trimlogs", f"{trim:.2f} x the trim floor, {m['trimlogs'] / m['wc']:.1f} x wc -l",
    (trim <= 1.15, "<= 1.15"))
row("cp", "cp")
row("/bin/true", "true")
start = m["start"] / m["true"]
row(f"tallier, {small_bytes:,}-byte log", "start", f"{start:.1f} x /bin/true", (start <= 3, "<= 3"))
row("pigz -K -9", "pigz")
level = m["pkzip"] / m["pigz"]
row("pkzip -a -ex (archive step)", "pkzip", f"{level:.2f} x pigz -K -9, zip -9 {m['zip'] / m['pkzip']:.1f} x as long",
    (level <= 1.05, "<= 1.05"))
row("zip -9", "zip")
grown = archive_sizes["pkzip"] / archive_sizes["zip"]
print(f"{'archive size':<34}{archive_sizes['pkzip']:>10,}   {grown:.4f} x zip -9's {archive_sizes['zip']:,}"
      f"   target <= 1.004: " + ("met" if grown <= 1.004 else "MISSED"))
if grown > 1.004:
    failures.append(f"archive size: {grown:.4f} x zip -9 (target <= 1.004)")
print()
print("The scan floor's figures on one core and on all against tallier's bulletins "
      f"({', '.join(compared[:2])}, the totals, the last import): " + ("equal" if checked else "DIFFERENT"))
print()
print(f"{'peak memory, MiB':<34}" + "".join(f"{str(mib) + ' MiB log':>14}" for mib in memory))
for prog in ("tallier", "tallier, history", "trimlogs", "pkzip"):
    cells = ""
    for mib, peaks in memory.items():
        mibs = peaks[prog] / 1024
        cells += f"{mibs:>14.1f}"
        if mibs >= 16:
            failures.append(f"{prog}: {mibs:.1f} MiB at {mib} MiB (target < 16)")
    print(f"{prog:<34}{cells}")
print()
if failures:
    print("Targets missed:")
    for f in failures:
        print("  " + f)
    sys.exit(1)
print("Every target met.")
PY
