#!/usr/bin/env python3
"""Independent checks for the note-bar thumbnails, written without the project's code.

  thumbnail_check.py bars MIDI WIDTH HEIGHT [content]
      Reads MIDI with mido and prints, as JSON, the bar rectangles the thumbnail rules
      predict ({"bars": [[x, y, width, height, velocity127], ...]}, drawing order). The
      picture spans what playback plays, to the bar line at or after the last note; with
      "content", to the last event.
  thumbnail_check.py png FILE
      Decodes a PNG with zlib and struct only and prints width, height, colour type,
      bit depth and the pixels as one "rrggbbaa" hex string per row.

Exit 3 when mido is not installed."""
import json
import math
import struct
import sys
import zlib


def playback_end(midi):
    """The bar line at or after the last note, by the time signatures (4/4 before any)."""
    tpq = midi.ticks_per_beat
    last_note = -1
    metres = []
    for track in midi.tracks:
        now = 0
        for message in track:
            now += message.time
            if message.type in ("note_on", "note_off"):
                last_note = max(last_note, now)
            elif message.type == "time_signature":
                metres.append((now, message.numerator, message.denominator))
    if last_note < 0:
        return 0
    bar_start, bar_length = 0.0, 4.0 * tpq
    for when, numerator, denominator in sorted(metres, key=lambda m: m[0]):
        if when > last_note:
            break
        bar_start, bar_length = when, numerator * 4.0 * tpq / denominator
    bars_needed = math.ceil((last_note - bar_start) / bar_length - 1e-9)
    return bar_start + max(0, bars_needed) * bar_length


def bars(path, width, height, content=False):
    try:
        import mido
    except ImportError:
        print(json.dumps({"error": "mido not installed"}))
        sys.exit(3)

    midi = mido.MidiFile(path)
    tpq = midi.ticks_per_beat
    pending = {}
    notes = []
    last_event = 0
    for index, track in enumerate(midi.tracks):
        events = []
        now = 0
        for message in track:
            now += message.time
            events.append((now, message))

        def is_off(m):
            return m.type == "note_off" or (m.type == "note_on" and m.velocity == 0)

        # The MIDI reader orders note-offs before note-ons of the same tick.
        events.sort(key=lambda e: (e[0], 0 if is_off(e[1]) else 1))
        track_end = 0
        for when, message in events:
            if message.type != "end_of_track":
                track_end = when
            if message.type == "note_on" and message.velocity > 0:
                pending.setdefault((message.channel, message.note), []).append((when, message.velocity, index))
            elif is_off(message):
                waiting = pending.get((message.channel, message.note))
                if waiting:
                    start, velocity, _ = waiting.pop(0)
                    duration = when - start
                    if duration <= 0:
                        duration = tpq // 4
                    notes.append((start, duration, message.note, velocity))
        last_event = max(last_event, track_end)

    for key in sorted(pending):
        for start, velocity, _ in pending[key]:
            notes.append((start, tpq, key[1], velocity))

    if not notes:
        return {"bars": []}

    low = min(n[2] for n in notes)
    high = max(n[2] for n in notes)
    minimum = max(n[0] for n in notes) + tpq * 0.25
    length = minimum if last_event <= 0 or last_event < minimum else last_event
    if not content and playback_end(midi) > 0:
        length = playback_end(midi)

    pad = int((high - low) * 0.1)
    if pad < 3:
        pad = 2
    top = min(high + pad, 127)
    bottom = max(low - pad, 0)
    span = (top - bottom) or 1
    d = span // 4
    if d < 2:
        d = 1
    bar_height = 2 if height // d >= 2 else 1

    result = []
    for start, duration, note, velocity in notes:
        x = int(start / length * width)
        end = int((start + duration) / length * width)
        y = int((top - note) / span * (height - 1))
        w = end - x
        if w < 3:
            w = 3 if duration > 0.01 else 2
        x = min(max(x, 0), width - 1)
        y = min(max(y, 0), height - 1)
        result.append([x, y, min(w, width - x), min(bar_height, height - y), velocity])
    return {"bars": result}


def png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return {"error": "bad signature"}
    pos = 8
    header = None
    idat = b""
    ended = False
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        if zlib.crc32(kind + body) & 0xffffffff != crc:
            return {"error": "bad crc in " + kind.decode("latin-1")}
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            ended = True
            break
        pos += 12 + length
    if header is None or not ended:
        return {"error": "missing IHDR or IEND"}
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        return {"width": width, "height": height, "depth": depth, "colour": colour, "error": "unsupported layout"}
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    pos = 0
    for _ in range(height):
        kind = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        previous = line
        if channels == 3:
            line = bytearray(b"".join(bytes(line[i:i + 3]) + b"\xff" for i in range(0, stride, 3)))
        rows.append(line.hex())
    return {"width": width, "height": height, "depth": depth, "colour": colour, "rows": rows}


if __name__ == "__main__":
    if sys.argv[1] == "bars":
        content = len(sys.argv) > 5 and sys.argv[5] == "content"
        print(json.dumps(bars(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), content)))
    else:
        print(json.dumps(png(sys.argv[2])))
