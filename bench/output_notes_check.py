#!/usr/bin/env python3
"""Runs WriteOutputs on songs and reads what it writes with mido (a reader this project
did not write), counting attacks (beat, channel, key), not notes.

  output_notes_check.py fit <WriteOutputs> <out folder> <reference.mid> <nearest|scale|root> <song.mid>...
      Per song: the notes of what plays with the chord fit (played) that lie more than 6
      semitones from every note sounding at their onset on their channel, and the attacks
      in which the chord fit window's copy (fit), the right panel's (rightpanel), the
      plug-ins' file (plugin) and the table's drag copy (dragcopy) differ from what plays.

  output_notes_check.py drums <WriteOutputs> <out folder> <WriteOutputs options> -- <song.mid>...
      Per song: the attacks of each output without the options that the same output with
      them lacks (for the drum mapping editor's file, which needs a map, the source's). With
      a kit that maps every note to itself, every count should be 0.

Run it with Debian's python3, which has python3-mido. A key struck again on its channel
while it sounds is heard as one note, as every output merges it, so it counts once.
"""
import bisect
import collections
import concurrent.futures
import fractions
import os
import subprocess
import sys

try:
    import mido
except ImportError:
    sys.exit("mido is not installed (apt-get install python3-mido)")

COPIES = ("fit", "rightpanel", "plugin", "dragcopy")
DRUM_OUTPUTS = ("played", "drummap", "dragcopy", "rightpanel", "plugin")


def notes(path):
    """(onset in beats, channel, key, end in beats or None) of every note, all tracks."""
    mid = mido.MidiFile(path)
    tpq = mid.ticks_per_beat
    out = []
    for track in mid.tracks:
        t = 0
        sounding = collections.defaultdict(list)
        for msg in track:
            t += msg.time
            if msg.type == "note_on" and msg.velocity > 0:
                sounding[(msg.channel, msg.note)].append(t)
            elif msg.type in ("note_off", "note_on") and sounding[(msg.channel, msg.note)]:
                start = sounding[(msg.channel, msg.note)].pop(0)
                out.append((fractions.Fraction(start, tpq), msg.channel, msg.note, fractions.Fraction(t, tpq)))
        for (channel, key), starts in sounding.items():
            out.extend((fractions.Fraction(s, tpq), channel, key, None) for s in starts)
    return out


def attacks(ns):
    """(beat, channel, key) of every note that strikes a silent key."""
    by = collections.defaultdict(list)
    for n in ns:
        by[(n[1], n[2])].append(n)
    out = collections.Counter()
    for (channel, key), group in by.items():
        group.sort(key=lambda n: n[0])
        end = None  # when the key falls silent; True: never
        for start, _, _, stop in group:
            if end is not None and (end is True or start < end):
                end = True if stop is None or end is True else max(end, stop)
                continue
            out[(start, channel, key)] += 1
            end = True if stop is None else stop
    return out


def far_moves(source, fitted):
    """Source notes with no fitted note within 6 semitones among those of their channel
    sounding at their onset (a lower bound: a fitted note may have merged into one already
    sounding), and the largest such distance."""
    by = collections.defaultdict(list)
    for n in fitted:
        by[n[1]].append(n)
    starts = {}
    for channel in by:
        by[channel].sort(key=lambda n: n[0])
        starts[channel] = [n[0] for n in by[channel]]
    far = worst = 0
    for t, channel, key, _ in source:
        if channel not in by:
            continue
        i = bisect.bisect_right(starts[channel], t)
        distances = [abs(n[2] - key) for n in by[channel][max(0, i - 400):i]
                     if n[0] == t or n[3] is None or n[3] > t]
        if distances:
            far += 1 if min(distances) > 6 else 0
            worst = max(worst, min(distances))
    return far, worst


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(" ".join(command) + ": " + done.stderr.strip())


def stem(song):
    return os.path.splitext(os.path.basename(song))[0]


def fit_song(tool, out, reference, mode, song):
    files = {}
    for kind in ("played",) + COPIES:
        target = os.path.join(out, "%s.%s.%s.mid" % (stem(song), mode, kind))
        if kind == "fit":
            run([tool, "fit", reference, song, mode, target])
        else:
            run([tool, kind, song, target, "--chord-fit", reference, mode])
        files[kind] = target
    source = notes(song)
    played = notes(files["played"])
    result = {"notes": len(source), "far": far_moves(source, played)}
    heard = attacks(played)
    for kind in COPIES:
        copy = attacks(notes(files[kind]))
        result[kind] = sum(((copy - heard) + (heard - copy)).values())
    return stem(song), result


def drum_song(tool, out, options, song):
    source = attacks(notes(song))
    counts = {}
    for kind in DRUM_OUTPUTS:
        target = os.path.join(out, "%s.mapped.%s.mid" % (stem(song), kind))
        run([tool, kind, song, target] + options)
        plain = source
        if kind != "drummap":
            bare = os.path.join(out, "%s.plain.%s.mid" % (stem(song), kind))
            run([tool, kind, song, bare])
            plain = attacks(notes(bare))
        mapped = attacks(notes(target))
        counts[kind] = sum((plain - mapped).values())
    return stem(song), sum(source.values()), counts


def listed(names):
    return " ".join(names[:12]) + (" ..." if len(names) > 12 else "")


def main():
    if len(sys.argv) < 5 or sys.argv[1] not in ("fit", "drums"):
        sys.exit(__doc__)
    what, tool, out = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(out, exist_ok=True)
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=4)
    if what == "fit":
        reference, mode, songs = sys.argv[4], sys.argv[5], sys.argv[6:]
        results = list(pool.map(lambda s: fit_song(tool, out, reference, mode, s), songs))
        far = [s for s, r in results if r["far"][0] > 0]
        print("%s over %s: %d songs, %d notes" % (mode, os.path.basename(reference), len(results),
                                                 sum(r["notes"] for _, r in results)))
        print("  played: %d notes moved more than 6 semitones, in %d songs (largest move %d) %s" % (
            sum(r["far"][0] for _, r in results), len(far), max(r["far"][1] for _, r in results), listed(far)))
        for kind in COPIES:
            differing = [s for s, r in results if r[kind] > 0]
            print("  %-10s %d attacks differ from what plays, in %d songs %s" % (
                kind, sum(r[kind] for _, r in results), len(differing), listed(differing)))
    else:
        split = sys.argv.index("--")
        options, songs = sys.argv[4:split], sys.argv[split + 1:]
        results = list(pool.map(lambda s: drum_song(tool, out, options, s), songs))
        print("drum map on %d songs, %d attacks" % (len(results), sum(n for _, n, _ in results)))
        for kind in DRUM_OUTPUTS:
            changed = [s for s, _, c in results if c[kind] > 0]
            print("  %-10s %d attacks changed, in %d songs %s" % (
                kind, sum(c[kind] for _, _, c in results), len(changed), listed(changed)))


main()
