#!/usr/bin/env bash
# The bad inputs found so far, row by row, against the programs as
# `cmake --install` puts them into a scratch prefix; some rows run as an
# unprivileged user (skipped unless run as root). Each row checks: the exit
# code, the program's own message (or the usage screen) in the error log, the exit
# report or on the final screen, no file written or changed outside the
# ones the row allows, the log unchanged (it is never allowed), and no
# program started but those the row expects: PATH begins with a directory
# of recorders named like the shells and the archiver, and COMSPEC names a
# recorder too.
set -uo pipefail
bin=${CTV_BINARY_DIR:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
failures=0
passed=0
skipped=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

world=$tmp/world  # everything a run may touch; checked file by file
prefix=$world/prefix
board=$world/board
rec=$tmp/rec
shared=$tmp/shared  # the screen dump and the recorders' notes, writable by every user
mkdir -p "$world" "$rec" "$shared"
chmod 1777 "$shared"
cmake --install "$bin" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
for name in sh bash dash command.com cmd pkzip PKZIP.EXE; do
  # One line per start: the name, then each argument in <>.
  printf '#!/bin/sh\n{ printf %%s %s; printf " <%%s>" "$@"; echo; } >>%s/started\n' "$name" "$shared" >"$rec/$name"
  chmod 755 "$rec/$name"
done

today=$(date +%m-%d-%y)
lastmonth=$(date -d "$(date +%Y-%m-01) -1 day" +%m-%d-%y)
dos() { printf '%s\r\n' "$@"; }
config() { # config EXPORT-LOG IMPORT-LOG [FORMAT]: TALLIER.CFG in the board
  dos "Test Board" "not used" "Rime" "$1" "blt1" "$2" "blt2" "blt3" "${3:-ASCII}" "BRIGHT" >"$board/TALLIER.CFG"
}
export_log() { dos "$1 (08:15) EXPORT run" "      5 exported in GENERAL." "$today (09:00) EXPORT run" "      2 exported in SYSOPS."; }
import_log() { dos "$1 (08:20) IMPORT run" "      6 imported in GENERAL." "$today (09:05) IMPORT run" "      1 imported in TECH."; }
trim_log() {
  dos "$lastmonth (22:10) IMPORT Hub mail" "      12 exported in GENERAL." "      3 imported in GENERAL." \
    "$today (07:30) IMPORT Hub mail" "      2 imported in SYSOPS."
}
trim_log_of_days() { # a log of two days this month before today, and today
  local d1 d2
  d1=$(date -d "-2 days" +%m-%d-%y) d2=$(date -d "-1 days" +%m-%d-%y)
  [ "${d1:0:2}" = "${today:0:2}" ] || d1=$today
  dos "$d1 (22:10) IMPORT Hub mail" "      12 exported in GENERAL." "$d2 (08:00) IMPORT Hub mail" \
    "      3 imported in GENERAL." "$today (07:30) IMPORT Hub mail" "      2 imported in SYSOPS."
}

# ---- The rows: setup_NAME makes the board; the table below runs them. ----

setup_no_argument() { :; }
setup_config_directory() { mkdir "$board/TALLIER.CFG"; }
setup_config_binary() { head -c 3000 /dev/urandom | tr -d '\n' >"$board/TALLIER.CFG"; }
setup_config_huge_line() {
  { head -c 3000000 /dev/zero | tr '\0' 'x'; printf '\r\n'; dos x Rime xfer1.log blt1 xfer1.log blt2 blt3 ASCII BRIGHT; } >"$board/TALLIER.CFG"
  export_log "$today" >"$board/xfer1.log"
}
setup_config_nul_in_path() {
  config xfer1.log xfer1.log
  printf 'Test Board\r\nnot used\r\nRime\r\nxfer1.log\r\nbl\0t1\r\nxfer1.log\r\nblt2\r\nblt3\r\nASCII\r\nBRIGHT\r\n' >"$board/TALLIER.CFG"
  export_log "$today" >"$board/xfer1.log"
}
setup_config_shell_characters() {
  config 'x $(touch PWNED); y | touch PWNED & `touch PWNED`.log' "xfer 'a\";b.log"
}
setup_config_device() { :; }
setup_log_binary() { config xfer1.log xfer1.log; head -c 5000 /dev/urandom | tr -d '\055' >"$board/xfer1.log"; }
setup_log_only_separator() { config xfer1.log xfer1.log; dos "******************" >"$board/xfer1.log"; }
setup_log_nul_and_long_lines() {
  config xfer1.log xfer1.log
  { dos "$today (08:15) EXPORT run"; printf '      3 exported in GEN\0RAL.\r\n'; head -c 2000000 /dev/zero | tr '\0' 'y'
    printf '\r\n      4 exported in SYSOPS.'; } >"$board/xfer1.log"
}
setup_log_directory() { config xfer1.log xfer1.log; mkdir "$board/xfer1.log"; }
setup_log_fifo() { config xfer1.log xfer1.log; mkfifo "$board/xfer1.log"; }
setup_log_device() { config 'C:\ZERO' 'C:\ZERO'; }
setup_log_overflow() {
  config xfer1.log xfer1.log
  { dos "$today (08:15) EXPORT run"; for i in $(seq 22); do dos "      99999999 exported in GENERAL."; done; } >"$board/xfer1.log"
}
setup_rollover_hostile_names() {
  mkdir -p "$board/a b;c&d\$(e)|f"
  config 'a b;c&d$(e)|f\x"1.log' 'a b;c&d$(e)|f\x"1.log'
  export_log "$lastmonth" >"$board/a b;c&d\$(e)|f/x\"1.log"
}
setup_rollover_lying_interpreter() { config xfer1.log xfer1.log; export_log "$lastmonth" >"$board/xfer1.log"; }
setup_rollover_planted_work_file() {
  setup_rollover_lying_interpreter
  mkdir -p "$world/target" && echo "keep me" >"$world/target/passwd"
  ln -s "$world/target/passwd" "$board/MAIL.\$\$\$"
}
setup_rollover_empty_path() { # pkzip planted in the current directory, PATH empty
  setup_rollover_lying_interpreter
  cp "$rec/pkzip" "$board/pkzip" && cp "$rec/pkzip" "$board/PKZIP.EXE"
}
setup_rollover_foreign_log() { setup_rollover_lying_interpreter; chmod 644 "$board/xfer1.log"; }
# A read error in the middle of the log, injected by strace on the log's
# second read (the log is larger than any read buffer of the programs).
big_log() { # big_log FIRST-DATE PHRASE
  dos "$1 (08:15) HUBRELAY Run"
  for i in $(seq 6000); do echo "      1 $2 in GENERAL."$'\r'; done
  dos "$today (09:00) HUBRELAY Run"
}
setup_log_read_error() { config xfer1.log xfer1.log; big_log "$lastmonth" "exported" >"$board/xfer1.log"; }
setup_trim_read_error() { big_log "$lastmonth" "exported" >"$board/HUBRELAY.LOG"; }
wrapper() { # wrapper NAME LOG: what the row's program runs under
  case $1 in
    *_read_error) echo "$(command -v strace) -f -o /dev/null -P $2 -e trace=read -e inject=read:error=EIO:when=2" ;;
  esac
}
setup_trim_no_argument() { :; }
setup_trim_missing() { :; }
setup_trim_empty() { : >"$board/HUBRELAY.LOG"; }
setup_trim_directory() { mkdir "$board/HUBRELAY.LOG"; }
setup_trim_binary() { head -c 5000 /dev/urandom | tr -d '\055' >"$board/HUBRELAY.LOG"; }
setup_trim_no_line_ends() { printf 'no date here, and no line end' >"$board/HUBRELAY.LOG"; }
setup_trim_overflow() {
  { dos "$lastmonth (22:10) IMPORT Hub mail"; for i in $(seq 22); do dos "      99999999 exported in GENERAL."; done
    dos "$today (07:30) IMPORT Hub mail"; } >"$board/HUBRELAY.LOG"
}
setup_trim_planted_temp_log() {
  trim_log_of_days >"$board/HUBRELAY.LOG"
  mkdir -p "$world/target" && echo "keep me" >"$world/target/passwd"
  ln -s "$world/target/passwd" "$board/LOG.\$\$\$"
}
setup_trim_read_only_log() { trim_log_of_days >"$board/HUBRELAY.LOG"; chmod 444 "$board/HUBRELAY.LOG"; }
setup_trim_rollover_needed() { trim_log >"$board/HUBRELAY.LOG"; }
# Options that no program knows: refused on standard error before anything
# is looked for, with a board around that a run would use.
setup_unknown_option() { config xfer1.log xfer1.log; export_log "$today" >"$board/xfer1.log"; }
setup_unknown_short_option() { setup_unknown_option; }
setup_unknown_glued_option() { setup_unknown_option; }
setup_unknown_option_no_program_dir() { setup_unknown_option; }
setup_trim_unknown_option() { trim_log_of_days >"$board/HUBRELAY.LOG"; }
setup_trim_dash_name() { trim_log >"$board/-hub.log"; }
# Arguments a program does not use are named, and the run goes on.
setup_extra_argument() { setup_unknown_option; }
setup_trim_extra_argument() { trim_log >"$board/HUBRELAY.LOG"; }
setup_pkzip_unknown_option() { echo data >"$board/FILE"; }
setup_bltview_unknown_option() { printf 'Bulletin\r\n' >"$board/BLT1"; }

