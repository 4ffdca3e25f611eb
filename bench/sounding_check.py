#!/usr/bin/python3
"""Reads the sounding time of every key as a synthesizer plays a MIDI file, and compares
each output of WriteOutputs (and each variant of WriteVariants) with its source. It reads
the files with mido, not with the application's reader, so a fault of that reader cannot
hide one of a writer.

  sounding_check.py [options] <WriteOutputs> <out folder> <song.mid or folder>...
    --variants <WriteVariants>  also every rule-based variant of each song (seed 7)
    --reference <ref.mid>       the chord fit's reference (default: each song itself)
    --octave N                  played, rightpanel, plugin and dragcopy an octave shift
                                of N (-4 to 4), their keys read N octaves back (the drum
                                channel's stay)
    --quiet                     print only the summary

A synthesizer plays the events in file order, the tracks merged by time (at one tick, each
track's note-offs of keys it does not strike there first, then an earlier track's events), as
the plug-in hands them to the DAW: a note-on sounds its key on its channel, a note-off (or a
note-on of velocity 0) silences it, whichever track holds it; a note-on of a sounding key
strikes it again and it sounds on. At one tick, a note-off ends the note that sounded before the tick,
wherever it lies in it: a key struck again and released on one tick (a legato repeat written
note-on first) sounds on, and so does a key struck twice on one tick and released once there
(a doubled note, whose own note-off comes later).

Per output (played, rightpanel, plugin, dragcopy, the drum mapping editor's file with 36=38
and Split MIDI's parts by channel, read together) it counts the source's notes (each stretch a
key sounds), the notes whose key sounds longer than in the source, with the time they add (in
seconds at the source's tempo map), the notes left unended (a key still sounding at the end of
the file), the source's notes an output cuts short (its key silent before the note's end, or
never struck) and the sounding time the output lacks. The chord fit's copy (fit) moves keys,
so from each of its attacks its key may sound as long as the longest source note of that
channel sounding or starting there (several source notes on one key sound while any does).

Per variation method: the variants, the notes they leave unended, the variants that run
past their source's last event (not counted for shrink and expand, which change the
length), and the "(no-op)" marks against the notes: a variant whose notes (channel, key,
start, end, velocity, paired as the application pairs them) equal the source's should be
marked, any other should not.

The exit status is 1 when any output sounds a key longer or shorter than its source or
leaves a note unended, 2 when the arguments are wrong.
"""
import collections
import concurrent.futures
import fractions
import os
import statistics
import subprocess
import sys

try:
    import mido
except ImportError:
    sys.exit("mido is not installed (apt-get install python3-mido)")

OUTPUTS = ("played", "rightpanel", "plugin", "dragcopy", "drummap", "split")
SHIFTED = ("played", "rightpanel", "plugin", "dragcopy")
DRUM_CHANNEL = 9
INFINITY = float("inf")
# Methods whose variants keep the source's timeline; shrink and expand stretch it.
SAME_LENGTH = ("bassfromchord", "chordmelodyshuffle", "drum_mutation", "melodyvariationmarkov",
               "melodyvariationy", "swinghumanize")


def ticks_per_beat(mid):
    """The ticks a beat, a SMPTE division (frames a second, ticks a frame) taken in real
    time at the file's first tempo (120 BPM when it has none), as a player converts it."""
    division = mid.ticks_per_beat
    if division is None or division == 0:
        return 480
    if division > 0:
        return division
    frames, per_frame = -(division >> 8), division & 0xFF
    per_second = fractions.Fraction(30000, 1001) * per_frame if frames == 29 else frames * per_frame
    tempo = next((m.tempo for t in mid.tracks for m in t if m.type == "set_tempo"), 500000)
    return fractions.Fraction(per_second) * tempo / 1000000


