"""The soak run's driver (started by scripts/soak.sh; not part of CI).

Runs the release program in mock mode between the stand-in Touch Portal and the
stand-in Streamer.bot for a number of minutes: mixed stream events at a steady
rate, a button press every second, and Streamer.bot killed and started again
every minute. At the end it reports the program's resident memory and open
file descriptors at the start and at the end, the events sent and the lines
Touch Portal received, and every press lost, repeated or out of order. A
press made while Streamer.bot is down fails at once (there is no HTTP server
then either) and says so on the plug-in's console: it counts as failed, not
lost.

Chat messages carry a number in their text ("soak <n>") and presses a number
in their arguments ("seq=<n>"), so that the reports can tell what went where.
"""

import argparse
import json
import os
import random
import re
import subprocess
import sys
import threading
import time

# How the stand-in Streamer.bot logs a press: over HTTP, or over the WebSocket.
PRESS_PREFIXES = ("HTTP POST /DoAction ", "press over the WebSocket: ")

STREAM_FIXTURES = [
    "Twitch.Follow.v2.json", "Twitch.Sub.v3.json", "Twitch.ReSub.v3.json", "Twitch.GiftSub.v3.json",
    "Twitch.GiftBomb.v3.json", "Twitch.Cheer.v3.json", "Twitch.Raid.v2.json", "YouTube.Message.json",
    "StreamElements.Tip.v2.json", "Streamlabs.Donation.json", "Twitch.PollCreated.v2.json",
    "Twitch.PollUpdated.v2.json", "Twitch.PollCompleted.v2.json", "Twitch.PredictionCreated.v2.json",
    "Twitch.PredictionLocked.v2.json", "Twitch.PredictionCompleted.v2.json", "Twitch.HypeTrainStart.v2.json",
    "Twitch.HypeTrainLevelUp.v2.json", "Twitch.HypeTrainEnd.v2.json",
]
CHAT_SHARE = 0.7  # chat dominates a real stream's events


def read_fixture(root, name):
    with open(os.path.join(root, "tests", "fixtures", "streamerbot", name), encoding="utf-8") as f:
        return f.read().strip()


def chat_event(template, n):
    return template.replace("hello chat foxWave", "soak %d" % n)


def press_line(n):
    return json.dumps({"type": "action", "pluginId": "Vadu_DidedudoZev", "actionId": "didedudozev_name",
                       "data": [{"id": "didedudozev_name.action", "value": "Soak"},
                                {"id": "didedudozev_name.args", "value": "seq=%d" % n}]},
                      separators=(",", ":"))


def process_figures(pid):
    """(resident memory in KiB, open file descriptors) of a running process."""
    rss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return rss, len(os.listdir("/proc/%d/fd" % pid))


