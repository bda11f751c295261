#!/usr/bin/env bash
# The set-up on a fresh machine: test.sh and examples/run.sh check the Debian
# packages they need before building anything. dpkg-query, apt-get, id and
# cmake are stubs first on PATH, so nothing is installed or built here.
set -uo pipefail
src=${CTV_SOURCE_DIR:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
stubs=$tmp/stubs
mkdir "$stubs"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# dpkg-query knows the packages in $INSTALLED; apt-get and cmake log their
# arguments; id -u says $STUB_UID; cmake fails with $CMAKE_FAILS as its report.
cat >"$stubs/dpkg-query" <<'STUB'
#!/bin/sh
p=$3
case " $INSTALLED " in *" $p "*) echo "install ok installed"; exit 0 ;; esac
echo "dpkg-query: no packages found matching $p" >&2
exit 1
STUB
cat >"$stubs/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >>"$CALLS"
STUB
cat >"$stubs/cmake" <<'STUB'
#!/bin/sh
echo "cmake $*" >>"$CALLS"
[ -z "${CMAKE_FAILS:-}" ] && exit 0
echo "$CMAKE_FAILS"
exit 1
STUB
cat >"$stubs/id" <<'STUB'
#!/bin/sh
echo "$STUB_UID"
STUB
chmod +x "$stubs"/*

. "$src/scripts/packages.sh"

# run NAME UID INSTALLED COMMAND...: runs the command with the stubs; leaves
# its exit status in $status, its output in $out and the stub calls in $calls.
run() {
  local name=$1 uid=$2 installed=$3
  shift 3
  : >"$tmp/calls"
  out=$(PATH="$stubs:$PATH" STUB_UID=$uid INSTALLED=$installed CALLS=$tmp/calls "$@" 2>&1)
  status=$?
  calls=$(cat "$tmp/calls")
  label="$name (uid $uid)"
}
expect() { # expect WHAT ACTUAL EXPECTED
  [ "$2" = "$3" ] || fail "$label: $1 is [$2], expected [$3]"
}

# The check itself: nothing missing, missing as a user, missing as root.
run "all installed" 1000 "a b c" need_packages a b c
expect status "$status" 0; expect output "$out" ""; expect calls "$calls" ""
run "b missing" 1000 "a c" need_packages a b c
expect status "$status" 1; expect calls "$calls" ""
expect "last line" "$(tail -n 1 <<<"$out")" "apt-get install b"
run "a, c missing" 0 "b" need_packages a b c
expect status "$status" 0
expect calls "$calls" "apt-get update -qq
apt-get install -y -qq a c"

# The scripts on a machine without the packages, as a user: each names the
# apt-get line of what it needs and runs no cmake. The example needs no
# GoogleTest.
for script in test.sh examples/run.sh; do
  if [ $script = test.sh ]; then needed=("${test_packages[@]}"); else needed=("${build_packages[@]}"); fi
  run "$script, nothing installed" 1000 "" "$src/$script"
  [ "$status" -ne 0 ] || fail "$label: exit status 0"
  expect "last line" "$(tail -n 1 <<<"$out")" "apt-get install ${needed[*]}"
  expect calls "$calls" ""
done
case " ${build_packages[*]} " in *" libgtest-dev "*) fail "the example's packages hold libgtest-dev" ;; esac

# When CMake fails, the example shows CMake's report, which names what is missing.
CMAKE_FAILS="--   No package 'libzip' found" run "example, CMake fails" 1000 "${build_packages[*]}" "$src/examples/run.sh"
[ "$status" -ne 0 ] || fail "$label: exit status 0"
grep -qF "No package 'libzip' found" <<<"$out" || fail "$label: CMake's report not shown: $out"

# The programs alone configure without GoogleTest.
if ! out=$(cmake -S "$src" -B "$tmp/build" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1); then
  fail "configuring without tests and GoogleTest: $out"
fi

[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
