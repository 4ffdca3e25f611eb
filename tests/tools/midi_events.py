#!/usr/bin/env python3
"""Reads a MIDI file with mido and prints one line of JSON: per track its track and
instrument names and its note events as [on, channel (1-16), note, absolute tick]
(a note-on with velocity 0 counts as off). Exit 3 when mido is not installed."""
import json
import sys

try:
    import mido
except ImportError:
    print(json.dumps({"error": "mido not installed"}))
    sys.exit(3)

try:
    midi = mido.MidiFile(sys.argv[1])
except Exception as error:
    print(json.dumps({"error": str(error)}))
    sys.exit(1)

tracks = []
for track in midi.tracks:
    now = 0
    names, instruments, notes = [], [], []
    for m in track:
        now += m.time
        if m.type == "track_name":
            names.append(m.name)
        elif m.type == "instrument_name":
            instruments.append(m.name)
        elif m.type in ("note_on", "note_off"):
            on = m.type == "note_on" and m.velocity > 0
            notes.append([1 if on else 0, m.channel + 1, m.note, now])
    tracks.append({"names": names, "instruments": instruments, "notes": notes})
print(json.dumps({"type": midi.type, "ppq": midi.ticks_per_beat, "tracks": tracks}))