class Streamerbot:
    """One run of the stand-in Streamer.bot process, and what its output says."""

    def __init__(self, tool, ws_port, http_port, log, counts):
        self.counts = counts
        self.log = log
        self.proc = subprocess.Popen([tool, "--ws-port", str(ws_port), "--http-port", str(http_port),
                                      "--action", "Soak"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True, encoding="utf-8", bufsize=1)
        self.ports = None
        self.ready = threading.Event()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()
        if not self.ready.wait(10) or self.ports is None:
            raise SystemExit("soak: the stand-in Streamer.bot did not start")

    def read(self):
        clients = 0
        for line in self.proc.stdout:
            self.log.write(line)
            m = re.match(r"WebSocket server on ws://127\.0\.0\.1:(\d+)/, HTTP server on http://127\.0\.0\.1:(\d+)/", line)
            if m:
                self.ports = (int(m.group(1)), int(m.group(2)))
                self.ready.set()
            elif re.match(r"WebSocket client \d+ connected", line):
                clients += 1
                self.counts.connections += 1
            elif re.match(r"WebSocket client \d+ gone", line):
                clients -= 1
            elif line.startswith("sent "):
                self.counts.events_sent += 1
                if clients > 0:
                    self.counts.events_delivered += 1
                    m = re.search(r'"message":"soak (\d+)"', line)
                    if m:
                        self.counts.chat_delivered.add(int(m.group(1)))
            elif line.startswith(PRESS_PREFIXES):
                body = line.split(" ", 3)[3] if line.startswith("HTTP") else line[len(PRESS_PREFIXES[1]):]
                try:
                    seq = int(json.loads(body)["args"]["seq"])
                except (ValueError, KeyError, TypeError):
                    seq = -1
                with self.counts.lock:
                    self.counts.presses_received.append(seq)
        self.ready.set()

    def send(self, text):
        try:
            self.proc.stdin.write("send " + text + "\n")
            self.proc.stdin.flush()
            return True
        except (BrokenPipeError, ValueError):
            return False

    def kill(self):
        self.proc.kill()
        self.proc.wait()
        self.reader.join(5)


class Counts:
    def __init__(self):
        self.lock = threading.Lock()
        self.events_sent = 0        # events the stand-in Streamer.bot sent
        self.events_delivered = 0   # of those, sent while the plug-in was connected
        self.connections = 0
        self.presses_received = []  # press numbers, in arrival order
        self.lines_out = 0          # lines the stand-in Touch Portal received
        self.chat_mirrored = []     # chat numbers mirrored, in arrival order
        self.chat_delivered = set() # chat numbers sent while the plug-in was connected


def read_touch_portal(proc, log, counts):
    for line in proc.stdout:
        log.write(line)
        if line.startswith("[touch-portal] <- "):
            counts.lines_out += 1
            m = re.search(r'"id":"twitch_last_chat_msg","type":"stateUpdate","value":"soak (\d+)"', line)
            if m:
                counts.chat_mirrored.append(int(m.group(1)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--rate", type=float, default=30, help="events a second")
    parser.add_argument("--restart-every", type=float, default=60, help="seconds between Streamer.bot restarts")
    parser.add_argument("--down-for", type=float, default=3, help="seconds Streamer.bot stays away")
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--logs", default="build/soak")
    args = parser.parse_args()

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    program = os.path.join(args.build, "src", "DidedudoZev-Vadu")
    sb_tool = os.path.join(args.build, "tools", "fake-streamerbot")
    tp_tool = os.path.join(args.build, "tools", "fake-touch-portal")
    os.makedirs(args.logs, exist_ok=True)
    sb_log = open(os.path.join(args.logs, "streamerbot.log"), "w", encoding="utf-8")
    tp_log = open(os.path.join(args.logs, "touch-portal.log"), "w", encoding="utf-8")
    program_log = open(os.path.join(args.logs, "plugin.log"), "w", encoding="utf-8")

    chat = read_fixture(root, "Twitch.ChatMessage.v3.json")
    others = [read_fixture(root, name) for name in STREAM_FIXTURES]
    rng = random.Random(12)
    counts = Counts()
    processes = []

    def stop_all():
        for p in processes:
            if p.poll() is None:
                p.kill()
                p.wait()

    try:
        sb = Streamerbot(sb_tool, 0, 0, sb_log, counts)
        processes.append(sb.proc)
        ws_port, http_port = sb.ports
        tp = subprocess.Popen([tp_tool, "--ws-port", str(ws_port), "--http-port", str(http_port), "--delay", "1"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, encoding="utf-8", bufsize=1)
        processes.append(tp)
        first = tp.stdout.readline()
        tp_log.write(first)
        if "listening on" not in first:
            raise SystemExit("soak: the stand-in Touch Portal did not start: " + first)
        threading.Thread(target=read_touch_portal, args=(tp, tp_log, counts), daemon=True).start()
        plugin = subprocess.Popen([program, "--mock"], stdout=program_log, stderr=subprocess.STDOUT)
        processes.append(plugin)

        deadline = time.monotonic() + 15
        while counts.lines_out < 3 and time.monotonic() < deadline:
            time.sleep(0.1)
        if counts.lines_out < 3:
            raise SystemExit("soak: the plug-in did not connect; see " + args.logs)
        start_figures = process_figures(plugin.pid)
        peak_rss = start_figures[0]
        print("soak: %s minutes, %g events/s, a press a second, Streamer.bot killed every %g s for %g s"
              % (args.minutes, args.rate, args.restart_every, args.down_for), flush=True)
        print("soak: at start: RSS %d KiB, %d open file descriptors" % start_figures, flush=True)

        began = time.monotonic()
        end = began + args.minutes * 60
        next_event = began
        next_press = began
        next_restart = began + args.restart_every
        next_sample = began + 10
        chat_n = 0
        press_n = 0
        restarts = 0
        down_until = None
        while True:
            now = time.monotonic()
            if now >= end:
                break
            if down_until is not None and now >= down_until:
                sb = Streamerbot(sb_tool, ws_port, http_port, sb_log, counts)
                processes.append(sb.proc)
                down_until = None
            if down_until is None and now >= next_restart:
                sb.kill()
                restarts += 1
                down_until = now + args.down_for
                next_restart = now + args.restart_every
            if now >= next_press:
                tp.stdin.write(press_line(press_n) + "\n")
                tp.stdin.flush()
                press_n += 1
                next_press += 1
            if now >= next_event:
                if down_until is None:
                    if rng.random() < CHAT_SHARE:
                        sb.send(chat_event(chat, chat_n))
                        chat_n += 1
                    else:
                        sb.send(rng.choice(others))
                next_event += 1 / args.rate
            if now >= next_sample:
                peak_rss = max(peak_rss, process_figures(plugin.pid)[0])
                next_sample += 10
                done = (now - began) / (end - began)
                print("soak: %3d%%  events sent %d, lines out %d, presses %d/%d, restarts %d"
                      % (done * 100, counts.events_sent, counts.lines_out, len(counts.presses_received), press_n,
                         restarts), flush=True)
            time.sleep(max(0.0, min(next_event, next_press) - time.monotonic()))

        if down_until is not None:
            sb = Streamerbot(sb_tool, ws_port, http_port, sb_log, counts)
            processes.append(sb.proc)
        # The last presses need a moment (and, after a restart, a reconnection).
        deadline = time.monotonic() + 15
        while len(counts.presses_received) < press_n and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(1)
        alive = plugin.poll() is None
        end_figures = process_figures(plugin.pid) if alive else (0, 0)
        peak_rss = max(peak_rss, end_figures[0])
    finally:
        stop_all()

    with counts.lock:
        received = list(counts.presses_received)
    seen = {}
    for n in received:
        seen[n] = seen.get(n, 0) + 1
    lost = [n for n in range(press_n) if n not in seen]
    repeated = sorted(n for n, k in seen.items() if k > 1)
    out_of_order = sum(1 for a, b in zip(received, received[1:]) if b < a)
    mirrored = counts.chat_mirrored
    chat_repeated = len(mirrored) - len(set(mirrored))
    # Sent while connected yet never mirrored: Streamer.bot was killed with
    # them still on their way, or they were lost.
    chat_missing = len(counts.chat_delivered - set(mirrored))
    chat_out_of_order = sum(1 for a, b in zip(mirrored, mirrored[1:]) if b < a)
    with open(os.path.join(args.logs, "plugin.log"), encoding="utf-8", errors="replace") as f:
        plugin_text = f.read()
    failed_triggers = plugin_text.count("Failed to trigger action")
    # Neither received nor reported failed.
    unaccounted = max(0, len(lost) - failed_triggers)
    dropped = plugin_text.count("Touch Portal action dropped")

    summary = [
        "soak: %.1f minutes, %d Streamer.bot restarts, %d connections; the plug-in %s"
        % ((time.monotonic() - began) / 60, restarts, counts.connections, "ran throughout" if alive else "HAD ENDED"),
        "  RSS: %d KiB at start, %d KiB at end (peak sampled %d KiB)" % (start_figures[0], end_figures[0], peak_rss),
        "  open file descriptors: %d at start, %d at end" % (start_figures[1], end_figures[1]),
        "  events in: %d sent by Streamer.bot, %d of them while the plug-in was connected"
        % (counts.events_sent, counts.events_delivered),
        "  lines out: %d received by Touch Portal" % counts.lines_out,
        "  chat messages: %d sent, %d while connected, %d mirrored; repeated %d, out of order %d, "
        "sent while connected but not mirrored %d"
        % (chat_n, len(counts.chat_delivered), len(set(mirrored)), chat_repeated, chat_out_of_order, chat_missing),
        "  presses: %d made, %d received; not received %d%s (%d failed triggers, %d unaccounted), repeated %d%s, "
        "out of order %d; %d dropped"
        % (press_n, len(received), len(lost), (" " + str(lost[:20])) if lost else "", failed_triggers, unaccounted,
           len(repeated), (" " + str(repeated[:20])) if repeated else "", out_of_order, dropped),
    ]
    text = "\n".join(summary)
    print(text, flush=True)
    with open(os.path.join(args.logs, "summary.txt"), "w", encoding="utf-8") as f:
        f.write(text + "\n")
    return 0 if alive and not unaccounted and not repeated and not out_of_order else 1


if __name__ == "__main__":
    sys.exit(main())