# name | user (root / nobody) | program | arguments (words) | exit | text | files it may write (globs, from the world)
rows=$(cat <<'TABLE'
no_argument|root|tallier||1|Syntax: TALLIER TALLIER.CFG|prefix/bin/TALLIER.ERR
config_directory|root|tallier|./TALLIER.CFG|1|Syntax: TALLIER TALLIER.CFG|prefix/bin/TALLIER.ERR
config_binary|nobody|tallier|./TALLIER.CFG|1|Syntax: TALLIER TALLIER.CFG|prefix/bin/TALLIER.ERR
config_huge_line|root|tallier|./TALLIER.CFG|0|All finished with|prefix/bin/TALLIER.ERR board/blt1 board/blt2 board/blt3
config_nul_in_path|root|tallier|./TALLIER.CFG|1|NUL byte in line 5 of ./TALLIER.CFG|prefix/bin/TALLIER.ERR
config_shell_characters|nobody|tallier|./TALLIER.CFG|1|Unable to locate X $(TOUCH PWNED)|prefix/bin/TALLIER.ERR board/blt1 board/blt2 board/blt3
config_device|root|tallier|/dev/zero|1|Syntax: TALLIER TALLIER.CFG|prefix/bin/TALLIER.ERR
log_binary|nobody|tallier|./TALLIER.CFG|1|Error in XFER1.LOG, starting date not found|prefix/bin/TALLIER.ERR
log_only_separator|root|tallier|./TALLIER.CFG|1|Error in XFER1.LOG, starting date not found|prefix/bin/TALLIER.ERR
log_nul_and_long_lines|root|tallier|./TALLIER.CFG|0|All finished with|board/blt1 board/blt2 board/blt3
log_directory|root|tallier|./TALLIER.CFG|1|Unable to locate XFER1.LOG|prefix/bin/TALLIER.ERR board/blt1 board/blt2 board/blt3
log_fifo|root|tallier|./TALLIER.CFG|1|Unable to locate XFER1.LOG|prefix/bin/TALLIER.ERR board/blt1 board/blt2 board/blt3
log_device|root|tallier|./TALLIER.CFG|1|Unable to locate C:\ZERO|prefix/bin/TALLIER.ERR board/blt1 board/blt2 board/blt3
log_read_error|root|tallier|./TALLIER.CFG|100|Unable to read XFER1.LOG at line|prefix/bin/TALLIER.ERR board/SWEEPLOG.ERR
log_overflow|nobody|tallier|./TALLIER.CFG|201|At line 23 of XFER1.LOG|board/SWEEPLOG.ERR
rollover_hostile_names|root|tallier|./TALLIER.CFG|0|Unable to perform archive procedure|prefix/bin/TALLIER.ERR board/blt1 board/blt2 board/blt3
rollover_lying_interpreter|root|tallier|./TALLIER.CFG|0|Unable to perform archive procedure|prefix/bin/TALLIER.ERR board/blt1 board/blt2 board/blt3
rollover_planted_work_file|root|tallier|./TALLIER.CFG|0|Not a regular file: ./MAIL.$$$|prefix/bin/TALLIER.ERR board/blt1 board/blt2 board/blt3
rollover_empty_path|root|tallier|./TALLIER.CFG|0|Unable to perform archive procedure|prefix/bin/TALLIER.ERR board/blt1 board/blt2 board/blt3
rollover_foreign_log|nobody|tallier|./TALLIER.CFG|0|Log not rolled over, its owner cannot be kept: XFER1.LOG|prefix/bin/TALLIER.ERR board/blt1 board/blt2 board/blt3
trim_no_argument|root|trimlogs||1|No command line option entered|board/TRIMLOGS.ERR
trim_missing|nobody|trimlogs|NOSUCH.LOG|1|File not found or invalid|board/TRIMLOGS.ERR
trim_empty|root|trimlogs|HUBRELAY.LOG|1|Could Not get log file size|board/TRIMLOGS.ERR
trim_directory|root|trimlogs|HUBRELAY.LOG|1|File not found or invalid|board/TRIMLOGS.ERR
trim_binary|nobody|trimlogs|HUBRELAY.LOG|1|starting date not found|board/TRIMLOGS.ERR
trim_no_line_ends|root|trimlogs|HUBRELAY.LOG|1|starting date not found|board/TRIMLOGS.ERR
trim_read_error|root|trimlogs|HUBRELAY.LOG|100|of HUBRELAY.LOG|board/TRIMLOGS.ERR
trim_overflow|root|trimlogs|HUBRELAY.LOG|201|At line 23 of HUBRELAY.LOG|board/TRIMLOGS.ERR
trim_planted_temp_log|root|trimlogs|HUBRELAY.LOG|1|LOG.$$$ is not a regular file: remove it to trim HUBRELAY.LOG|board/TRIMLOGS.ERR
trim_read_only_log|nobody|trimlogs|HUBRELAY.LOG|1|HUBRELAY.LOG, log is read-only|board/TRIMLOGS.ERR
trim_rollover_needed|nobody|trimlogs|HUBRELAY.LOG|0|Log Rollover required:|board/TRIMLOGS.ERR
unknown_option|root|tallier|--bogus|1|tallier: unrecognized option '--bogus'|
unknown_short_option|root|tallier|-h|1|tallier: unrecognized option '-h'|
unknown_glued_option|nobody|tallier|--check=./TALLIER.CFG|1|tallier: unrecognized option '--check=./TALLIER.CFG'|
unknown_option_no_program_dir|root|tallier|./TALLIER.CFG --bogus|1|tallier: unrecognized option '--bogus'|
trim_unknown_option|root|trimlogs|--bogus HUBRELAY.LOG|1|trimlogs: unrecognized option '--bogus'|
trim_dash_name|root|trimlogs|-- -hub.log|0|Log Rollover required: -HUB.LOG|board/TRIMLOGS.ERR
extra_argument|root|tallier|./TALLIER.CFG EXTRA|0|tallier: ignoring extra argument 'EXTRA'|board/blt1 board/blt2 board/blt3
trim_extra_argument|root|trimlogs|HUBRELAY.LOG EXTRA|0|trimlogs: ignoring extra argument 'EXTRA'|board/TRIMLOGS.ERR
pkzip_unknown_option|root|pkzip|-h -a -ex ARCHIVE FILE|1|pkzip: unrecognized option '-h'|
bltview_unknown_option|root|bltview|--bogus BLT1|1|bltview: unrecognized option '--bogus'|
TABLE
)

