#!/usr/bin/env bash
# What a run loads at its start: the bulletin generator and the log trimmer
# need no archive writer (libzip and what it pulls in, libcrypto and
# libbz2), and no database library (SQLite is loaded by the run that keeps
# a history, when it opens the database), no terminfo library (loaded at
# the first look-up of a terminal type) and no zip reader or zlib (loaded
# by a rollover when it reads its archive back); only the archiver loads
# libzip.
# With the C++ runtime linked in (argument "static-cxx"), the programs load
# no libstdc++ either.
set -uo pipefail
bin=${CTV_BINARY_DIR:?}
unwanted=(libzip libcrypto libbz2 libsqlite3 libtinfo libminizip libz.)
[ "${1:-}" = static-cxx ] && unwanted+=(libstdc++ libgcc_s)
failures=0
for program in tallier/tallier trimlogs/trimlogs; do
  needed=$(readelf -d "$bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for lib in "${unwanted[@]}"; do
    if grep -q "^$lib" <<<"$needed"; then
      echo "FAIL: $program loads $lib at its start"
      failures=$((failures + 1))
    fi
  done
done
readelf -d "$bin/tools/pkzip/pkzip" | grep -q 'NEEDED.*libzip' || { echo "FAIL: pkzip does not load libzip"; failures=$((failures + 1)); }
# A run whose screen nobody sees (no terminal, no CTV_SCREEN_DUMP) does not
# look its terminal type up, so it never loads terminfo, TERM set or not; a
# run whose screen is dumped does.
terminfo_loaded() {
  local program=$1 operand=$2 dir
  shift 2
  dir=$(mktemp -d)
  (cd "$dir" && env -i PATH=/usr/bin:/bin TERM=xterm LD_DEBUG=libs "$@" setsid -w "$bin/$program" "$operand" \
    </dev/null >/dev/null 2>"$dir/loader")
  grep -q 'libtinfo' "$dir/loader"
  local found=$?
  rm -rf "$dir"
  return $found
}
for run in "tallier/tallier NONE.CFG" "trimlogs/trimlogs NONE.LOG"; do
  read -r program operand <<<"$run"
  if ! terminfo_loaded "$program" "$operand" CTV_SCREEN_DUMP=/dev/null; then
    echo "SKIP: the terminfo look-up of $program with a dumped screen loads no libtinfo here"
  elif terminfo_loaded "$program" "$operand"; then
    echo "FAIL: $program without a terminal loads terminfo"
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ] && echo "start-up: only the archiver loads libzip; no program loads ${unwanted[*]}"
exit $((failures > 0))
