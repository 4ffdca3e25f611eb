#!/usr/bin/env python3
"""Reads a merged stack file with mido and prints one line of JSON: file type, ticks per
quarter note and, per track, the tempo values, the channels of its channel messages,
its note-on ticks and its controller and pitch-bend events as [tick, kind, value]
(kind is the controller number, or "pb" for a pitch bend). Exit 3 without mido."""
import json
import sys

try:
    import mido
except ImportError:
    print(json.dumps({"error": "mido not installed"}))
    sys.exit(3)


def report(path):
    midi = mido.MidiFile(path)
    tracks = []
    for track in midi.tracks:
        tick = 0
        tempos, channels, notes, controls = [], set(), [], []
        for message in track:
            tick += message.time
            if message.type == "set_tempo":
                tempos.append(message.tempo)
            if hasattr(message, "channel"):
                channels.add(message.channel + 1)
            if message.type == "note_on" and message.velocity > 0:
                notes.append(tick)
            elif message.type == "control_change":
                controls.append([tick, message.control, message.value])
            elif message.type == "pitchwheel":
                controls.append([tick, "pb", message.pitch])
        tracks.append({"tempos": tempos, "channels": sorted(channels), "notes": notes, "controls": controls})
    return {"type": midi.type, "ppq": midi.ticks_per_beat, "tracks": tracks}


if __name__ == "__main__":
    try:
        print(json.dumps(report(sys.argv[1])))
    except Exception as error:  # a file mido cannot read is a finding
        print(json.dumps({"error": str(error)}))