# What each row's program may start: nothing, except the rollovers' archiver
# through the interpreter (the recorder, which archives nothing).
expected_started() {
  case $1 in
    rollover_hostile_names) # once: the log is both logs, and the import pass
      # leaves alone what the export pass could not roll over
      local call='command.com </C> <PKZIP.EXE> <-a> <-ex> <A B;C&D$(E)|F\TL'"${today//-/}"'> <A B;C&D$(E)|F\X"1.LOG>'
      printf '%s\n' "$call" ;;
    *) echo "" ;;
  esac
}

snapshot() { (cd "$world" && find . \( -type f -o -type l -o -type p -o -type d \) -printf '%P %y %m %u %l\n' | sort >"$tmp/list.$1"
  find . -type f -readable -exec md5sum {} + 2>/dev/null | sort -k2 >"$tmp/sums.$1"); }

run_row() {
  local name=$1 user=$2 program=$3 args=$4 code=$5 text=$6 allowed=$7
  rm -rf "$board" "$world/target" "$shared/started" "$shared/dump"
  mkdir -p "$board"
  "setup_$name"
  local as=()
  if [ "$user" = nobody ]; then
    if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
      echo "SKIP $name: needs root and setpriv to run as nobody"
      skipped=$((skipped + 1))
      return
    fi
    as=("$(command -v setpriv)" --reuid=nobody --regid=nogroup --clear-groups)
    chmod 777 "$board" "$prefix/bin"
    # The user's own board, but for the row of a log of another user.
    [ "$name" = rollover_foreign_log ] || chown -R nobody:nogroup "$board"
  else
    chmod 755 "$board" "$prefix/bin"
  fi
  rm -f "$prefix/bin/TALLIER.ERR"
  snapshot before
  local path="$rec:$prefix/bin" comspec=(COMSPEC="$rec/command.com")
  [ "$name" = rollover_lying_interpreter ] && comspec=(COMSPEC=/bin/true)
  # No PATH to find the programs by: the program directory from TALLIER.
  local found=()
  [ "$name" = rollover_empty_path ] && path="" && comspec=() && found=(TALLIER="$prefix/bin")
  # No program directory at all: an error log would go to the current directory.
  [ "$name" = unknown_option_no_program_dir ] && path="" && comspec=()
  local argv=() under=()
  [ -n "$args" ] && read -r -a argv <<<"$args"
  if [[ $name == *_read_error ]]; then
    command -v strace >/dev/null || { echo "SKIP $name: needs strace"; skipped=$((skipped + 1)); return; }
    local log=$board/xfer1.log
    [ "$program" = trimlogs ] && log=$board/HUBRELAY.LOG
    read -r -a under <<<"$(wrapper "$name" "$log")"
    # (A sanitized build's leak check cannot work under a tracer.)
    under=(ASAN_OPTIONS=detect_leaks=0 "${under[@]}")
  fi
  (cd "$board" && env -i PATH="$path" "${comspec[@]}" "${found[@]}" TERM=dumb TZ=UTC DOS_DRIVE_C=/dev CTV_SCREEN_DUMP="$shared/dump" \
    "${as[@]}" "$(command -v timeout)" -s KILL 30 ${under[0]:+"$(command -v env)"} "${under[@]}" "$prefix/bin/$program" "${argv[@]}" </dev/null >"$tmp/out" 2>"$tmp/err")
  local status=$?
  snapshot after
  local ok=1
  [ "$status" -eq "$code" ] || { fail "$name: exit $status, expected $code"; ok=0; }
  local said
  said=$(cat "$shared/dump" "$prefix/bin/TALLIER.ERR" "$board"/*.ERR "$tmp/err" 2>/dev/null | tr -d '\0')
  [[ "$said" == *"$text"* ]] || { fail "$name: no \"$text\" in the messages: $(tail -c 600 <<<"$said")"; ok=0; }
  local changed path glob allowedOne
  changed=$( (diff "$tmp/list.before" "$tmp/list.after"; diff "$tmp/sums.before" "$tmp/sums.after") | sed -n 's/^[<>] //p' |
    awk '{ if (NF == 2 && length($1) == 32) print $2; else print $1 }' | sed 's|^\./||' | sort -u)
  while IFS= read -r path; do
    [ -n "$path" ] || continue
    allowedOne=0
    for glob in $allowed; do
      # shellcheck disable=SC2053
      [[ "$path" == $glob ]] && allowedOne=1
    done
    [ $allowedOne -eq 1 ] || { fail "$name: wrote or changed $path"; ok=0; }
  done <<<"$changed"
  local want got
  want=$(expected_started "$name")  # (the command substitutions drop the last line end)
  got=$(cat "$shared/started" 2>/dev/null)
  [ "$got" = "$want" ] || { fail "$name: started \"$got\", expected \"$want\""; ok=0; }
  [ -e "$board/PWNED" ] && { fail "$name: a shell ran a command from a path"; ok=0; }
  [ -e "$world/target/passwd" ] && [ "$(cat "$world/target/passwd")" != "keep me" ] && { fail "$name: a planted link was followed"; ok=0; }
  [ -n "${SHOW:-}" ] && [ "$SHOW" = "$name" ] && echo "$said"
  [ $ok -eq 1 ] && passed=$((passed + 1))
}

while IFS='|' read -r name user program args code text allowed; do
  [ -n "$name" ] || continue
  run_row "$name" "$user" "$program" "$args" "$code" "$text" "$allowed"
done <<<"$rows"

echo "bad inputs: $passed passed, $failures failed, $skipped skipped"
# Every row skipped: ctest counts the test as skipped (SKIP_RETURN_CODE).
[ $failures -eq 0 ] && [ $passed -eq 0 ] && [ $skipped -gt 0 ] && exit 77
exit $((failures > 0))
