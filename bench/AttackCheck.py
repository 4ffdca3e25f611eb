#!/usr/bin/python3
"""Counts the attacks of a source MIDI file, each note-on as its beat, channel and key,
and reports those an output lacks; several outputs count as one (the parts of a split).
It reads the files with mido, not with the application's reader, so a fault of that
reader cannot hide one of a writer.

  AttackCheck.py [options] <source.mid> <output.mid> [<output.mid> ...]
    --no-channel          compare beat and key only (outputs that move notes to a channel)
    --track-name NAME     only the output tracks of that name (a row of a stack export)
    --source-channel N    only the source's attacks on that channel (1-16), for outputs of
                          one part (a split by voice)
    --shift N             the output's keys are the source's moved by N semitones (not
                          those of channel 10, which an octave leaves where they are)
    --move A=B            the source's key A is B in the output, on every channel (a
                          row moved in the piano roll); repeatable, applied after --shift
    --best-track          compare with the one channel of one source track whose attacks
                          the outputs hold best (a split by voice splits one part)
    --by-key              count the attacks of each channel and key, wherever they lie
                          (outputs that move notes in time: swing, shrink, a shuffle)
    --quiet               print only the summary line
    --help                print this text

Besides the missing attacks it counts, per output, what a DAW makes of the file when it
ends the oldest sounding note of a key at each note-off: note-ons of a key that already
sounds, notes of length 0, note-offs with nothing sounding and notes never ended; and the
longest time an output's note sounds beyond the source's note of its attack (the source
played as a synthesizer plays it: a note-off silences its key, a key struck again ends
the note it held, and a note-off on that tick belongs to the note before). The exit
status is 1 when an attack is missing, 2 when the arguments are wrong.
"""

import sys
from collections import defaultdict, deque
from fractions import Fraction

import mido


def attacks(path, keep_channel=True, track_name=None, track_index=None):
    """The set of (beat, channel, key) of the file's note-ons, the DAW's faults, and the
    notes as the DAW pairs them (the oldest sounding note of a key ends at a note-off):
    (beat, channel, key, beats long)."""
    midi = mido.MidiFile(path, clip=True)
    ppq = midi.ticks_per_beat
    found, notes = set(), []
    faults = {"restrikes": 0, "zero": 0, "stray": 0, "unended": 0, "tracks": len(midi.tracks)}

    for index, track in enumerate(midi.tracks):
        if track_name is not None and track.name != track_name:
            continue
        if track_index is not None and index != track_index:
            continue
        tick = 0
        sounding = defaultdict(deque)
        for message in track:
            tick += message.time
            if message.type not in ("note_on", "note_off"):
                continue
            key = (message.channel, message.note)
            starts = sounding[key]
            if message.type == "note_on" and message.velocity > 0:
                faults["restrikes"] += 1 if starts else 0
                starts.append(tick)
                found.add((Fraction(tick, ppq), message.channel if keep_channel else -1, message.note))
            elif not starts:
                faults["stray"] += 1
            else:
                start = starts.popleft()
                faults["zero"] += 1 if start == tick else 0
                notes.append((Fraction(start, ppq), message.channel, message.note, Fraction(tick - start, ppq)))
        faults["unended"] += sum(len(s) for s in sounding.values())

    return found, ppq, faults, notes


def source_lengths(path):
    """The beats each attack (beat, channel, key) of a file sounds, played in order."""
    midi = mido.MidiFile(path, clip=True)
    ppq = midi.ticks_per_beat
    lengths = {}
    for track in midi.tracks:
        tick = 0
        held = {}  # (channel, key): [start tick, whether a note-off on a re-strike's tick is the old note's]
        for message in track:
            tick += message.time
            if message.type not in ("note_on", "note_off"):
                continue
            key = (message.channel, message.note)
            if message.type == "note_on" and message.velocity > 0:
                if key in held and held[key][0] == tick:
                    continue
                if key in held:
                    start = held[key][0]
                    lengths[(Fraction(start, ppq), key[0], key[1])] = Fraction(tick - start, ppq)
                held[key] = [tick, key in held]
            elif key in held:
                if held[key][1] and held[key][0] == tick:
                    held[key][1] = False
                    continue
                start = held.pop(key)[0]
                attack = (Fraction(start, ppq), key[0], key[1])
                lengths[attack] = max(lengths.get(attack, 0), Fraction(tick - start, ppq))
    return lengths


