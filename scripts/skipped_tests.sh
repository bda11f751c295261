#!/usr/bin/env bash
# skipped_tests.sh BUILD-DIR: after ctest, names each test of the last run
# that skipped, or skipped some of its cases, with the reason it gave:
# GoogleTest's "Skipped" message, or a script test's "SKIP name: reason"
# lines. Prints nothing when nothing was skipped; exits 0 either way.
set -uo pipefail
log=${1:?usage: skipped_tests.sh BUILD-DIR}/Testing/Temporary/LastTest.log
[ -r "$log" ] || exit 0
awk '
  # A test block of the log: "N/M Testing: NAME", its output between
  # "Output:" and "<end of output>".
  /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); inOutput = 0; next }
  /^Output:$/ { inOutput = 1; inSkip = 0; next }
  /^<end of output>$/ { inOutput = 0; inSkip = 0; next }
  !inOutput { next }
  # GoogleTest: "FILE:LINE: Skipped", the message, then "[  SKIPPED ] NAME".
  / Skipped$/ && /^[^ ].*:[0-9]+: Skipped$/ { inSkip = 1; reason = ""; next }
  inSkip && /^\[  SKIPPED \] / { said(name, reason == "" ? "(no reason given)" : reason); inSkip = 0; next }
  inSkip { reason = reason == "" ? $0 : reason " " $0; next }
  /^SKIP / { line = $0; sub(/^SKIP /, "", line); said(name, line) }
  function said(test, why) {
    if (!told++) print "Skipped, with the reasons given:"
    print "  " test ": " why
  }
' "$log"
