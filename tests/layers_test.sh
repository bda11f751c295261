#!/usr/bin/env bash
# The layers include only downwards: platform/ (the host layer) nothing of
# the others; common/ only platform/; each program and tool (tallier/,
# trimlogs/, tallystat/, tools/pkzip/, tools/bltview/) only its own folder, common/ and
# platform/, never another program. Tests may also include testing/ (the
# shared test helpers); the code under test never does. fuzz/ and bench/
# stand above everything.
set -uo pipefail
src=${CTV_SOURCE_DIR:?}
cd "$src" || exit 1
failures=0

# allowed FOLDER: the folders that FOLDER's code may include from.
allowed() {
  case $1 in
    platform) echo "platform" ;;
    common) echo "common platform" ;;
    testing) echo "testing common platform tallier trimlogs tallystat tools/pkzip tools/bltview" ;;
    *) echo "$1 common platform" ;;
  esac
}

for folder in platform common tallier trimlogs tallystat tools/pkzip tools/bltview testing; do
  for file in "$folder"/*.cc "$folder"/*.h; do
    [ -e "$file" ] || continue
    ok=$(allowed "$folder")
    case $file in *_test.cc) ok="$ok testing" ;; esac
    while IFS= read -r included; do
      target=${included%/*}
      # tools/NAME/file.h: the folder is tools/NAME.
      good=0
      for a in $ok; do [ "$target" = "$a" ] && good=1; done
      if [ $good -eq 0 ]; then
        echo "FAIL: $file includes $included"
        failures=$((failures + 1))
      fi
    done < <(sed -n 's/^#include "\([^"]*\/[^"]*\)".*/\1/p' "$file")
  done
done

[ $failures -eq 0 ] && echo "layers: every include goes downwards"
exit $((failures > 0))
