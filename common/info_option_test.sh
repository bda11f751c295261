#!/usr/bin/env bash
# --help and --version of every program: text on standard output, exit 0,
# nothing else; an unknown option: the refusal and the usage line on
# standard error, exit 1, nothing else. Each runs in an empty directory that holds the program (so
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

# The version line: the project's version, and the marks that the screens
# and bulletins of a program carry ("Tallier v4-B" in the bulletins and on
# the usage screen, "Hubrelay Version 4-B" in the title box).
version_line() {
  case $1 in
    tallier) echo "tallier $version (screens and bulletins: Version 4-B)" ;;
    trimlogs) echo "trimlogs $version (screen: Version 1-B)" ;;
    *) echo "$1 $version" ;;
  esac
}

for program in tallier/tallier trimlogs/trimlogs tallystat/tallystat tools/pkzip/pkzip tools/bltview/bltview; do
  name=${program##*/}
  for option in --help --version --bogus; do
    label="$name $option"
    dir=$tmp/$name$option
    mkdir "$dir"
    ln -s "$bin/$program" "$dir/$name"
    (cd "$dir" && env -i PATH="$dir:/usr/bin:/bin" CTV_SCREEN_DUMP="$tmp/dump" DOS_DRIVE_C="$dir" \
      "./$name" "$option" >"$tmp/out" 2>"$tmp/err" </dev/null)
    status=$?
    [ -e "$tmp/dump" ] && fail "$label: a screen was made" && rm -f "$tmp/dump"
    [ "$(ls -A "$dir")" = "$name" ] || fail "$label: files made: $(ls -A "$dir")"
    if [ "$option" = --bogus ]; then
      [ $status -eq 1 ] || fail "$label: exit status $status"
      [ -s "$tmp/out" ] && fail "$label: standard output: $(cat "$tmp/out")"
      usage=$(cd "$dir" && "./$name" --help | head -n 1)
      [ "$(cat "$tmp/err")" = "$name: unrecognized option '--bogus'"$'\n'"$usage" ] ||
        fail "$label: standard error [$(cat "$tmp/err")]"
      continue
    fi
    [ $status -eq 0 ] || fail "$label: exit status $status"
    [ -s "$tmp/err" ] && fail "$label: standard error: $(cat "$tmp/err")"
    grep -q $'\e' "$tmp/out" && fail "$label: escape sequences on standard output"
    case $option in
      --version)
        [ "$(cat "$tmp/out")" = "$(version_line "$name")" ] ||
          fail "$label: [$(cat "$tmp/out")], expected [$(version_line "$name")]" ;;
      --help)
        [[ "$(head -n 1 "$tmp/out")" == "Usage: $name "* ]] ||
          fail "$label: first line [$(head -n 1 "$tmp/out")], expected [Usage: $name ...]"
        grep -q -- '--version' "$tmp/out" || fail "$label: --version not listed"
        grep -qi 'exit status' "$tmp/out" || fail "$label: no exit status" ;;
    esac
    (cd "$dir" && "./$name" "$option" >/dev/full 2>/dev/null </dev/null)
    [ $? -ne 0 ] || fail "$label: exit status 0 with a full standard output"
  done
done

# The marks are those that the screens show: the usage screen of a run
# without an argument ("Tallier v4-B") and the trimmer's title box
# ("Hubrelay Version 1-B").
for case in "tallier:Tallier v" "trimlogs:Hubrelay Version "; do
  name=${case%%:*} lead=${case#*:}
  dir=$tmp/$name-screen
  mkdir "$dir"
  ln -s "$bin/$name/$name" "$dir/$name"
  (cd "$dir" && env -i PATH="$dir:/usr/bin:/bin" CTV_SCREEN_DUMP="$dir/dump" "./$name" >/dev/null 2>&1 </dev/null)
  mark=$(version_line "$name" | sed -n 's/.*Version \([^)]*\))$/\1/p')
  grep -qF "$lead$mark" "$dir/dump" || fail "$name: the screen shows no \"$lead$mark\""
done

[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
