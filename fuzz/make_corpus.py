#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/ from the sample peer messages
in tests/fixtures. Run it again after changing the fixtures or an input
layout; the fuzz targets' comments describe their layouts."""

import json
import pathlib
import shutil

ROOT = pathlib.Path(__file__).resolve().parent.parent
FIXTURES = ROOT / "tests" / "fixtures"
CORPUS = ROOT / "fuzz" / "corpus"


def fixture(path: str) -> bytes:
    return (FIXTURES / path).read_bytes().rstrip(b"\r\n")


def write(target: str, name: str, data: bytes) -> None:
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def streamerbot_files():
    return sorted((FIXTURES / "streamerbot").glob("*.json"))


def touch_portal_files():
    return sorted((FIXTURES / "touch_portal").glob("*.json"))


# The answers as the link receives them: with the id of the request they answer.
def with_id(text: bytes, request_id: str) -> bytes:
    value = json.loads(text)
    value["id"] = request_id
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode()


def json_round_trip():
    for path in streamerbot_files() + touch_portal_files():
        write("json_round_trip", f"{path.parent.name}-{path.stem}", path.read_bytes())
    write("json_round_trip", "numbers",
          b'[0,-0,-0.0,0.1,1e16,1.5e-7,123456789012345678,9223372036854775807,'
          b'9223372036854775808,18446744073709551615,-9223372036854775808,2.2250738585072014e-308,'
          b'4.9e-324,1.7976931348623157e308,0.30000000000000004,12.5]')
    write("json_round_trip", "strings", '{"":"\\u0000\\n\\"\\\\","é":"\\ud83d\\ude00 ☃","b":[{}, [], null, true]}'.encode())


def streamerbot_message():
    for path in streamerbot_files():
        text = path.read_bytes().rstrip(b"\r\n")
        if path.name == "GetActions.response.json":
            text = with_id(text, "Actions Request")
        elif path.name == "Subscribe.response.json":
            text = with_id(text, "Subscription Request")
        write("streamerbot_message", path.stem, text)


def tp_input(flags: int, cuts: list, lines: list, ending: bytes = b"\n") -> bytes:
    stream = b"".join(line + ending for line in lines)
    return bytes([flags, len(cuts)]) + bytes(c - 1 for c in cuts) + stream


def touch_portal_input():
    pair = fixture("touch_portal/info.json")
    others = [fixture(f"touch_portal/{p.name}") for p in touch_portal_files()
              if p.name not in ("info.json", "info-long.json")]
    write("touch_portal_input", "paired-all", tp_input(0, [], [pair] + others))
    write("touch_portal_input", "paired-all-verbose-crlf", tp_input(1, [], [pair] + others, b"\r\n"))
    write("touch_portal_input", "paired-small-reads", tp_input(0, [1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233] * 4,
                                                               [pair] + others))
    write("touch_portal_input", "unpaired-all", tp_input(1, [7] * 40, others))
    write("touch_portal_input", "paired-long", tp_input(0, [256] * 8, [fixture("touch_portal/info-long.json")] + others[:3]))
    for path in touch_portal_files():
        if path.name.startswith("info"):
            continue
        text = fixture(f"touch_portal/{path.name}")
        write("touch_portal_input", f"paired-{path.stem}", tp_input(0, [], [pair, text, b"not json", text]))


def ws_frame(first: int, payload: bytes) -> bytes:
    """An unmasked server frame, its length in the shortest form."""
    n = len(payload)
    if n < 126:
        head = bytes([first, n])
    elif n < 65536:
        head = bytes([first, 126]) + n.to_bytes(2, "big")
    else:
        head = bytes([first, 127]) + n.to_bytes(8, "big")
    return head + payload


def close_body(code: int, reason: bytes = b"") -> bytes:
    return code.to_bytes(2, "big") + reason


