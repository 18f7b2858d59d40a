#!/usr/bin/env bash
# End-to-end smoke test of the Windows program under wine, against the Linux
# stand-ins on 127.0.0.1: the program pairs with the stand-in Touch Portal
# (on the --mock port 12150), connects to the stand-in Streamer.bot, mirrors a
# chat event, triggers an action on a button press, and ends on Ctrl-C.
#   DZ_WINDOWS_BUILD  cross build folder holding src/DidedudoZev-Vadu.exe (build/windows)
#   DZ_LINUX_BUILD    Linux build folder holding the stand-ins (build/ci)
# The program's output and both stand-ins' logs are shown when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."

windows_build=${DZ_WINDOWS_BUILD:-build/windows}
linux_build=${DZ_LINUX_BUILD:-build/ci}

# Run the rest with wine started and kept up (scripts/wine-env.sh).
if [ -z "${DZ_SMOKE_IN_WINE:-}" ]; then
  DZ_SMOKE_IN_WINE=1 exec bash scripts/wine-env.sh "$windows_build" bash "$0" "$@"
fi

program=$windows_build/src/DidedudoZev-Vadu.exe
touch_portal=$linux_build/tools/fake-touch-portal
streamerbot=$linux_build/tools/fake-streamerbot
fixtures=tests/fixtures/streamerbot
mock_port=12150
for file in "$program" "$touch_portal" "$streamerbot"; do
  [ -x "$file" ] || { echo "smoke: $file is missing (build it first)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
finish() {
  status=$?
  exec 7>&- 8>&-
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "$status" -ne 0 ]; then
    for log in plugin touch-portal streamerbot; do
      echo "---- $log" >&2
      cat "$work/$log.out" >&2 || true
    done
  fi
  rm -rf "$work"
}
trap finish EXIT

# Waits until `file` holds the exact text `text` (a fixed string).
wait_for() {
  local file=$1 text=$2 seconds=${3:-30}
  local deadline=$((SECONDS + seconds))
  until grep -qF -- "$text" "$file" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      echo "smoke: FAILED: no '$text' in $(basename "$file") after ${seconds} s" >&2
      return 1
    fi
    sleep 0.2
  done
  echo "smoke: ok: $(basename "$file" .out): $text"
}

# Stand-in Streamer.bot on free ports, commands through a pipe.
mkfifo "$work/streamerbot.in" "$work/touch-portal.in"
"$streamerbot" --ws-port 0 --http-port 0 --action "Smoke Test" <"$work/streamerbot.in" >"$work/streamerbot.out" 2>&1 &
pids+=($!)
exec 7>"$work/streamerbot.in"
wait_for "$work/streamerbot.out" "HTTP server on" 10
read -r ws_port http_port < <(sed -n 's|.*ws://127\.0\.0\.1:\([0-9]*\)/.*http://127\.0\.0\.1:\([0-9]*\)/.*|\1 \2|p' "$work/streamerbot.out")

# Stand-in Touch Portal on the mock port, pointing the plug-in at it; lines
# written to its pipe go to the plug-in. The program's mock mode needs that
# port; another run on this machine (a demo, the benchmark, a soak) may hold
# it for a while: the stand-in is started again until it gets the port,
# within a bound.
listening="listening on 127.0.0.1:$mock_port"
port_deadline=$((SECONDS + 120))
pipe_open=
while :; do
  "$touch_portal" --port $mock_port --ws-port "$ws_port" --http-port "$http_port" --delay 1 \
    <"$work/touch-portal.in" >"$work/touch-portal.out" 2>&1 &
  touch_portal_pid=$!
  pids+=($touch_portal_pid)
  [ -n "$pipe_open" ] || { exec 8>"$work/touch-portal.in"; pipe_open=1; }
  start_deadline=$((SECONDS + 10))
  until grep -qF -- "$listening" "$work/touch-portal.out" 2>/dev/null || ! kill -0 "$touch_portal_pid" 2>/dev/null ||
    [ $SECONDS -ge $start_deadline ]; do
    sleep 0.2
  done
  grep -qF -- "$listening" "$work/touch-portal.out" 2>/dev/null && break
  if kill -0 "$touch_portal_pid" 2>/dev/null || [ $SECONDS -ge $port_deadline ]; then
    echo "smoke: FAILED: the stand-in Touch Portal is not listening on port $mock_port (taken? stop whatever listens there, a demo?)" >&2
    exit 1
  fi
  sleep 1
done
echo "smoke: ok: touch-portal: $listening"

wine "$program" --mock >"$work/plugin.out" 2>&1 &
plugin=$!
pids+=($plugin)

# Pairs, connects, publishes the connection state and the action list.
wait_for "$work/touch-portal.out" '<- {"id":"Vadu_DidedudoZev","type":"pair"}' 60
wait_for "$work/plugin.out" "Paired with Touch Portal ✅"
wait_for "$work/streamerbot.out" '"request":"Subscribe"'
wait_for "$work/touch-portal.out" '<- {"id":"didedudozev_connected","type":"stateUpdate","value":"Connected"}'
wait_for "$work/touch-portal.out" '<- {"id":"actionList","type":"choiceUpdate","value":["Smoke Test"]}'

# A Twitch chat message (current server shape) becomes three states.
echo "send-file $fixtures/Twitch.ChatMessage.v3.json" >&7
wait_for "$work/touch-portal.out" '<- {"id":"twitch_last_chat_displayname","type":"stateUpdate","value":"QuietFox"}'
wait_for "$work/touch-portal.out" '<- {"id":"twitch_last_chat_username","type":"stateUpdate","value":"quietfox"}'
wait_for "$work/touch-portal.out" '<- {"id":"twitch_last_chat_msg","type":"stateUpdate","value":"hello chat foxWave"}'

# A button press on "Run action from the list" runs the action over the WebSocket.
echo '{"type":"action","pluginId":"Vadu_DidedudoZev","actionId":"didedudozev_list","data":[{"id":"actionList","value":"Smoke Test"},{"id":"didedudozev_list_args","value":"user=Ann"}]}' >&8
wait_for "$work/streamerbot.out" 'press over the WebSocket: {"action":{"name":"Smoke Test"},"args":{"user":"Ann"},"id":"Trigger Action 1","request":"DoAction"}'
wait_for "$work/plugin.out" "Smoke Test [user=Ann]"

# Ctrl-C (wine turns SIGINT into the console's Ctrl-C event) ends it cleanly.
kill -INT "$plugin"
wait_for "$work/plugin.out" "Shutting down..." 10
status=0
wait "$plugin" || status=$?
if [ "$status" -ne 0 ]; then
  echo "smoke: FAILED: the program ended with status $status after Ctrl-C" >&2
  exit 1
fi
echo "smoke: ok: exit status 0 after Ctrl-C"
echo "smoke: passed"
