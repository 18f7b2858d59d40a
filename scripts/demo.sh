#!/usr/bin/env bash
# The demo: builds the plug-in and runs it, in mock mode, between a stand-in
# Touch Portal that shows the plug-in's states live and a stand-in Streamer.bot
# that replays a short stream (tools/demo/stream.script) again and again.
#
#   bash scripts/demo.sh                 until Ctrl-C (or q)
#   bash scripts/demo.sh --duration 40   for 40 seconds (or DEMO_DURATION=40)
#
# On a terminal the states are a table redrawn in place and keys press buttons
# (b, space or enter: run the first Streamer.bot action of the list; h: hold
# that button; t: run the first code trigger; m: send a chat message; s: drag
# the slider of the first action). Without a terminal every change is one line
# of output, and the button is pressed once and held once by itself, a few
# seconds in, as are a code trigger, a chat message and a drag of the slider.
# Either way the button is also pressed while the stand-in Streamer.bot's
# WebSocket server is away, so that the press goes to its HTTP server. Console
# output of the plug-in and of the stand-in Streamer.bot goes to
# build/demo/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  sed -n '2,18s/^# \{0,1\}//p' "$0"
}

duration="${DEMO_DURATION:-}"
while [ $# -gt 0 ]; do
  case "$1" in
    --duration) [ $# -ge 2 ] || { echo "demo: --duration needs a number of seconds" >&2; exit 2; }
                duration=$2; shift 2 ;;
    --duration=*) duration=${1#--duration=}; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "demo: unknown argument $1 (try --help)" >&2; exit 2 ;;
  esac
done
if [ -n "$duration" ] && ! [[ "$duration" =~ ^[1-9][0-9]*$ ]]; then
  echo "demo: the duration must be a whole number of seconds, not '$duration'" >&2
  exit 2
fi

build=build/demo
logs=$build/logs
pids=()
plugin_pid=""
saved_tty=""
[ -t 0 ] && saved_tty=$(stty -g 2>/dev/null || true)

# Ends one process we started: politely first, then for sure.
stop_pid() {
  local pid=$1 i
  kill -TERM "$pid" 2>/dev/null || return 0
  for i in $(seq 1 30); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  trap - EXIT INT TERM HUP
  local pid
  for pid in "${pids[@]}"; do stop_pid "$pid"; done
  if [ -n "$saved_tty" ]; then stty "$saved_tty" 2>/dev/null || true; fi
  if [ -t 1 ]; then printf '\033[?7h\033[?25h'; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

echo "== Installing what the build needs (scripts/setup.sh)"
bash scripts/setup.sh

echo "== Building the plug-in and the two stand-ins in $build"
mkdir -p "$build"
if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDZ_BUILD_TESTS=OFF -DDZ_BUILD_BENCH=OFF \
     >"$build/configure.log" 2>&1; then
  cat "$build/configure.log" >&2
  exit 1
fi
cmake --build "$build" -j"$(nproc)" --target DidedudoZev-Vadu fake-touch-portal fake-streamerbot

plugin=$build/src/DidedudoZev-Vadu
touch_portal=$build/tools/fake-touch-portal
streamerbot=$build/tools/fake-streamerbot

# Something listening on 127.0.0.1:<port>?
port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

if port_busy 12150; then
  echo "demo: port 12150 on 127.0.0.1 is in use. The plug-in's mock mode connects to that port, so the" >&2
  echo "demo needs it for its stand-in Touch Portal: stop whatever listens there (another demo?) and retry." >&2
  exit 1
fi
ws_port=8080
http_port=7474
if port_busy "$ws_port"; then
  echo "== Port $ws_port is taken: the stand-in Streamer.bot takes a free WebSocket port instead"
  ws_port=0
fi
if port_busy "$http_port"; then
  echo "== Port $http_port is taken: the stand-in Streamer.bot takes a free HTTP port instead"
  http_port=0
fi

rm -rf "$logs"
mkdir -p "$logs"

# The stand-in Streamer.bot reads its commands from a pipe that the stream
# script is poured into, pass after pass.
mkfifo "$logs/stream.fifo"
( while cat tools/demo/stream.script; do :; done ) >"$logs/stream.fifo" 2>/dev/null &
pids+=($!)
"$streamerbot" --ws-port "$ws_port" --http-port "$http_port" \
  --actions tests/fixtures/streamerbot/GetActions.response.json \
  <"$logs/stream.fifo" >"$logs/streamerbot.log" 2>&1 &
streamerbot_pid=$!
pids+=("$streamerbot_pid")

# Its first line names the ports it listens on.
ports=""
for _ in $(seq 1 100); do
  ports=$(sed -n 's|.*ws://127\.0\.0\.1:\([0-9]*\)/.*http://127\.0\.0\.1:\([0-9]*\)/.*|\1 \2|p' "$logs/streamerbot.log")
  [ -n "$ports" ] && break
  kill -0 "$streamerbot_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$ports" ]; then
  echo "demo: the stand-in Streamer.bot did not start:" >&2
  cat "$logs/streamerbot.log" >&2
  exit 1
fi
read -r ws_port http_port <<<"$ports"

# The plug-in starts once the stand-in Touch Portal listens: it connects only once.
ready=$logs/touch-portal.ready
( for _ in $(seq 1 300); do [ -s "$ready" ] && exec "$plugin" --mock; sleep 0.1; done
  echo "the stand-in Touch Portal did not start" ) >"$logs/plugin.log" 2>&1 &
plugin_pid=$!
pids+=("$plugin_pid")

view_args=(--view lines)
[ -t 1 ] && view_args=(--view live)
if [ -t 0 ]; then
  view_args+=(--keys)
else
  view_args+=(--press-after 4 --hold-after 9 --code-trigger-after 6 --chat-after 7 --slide-after 13)
fi
# A sample moment (a follow) plays as soon as the plug-in has paired, before
# the stand-in Streamer.bot starts its stream: the plug-in mirrors it as a
# real one, and this stream's totals count it.
view_args+=(--sample-after 0.5)
# The stream script stops the WebSocket server for a few seconds once a pass:
# a press then goes to the HTTP server. A short reconnect delay brings the
# plug-in back to the WebSocket soon after.
view_args+=(--press-when "WebSocket server stopped" --delay 3)
[ -n "$duration" ] && view_args+=(--exit-after "$duration")

echo "== Starting: stand-in Streamer.bot on ws://127.0.0.1:$ws_port/ and http://127.0.0.1:$http_port/,"
echo "   stand-in Touch Portal on 127.0.0.1:12150, and DidedudoZev-Vadu --mock"
[ -t 1 ] && sleep 1

# Ctrl-C reaches every process of the demo at once; the stand-in Touch Portal
# then asks the plug-in to close and the demo goes on to tidy up.
trap ':' INT
status=0
"$touch_portal" "${view_args[@]}" --ws-port "$ws_port" --http-port "$http_port" \
  --tail "plug-in=$logs/plugin.log" --tail "streamer.bot=$logs/streamerbot.log" \
  --ready-file "$ready" || status=$?
trap 'exit 130' INT TERM HUP

# The plug-in ends by itself on Touch Portal's close request.
for _ in $(seq 1 20); do
  kill -0 "$plugin_pid" 2>/dev/null || break
  sleep 0.1
done
echo "Last lines of the plug-in's console:"
tail -n 4 "$logs/plugin.log" | sed 's/^.*\r//; s/^/  /'
if [ "$status" -ne 0 ] && [ "$status" -ne 130 ]; then
  echo "demo: the stand-in Touch Portal ended with status $status" >&2
  exit "$status"
fi
exit 0
