#!/usr/bin/env bash
# Builds the programs, sets up a small example board in examples/board/ with
# mail transfer logs of the last few days up to today, runs the bulletin
# generator on it and shows a bulletin, trims a log, and records a few
# weeks of history (one month rolled over) and reports on it with tallystat.
#
#   examples/run.sh
#
# The board is made anew on every run; nothing outside examples/board/ and
# build/ is written.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=$repo/build
board=$here/board

# The Debian packages the build needs: as root the missing ones are
# installed, otherwise the apt-get line to run is shown.
. "$repo/scripts/packages.sh"
need_packages "${build_packages[@]}" || exit 1

# Only the installed programs are built: no tests, no benchmarks. CMake's and the compiler's
# output is shown when a step fails: it names what is missing.
quietly() {
  local out
  if ! out=$("$@" 2>&1); then
    printf '%s\n' "$out" >&2
    echo "Failed: $*" >&2
    exit 1
  fi
}
echo "Building into $build ..."
quietly cmake -S "$repo" -B "$build" -DBUILD_TESTING=OFF
quietly cmake --build "$build" -j"$(nproc)" --target tallier trimlogs pkzip bltview tallystat
rm -rf "$board"
mkdir -p "$board/bin" "$board/mail" "$board/blt"
quietly cmake --install "$build" --prefix "$board"

# The board: the configuration lives with the program (bin/, the program
# directory), the logs in mail/, the bulletins go to blt/. Its paths are
# DOS paths on drive C:, which DOS_DRIVE_C maps onto the board.
cp "$here/tallier/TALLIER.CFG" "$board/bin/TALLIER.CFG"

# The logs hold today and up to three days before it, within this month (a
# log that reached back into last month would be rolled over first).
month=$(date +%m)
year=$(date +%y)
today=$((10#$(date +%d)))
first=$((today > 3 ? today - 3 : 1))
for direction in export import; do
  log=$board/mail/${direction^^}.LOG
  : >"$log"
  for ((day = first; day <= today; day++)); do
    date=$(printf '%s-%02d-%s' "$month" "$day" "$year")
    # DOS text: CR LF line ends.
    sed -e "s/@DATE@/$date/g" -e 's/$/\r/' "$here/tallier/$direction-day.tpl" >>"$log"
  done
done

cd "$board"
status=0
DOS_DRIVE_C=$board PATH=$board/bin:$PATH tallier TALLIER.CFG || status=$?
echo
if [ "$status" -ne 0 ]; then
  echo "tallier ended with exit code $status; its error log:"
  cat "$board/bin/TALLIER.ERR" 2>/dev/null || true
  exit "$status"
fi

echo "The bulletins are in $board/blt:"
echo "  BLT1  exports per conference, today and this month"
echo "  BLT2  imports per conference, today and this month"
echo "  BLT3  the last mail import"
echo
echo "BLT2, as a caller with an ANSI terminal sees it:"
echo
# bltview shows its colour codes and code page 437 rule characters as a
# caller's terminal does.
"$board/bin/bltview" "$board/blt/BLT2"

# The log trimmer: a log of both directions for the same days, trimmed to a
# summary of the days before today plus today's lines.
log=$board/mail/HUBRELAY.LOG
: >"$log"
for ((day = first; day <= today; day++)); do
  date=$(printf '%s-%02d-%s' "$month" "$day" "$year")
  sed -e "s/@DATE@/$date/g" -e 's/$/\r/' "$here/trimlogs/hubrelay-day.tpl" >>"$log"
done
lines_before=$(wc -l <"$log")
echo
echo "Trimming $log ($lines_before lines) ..."
trim_status=0
DOS_DRIVE_C=$board PATH=$board/bin:$PATH trimlogs 'C:\MAIL\HUBRELAY.LOG' || trim_status=$?
echo
echo "trimlogs ended with exit code $trim_status; the trimmed log ($(wc -l <"$log") lines):"
echo
tr -d '\r' <"$log"
[ "$trim_status" -eq 0 ] || exit "$trim_status"

# The history: a second configuration of the board whose eleventh line
# names a history database. Its log holds the second half of last month and
# this month up to today, the counts changing from day to day; the run rolls
# the old month over (archive mail/TLmmddyy.ZIP) and records the days of
# both months.
if [ ! -x "$board/bin/tallystat" ]; then
  echo
  echo "tallystat is not built in this tree: the history example is left out."
  exit 0
fi
{
  head -n 10 "$here/tallier/TALLIER.CFG" | sed -e 's/EXPORT\.LOG/HISTORY.LOG/I' -e 's/IMPORT\.LOG/HISTORY.LOG/I' \
    -e 's/BLT\([123]\)/HIST\1/'
  printf 'C:\\MAIL\\TALLIER.DB\r\n'
} >"$board/bin/HISTORY.CFG"
log=$board/mail/HISTORY.LOG
: >"$log"
start=$(date -d "$(date +%Y-%m-01) -1 month +14 days" +%Y-%m-%d)
n=0
for ((d = 0; ; d++)); do
  day=$(date -d "$start +$d days" +%Y-%m-%d)
  [[ $day > $(date +%Y-%m-%d) ]] && break
  n=$((n + 1))
  sed -e "s/@DATE@/$(date -d "$day" +%m-%d-%y)/g" "$here/trimlogs/hubrelay-day.tpl" |
    awk -v f=$((n % 4 + 1)) '/^ +[0-9]+ (ex|im)ported in / { sub(/[0-9]+/, $1 * f) } { printf "%s\r\n", $0 }' >>"$log"
done
echo
echo "Recording $n days of $log in $board/mail/TALLIER.DB (with a rollover) ..."
status=0
DOS_DRIVE_C=$board PATH=$board/bin:$PATH tallier HISTORY.CFG >/dev/null || status=$?
if [ "$status" -ne 0 ]; then
  echo "tallier ended with exit code $status; its error log:"
  cat "$board/bin/TALLIER.ERR" 2>/dev/null || true
  exit "$status"
fi
echo
echo "tallystat mail/TALLIER.DB months --months 3:"
"$board/bin/tallystat" "$board/mail/TALLIER.DB" months --months 3
echo
echo "tallystat mail/TALLIER.DB top --days 30:"
"$board/bin/tallystat" "$board/mail/TALLIER.DB" top --days 30
