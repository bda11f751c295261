#!/usr/bin/env bash
# The install puts the programs, their manual pages and the README in their
# places under the prefix, and every page renders without a warning.
set -uo pipefail
bin=${CTV_BINARY_DIR:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$bin" --prefix "$tmp" >/dev/null || fail "cmake --install"
for file in bin/tallier bin/trimlogs bin/pkzip \
  share/man/man1/tallier.1 share/man/man1/trimlogs.1 share/man/man1/pkzip.1 \
  share/doc/ConferenceTallyView/README.md; do
  [ -f "$tmp/$file" ] || fail "not installed: $file"
done

for page in "$tmp"/share/man/man1/*.1; do
  name=${page##*/}
  # Printable ASCII only: anything else is written as a groff escape. (A
  # "\f" that a script turned into a form feed renders as stray letters.)
  LC_ALL=C grep -n '[^[:print:]]' "$page" >/dev/null && fail "$name: a byte that is not printable ASCII"
  out=$(groff -ww -z -man -Tutf8 "$page" 2>&1) || fail "$name: groff failed"
  [ -z "$out" ] || fail "$name: groff: $out"
  if command -v man >/dev/null; then
    out=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null) || fail "$name: man -l failed"
    [ -z "$out" ] || fail "$name: man -l: $out"
  fi
  if command -v mandoc >/dev/null; then
    out=$(mandoc -T lint -W warning "$page" 2>&1) || fail "$name: mandoc: $out"
  fi
done

[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
