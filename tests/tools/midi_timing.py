#!/usr/bin/env python3
"""Reads a MIDI file with mido (a reader this project did not write) and prints, as one
line of JSON, its ticks per quarter note, its first tempo in BPM, the time of its last
event that is not an End-of-Track, and the time of every note-on, all in seconds with
the file's own tempo map. Exit 3 when mido is not installed."""
import json
import sys

try:
    import mido
except ImportError:
    print(json.dumps({"ok": False, "error": "mido not installed"}))
    sys.exit(3)


def timing(path):
    midi = mido.MidiFile(path)
    tempo = next((m.tempo for t in midi.tracks for m in t if m.type == "set_tempo"), 500000)
    now, onsets, content_end = 0.0, [], 0.0
    for message in midi:
        now += message.time
        if message.type != "end_of_track":
            content_end = now
        if message.type == "note_on" and message.velocity > 0:
            onsets.append(round(now, 6))
    return {"ok": True, "ticksPerQuarter": midi.ticks_per_beat, "tempoBpm": 60000000.0 / tempo,
            "contentEnd": content_end, "onsets": onsets}


if __name__ == "__main__":
    print(json.dumps(timing(sys.argv[1])))
