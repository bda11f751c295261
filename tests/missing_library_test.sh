#!/usr/bin/env bash
# The libraries that only some runs need, each made unloadable in turn (an
# empty file bound over it in a mount namespace of the test's own): a run
# that does not need it writes its bulletins as always; the run that keeps
# a history without SQLite writes them too and says in its error log why
# the history was not recorded; a rollover without the zip reader or zlib
# stops before it changes anything. Needs root and unshare (util-linux).
set -uo pipefail
bin=${CTV_BINARY_DIR:?}
if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
  echo "SKIP missing libraries: needs root and a mount namespace (unshare --mount)"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The host path of a library as the loader finds it ("" when it has none).
library() { ldconfig -p | awk -v name="$1" '$1 == name { print $NF; exit }'; }

board=$tmp/board
# make_board DAY...: a board whose one log has an export and an import run
# on each day (mm-dd-yy), with TALLIER.CFG and HISTORY.CFG (the same and a
# history database).
make_board() {
  rm -rf "$board"
  mkdir -p "$board/mail" "$board/blt"
  ln -s "$bin/tallier/tallier" "$board/tallier"
  local day
  for day in "$@"; do
    printf '%s (07:30) EXPORT mail run\r\n      3 exported in General Chat.\r\n' "$day"
    printf '%s (07:35) IMPORT mail run\r\n      5 imported in General Chat.\r\n' "$day"
  done >"$board/mail/XFER.LOG"
  local lines='Test Board\r\nunused\r\nTestNet\r\nC:\\MAIL\\XFER.LOG\r\nC:\\BLT\\BLT1\r\nC:\\MAIL\\XFER.LOG\r\n'
  lines+='C:\\BLT\\BLT2\r\nC:\\BLT\\BLT3\r\nANSI2\r\nBRIGHT\r\n'
  printf "$lines" >"$board/TALLIER.CFG"
  printf "$lines"'C:\\MAIL\\TALLIER.DB\r\n' >"$board/HISTORY.CFG"
}

# run_without PATH CONFIG TERM: tallier on the board with an empty file over
# PATH, its output in $tmp/out; its exit status.
run_without() {
  (
    cd "$board" &&
      unshare --mount sh -c 'mount --bind /dev/null "$1" && shift && exec env "$@"' sh "$1" \
        TERM="$3" DOS_DRIVE_C="$board" PATH="$bin/tools/pkzip:/usr/bin:/bin" ./tallier "$2" </dev/null >"$tmp/out" 2>&1
  )
}

# The library hidden, the configuration, TERM, and what the error log must
# hold ("" for no error log).
cases=(
  "libsqlite3.so.0|TALLIER.CFG||"
  "libsqlite3.so.0|HISTORY.CFG||Unable to record history in C:\\MAIL\\TALLIER.DB:"
  "libtinfo.so.6|TALLIER.CFG|xterm|"
  "libminizip.so.1|TALLIER.CFG||"
  "libz.so.1|TALLIER.CFG||"
)
today=$(date +%m-%d-%y)
for case in "${cases[@]}"; do
  IFS='|' read -r lib cfg term want <<<"$case"
  name="$lib hidden, $cfg${term:+, TERM=$term}"
  path=$(library "$lib")
  if [ -z "$path" ]; then
    echo "SKIP $name: $lib is not installed"
    continue
  fi
  make_board "$today"
  run_without "$path" "$cfg" "$term"
  status=$?
  [ $status -eq 0 ] || fail "$name: exit $status: $(head -c 300 "$tmp/out")"
  for blt in BLT1 BLT2 BLT3; do
    [ -s "$board/blt/$blt" ] || fail "$name: no $blt"
  done
  if [ -z "$want" ]; then
    [ ! -e "$board/TALLIER.ERR" ] || fail "$name: an error log: $(tr -d '\r' <"$board/TALLIER.ERR")"
  else
    err=$(tr -d '\r' 2>/dev/null <"$board/TALLIER.ERR")
    # The entry names the database, and on its next line the library.
    grep -qxF "$want" <<<"$err" || fail "$name: the error log lacks \"$want\": $err"
    grep -A1 -xF "$want" <<<"$err" | tail -n 1 | grep -qF "$lib" || fail "$name: the entry does not name $lib: $err"
  fi
done

# A log from last month into this one rolls over: first with nothing hidden
# (it does roll over), then without the zip reader or zlib, when it cannot
# check the log against its archive and stops before it changes anything.
last_month=$(date -d "$(date +%Y-%m-01) -1 month +14 days" +%m-%d-%y)
for lib in none libminizip.so.1 libz.so.1; do
  name="$lib hidden, a rollover"
  path=/dev/null
  [ "$lib" = none ] || path=$(library "$lib")
  if [ -z "$path" ]; then
    echo "SKIP $name: $lib is not installed"
    continue
  fi
  make_board "$last_month" "$today"
  cp "$board/mail/XFER.LOG" "$tmp/before.log"
  run_without "$path" TALLIER.CFG ""
  status=$?
  left=$(cd "$board/mail" && ls | tr '\n' ' ')
  if [ "$lib" = none ]; then
    [ $status -eq 0 ] || fail "$name: exit $status: $(head -c 300 "$tmp/out")"
    [[ $left == TL??????.ZIP\ XFER.LOG\  ]] || fail "$name: in mail/: $left"
    continue
  fi
  [ $status -ne 0 ] || fail "$name: exit 0"
  cmp -s "$tmp/before.log" "$board/mail/XFER.LOG" || fail "$name: the log changed"
  [ "$left" = "XFER.LOG " ] || fail "$name: left in mail/: $left"
done
[ $failures -eq 0 ] && echo "missing libraries: each run that does not need one writes its bulletins"
exit $((failures > 0))
