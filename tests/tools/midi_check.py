#!/usr/bin/env python3
"""Reads a MIDI file with mido (a reader this project did not write) and reports, per
track, the End-of-Track count, whether it is the last event, the note-on count, the
notes left hanging, and the timing of the notes: first and last onset, last note end
(ticks), the number of notes one tick long and of notes started while the same key
already sounds (stacked) and the track's name. Prints one line of JSON. Exit 3 when
mido is not installed."""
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
        onsets = []
        ends = []
        one_tick = 0
        stacked = 0
        tick = 0
        for message in track:
            tick += message.time
            if message.type == "note_on" and message.velocity > 0:
                notes += 1
                onsets.append(tick)
                key = (message.channel, message.note)
                if open_notes.get(key):
                    stacked += 1
                open_notes.setdefault(key, []).append(tick)
            elif message.type == "note_off" or (message.type == "note_on" and message.velocity == 0):
                key = (message.channel, message.note)
                if open_notes.get(key):
                    start = open_notes[key].pop(0)
                    ends.append(tick)
                    if tick - start <= 1:
                        one_tick += 1
        hanging = sum(len(v) for v in open_notes.values())
        eot_last = len(eot) == 1 and eot[0] == len(track) - 1
        ok = ok and eot_last and hanging == 0
        tracks.append({"eot_count": len(eot), "eot_last": eot_last, "notes": notes, "hanging": hanging,
                       "first_onset": min(onsets) if onsets else -1, "last_onset": max(onsets) if onsets else -1,
                       "last_end": max(ends) if ends else -1, "one_tick": one_tick, "stacked": stacked,
                       "name": track.name})

    return {"ok": ok, "type": midi.type, "ppq": midi.ticks_per_beat, "tracks": tracks}


print(json.dumps(check(sys.argv[1])))