class Song:
    """A file read as a synthesizer reads it: per (channel, key) the stretches it sounds
    and the attacks in them, in beats."""

    def __init__(self, path, shift=0):
        """Several paths are read as one file (the parts of a split); shift moves every key
        but the drum channel's back by that many semitones."""
        paths = path if isinstance(path, (list, tuple)) else [path]
        mids = [mido.MidiFile(p, clip=True) for p in paths]
        mid = mids[0]
        self.tpq = ticks_per_beat(mid)
        smpte = mid.ticks_per_beat is not None and mid.ticks_per_beat < 0
        events = []
        for index, track in enumerate(t for m in mids for t in m.tracks):
            tick, struck = 0, set()
            for position, message in enumerate(track):
                if message.time:
                    struck = set()
                tick += message.time
                if shift and message.type in ("note_on", "note_off") and message.channel != DRUM_CHANNEL:
                    message = message.copy(note=message.note - shift)
                # At one tick a track's note-offs of keys it has not struck there come first:
                # they end what sounded before the tick, never a note another track strikes.
                leading = message.type in ("note_on", "note_off") and not (
                    message.type == "note_on" and message.velocity > 0) and (message.channel, message.note) not in struck
                if message.type == "note_on" and message.velocity > 0:
                    struck.add((message.channel, message.note))
                events.append((tick, 0 if leading else 1, index, position, message))
        events.sort(key=lambda e: e[:4])
        self.end = fractions.Fraction(max((e[0] for e in events), default=0), self.tpq)
        self.tempos = [(0, 500000)]
        if smpte:
            self.tempos = [(0, next((m.tempo for t in mid.tracks for m in t if m.type == "set_tempo"), 500000))]
        self.stretches = collections.defaultdict(list)  # key -> [start, end, [attacks]]
        self.unended = 0
        sounding, struck, carried, doubled = {}, {}, set(), collections.Counter()
        for tick, _, _, _, message in events:
            beat = fractions.Fraction(tick, self.tpq)
            if message.type == "set_tempo" and not smpte:  # frames count real time
                self.tempos.append((beat, message.tempo))
            if message.type not in ("note_on", "note_off"):
                continue
            key = (message.channel, message.note)
            if message.type == "note_on" and message.velocity > 0:
                if key in sounding:
                    if struck[key] != tick:
                        sounding[key][2].append(beat)
                        carried.add(key)  # the tick's first note-off is the note before's
                        doubled[key] = 0
                    else:
                        doubled[key] += 1  # a note-off of this tick releases one strike
                else:
                    sounding[key] = [beat, None, [beat]]
                    carried.discard(key)
                    doubled[key] = 0
                struck[key] = tick
            elif key in sounding and key in carried and struck[key] == tick:
                carried.discard(key)
            elif key in sounding and doubled[key] > 0 and struck[key] == tick:
                doubled[key] -= 1
            elif key in sounding:
                stretch = sounding.pop(key)
                stretch[1] = beat
                self.stretches[key].append(stretch)
                carried.discard(key)
        for key, stretch in sounding.items():
            stretch[1] = INFINITY
            self.stretches[key].append(stretch)
            self.unended += 1
        self.tempos.sort(key=lambda t: t[0])

    def seconds(self, start, end):
        """The seconds from one beat to another at this file's tempo map."""
        total, previous_beat, tempo = 0.0, 0, 500000
        for beat, micros in self.tempos:
            if beat > previous_beat:
                lo, hi = max(start, previous_beat), min(end, beat)
                if hi > lo:
                    total += float(hi - lo) * tempo / 1e6
            previous_beat, tempo = max(previous_beat, beat), micros
        lo = max(start, previous_beat)
        if end > lo:
            total += float(end - lo) * tempo / 1e6
        return total


def notes_of(path):
    """The notes as the application pairs them, the tracks played together (at one tick each
    track's note-offs that end a note struck before first, then an earlier track's events): in
    that order, a note-off ends the key's sounding note, a note-on of a sounding key struck on
    an earlier tick ends it there and starts another (the first note-off of that tick then
    belongs to the note before), one struck on the same tick is the same attack (the louder
    velocity) and leaves a note-off of that tick over; a note never ended ends at the file's
    end, or a beat after it when it starts there."""
    mid = mido.MidiFile(path, clip=True)
    tpq = ticks_per_beat(mid)
    events, end = [], 0
    for index, track in enumerate(mid.tracks):
        tick, struck = 0, set()
        for position, message in enumerate(track):
            if message.time:
                struck = set()
            tick += message.time
            end = max(end, tick)
            if message.type not in ("note_on", "note_off"):
                continue
            key = (message.channel, message.note)
            on = message.type == "note_on" and message.velocity > 0
            if on:
                struck.add(key)
            events.append((tick, 0 if not on and key not in struck else 1, index, position, key, on, message.velocity))
    events.sort()
    notes, held, carried, doubled = [], {}, set(), collections.Counter()
    for tick, _, _, _, key, on, velocity in events:
        if on:
            if key in held and held[key][0] == tick:
                held[key][1] = max(held[key][1], velocity)
                doubled[key] += 1
                continue
            carried.discard(key)
            doubled[key] = 0
            if key in held:
                start, strike = held.pop(key)
                notes.append([key[0], key[1], start, tick, strike])
                carried.add(key)
            held[key] = [tick, velocity]
        elif key in held and key in carried and held[key][0] == tick:
            carried.discard(key)
        elif key in held and doubled[key] > 0 and held[key][0] == tick:
            doubled[key] -= 1
        elif key in held:
            start, strike = held.pop(key)
            notes.append([key[0], key[1], start, tick, strike])
            carried.discard(key)
    for key, (start, velocity) in held.items():
        notes.append([key[0], key[1], start, None, velocity])
    for note in notes:
        if note[3] is None:
            note[3] = end if end > note[2] else note[2] + tpq
    return sorted((c, k, fractions.Fraction(s, tpq), fractions.Fraction(e, tpq), v) for c, k, s, e, v in notes)