def frame_reader():
    # Streamer.bot's messages as it sends them, whole and in small reads.
    messages = [fixture(f"streamerbot/{p.name}") for p in streamerbot_files()]
    stream = b"".join(ws_frame(0x81, m) for m in messages[:3])
    write("frame_reader", "messages", tp_input(0, [], [stream], b""))
    write("frame_reader", "messages-small-reads-lent",
          tp_input(1, [1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233] * 3, [stream], b""))
    write("frame_reader", "one-large-message", tp_input(1, [], [ws_frame(0x81, max(messages, key=len))], b""))
    # A message in fragments with control frames between them, then a Close.
    hello = messages[0]
    fragments = (ws_frame(0x01, hello[:10]) + ws_frame(0x89, b"ping") + ws_frame(0x00, hello[10:40])
                 + ws_frame(0x8A, b"") + ws_frame(0x00, b"") + ws_frame(0x80, hello[40:]))
    write("frame_reader", "fragments-and-control",
          tp_input(0, [3, 7, 1, 60], [fragments + ws_frame(0x82, b"\x00\xff") + ws_frame(0x88, close_body(1000, b"bye"))], b""))
    check = "✅".encode()
    write("frame_reader", "character-across-fragments",
          tp_input(0, [2, 1], [ws_frame(0x01, check[:2]) + ws_frame(0x80, check[2:])], b""))
    # Close bodies: none, valid codes, reserved codes, a reason that is not UTF-8.
    for name, body in [("empty", b""), ("1000", close_body(1000)), ("1001-reason", close_body(1001, "au revoir ✅".encode())),
                       ("1012", close_body(1012)), ("4999", close_body(4999)), ("65535", close_body(65535)),
                       ("one-byte", b"\x03"), ("1005", close_body(1005)), ("1014", close_body(1014)),
                       ("2999", close_body(2999)), ("bad-reason", close_body(1000, b"\xc3\x28"))]:
        write("frame_reader", f"close-{name}", tp_input(0, [], [ws_frame(0x81, b"{}") + ws_frame(0x88, body)], b""))
    # Faults that fail the connection.
    faults = {
        "reserved-bits": ws_frame(0xC1, b"x"),
        "masked": bytes([0x81, 0x81]) + b"abcd" + b"x",
        "opcode": ws_frame(0x83, b"x"),
        "lone-continuation": ws_frame(0x80, b"x"),
        "message-in-message": ws_frame(0x01, b"a") + ws_frame(0x81, b"b"),
        "fragmented-ping": ws_frame(0x09, b"p"),
        "long-ping": ws_frame(0x89, b"p" * 126),
        "bad-utf8": ws_frame(0x81, b"ok \xc3\x28"),
        "bad-utf8-then-close": ws_frame(0x01, b"\xff") + ws_frame(0x88, close_body(1000)),
        "long-length-form": bytes([0x81, 126, 0, 5]) + b"hello",
        "too-big": bytes([0x81, 127]) + (16 * 1024 * 1024 + 1).to_bytes(8, "big"),
        "too-big-fragments": ws_frame(0x01, b"a") + bytes([0x80, 127]) + (16 * 1024 * 1024).to_bytes(8, "big"),
    }
    for name, data in faults.items():
        write("frame_reader", f"fault-{name}", tp_input(0, [1] * 4, [ws_frame(0x81, b"[1]") + data], b""))


def action_request():
    ids = ["didedudozev_id", "didedudozev_id_ad", "didedudozev_name", "didedudozev_name_ad",
           "didedudozev_list", "didedudozev_list_ad", "didedudozev_clearCredits"]
    for path in touch_portal_files():
        value = json.loads(fixture(f"touch_portal/{path.name}"))
        if value.get("type") != "action" or value.get("actionId") not in ids:
            continue
        data = value.get("data") or []
        name = data[0]["value"].encode() if data else b""
        args = data[1]["value"].encode() if len(data) > 1 else b""
        pick = ids.index(value["actionId"])
        write("action_request", path.stem, bytes([pick]) + name + b"\n" + args)
        if pick < 6:  # the form variant of the same action, logged verbosely
            write("action_request", path.stem + "-form-verbose", bytes([(pick | 1) | 8]) + name + b"\n" + args)
    write("action_request", "unknown-id", bytes([7]) + b"Start Raid Alert\nuser=Alice")
    write("action_request", "args-edges", bytes([2]) + "Scene: BRB\n a = 1 ,b=,=c,d,e=f=g, a=2,\u00a0x\u3000=\u2003y ".encode())
    # A press of each kind from any texts: action, arguments, message, platform.
    fields = {
        "any-by-name": (0, b"Scene: BRB\nmode=fade, user = Ann\n\n"),
        "any-by-id": (1, b"a0ff\nb=1,a=2,b=3\n\n"),
        "any-slider": (2, b"Music volume\nmy,arg=40\n\n"),
        "any-clear-credits": (3, b"\n\n\n"),
        "any-code-trigger": (4, "Confetti\nraider=Ann, viewers = 12\n\n".encode()),
        "any-chat": (5 | 8, "\n\nHydrate! \U0001f4a7 \"hi\"\x01\ntwitch".encode()),
        "any-test-credits": (6, b"\n\n\n"),
    }
    for name, (flags, rest) in fields.items():
        write("action_request", name, bytes([0x80 | flags]) + rest)


if __name__ == "__main__":
    shutil.rmtree(CORPUS, ignore_errors=True)
    json_round_trip()
    streamerbot_message()
    touch_portal_input()
    action_request()
    frame_reader()
    for folder in sorted(CORPUS.iterdir()):
        print(f"{folder.name}: {len(list(folder.iterdir()))} files")
