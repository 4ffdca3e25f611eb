#!/usr/bin/env python3
"""Eight bars at 120 BPM in 4/4: a note on every beat, pitch 60 on each bar's first beat
and 64 on the others, so any beat or bar offset shows in the pitches; the velocity is
100 plus the bar's number, so a seek's target shows too."""
import struct, sys

tpq = 480
events = bytearray()
events += b"\x00\xff\x51\x03" + (500000).to_bytes(3, "big")
events += b"\x00\xff\x58\x04\x04\x02\x18\x08"


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


for beat in range(32):
    pitch = 60 if beat % 4 == 0 else 64
    events += vlq(0 if beat == 0 else tpq - 400) + bytes([0x90, pitch, 100 + beat // 4])
    events += vlq(400) + bytes([0x80, pitch, 0])
events += b"\x00\xff\x2f\x00"
with open(sys.argv[1], "wb") as f:
    f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, tpq))
    f.write(b"MTrk" + struct.pack(">I", len(events)) + events)