def longest_added(notes, lengths, shift, moves, keep_channel):
    """The longest beats a note of an output (as attacks() pairs them) sounds beyond its
    source note, and where."""
    by_attack = {}
    for (beat, channel, key), length in lengths.items():
        k = key if channel == 9 else key + shift
        attack = (beat, channel if keep_channel else -1, moves.get(k, k))
        by_attack[attack] = max(by_attack.get(attack, 0), length)
    longest, where = Fraction(0), None
    for beat, channel, key, length in notes:
        attack = (beat, channel if keep_channel else -1, key)
        if attack in by_attack and length - by_attack[attack] > longest:
            longest, where = length - by_attack[attack], attack
    return longest, where


def near(attack, others, tolerance):
    """Whether an attack of the same channel and key lies within the tolerance (a change
    of resolution rounds a time to the nearest tick)."""
    beat, channel, key = attack
    return any(abs(beat - b) <= tolerance for b, c, k in others.get((channel, key), ()))


def main(argv):
    keep_channel, track_name, shift, quiet, moves, only, by_key, best = True, None, 0, False, {}, None, False, False
    if "--help" in argv or "-h" in argv:
        print(__doc__)
        return 0
    files = []
    args = iter(argv)
    for a in args:
        if a == "--no-channel":
            keep_channel = False
        elif a == "--track-name":
            track_name = next(args)
        elif a == "--shift":
            shift = int(next(args))
        elif a == "--move":
            a_, b_ = next(args).split("=")
            moves[int(a_)] = int(b_)
        elif a == "--source-channel":
            only = int(next(args)) - 1
        elif a == "--best-track":
            best = True
        elif a == "--by-key":
            by_key = True
        elif a == "--quiet":
            quiet = True
        else:
            files.append(a)
    if len(files) < 2:
        print(__doc__, file=sys.stderr)
        return 2

    def source_attacks(track_index=None, channel=only):
        read, ppq, faults, _ = attacks(files[0], True, None, track_index)
        kept = set()
        for b, c, k in read:
            if channel is not None and c != channel:
                continue
            k = k if c == 9 else k + shift
            k = moves.get(k, k)
            if 0 <= k <= 127:
                kept.add((b, c if keep_channel else -1, k))
        return kept, ppq, faults["tracks"]

    source, source_ppq, tracks = source_attacks()
    lengths = source_lengths(files[0])
    union = set()
    coarsest = source_ppq
    for path in files[1:]:
        found, ppq, faults, notes = attacks(path, keep_channel, track_name)
        union |= found
        coarsest = min(coarsest, ppq)
        if not quiet:
            print("%s: %d attacks, %d re-strikes, %d of length 0, %d stray note-offs, %d unended"
                  % (path, len(found), faults["restrikes"], faults["zero"], faults["stray"], faults["unended"]))
            if not by_key:
                added, where = longest_added(notes, lengths, shift, moves, keep_channel)
                print("%s: longest added length %s ticks (%s beats)%s"
                      % (path, added * ppq, float(added),
                         "" if where is None else " at beat %s channel %d key %d" % (float(where[0]), where[1] + 1, where[2])))


    if best:
        candidates = [source_attacks(t, c)[0] for t in range(tracks) for c in range(16)]
        source = max((c for c in candidates if c), key=lambda c: len(c & union) - len(c - union), default=source)

    if by_key:
        counts = defaultdict(int)
        for _, c, k in union:
            counts[(c, k)] += 1
        wanted = defaultdict(int)
        for _, c, k in source:
            wanted[(c, k)] += 1
        lacking = sum(max(0, n - counts[key]) for key, n in wanted.items())
        print("%s: %d of %d attacks kept, %d missing (counted by key)" % (files[0], len(source) - lacking, len(source), lacking))
        return 1 if lacking else 0

    keys = defaultdict(list)
    for attack in union:
        keys[(attack[1], attack[2])].append(attack)
    missing = sorted(a for a in source - union if not near(a, keys, Fraction(1, coarsest)))

    if not quiet:
        for beat, channel, key in missing[:20]:
            print("  missing: beat %s channel %d key %d" % (float(beat), channel + 1, key))
    print("%s: %d of %d attacks kept, %d missing" % (files[0], len(source) - len(missing), len(source), len(missing)))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
