#!/usr/bin/env bash
# The layers include only downwards: platform/ (the host layer) nothing of
# the others; common/ only platform/; each program and tool (tallier/,
# trimlogs/, tallystat/, tools/pkzip/, tools/bltview/) only its own folder,
# common/ and platform/, never another program; common/ does not name either
# program. Tests may also include testing/ (the shared test helpers); the
# code under test never does. fuzz/ and bench/ stand above everything.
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

# common/ knows neither program: each program's names, texts and profile
# live in its own folder and reach the shared layer through its profile
# and the run state's hooks.
while IFS= read -r hit; do
  echo "FAIL: common/ names a program: $hit"
  failures=$((failures + 1))
done < <(grep -nE 'TALLIER|TRIMLOGS|Hubrelay|Tallier|TrimLogs' common/*.cc common/*.h | grep -v '_test\.cc:')

# Only the host layer asks the operating system about files: the programs'
# and tools' own code (their tests aside, which set up the files they test
# with) reaches files through platform/'s file system.
calls='(^|[^A-Za-z0-9_.>])(::)?(open|openat|fopen|opendir|readdir|stat|lstat|fstat|rename|unlink|fsync|fdatasync|access|faccessat|realpath)[[:space:]]*\(|std::(ifstream|ofstream|fstream|filesystem)'
for folder in common tallier trimlogs tallystat tools/pkzip tools/bltview; do
  for file in "$folder"/*.cc "$folder"/*.h; do
    [ -e "$file" ] || continue
    case $file in *_test.cc) continue ;; esac
    while IFS= read -r hit; do
      echo "FAIL: $file calls the system for files: $hit"
      failures=$((failures + 1))
    done < <(sed 's://.*$::' "$file" | grep -nE "$calls")
  done
done

[ $failures -eq 0 ] && echo "layers: every include goes downwards, only platform/ opens files, common/ names neither program"
exit $((failures > 0))
