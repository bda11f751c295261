#!/usr/bin/env bash
# The list of skipped tests after ctest: each test that skipped, or skipped
# some of its cases, with the reason it gave, from a ctest log written
# here; and every script test has ctest count its exit status 77 as a skip.
set -uo pipefail
src=${CTV_SOURCE_DIR:?}
build=${CTV_BINARY_DIR:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A ctest log: a GoogleTest skip with a message of two lines, a pass, a
# script test that skipped one case, one whose output merely says Skipped.
mkdir -p "$tmp/b/Testing/Temporary"
cat >"$tmp/b/Testing/Temporary/LastTest.log" <<'LOG'
Start testing: Dec 25 17:52 UTC
----------------------------------------------------------
1/4 Testing: Mount.ReadOnly
1/4 Test: Mount.ReadOnly
Command: "/b/t" "--gtest_filter=Mount.ReadOnly"
Directory: /b
"Mount.ReadOnly" start time: Dec 25 17:52 UTC
Output:
----------------------------------------------------------
[ RUN      ] Mount.ReadOnly
/src/t.cc:2: Skipped
cannot mount
a tmpfs here
[  SKIPPED ] Mount.ReadOnly (0 ms)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Mount.ReadOnly
<end of output>
Test time =   0.00 sec
----------------------------------------------------------
Test Pass Reason:
Skip regular expression found in output. Regex=[\[  SKIPPED \]]
"Mount.ReadOnly" end time: Dec 25 17:52 UTC
----------------------------------------------------------
2/4 Testing: Plain.Passes
2/4 Test: Plain.Passes
Output:
----------------------------------------------------------
[ RUN      ] Plain.Passes
[       OK ] Plain.Passes (0 ms)
<end of output>
Test Passed.
----------------------------------------------------------
3/4 Testing: bad_inputs
3/4 Test: bad_inputs
Output:
----------------------------------------------------------
SKIP as nobody: needs root
bad inputs: 3 passed, 0 failed, 1 skipped
<end of output>
Test Passed.
----------------------------------------------------------
4/4 Testing: words
4/4 Test: words
Output:
----------------------------------------------------------
the log says Skipped
 SKIP is no skip here
<end of output>
Test Passed.
----------------------------------------------------------
LOG
out=$(bash "$src/scripts/skipped_tests.sh" "$tmp/b")
expected='Skipped, with the reasons given:
  Mount.ReadOnly: cannot mount a tmpfs here
  bad_inputs: as nobody: needs root'
[ "$out" = "$expected" ] || fail "the list is [$out], expected [$expected]"

# Nothing skipped, or no log at all: nothing said.
sed -i '1,/^2\/4 Testing/{/^2\/4 Testing/!d}' "$tmp/b/Testing/Temporary/LastTest.log"
sed -i '/^SKIP /d' "$tmp/b/Testing/Temporary/LastTest.log"
out=$(bash "$src/scripts/skipped_tests.sh" "$tmp/b")
[ -z "$out" ] || fail "nothing skipped, yet it says [$out]"
out=$(bash "$src/scripts/skipped_tests.sh" "$tmp/none")
[ $? -eq 0 ] && [ -z "$out" ] || fail "without a log it says [$out]"

# Every script test (run by bash) counts exit status 77 as skipped.
json=$(ctest --test-dir "$build" --show-only=json-v1) || fail "ctest --show-only failed"
missing=$(python3 -c '
import json, sys
scripts = [t for t in json.load(sys.stdin)["tests"] if t.get("command", [""])[0].endswith("bash")]
if not scripts:
    print("(no script tests listed)")
for t in scripts:
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    if str(props.get("SKIP_RETURN_CODE")) != "77":
        print(t["name"])
' <<<"$json")
[ -z "$missing" ] || fail "script tests without SKIP_RETURN_CODE 77: $missing"

[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