def excess(stretch, covers):
    """The beats of one stretch outside the covering stretches (sorted, not overlapping)."""
    start, end = stretch[0], stretch[1]
    outside, cursor = 0, start
    for c_start, c_end, _ in covers:
        if c_end <= cursor or c_start >= end:
            continue
        if c_start > cursor:
            outside += c_start - cursor
        cursor = max(cursor, c_end)
        if cursor >= end:
            break
    if cursor < end:
        outside = INFINITY if end == INFINITY else outside + end - cursor
    return outside


def compare_keys(source, output):
    """Notes sounding longer than the source (count, seconds added), unended notes, the
    seconds of sounding the output lacks, the source's notes and those cut short."""
    tolerance = fractions.Fraction(2, min(source.tpq, output.tpq))
    longer, added, lacking, checked, shorter = 0, 0.0, 0.0, 0, 0
    for key, stretches in output.stretches.items():
        covers = source.stretches.get(key, [])
        for stretch in stretches:
            outside = excess(stretch, covers)
            if outside > tolerance:
                longer += 1
                finite_end = stretch[1] if stretch[1] != INFINITY else max(source.end, stretch[0]) + 1
                added += source.seconds(finite_end - min(outside, finite_end - stretch[0]), finite_end)
    for key, stretches in source.stretches.items():
        covers = output.stretches.get(key, [])
        for stretch in stretches:
            checked += 1
            clipped = [stretch[0], min(stretch[1], source.end + 1), None]
            outside = excess(clipped, covers)
            if outside > tolerance:
                shorter += 1
                lacking += source.seconds(clipped[0], clipped[0] + outside)
    return longer, added, output.unended, lacking, checked, shorter


def compare_attacks(source, output):
    """For a copy that moves keys (a chord fit puts several source notes on one key, and the
    key then sounds while any of them does): from each attack of the output, its key may
    sound as long as the longest source note of its channel that sounds there or starts
    there. Also counts the output's attacks that no source note of the channel starts."""
    tolerance = fractions.Fraction(2, min(source.tpq, output.tpq))
    by_channel = collections.defaultdict(list)
    attacked = set()
    for (channel, _), stretches in source.stretches.items():
        for start, end, attacks in stretches:
            by_channel[channel].append((start, end))
            attacked.update((channel, beat) for beat in attacks)

    def limit(channel, beat):
        ends = [end for start, end in by_channel[channel] if start == beat or start <= beat < end]
        return max(ends) if ends else None

    longer, added, strangers = 0, 0.0, 0
    for (channel, _), stretches in output.stretches.items():
        for start, end, attacks in stretches:
            strangers += sum(1 for beat in attacks if (channel, beat) not in attacked)
            # Each attack to the next one (or the stretch's end) is one note.
            bounds = sorted(set(attacks)) + [end]
            for beat, until in zip(bounds, bounds[1:]):
                allowed = limit(channel, beat)
                if allowed is not None and until > allowed + tolerance:
                    longer += 1
                    finite = until if until != INFINITY else max(source.end, beat) + 1
                    added += source.seconds(max(allowed, beat), finite)
    return longer, added, output.unended, strangers


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(" ".join(command) + ": " + done.stderr.strip())
    return done.stdout


def stem(song):
    return os.path.splitext(os.path.basename(song))[0]


def check_song(tool, out, reference, octave, song):
    source = Song(song)
    result = {}
    for kind in OUTPUTS + ("fit",):
        target = os.path.join(out, "%s.%s.mid" % (stem(song), kind))
        shift = 12 * octave if kind in SHIFTED else 0
        try:
            if kind == "fit":
                run([tool, "fit", reference or song, song, "nearest", target])
            elif kind == "drummap":
                run([tool, "drummap", song, target, "36=38"])
            elif kind == "split":
                target = run([tool, "split", song, "channel", target[:-4]]).split("\n")
                target = [line for line in target if line]
            else:
                run([tool, kind, song, target] + (["--octave", str(octave)] if shift else []))
        except RuntimeError as error:
            result[kind] = ("failed", str(error))
            continue
        output = Song(target, shift)
        result[kind] = compare_attacks(source, output) if kind == "fit" else compare_keys(source, output)
    return song, result


