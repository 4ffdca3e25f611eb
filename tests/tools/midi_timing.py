#!/usr/bin/env python3
"""Reads a MIDI file with mido (a reader this project did not write) and prints, as one
line of JSON, its ticks per quarter note, its first tempo in BPM, the time of its last
event that is not an End-of-Track, of the bar line after its last note, and of every
note-on, all in seconds with the file's own tempo map. Exit 3 when mido is not installed."""
import json
import sys

try:
    import mido
except ImportError:
    print(json.dumps({"ok": False, "error": "mido not installed"}))
    sys.exit(3)


def bar_after_last_note(midi):
    """Seconds, by the tempo map, to the bar line at or after the last note event."""
    tick, last_note, tempi, metres = 0, None, [(0, 500000)], []
    for message in mido.merge_tracks(midi.tracks):
        tick += message.time
        if message.type == "set_tempo":
            tempi.append((tick, message.tempo))
        elif message.type == "time_signature":
            metres.append((tick, message.numerator * 4 * midi.ticks_per_beat // message.denominator))
        elif message.type in ("note_on", "note_off"):
            last_note = tick
    if last_note is None:
        return 0.0
    bar_start, bar_length = 0, 4 * midi.ticks_per_beat
    for at, length in metres:
        if at <= last_note:
            bar_start, bar_length = at, length
    bars = -(-(last_note - bar_start) // bar_length)
    end = bar_start + max(0, bars) * bar_length
    seconds, (at, tempo) = 0.0, tempi[0]
    for next_at, next_tempo in tempi[1:] + [(end, None)]:
        step = min(next_at, end) - at
        seconds += max(0, step) * tempo / 1e6 / midi.ticks_per_beat
        if next_at >= end:
            break
        at, tempo = next_at, next_tempo
    return seconds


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
            "contentEnd": content_end, "barAfterLastNote": bar_after_last_note(midi), "onsets": onsets}


if __name__ == "__main__":
    print(json.dumps(timing(sys.argv[1])))
