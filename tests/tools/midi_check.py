#!/usr/bin/env python3
"""Reads a MIDI file with mido (a reader this project did not write) and reports, per
track, the End-of-Track count, whether it is the last event, the note-on count and the
notes left hanging. Prints one line of JSON. Exit 3 when mido is not installed."""
import json
import sys

try:
    import mido
except ImportError:
    print(json.dumps({"ok": False, "error": "mido not installed"}))
    sys.exit(3)


def check(path):
    try:
        midi = mido.MidiFile(path)
    except Exception as error:  # any parse failure is a finding, not a crash
        return {"ok": False, "error": str(error)}

    tracks = []
    ok = True
    for track in midi.tracks:
        eot = [i for i, m in enumerate(track) if m.type == "end_of_track"]
        open_notes = {}
        notes = 0
        for message in track:
            if message.type == "note_on" and message.velocity > 0:
                notes += 1
                key = (message.channel, message.note)
                open_notes[key] = open_notes.get(key, 0) + 1
            elif message.type == "note_off" or (message.type == "note_on" and message.velocity == 0):
                key = (message.channel, message.note)
                if open_notes.get(key, 0) > 0:
                    open_notes[key] -= 1
        hanging = sum(open_notes.values())
        eot_last = len(eot) == 1 and eot[0] == len(track) - 1
        ok = ok and eot_last and hanging == 0
        tracks.append({"eot_count": len(eot), "eot_last": eot_last, "notes": notes, "hanging": hanging})

    return {"ok": ok, "type": midi.type, "ppq": midi.ticks_per_beat, "tracks": tracks}


print(json.dumps(check(sys.argv[1])))
