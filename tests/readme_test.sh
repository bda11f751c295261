#!/usr/bin/env bash
# The README's quick start, run as written on a scratch board: its block of
# commands, with the board's /srv/bbs a scratch directory and its user a
# throw-away one that is removed again, after the install that it follows.
# As root every line runs; otherwise the lines that need root run without
# their owner parts (no user is made, the files stay the caller's, the
# crontab is only checked). Its tallier --check must name the two logs
# that the relay has not written yet, and, once they are there, say that a
# run would work.
set -uo pipefail
src=${CTV_SOURCE_DIR:?}
bin=${CTV_BINARY_DIR:?}
tmp=$(mktemp -d)
user=ctvqs$$
root=0
[ "$(id -u)" -eq 0 ] && root=1
cleanup() {
  if [ $root -eq 1 ] && id "$user" >/dev/null 2>&1; then
    command -v crontab >/dev/null && crontab -u "$user" -r >/dev/null 2>&1
    userdel "$user" >/dev/null 2>&1
  fi
  [ $root -eq 1 ] && getent group "$user" >/dev/null && groupdel "$user" >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The board's user passes through the scratch directory to the board.
chmod 0755 "$tmp"
board=$tmp/srv/bbs

# The block: the indented lines between "## Quick start" and the next heading.
block=$(awk '/^## / { in_section = ($0 == "## Quick start"); next }
             in_section && /^    [^ ]/ { sub(/^    /, ""); print }' "$src/README.md")
[ -n "$block" ] || { echo "FAIL: README.md has no quick start block"; exit 1; }
case "$block" in *"tallier --check"*) ;; *) fail "the quick start runs no tallier --check" ;; esac

# The board and its user made scratch ones. Without root the owner parts go:
# no useradd or chown, install without -o and -g, runuser's command run
# directly, and the crontab checked instead of installed.
if [ $root -eq 1 ]; then
  commands=$(sed -e "s/ bbs\$/ $user/" -e "s/-o bbs -g bbs/-o $user -g $user/" -e "s/bbs:bbs/$user:$user/" \
                 -e "s/-u bbs /-u $user /" -e "s|/srv/bbs|$board|g" <<<"$block")
  command -v crontab >/dev/null || commands=$(sed -e "s/^crontab -u $user /check_crontab /" <<<"$commands")
else
  echo "SKIP user, owners and crontab: needs root; the steps run without them"
  commands=$(sed -e '/^useradd /d' -e '/^chown /d' -e 's/ -o bbs -g bbs / /' -e 's/^crontab -u bbs /check_crontab /' \
                 -e 's/^runuser -u bbs -- //' -e "s|/srv/bbs|$board|g" <<<"$block")
fi
grep -q 'bbs\b' <<<"${commands//$board/}" && fail "a line still names the user bbs: $commands"

# check_crontab FILE: each line a comment, a setting or five time fields
# and a command.
cat >"$tmp/quickstart.sh" <<'HEAD'
check_crontab() {
  local line n=0
  while IFS= read -r line; do
    n=$((n + 1))
    [[ $line =~ ^[[:space:]]*(#.*)?$ || $line =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] && continue
    [[ $line =~ ^([0-9*/,-]+[[:space:]]+){5}[^[:space:]] ]] || { echo "crontab line $n: $line" >&2; return 1; }
  done <"$1"
}
set -e
HEAD
# Every line but the last must succeed; the last is the check.
{ sed '$d' <<<"$commands"; echo 'set +e'; tail -n 1 <<<"$commands"; } >>"$tmp/quickstart.sh"
tail -n 1 <<<"$commands" | grep -q 'tallier --check' || fail "the quick start does not end with tallier --check"

mkdir -p "$tmp/srv"
cmake --install "$bin" --prefix "$board" >/dev/null || fail "cmake --install"
[ -n "${SHOW:-}" ] && cat "$tmp/quickstart.sh"
(cd "$src" && bash "$tmp/quickstart.sh") >"$tmp/out" 2>"$tmp/err"
status=$?
[ $status -eq 1 ] || fail "before the logs: exit status $status, expected 1; stderr: $(cat "$tmp/err")"
expected='A run would not work:
  - Unable to locate C:\MAIL\EXPORT.LOG (file not found)
  - Unable to locate C:\MAIL\IMPORT.LOG (file not found)'
got=$(sed -n '/^A run would/,$p' "$tmp/out")
[ "$got" = "$expected" ] || fail "before the logs: [$got], expected [$expected]; the report: $(cat "$tmp/out")"
if [ $root -eq 1 ] && command -v crontab >/dev/null; then
  crontab -u "$user" -l 2>/dev/null | cmp -s - "$src/examples/cron/crontab" || fail "the user's crontab is not the example's"
fi

# The logs as the relay writes them, its own files; then a run would work.
today=$(date +%m-%d-%y)
for direction in export import; do
  sed -e "s/@DATE@/$today/g" -e 's/$/\r/' "$src/examples/tallier/$direction-day.tpl" >"$board/mail/${direction^^}.LOG"
  [ $root -eq 1 ] && chown "$user:$user" "$board/mail/${direction^^}.LOG"
done
{ grep -E '^cd |tallier --check' <<<"$commands"; } >"$tmp/again.sh"
(cd "$src" && bash "$tmp/again.sh") >"$tmp/out" 2>"$tmp/err"
status=$?
[ $status -eq 0 ] || fail "with the logs: exit status $status, expected 0; the report: $(cat "$tmp/out") $(cat "$tmp/err")"
[ "$(tail -n 1 "$tmp/out")" = "A run would work." ] || fail "with the logs: the report ends [$(tail -n 1 "$tmp/out")]"
[ -z "$(find "$board" -name '*.ERR' -o -name 'BLT*')" ] || fail "the check wrote: $(find "$board" -name '*.ERR' -o -name 'BLT*')"

[ $failures -eq 0 ] && echo "all passed"
exit $((failures > 0))
