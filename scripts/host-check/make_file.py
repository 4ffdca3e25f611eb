#!/usr/bin/env python3
"""The host check's files, at 120 BPM in 4/4 and 480 ticks a quarter.
  make_file.py OUT.mid          eight bars: a note on every beat, pitch 60 on each bar's
                                first beat and 64 on the others, so any beat or bar offset
                                shows in the pitches; the velocity is 100 plus the bar's
                                number, so a seek's target shows too
  make_file.py loop OUT.mid     a 4-bar loop: pitch 36 on its first beat, 42 on the others,
                                and a hit of length 0 (49) on its last tick, the bar line
                                that closes it, where its End of Track lies
  make_file.py cells DIR        two stack sets of four 2-bar cells (drums, bass, harmony,
                                melody): DIR/a-*.mid and DIR/b-*.mid, b with other notes in
                                every cell but the drums
  make_file.py meters DIR       two-bar sets of four rows in 4/4, 3/4, 6/8, 5/4 and 7/8, as
                                the application merges them (a conductor track, then a track
                                a row): DIR/set-m44-a.mid and -b.mid, m34, m68, m54, m78; a on
                                channels 1-4, b on 5-8, a note on every beat (see meter_set)
  make_file.py lengths DIR      sets of four rows in 4/4 whose notes cross bar lines, as the
                                application merges them: DIR/set-len-a.mid of two bars on
                                channels 1-4 and DIR/set-len-b.mid of three bars on 5-8 (see
                                crossing_set)"""
import os, struct, sys

TPQ = 480


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def write(path, notes, end):
    """notes: (tick, length, channel 0-15, pitch, velocity); the End of Track at end."""
    events = bytearray(b"\x00\xff\x51\x03" + (500000).to_bytes(3, "big") + b"\x00\xff\x58\x04\x04\x02\x18\x08")
    last = 0
    for tick, _, data in ordered(notes):
        events += vlq(tick - last) + data
        last = tick
    events += vlq(end - last) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TPQ))
        f.write(b"MTrk" + struct.pack(">I", len(events)) + events)


def ordered(notes):
    """Note events in time order: at one tick the note-offs of earlier notes, then the
    note-ons, and a note of length 0 ends right after its own note-on."""
    out = []
    for i, (tick, length, channel, pitch, velocity) in enumerate(notes):
        out.append((tick, 1, i, 0, bytes([0x90 | channel, pitch, velocity])))
        out.append((tick + length, 0 if length > 0 else 1, i, 1, bytes([0x80 | channel, pitch, 0])))
    out.sort(key=lambda e: (e[0], e[1], e[2], e[3]))
    return [(tick, None, data) for tick, _, _, _, data in out]


def check(path):
    write(path, [(beat * TPQ, 400, 0, 60 if beat % 4 == 0 else 64, 100 + beat // 4) for beat in range(32)], 31 * TPQ + 400)


def loop(path):
    notes = [(beat * TPQ, 120, 9, 36 if beat == 0 else 42, 100) for beat in range(16)]
    notes.append((16 * TPQ, 0, 9, 49, 110))
    write(path, notes, 16 * TPQ)


def cells(folder):
    bar = 4 * TPQ
    for name, shift in (("a", 0), ("b", 1)):
        drums = [(beat * TPQ, 0, 9, 36 if beat % 2 == 0 else 38, 100) for beat in range(8)]
        drums += [(beat * TPQ + TPQ // 2, 60, 9, 42, 80) for beat in range(8)]
        bass = [(b * bar, bar - 60, 1, 40 + 3 * shift + 5 * b, 100) for b in range(2)]
        harmony = [(b * bar, bar - 10, 2, pitch + 2 * shift, 90) for b in range(2) for pitch in (60, 64, 67)]
        melody = [(beat * TPQ, 300, 3, 72 + 7 * shift + beat % 5, 100) for beat in range(8)]
        for row, notes in (("drums", drums), ("bass", bass), ("harmony", harmony), ("melody", melody)):
            write(os.path.join(folder, "%s-%s.mid" % (name, row)), notes, 2 * bar)


ROW_LENGTHS = (240, 480, 360, 120)


def meter_set(numerator, denominator, channel_base):
    """(tick, length, channel 0-15, pitch) of a two-bar set of four rows: row r on channel
    channel_base + r, a note on every beat in key 40 + its beat, but row 1's last note,
    which ends on the set's end in the key of its first."""
    beats = 2 * numerator * 4 // denominator
    notes = []
    for row in range(4):
        for beat in range(beats):
            last = row == 1 and beat == beats - 1
            notes.append((beat * TPQ, ROW_LENGTHS[row], channel_base + row, 40 if last else 40 + beat))
    return notes, beats * TPQ


def write_rows(path, notes, end):
    """A type-1 file: a conductor track, then one track a row (a note's channel), each
    ending at end."""
    tracks = [bytearray(b"\x00\xff\x51\x03" + (500000).to_bytes(3, "big") + vlq(end) + b"\xff\x2f\x00")]
    for row in range(4):
        events, last = bytearray(), 0
        mine = [(t, l, c, p, 100) for t, l, c, p in notes if c % 4 == row]
        for tick, _, data in ordered(mine):
            events += vlq(tick - last) + data
            last = tick
        tracks.append(events + vlq(end - last) + b"\xff\x2f\x00")
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), TPQ))
        for t in tracks:
            f.write(b"MTrk" + struct.pack(">I", len(t)) + t)


METERS = ((4, 4), (3, 4), (6, 8), (5, 4), (7, 8))


def meters(folder):
    for numerator, denominator in METERS:
        for name, base in (("a", 0), ("b", 4)):
            notes, end = meter_set(numerator, denominator, base)
            write_rows(os.path.join(folder, "set-m%d%d-%s.mid" % (numerator, denominator, name)), notes, end)


LENGTH_BARS = {"a": 2, "b": 3}


def crossing_set(bars, channel_base):
    """(tick, length, channel 0-15, pitch) of a 4/4 set of four rows: row r on channel
    channel_base + r has a short note on every beat and one from late in each bar into the
    next, each row's of its own length; the last bar's ends on the set's end. Each note of
    a set has a key of its own."""
    notes = []
    for row in range(4):
        key = 30 + 20 * row
        for bar in range(bars):
            for beat in range(4):
                notes.append(((bar * 4 + beat) * TPQ, 90 + 30 * row, channel_base + row, key))
                key += 1
            on = int((bar * 4 + 2.5 + 0.25 * row) * TPQ)
            off = on + int((1.75 + 0.5 * row) * TPQ) if bar + 1 < bars else bars * 4 * TPQ
            notes.append((on, off - on, channel_base + row, key))
            key += 1
    return notes, bars * 4 * TPQ


def lengths(folder):
    for name, base in (("a", 0), ("b", 4)):
        notes, end = crossing_set(LENGTH_BARS[name], base)
        write_rows(os.path.join(folder, "set-len-%s.mid" % name), notes, end)


if __name__ == "__main__":
    if len(sys.argv) == 2:
        check(sys.argv[1])
    elif sys.argv[1] == "loop":
        loop(sys.argv[2])
    elif sys.argv[1] == "cells":
        cells(sys.argv[2])
    elif sys.argv[1] == "meters":
        meters(sys.argv[2])
    elif sys.argv[1] == "lengths":
        lengths(sys.argv[2])
    else:
        sys.exit(__doc__)
