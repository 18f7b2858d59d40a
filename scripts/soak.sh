#!/usr/bin/env bash
# The soak run (by hand, not in CI): the release program in mock mode between
# the stand-in Touch Portal and the stand-in Streamer.bot for MINUTES minutes
# (30 by default), with mixed stream events at about 30 a second, a button
# press every second and Streamer.bot killed and started again every minute.
#
#   bash scripts/soak.sh            30 minutes
#   bash scripts/soak.sh 5          5 minutes
#   bash scripts/soak.sh 5 --rate 50 --restart-every 30 --down-for 5
#
# Reports the program's resident memory and open file descriptors at start and
# end, the events sent and the lines Touch Portal received, and any press lost,
# repeated or out of order; exits 1 when a press was lost, repeated or out of order, or the
# program ended. Logs and the summary go to build/soak/. Needs port 12150 (the
# port of the program's mock mode) free. The build runs one job (SOAK_JOBS=2 for two).
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=30
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+([.][0-9]+)?$ ]]; then
  minutes=$1
  shift
fi
case "${1:-}" in
  -h|--help) sed -n '2,15s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac

bash scripts/setup.sh

build=build/release
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset release >/dev/null
fi
mkdir -p build/soak
if ! cmake --build "$build" --target DidedudoZev-Vadu fake-touch-portal fake-streamerbot -j"${SOAK_JOBS:-1}" \
     >build/soak/build.log 2>&1; then
  cat build/soak/build.log >&2
  exit 1
fi

if (exec 3<>/dev/tcp/127.0.0.1/12150) 2>/dev/null; then
  echo "soak: port 12150 on 127.0.0.1 is in use (a demo?); the program's mock mode needs it" >&2
  exit 1
fi

exec python3 scripts/soak.py --minutes "$minutes" --build "$build" --logs build/soak "$@"
