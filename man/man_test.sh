#!/usr/bin/env bash
# The install puts the programs, their manual pages, the README, the
# licence, docs/, the examples and the sample configuration in their places
# under the prefix, and every page renders without a warning.
set -uo pipefail
bin=${CTV_BINARY_DIR:?}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$bin" --prefix "$tmp" >/dev/null || fail "cmake --install"
src=${CTV_SOURCE_DIR:?}
doc=share/doc/ConferenceTallyView
for file in bin/tallier bin/trimlogs bin/pkzip bin/bltview \
  share/man/man1/tallier.1 share/man/man1/trimlogs.1 share/man/man1/pkzip.1 share/man/man1/bltview.1 \
  $doc/README.md $doc/LICENSE $doc/examples/cron/crontab \
  $doc/examples/tallier/TALLIER.CFG.sample $doc/examples/tallier/TALLIER.CFG.txt; do
  [ -f "$tmp/$file" ] || fail "not installed: $file"
done
for file in "$src"/docs/*.md "$src"/examples/systemd/*; do
  [ -f "$file" ] || continue
  installed=$tmp/$doc/${file#"$src"/}
  [[ $file == */examples/* ]] && installed=$tmp/$doc/examples/${file#"$src"/examples/}
  cmp -s "$file" "$installed" || fail "not installed: ${installed#"$tmp"/}"
done
# The sample is the configuration that the examples' board runs, byte for
# byte; nothing is put where a board's own configuration lives.
cmp -s "$src/examples/tallier/TALLIER.CFG" "$tmp/$doc/examples/tallier/TALLIER.CFG.sample" ||
  fail "the sample is not examples/tallier/TALLIER.CFG"
[ -n "$(find "$tmp" -iname TALLIER.CFG)" ] && fail "installed: $(find "$tmp" -iname TALLIER.CFG)"
grep -q '^Copyright (c) 2026 the ConferenceTallyView authors$' "$tmp/$doc/LICENSE" || fail "LICENSE: no copyright line"

# The checks that need a program this host lacks are named as skipped.
command -v man >/dev/null || echo "SKIP man -l: man is not installed"
command -v mandoc >/dev/null || echo "SKIP mandoc -T lint: mandoc is not installed"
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
