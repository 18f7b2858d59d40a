#!/usr/bin/env bash
# Runs a command with a private, quiet wine ready for Windows programs:
#   bash scripts/wine-env.sh <build folder> <command> [args...]
# The wine prefix lives in <build folder>/wine-prefix. Wine is started before
# the command and kept running until it ends: a program started under a wine
# that is not up yet can hang, and a wine that shuts down between two programs
# keeps their output pipes open for seconds.
set -euo pipefail

build=$1
shift
mkdir -p "$build"
export WINEPREFIX
WINEPREFIX=$(cd "$build" && pwd)/wine-prefix
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="

keeper_pid=
keeper_dir=$(mktemp -d)
finish() {
  [ -n "$keeper_pid" ] && { exec 9>&-; wait "$keeper_pid" 2>/dev/null || true; }
  wineserver -k 2>/dev/null || true
  rm -rf "$keeper_dir"
}
trap finish EXIT

mkdir -p "$WINEPREFIX"
wineserver -p 2>/dev/null || true   # already running is fine
wine cmd /c exit >/dev/null 2>&1    # the first start also fills the prefix
# A Windows process that lives as long as this script: cmd reading from a pipe
# that only this script holds open for writing.
mkfifo "$keeper_dir/keep"
wine cmd <"$keeper_dir/keep" >/dev/null 2>&1 &
keeper_pid=$!
exec 9>"$keeper_dir/keep"

"$@"
