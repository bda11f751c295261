# The Debian packages that building and testing need, and a check for them.
# Sourced by test.sh, examples/run.sh and .ci/run.

# To build the programs.
build_packages=(cmake make g++ pkg-config libzip-dev libminizip-dev zlib1g-dev libncurses-dev libsqlite3-dev)
# To build and run the tests as well.
test_packages=("${build_packages[@]}" libgtest-dev faketime tmux zip unzip groff-base python3 strace sqlite3)

# need_packages PACKAGE...: returns 0 when every package is installed. Run as
# root it installs the missing ones with apt-get; otherwise it prints the
# apt-get line that installs them and returns 1. Without dpkg (not Debian)
# it checks nothing: CMake then names what it misses.
need_packages() {
  command -v dpkg-query >/dev/null || return 0
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q ' installed$' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing ${missing[*]} ..." >&2
    DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    return
  fi
  echo "Missing Debian packages; install them as root with:" >&2
  echo "apt-get install ${missing[*]}" >&2
  return 1
}
