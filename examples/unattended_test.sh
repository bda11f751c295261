#!/usr/bin/env bash
# The programs as the examples in cron/ and systemd/ run them: on a board
# installed with cmake --install, with no terminal (setsid), no standard
# input, and only the environment that the crontab or the unit gives them.
# The board's /srv/bbs is a scratch directory here. Its logs hold a day
# of last month, then today as well, so the second run rolls them over
# (pkzip found along PATH, the totals file in the working directory).
set -uo pipefail
src=${CTV_SOURCE_DIR:?}
bin=${CTV_BINARY_DIR:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
board=$tmp/srv/bbs

# add_day MM-DD-YY: a day of mail runs added to the export and import logs.
add_day() {
  local direction
  for direction in export import; do
    sed -e "s/@DATE@/$1/g" -e 's/$/\r/' "$src/examples/tallier/$direction-day.tpl" >>"$board/mail/${direction^^}.LOG"
  done
}

make_board() {
  rm -rf "$tmp/srv" "$tmp/home"
  mkdir -p "$board/mail" "$board/blt" "$tmp/home"
  cmake --install "$bin" --prefix "$board" >/dev/null || fail "cmake --install"
  cp "$src/examples/tallier/TALLIER.CFG" "$board/bin/"
  add_day "$(date -d "$(date +%Y-%m-01) -1 day" +%m-%d-%y)"
  # The last-import bulletin of an earlier day (the first run, not on that
  # day, writes none), for the rollover to archive.
  printf 'Last import\r\n' >"$board/blt/BLT3"
  relay_log
}

# The relay's log: up to three days of this month, today the last.
relay_log() {
  for day in $(seq "$(date +%-d)" -1 1 | head -n 3 | tac); do
    sed -e "s/@DATE@/$(date +%m)-$(printf %02d "$day")-$(date +%y)/g" -e 's/$/\r/' \
      "$src/examples/trimlogs/hubrelay-day.tpl"
  done >"$board/mail/HUBRELAY.LOG"
}

# check LABEL STATUS EXPECTED-STATUS: the exit status, and standard error
# empty after a complete run, not empty after a failure.
check() {
  [ "$2" -eq "$3" ] || fail "$1: exit status $2, expected $3; standard error: $(cat "$tmp/err")"
  if [ "$3" -eq 0 ]; then
    [ -s "$tmp/err" ] && fail "$1: standard error: $(cat "$tmp/err")"
  else
    [ -s "$tmp/err" ] || fail "$1: the failure left standard error empty"
  fi
}

# systemd: WorkingDirectory, Environment and ExecStart of a unit.
unit=
value() { sed -n "s/^$1=//p" "$unit" | sed "s|/srv/bbs|$board|g"; }
run_unit() { # run_unit NAME: the service NAME of examples/systemd
  unit=$src/examples/systemd/$1.service
  [ -f "$unit" ] || fail "no unit $1"
  [ -f "${unit%.service}.timer" ] || fail "no timer starts $1"
  local env=() line
  while IFS= read -r line; do env+=("$line"); done < <(value Environment)
  # shellcheck disable=SC2046
  (cd "$(value WorkingDirectory)" &&
    env -i "${env[@]}" setsid -w $(value ExecStart) </dev/null >"$tmp/out" 2>"$tmp/err")
}

# cron: the crontab's settings over cron's own environment, a job's command
# through /bin/sh in the home directory.
crontab=$src/examples/cron/crontab
run_in_cron() { # run_in_cron COMMAND: as a job of the crontab would run it
  local env=(HOME="$tmp/home" LOGNAME="$(id -un)" SHELL=/bin/sh PATH=/usr/bin:/bin) line
  while IFS= read -r line; do env+=("$line"); done < <(grep -E '^[A-Z_]+=' "$crontab" | sed "s|/srv/bbs|$board|g")
  (cd "$tmp/home" && env -i "${env[@]}" setsid -w /bin/sh -c "$1" </dev/null >"$tmp/out" 2>"$tmp/err")
}
run_cron_job() { # run_cron_job PROGRAM: the job that runs PROGRAM
  local job
  job=$(grep -E "^[^#A-Z].* $1 " "$crontab" | cut -d' ' -f6- | sed "s|/srv/bbs|$board|g")
  [ -n "$job" ] || fail "no cron job runs $1"
  run_in_cron "$job"
}

# The last day of last month, then today: the month's rollover.
make_board
# The dry run, in the jobs' environment, finds everything a run needs.
run_in_cron "cd $board && tallier --check TALLIER.CFG"
check "cron: tallier --check" $? 0
run_cron_job tallier
check "cron: tallier" $? 0
add_day "$(date +%m-%d-%y)"
run_unit bbs-bulletins
check "systemd: tallier" $? 0
for file in blt/BLT1 blt/BLT2 blt/BLT3 DEMONET.TOT; do
  [ -s "$board/$file" ] || fail "systemd: tallier wrote no $file"
done
ls "$board"/mail/TL*.ZIP >/dev/null 2>&1 || fail "systemd: no archive in mail/: $(ls "$board/mail")"
for file in bin/TALLIER.ERR SWEEPLOG.ERR; do
  [ -e "$board/$file" ] && fail "systemd: $file: $(tr -d '\r' <"$board/$file")"
done

lines_before=$(wc -l <"$board/mail/HUBRELAY.LOG")
run_cron_job trimlogs
check "cron: trimlogs" $? 0
[ -e "$board/TRIMLOGS.ERR" ] && fail "cron: trimlogs: $(tr -d '\r' <"$board/TRIMLOGS.ERR")"
if [ "$(date +%-d)" -gt 1 ] && [ "$(wc -l <"$board/mail/HUBRELAY.LOG")" -ge "$lines_before" ]; then
  fail "cron: trimlogs left HUBRELAY.LOG at $lines_before lines"
fi
# The unit trims the log as the cron job does.
relay_log
run_unit bbs-trimlogs
check "systemd: trimlogs" $? 0
[ -e "$board/TRIMLOGS.ERR" ] && fail "systemd: trimlogs: $(tr -d '\r' <"$board/TRIMLOGS.ERR")"
if [ "$(date +%-d)" -gt 1 ] && [ "$(wc -l <"$board/mail/HUBRELAY.LOG")" -ge "$lines_before" ]; then
  fail "systemd: trimlogs left HUBRELAY.LOG at $lines_before lines"
fi
# A failure is heard: cron mails what reaches standard error.
rm "$board/mail/EXPORT.LOG"
run_cron_job tallier
check "cron: tallier without its export log" $? 1
[ -e "$tmp/home/TALLIER.ERR" ] && fail "cron: an error log in the home directory"

[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
