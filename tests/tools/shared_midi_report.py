#!/usr/bin/env python3
"""Reads a MIDI file with mido and prints one line of JSON: the format, ticks per
quarter note, the length in ticks (the largest absolute time of any event), and for
every channel message its absolute tick, type, channel and data. Exit 3 without mido."""
import json
import sys

try:
    import mido
except ImportError:
    print(json.dumps({"ok": False, "error": "mido not installed"}))
    sys.exit(3)


def report(path):
    midi = mido.MidiFile(path)
    events = []
    length = 0
    metas = 0
    for index, track in enumerate(midi.tracks):
        now = 0
        for message in track:
            now += message.time
            length = max(length, now)
            if message.is_meta:
                metas += 1
                continue
            if message.type == "sysex":
                continue
            entry = {"track": index, "tick": now, "type": message.type, "channel": message.channel}
            if message.type == "control_change":
                entry["control"] = message.control
                entry["value"] = message.value
            if message.type in ("note_on", "note_off"):
                entry["note"] = message.note
                entry["velocity"] = message.velocity
            events.append(entry)
    return {"ok": True, "type": midi.type, "ppq": midi.ticks_per_beat, "length": length, "metas": metas,
            "events": events}


try:
    print(json.dumps(report(sys.argv[1])))
except Exception as error:  # a parse failure is a finding, not a crash
    print(json.dumps({"ok": False, "error": str(error)}))
