#!/usr/bin/env bash
# --help and --version of every program: text on standard output, exit 0,
# nothing else. Each runs in an empty directory that holds the program (so
# that it is tallier's program directory too), with a screen dump asked
# for: afterwards the directory holds only the program and no screen was
# made. A full standard output is an error.
#   info_option_test.sh VERSION
set -uo pipefail
version=${1:?}
bin=${CTV_BINARY_DIR:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for program in tallier/tallier trimlogs/trimlogs tools/pkzip/pkzip tools/bltview/bltview; do
  name=${program##*/}
  for option in --help --version; do
    label="$name $option"
    dir=$tmp/$name$option
    mkdir "$dir"
    ln -s "$bin/$program" "$dir/$name"
    (cd "$dir" && env -i PATH="$dir:/usr/bin:/bin" CTV_SCREEN_DUMP="$tmp/dump" DOS_DRIVE_C="$dir" \
      "./$name" "$option" >"$tmp/out" 2>"$tmp/err" </dev/null)
    status=$?
    [ $status -eq 0 ] || fail "$label: exit status $status"
    [ -s "$tmp/err" ] && fail "$label: standard error: $(cat "$tmp/err")"
    [ -e "$tmp/dump" ] && fail "$label: a screen was made" && rm -f "$tmp/dump"
    [ "$(ls -A "$dir")" = "$name" ] || fail "$label: files made: $(ls -A "$dir")"
    grep -q $'\e' "$tmp/out" && fail "$label: escape sequences on standard output"
    case $option in
      --version) expected="$name $version" ;;
      --help) expected="Usage: $name " ;;
    esac
    case "$(head -n 1 "$tmp/out")" in
      "$expected"* | "${expected,}"*) ;;
      *) fail "$label: first line [$(head -n 1 "$tmp/out")], expected [$expected...]" ;;
    esac
    (cd "$dir" && "./$name" "$option" >/dev/full 2>/dev/null </dev/null)
    [ $? -ne 0 ] || fail "$label: exit status 0 with a full standard output"
  done
done

[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
