#!/usr/bin/env python3
"""Plays the application's side of the link for the host check, written from the
wire format: listens on loopback, answers the handshake, and on each command file
from the session script sends sync mode, file, play, seek, a stack set's swap at the
next bar or stop. The plug-in's answers to a swap go to the log and to DIR/swaps."""
import os, socket, struct, sys, threading, time

MAGIC = 0xF2B49E2C
HANDSHAKE, HANDSHAKE_ACK, DAW_INFO, TEXT, PLAY, STOP, SYNC_MODE = 1, 2, 3, 6, 10, 11, 13
ARM_SWAP, SWAP_DONE, SWAP_FAILED = 15, 16, 17
SYNC = {"immediate": 0, "beat": 1, "bar": 2}

check_dir, port, midi_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
attacks_path, attack_bars = (sys.argv[4], sys.argv[5]) if len(sys.argv) > 5 else ("", "0")
files = os.path.dirname(midi_path)
log = open(os.path.join(check_dir, "peer.log"), "w", buffering=1)
send_lock = threading.Lock()


def frame(kind, payload=b""):
    message = struct.pack("<BBxxId", 1, kind, len(payload), time.monotonic()) + payload
    return struct.pack("<II", MAGIC, len(message)) + message


def send(conn, kind, payload=b"", note=""):
    with send_lock:
        conn.sendall(frame(kind, payload))
    log.write("%.3f sent %d %s\n" % (time.monotonic(), kind, note))


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def reader(conn):
    try:
        while True:
            magic, size = struct.unpack("<II", read_exact(conn, 8))
            message = read_exact(conn, size)
            kind = message[1]
            if kind == HANDSHAKE:
                send(conn, HANDSHAKE_ACK, b"Tessaro App v1.0.5", "ack")
                open(os.path.join(check_dir, "connected"), "w").close()
            elif kind in (SWAP_DONE, SWAP_FAILED):
                payload = message[16:]
                swap_id = struct.unpack_from("<I", payload)[0] if len(payload) >= 4 else 0
                answer = ("done %d %.1f" % (swap_id, struct.unpack_from("<d", payload, 4)[0]) if kind == SWAP_DONE
                          else "failed %d %d" % (swap_id, payload[4] if len(payload) >= 5 else 0))
                log.write("%.3f swap %s\n" % (time.monotonic(), answer))
                with open(os.path.join(check_dir, "swaps"), "a") as f:
                    f.write(answer + "\n")
            elif kind == DAW_INFO:
                tempo, playing = struct.unpack_from("<d?", message, 16)
                moving = message[16 + 72]
                log.write("%.3f daw playing=%d moving=%d\n" % (time.monotonic(), playing, moving))
    except (EOFError, OSError):
        log.write("connection closed\n")


server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(1)
server.settimeout(30)
conn, _ = server.accept()
threading.Thread(target=reader, args=(conn,), daemon=True).start()

command_file = os.path.join(check_dir, "command")
last_heartbeat = 0.0
while True:
    if time.monotonic() - last_heartbeat > 3:
        send(conn, TEXT, b"HEARTBEAT")
        last_heartbeat = time.monotonic()
    if not os.path.exists(command_file):
        time.sleep(0.005)
        continue
    words = open(command_file).read().split()
    os.remove(command_file)
    if words[0] == "play":
        send(conn, SYNC_MODE, bytes([SYNC[words[1]]]), words[1])
        send(conn, TEXT, ("FILE_READY:%s|check.mid|8|false" % midi_path).encode(), "file")
        time.sleep(0.05)
        send(conn, PLAY, b"", "play")
    elif words[0] == "playonce":
        send(conn, SYNC_MODE, bytes([SYNC[words[1]]]), words[1])
        send(conn, TEXT, ("FILE_READY:%s|attacks.mid|%s|false" % (attacks_path, attack_bars)).encode(), "file")
        time.sleep(0.05)
        send(conn, PLAY, b"", "play")
    elif words[0] == "playset":
        # playset NAME BARS MODE: a stack set's file, looped
        send(conn, SYNC_MODE, bytes([SYNC[words[3]]]), words[3])
        send(conn, TEXT, ("FILE_READY:%s/set-%s.mid|Stack %s|%s|true" % (files, words[1], words[1], words[2])).encode(), "set " + words[1])
        time.sleep(0.05)
        send(conn, PLAY, b"", "play")
    elif words[0] == "swap":
        # swap NAME BARS [MASK ID]: the changed set, then the swap at the next bar line
        mask, swap_id = (int(words[3]), int(words[4])) if len(words) > 4 else (0, 7)
        send(conn, TEXT, ("FILE_READY:%s/set-%s.mid|Stack %s|%s|true" % (files, words[1], words[1], words[2])).encode(), "set " + words[1])
        send(conn, ARM_SWAP, struct.pack("<III", int(float(words[2]) * 4 * 480), mask, swap_id), "arm %d mask %d" % (swap_id, mask))
    elif words[0] == "refuse":
        # refuse NAME BARS ID: the set from outside the plug-in's folder, then its swap
        outside = os.path.join(check_dir, "set-%s.mid" % words[1])
        with open(os.path.join(files, "set-%s.mid" % words[1]), "rb") as source, open(outside, "wb") as copy:
            copy.write(source.read())
        send(conn, TEXT, ("FILE_READY:%s|Stack %s|%s|true" % (outside, words[1], words[2])).encode(), "outside set " + words[1])
        send(conn, ARM_SWAP, struct.pack("<III", int(float(words[2]) * 4 * 480), 15, int(words[3])), "arm %s" % words[3])
    elif words[0] == "playloop":
        send(conn, SYNC_MODE, bytes([SYNC[words[1]]]), words[1])
        send(conn, TEXT, ("FILE_READY:%s/loop-plugin.mid|loop.mid|4|true" % files).encode(), "loop")
        time.sleep(0.05)
        send(conn, PLAY, b"", "play")
    elif words[0] == "seek":
        send(conn, TEXT, ("SEEK:" + words[1]).encode(), "seek")
    elif words[0] == "stop":
        send(conn, STOP, b"", "stop")
    elif words[0] == "quit":
        break
conn.close()