def check_variants(tool, out, song):
    folder = os.path.join(out, stem(song) + ".variants")
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    done = subprocess.run([tool, song, folder, "7"], capture_output=True, text=True)
    source_notes = notes_of(song)
    source_end = Song(song).end
    rows = []
    for line in done.stdout.splitlines():
        fields = line.split("\t")
        if len(fields) < 3 or fields[2].startswith("FAILED"):
            continue
        method, marked = fields[0], len(fields) > 3 and fields[3] == "(no-op)"
        path = os.path.join(folder, fields[2])
        variant = Song(path)
        last_off = max((s[1] for stretches in variant.stretches.values() for s in stretches if s[1] != INFINITY),
                       default=0)
        equal = notes_of(path) == source_notes
        rows.append((method, variant.unended, last_off - source_end, marked, equal))
    return song, rows


def songs_of(arguments):
    for argument in arguments:
        if os.path.isdir(argument):
            for root, _, names in os.walk(argument):
                for name in sorted(names):
                    if name.lower().endswith((".mid", ".midi")):
                        yield os.path.join(root, name)
        else:
            yield argument


def main(argv):
    variants_tool, reference, quiet, octave, positional = None, None, False, 0, []
    args = iter(argv)
    for a in args:
        if a == "--variants":
            variants_tool = next(args, None)
        elif a == "--reference":
            reference = next(args, None)
        elif a == "--octave":
            octave = int(next(args, "0"))
        elif a == "--quiet":
            quiet = True
        elif a in ("-h", "--help"):
            print(__doc__)
            return 0
        else:
            positional.append(a)
    if len(positional) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    tool, out = positional[0], positional[1]
    songs = list(songs_of(positional[2:]))
    os.makedirs(out, exist_ok=True)
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=4)
    results = list(pool.map(lambda s: check_song(tool, out, reference, octave, s), songs))

    faulty = False
    print("%d songs" % len(songs))
    for kind in OUTPUTS + ("fit",):
        rows = [(s, r[kind]) for s, r in results if r[kind][0] != "failed"]
        failed = [s for s, r in results if r[kind][0] == "failed"]
        longer = [(s, r) for s, r in rows if r[0] > 0]
        unended = [(s, r) for s, r in rows if r[2] > 0]
        shorter = [(s, r) for s, r in rows if kind != "fit" and r[5] > 0]
        per_file = [r[1] for _, r in longer]
        faulty = faulty or bool(longer) or bool(unended) or bool(shorter)
        last = ("%d attacks not in the source" % sum(r[3] for _, r in rows)) if kind == "fit" else \
            ("%d of %d notes cut short in %d files (%.1f s of sounding lacking)" % (
                sum(r[5] for _, r in rows), sum(r[4] for _, r in rows), len(shorter), sum(r[3] for _, r in rows)))
        print("  %-10s %3d files: %5d notes sound longer than the file in %d files (%.1f s added, median %.1f s a file),"
              " %d notes unended in %d files, %s%s" % (
                  kind, len(rows), sum(r[0] for _, r in rows), len(longer), sum(per_file),
                  statistics.median(per_file) if per_file else 0.0, sum(r[2] for _, r in rows), len(unended), last,
                  (", %d not written (no chords to fit)" % len(failed)) if failed and kind == "fit" else
                  (", %d not written" % len(failed)) if failed else ""))
        if not quiet:
            for s, r in sorted(set(longer + unended + shorter))[:8]:
                print("      %s: %d longer (%.1f s), %d unended%s" % (
                    os.path.basename(s), r[0], r[1], r[2], "" if kind == "fit" else ", %d cut short" % r[5]))
            for s in failed[:3]:
                print("      %s not written: %s" % (os.path.basename(s), dict(results)[s][kind][1][-120:]))

    if variants_tool:
        found = list(pool.map(lambda s: check_variants(variants_tool, out, s), songs))
        methods = collections.defaultdict(list)
        for _, rows in found:
            for row in rows:
                methods[row[0]].append(row)
        print("variants of %d songs" % len(songs))
        for method in sorted(methods):
            rows = methods[method]
            past = [r for r in rows if r[2] > fractions.Fraction(1, 100)] if method in SAME_LENGTH else []
            unended = sum(r[1] for r in rows)
            faulty = faulty or unended > 0
            print("  %-22s %4d variants: %d notes unended, %s, (no-op) on %d: %d differ from the source, "
                  "%d equal to it unmarked" % (
                      method, len(rows), unended,
                      ("%d run past the source (up to %.2f beats)" % (len(past), float(max(r[2] for r in past))))
                      if past else ("none past the source" if method in SAME_LENGTH else "length not compared"),
                      sum(1 for r in rows if r[3]), sum(1 for r in rows if r[3] and not r[4]),
                      sum(1 for r in rows if r[4] and not r[3])))
    return 1 if faulty else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
