#!/usr/bin/env bash
# What a run loads at its start: the bulletin generator and the log trimmer
# need no archive writer (libzip and what it pulls in, libcrypto and
# libbz2); only the archiver loads it.
set -uo pipefail
bin=${CTV_BINARY_DIR:?}
failures=0
for program in tallier/tallier trimlogs/trimlogs; do
  needed=$(readelf -d "$bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for lib in libzip libcrypto libbz2; do
    if grep -q "^$lib" <<<"$needed"; then
      echo "FAIL: $program loads $lib at its start"
      failures=$((failures + 1))
    fi
  done
done
readelf -d "$bin/tools/pkzip/pkzip" | grep -q 'NEEDED.*libzip' || { echo "FAIL: pkzip does not load libzip"; failures=$((failures + 1)); }
[ $failures -eq 0 ] && echo "start-up: only the archiver loads libzip"
exit $((failures > 0))
