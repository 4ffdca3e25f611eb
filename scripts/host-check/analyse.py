#!/usr/bin/env python3
"""Reads the probe's events and prints the figures of the host check; exits 1 when one fails."""
import collections, os, sys

SAMPLES_PER_BEAT = 48000 * 60 / 120
BLOCK_BEATS = 512 / SAMPLES_PER_BEAT

phases, events, quarters = {}, [], collections.defaultdict(list)
for line in open(os.path.join(sys.argv[1], "events.txt")):
    words = line.split()
    if words[0] == "phase":
        phases[words[1]] = (int(words[2]), int(words[3]) / SAMPLES_PER_BEAT)
    elif words[0] == "quarter":
        quarters[int(words[1])].append(int(words[3]))
    else:
        start, offset, status, d1, d2, rolling, block = map(int, words[1:])
        events.append(dict(beat=(start + offset) / SAMPLES_PER_BEAT, sample=start + offset, on=(status & 0xF0) == 0x90 and d2 > 0,
                           off=(status & 0xF0) == 0x80 or ((status & 0xF0) == 0x90 and d2 == 0),
                           pitch=d1, velocity=d2, rolling=rolling, block=block, status=status))

failures = []


def check(ok, text):
    print(("ok    " if ok else "FAIL  ") + text)
    if not ok:
        failures.append(text)


def between(first, last):
    return events[phases[first][0]:phases[last][0]]


def off_line(beat, every):
    return abs(beat / every - round(beat / every)) * every


def starts(mode, every, end):
    notes = [e for e in between(mode + "-play", end) if e["on"]]
    check(bool(notes), "%s: the file played" % mode)
    if not notes:
        return []
    first, asked = notes[0]["beat"], phases[mode + "-play"][1]
    check(first >= asked - BLOCK_BEATS and off_line(first, every) <= BLOCK_BEATS,
          "%s: play asked at host beat %.3f, first note at %.3f (next %s line %d)"
          % (mode, asked, first, mode, -(-asked // every) * every))
    return notes


def bars_line_up(notes, text):
    wrong = [n for n in notes if (n["pitch"] == 60) != (off_line(n["beat"], 4) <= BLOCK_BEATS)]
    check(not wrong, "%s: %d notes, %d off the host's bars%s" % (text, len(notes), len(wrong),
          "" if not wrong else " (first at %.3f, pitch %d)" % (wrong[0]["beat"], wrong[0]["pitch"])))


def released_at_stop(mode):
    take = between(mode + "-play", mode + "-stopped") + between(mode + "-stopped", mode + "-stopped")
    stop_blocks = [e["block"] for e in events[phases[mode + "-host-stop"][0]:] if not e["rolling"]]
    sounding = collections.Counter()
    for e in events[phases[mode + "-play"][0]:]:
        if stop_blocks and e["block"] > stop_blocks[0]:
            break
        key = (e["status"] & 0x0F, e["pitch"])
        if e["on"]:
            sounding[key] += 1
        elif e["off"] and sounding[key] > 0:
            sounding[key] -= 1
    left = sum(sounding.values())
    check(left == 0, "%s: notes still sounding after the block where the host stopped: %d" % (mode, left))


def attacks_kept(song):
    """The take of a song played once from a beat: every attack of the song (beat, channel,
    key) at its place, each note ended after its note-on and at most a tick after the song
    ends it, no key struck while it sounds."""
    import mido
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
    from AttackCheck import source_lengths
    midi = mido.MidiFile(song, clip=True)
    ppq = midi.ticks_per_beat
    wanted = set()
    for track in midi.tracks:
        tick = 0
        for m in track:
            tick += m.time
            if m.type == "note_on" and m.velocity > 0:
                wanted.add((tick, m.channel, m.note))
    # How long each note sounds when the song is played in order.
    lengths = {(int(beat * ppq), c, k): length * ppq for (beat, c, k), length in source_lengths(song).items()}
    take = between("attacks-play", "attacks-stopped")
    ons = [e for e in take if e["on"]]
    check(bool(ons), "attacks: the song played")
    if not ons:
        return
    first_tick = min(t for t, _, _ in wanted)
    # The song's first attack sets where its tick 0 lies; every other is found at the tick
    # nearest to it (the plug-in places a note within samples, a tick is 50 of them).
    origin = ons[0]["beat"] - first_tick / ppq
    tolerance = 2.0 / SAMPLES_PER_BEAT
    found, sounding, restrikes, longest, unended, late = {}, {}, 0, 0.0, 0, 0.0
    for e in take:
        key = (e["status"] & 0x0F, e["pitch"])
        if e["on"]:
            if key in sounding:
                restrikes += 1
                print("      struck while sounding: beat %.5f channel %d key %d" % (e["beat"] - origin, key[0] + 1, key[1]))
            sounding[key] = e["beat"]
        elif e["off"] and key in sounding:
            start = sounding.pop(key)
            tick = round((start - origin) * ppq)
            found[(tick, key[0], key[1])] = e["beat"] - start
            late = max(late, abs((start - origin) * ppq - tick) / ppq)
    unended = len(sounding)
    missing = [a for a in wanted if a not in found]
    for a in wanted:
        if a in found:
            longest = max(longest, found[a] - lengths.get(a, 0) / ppq)
    check(not missing, "attacks: the take holds %d of the song's %d attacks%s" % (len(wanted) - len(missing), len(wanted),
          "" if not missing else " (first missing: tick %d channel %d key %d)" % (sorted(missing)[0][0], sorted(missing)[0][1] + 1, sorted(missing)[0][2])))
    check(restrikes == 0 and unended == 0, "attacks: %d keys struck while sounding, %d notes never ended" % (restrikes, unended))
    # A tick, and the few samples by which the host's position wavers between two blocks.
    check(longest <= 1.0 / ppq + 2 * late + tolerance,
          "attacks: longest added length %.2f ticks (%.0f samples; attacks lie within %.0f samples of their places)"
          % (longest * ppq, longest * SAMPLES_PER_BEAT, late * SAMPLES_PER_BEAT))
    zero = [a for a in wanted if lengths.get(a) == 0]
    print("      %d of the attacks are notes of length 0, %d of them in the take" % (len(zero), sum(a in found for a in zero)))


def attacks_of(path):
    """(tick, pitch) of every note-on of a file, and its length in ticks."""
    import mido
    midi = mido.MidiFile(path, clip=True)
    found, end = [], 0
    for track in midi.tracks:
        tick = 0
        for m in track:
            tick += m.time
            if m.type == "note_on" and m.velocity > 0:
                found.append((tick, m.note))
        end = max(end, tick)
    return found, end, midi.ticks_per_beat


def swap_taken(files):
    """The changed set sent in the middle of a bar: the old set plays up to the next bar
    line, from there the take holds the new set note for note (within 12 samples), in
    phase with the old, for a whole loop; the plug-in answers SWAP_DONE."""
    old, old_end, ppq = attacks_of(os.path.join(files, "set-a.mid"))
    new, new_end, _ = attacks_of(os.path.join(files, "set-b.mid"))
    take = [e for e in between("swap-play", "swap-host-stop") if e["on"]]
    check(bool(take), "swap: the set played")
    if not take:
        return
    start, asked = take[0]["beat"], phases["swap-arm"][1]
    bar_line = -(-asked // 4) * 4
    phase = round((bar_line - start) * ppq) % old_end
    window = new_end / ppq
    tolerance = 12 / SAMPLES_PER_BEAT
    wanted = sorted((bar_line + ((tick - phase) % new_end) / ppq, pitch) for tick, pitch in new)
    got = sorted((e["beat"], e["pitch"]) for e in take if bar_line - tolerance <= e["beat"] < bar_line + window - tolerance)
    unmatched, matched = list(got), 0
    for beat, pitch in wanted:
        hit = next((g for g in unmatched if g[1] == pitch and abs(g[0] - beat) <= tolerance), None)
        if hit is not None:
            unmatched.remove(hit)
            matched += 1
    before = [e for e in take if asked <= e["beat"] < bar_line - tolerance]
    old_pitches = {pitch for _, pitch in old}
    check(all(e["pitch"] in old_pitches for e in before), "swap: the old set plays up to the bar line at host beat %d (sent at %.3f)" % (bar_line, asked))
    check(matched == len(wanted) and not unmatched,
          "swap: from the bar line the take holds %d of the new set's %d attacks, %d others" % (matched, len(wanted), len(unmatched)))
    answers = open(os.path.join(sys.argv[1], "swaps")).read().split("\n") if os.path.exists(os.path.join(sys.argv[1], "swaps")) else []
    check(any(a.startswith("done 7 ") for a in answers), "swap: the plug-in answered %s" % (", ".join(a for a in answers if a) or "nothing"))


def loops_on_beat():
    """The 4-bar loop that ends on a note of length 0: every loop's first attack (pitch 36)
    within 1 ms of its beat, 16 beats after the one before."""
    take = [e for e in between("loop-play", "loop-host-stop") if e["on"]]
    firsts = [e["beat"] for e in take if e["pitch"] == 36]
    check(bool(firsts), "loop: the loop played")
    if not firsts:
        return
    asked = phases["loop-play"][1]
    origin = -(-(asked - 0.001) // 4) * 4
    wanted = max(int((phases["loop-host-stop"][1] - origin) // 16), int(os.environ.get("LONG_LOOPS", "50")))
    worst = max(abs(beat - (origin + 16 * k)) for k, beat in enumerate(firsts[:wanted])) * 500.0
    check(len(firsts) >= wanted and worst <= 1.0,
          "loop: %d of %d loops played, every loop's first attack within %.3f ms of its beat (at most 1 ms)"
          % (min(len(firsts), wanted), wanted, worst))


def set_swaps(kind):
    """Sets of four rows swapped at the host's bar lines. Kind "meters": two-bar sets in
    4/4, 3/4, 6/8, 5/4 and 7/8, launch mask 15 and 0 in turn, from on and off a bar line,
    through the tempo change from 120 to 97 BPM at beat 24; kind "lengths": sets of two bars
    and three in turn whose notes cross bar lines, one launch mask a run (15, 7, 0). The set
    starts on a bar line; every swap comes on the first or second bar line after it was
    sent, never partway into a bar; there the new set's rows start, each one launched afresh
    from its first tick and the others where the application counts the set (the tick
    SWAP_DONE gives); no note of the old set is struck; every note of every pass sounds on
    its place (within 12 samples) at least its written length minus 1 ms, or up to the next
    swap; every swap is answered SWAP_DONE, and the refused set SWAP_FAILED."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from make_file import meter_set, crossing_set, LENGTH_BARS, TPQ
    import bisect

    answers = open(os.path.join(sys.argv[1], "swaps")).read().split("\n") if os.path.exists(os.path.join(sys.argv[1], "swaps")) else []
    done = {int(a.split()[1]): float(a.split()[2]) for a in answers if a.startswith("done ")}
    ordered_phases = sorted(phases.items(), key=lambda p: p[1][0])
    runs = sorted({int(n.split("-")[1]) for n, _ in ordered_phases if n.startswith(kind + "-") and n.split("-")[1].isdigit()})
    totals = collections.Counter()
    for run in runs:
        # The host's own tempo map: the sample of every quarter note.
        grid = quarters[run]

        def beat_of(sample):
            i = max(0, min(len(grid) - 2, bisect.bisect_right(grid, sample) - 1))
            return i + (sample - grid[i]) / (grid[i + 1] - grid[i])

        def sample_of(beat):
            i = max(0, min(len(grid) - 2, int(beat)))
            return grid[i] + (beat - i) * (grid[i + 1] - grid[i])

        mine = [(n, v) for n, v in ordered_phases if n.startswith("%s-%d-" % (kind, run))]
        play = next(v for n, v in mine if "-play-" in n)
        numerator, denominator = map(int, next(n for n, _ in mine if "-play-" in n).split("-")[3:5])
        stop = next(v for n, v in mine if n.endswith("-host-stop"))
        swaps = [(int(n.split("-")[3]), int(n.split("-")[4]), v) for n, v in mine if "-swap-" in n]
        bar = numerator * 4 / denominator
        if kind == "meters":
            notes_a, end = meter_set(numerator, denominator, 0)
            sets, ends = (notes_a, [(t, l, c + 4, p) for t, l, c, p in notes_a]), (end, end)
            text = "meters %d/%d, started at host beat %.2f" % (numerator, denominator, play[1])
        else:
            (notes_a, end_a), (notes_b, end_b) = crossing_set(LENGTH_BARS["a"], 0), crossing_set(LENGTH_BARS["b"], 4)
            sets, ends = (notes_a, notes_b), (end_a, end_b)
            text = "lengths, launch mask %d" % (swaps[0][0] if swaps else 0)
        take = events[play[0]:stop[0]]
        ons = [e for e in take if e["on"]]
        first = next((e for e in ons if (e["status"] & 0x0F) < 4), None)
        check(first is not None, text + ": the set played")
        if first is None:
            continue
        start_beat = round(beat_of(first["sample"]) / bar) * bar
        faults = []
        if abs(sample_of(start_beat) - first["sample"]) > 12:
            faults.append("the set starts at beat %.4f, not on a bar line" % beat_of(first["sample"]))
        else:
            totals["starts on a bar line"] += 1
            totals["starts on a bar line in %d/%d" % (numerator, denominator)] += 1
        totals["starts"] += 1
        totals["starts in %d/%d" % (numerator, denominator)] += 1
        # Each region: its first sample and bar line, its set, the rows launched afresh there,
        # and where the application counts the set there.
        regions = [(first["sample"], start_beat, 0, 0xF, 0.0)]
        for i, (mask, swap_id, arm) in enumerate(swaps):
            set_index = 1 - regions[-1][2]
            base = 4 * set_index
            arm_sample = arm[1] * SAMPLES_PER_BEAT  # a phase's transport sample, as beats at 120 BPM
            after = next((e for e in ons if e["sample"] >= arm_sample and base <= (e["status"] & 0x0F) < base + 4), None)
            if after is None:
                faults.append("swap %d: the new set never played" % swap_id)
                break
            at = beat_of(after["sample"])
            _, last_line, last_set, _, last_count = regions[-1]

            def counts(line):
                """The application's count of the old set at a bar line, and of the new."""
                old_count = (last_count + round((line - last_line) * TPQ)) % ends[last_set]
                return old_count, old_count % ends[set_index]

            def first_note(line):
                """Where the new set's first note falls when it comes in at a bar line."""
                count = counts(line)[1]
                return line + min(((t - (0 if mask & (1 << (c % 4)) else count)) % ends[set_index]) / TPQ for t, _, c, _ in sets[set_index])

            # The first or second bar line after the swap was sent, where the new set's
            # first note then falls (it need not lie on the bar line where the set goes on).
            armed_line = -(-beat_of(arm_sample) // bar) * bar
            line = next((l for l in (armed_line, armed_line + bar) if abs(sample_of(first_note(l)) - after["sample"]) <= 12), None)
            if line is None:
                faults.append("swap %d (mask %d) sent at beat %.3f: the new set starts at beat %.4f, not from the bar line at %g or %g"
                              % (swap_id, mask, beat_of(arm_sample), at, armed_line, armed_line + bar))
                line = round(at / bar) * bar
            else:
                totals["swaps on a bar line"] += 1
                totals["swaps on a bar line in %d/%d" % (numerator, denominator)] += 1
            totals["swaps in %d/%d" % (numerator, denominator)] += 1
            old_count, count = counts(line)
            # The swap's sample: the new set's first note's where it falls on the bar line,
            # else that of the old set's first note-off there (a note it cuts), else the bar
            # line's as the host's tempo map has it.
            old_base = 4 * regions[-1][2]
            cuts = [e["sample"] for e in take if e["off"] and old_base <= (e["status"] & 0x0F) < old_base + 4 and abs(e["sample"] - sample_of(line)) <= 12]
            if abs(first_note(line) - line) < 1e-9:
                swap_sample = after["sample"]
            else:
                swap_sample = min(cuts) if cuts else round(sample_of(line))
            regions.append((swap_sample, line, set_index, mask, count))
            totals["swaps mask %d" % mask] += 1
            totals["swaps"] += 1
            if count != 0:
                totals["swaps where the new set does not begin"] += 1
            if swap_id not in done:
                faults.append("swap %d was not answered SWAP_DONE" % swap_id)
            elif min(abs(done[swap_id] - old_count), ends[last_set] - abs(done[swap_id] - old_count)) > 1.0:
                faults.append("swap %d: SWAP_DONE gives tick %.1f, the application counts the old set at %d" % (swap_id, done[swap_id], old_count))
        tolerance, played, expected = 12, [], []
        sounding = {}
        for e in take:
            key = (e["status"] & 0x0F, e["pitch"])
            if e["on"]:
                if key in sounding:
                    faults.append("channel %d key %d struck at beat %.4f while it sounds" % (key[0] + 1, key[1], beat_of(e["sample"])))
                sounding[key] = len(played)
                played.append([key, e["sample"], None])
            elif e["off"] and key in sounding:
                played[sounding.pop(key)][2] = e["sample"]
        last = stop[1] * SAMPLES_PER_BEAT
        for r, (from_sample, from_beat, set_index, mask, count) in enumerate(regions):
            until_beat = regions[r + 1][1] if r + 1 < len(regions) else beat_of(last)
            cycle = ends[set_index] / TPQ
            for tick, length, channel, pitch in sets[set_index]:
                origin = 0 if mask & (1 << (channel % 4)) else count
                on_beat = from_beat + ((tick - origin) % ends[set_index]) / TPQ
                while on_beat < until_beat - 1e-9:
                    off_beat = min(on_beat + length / TPQ, until_beat)
                    cut = r + 1 < len(regions) and on_beat + length / TPQ > until_beat
                    crosses = int(on_beat / bar + 1e-9) != int((on_beat + length / TPQ) / bar - 1e-9)
                    # A note the host's stop cuts ends after the take: only its start is judged.
                    stopped = r + 1 == len(regions) and on_beat + length / TPQ > until_beat
                    off = regions[r + 1][0] if cut else (None if stopped else sample_of(off_beat))
                    expected.append((channel, pitch, sample_of(on_beat), off, cut, crosses))
                    on_beat += cycle
        matched = [False] * len(played)
        for channel, pitch, on, off, cut, crosses in expected:
            if on > last - 2 * SAMPLES_PER_BEAT:
                continue
            hit = next((i for i, p in enumerate(played) if not matched[i] and p[0] == (channel, pitch) and abs(p[1] - on) <= tolerance), None)
            totals["notes"] += 1
            totals["notes across a bar line"] += crosses
            if hit is None:
                faults.append("channel %d key %d due at beat %.4f is lost" % (channel + 1, pitch, beat_of(on)))
                continue
            matched[hit] = True
            got = played[hit][2]
            if off is None:
                continue
            if got is None or (cut and abs(got - off) > 2) or (not cut and got - played[hit][1] < off - on - 48):
                faults.append("channel %d key %d at beat %.4f sounds %s samples, written %d%s"
                              % (channel + 1, pitch, beat_of(on), "no" if got is None else "%d" % (got - played[hit][1]), off - on, " (cut at the swap)" if cut else ""))
        for i, p in enumerate(played):
            if not matched[i] and p[1] < last - 2 * SAMPLES_PER_BEAT:
                faults.append("channel %d key %d struck at beat %.4f is no note of the set playing then" % (p[0][0] + 1, p[0][1], beat_of(p[1])))
        for f in faults[:6]:
            print("      " + f)
        totals["faults"] += len(faults)
        check(not faults, "%s: %d swaps, %d faults" % (text, len(swaps), len(faults)))
    refused = [int(n.split("-")[2]) for n, _ in ordered_phases if n.startswith(kind + "-refused-")]
    for swap_id in refused:
        check(any(a.startswith("failed %d 4" % swap_id) for a in answers),
              "meters: the set from outside the plug-in's folder is answered %s" % (", ".join(a for a in answers if a.split(" ")[1:2] == [str(swap_id)]) or "nothing"))
    if runs:
        masks = ", ".join("%d with launch mask %s" % (totals[k], k.split()[-1]) for k in sorted(totals) if k.startswith("swaps mask"))
        print("      %s: %d of %d starts and %d of %d swaps on a bar line (%s; %d where the new set does not begin), "
              "%d notes checked (%d across a bar line), %d faults"
              % (kind, totals["starts on a bar line"], totals["starts"], totals["swaps on a bar line"], totals["swaps"], masks,
                 totals["swaps where the new set does not begin"], totals["notes"], totals["notes across a bar line"], totals["faults"]))
        meters = sorted({k.split()[-1] for k in totals if k.startswith("swaps in ")}, key=lambda m: [int(x) for x in m.split("/")])
        print("      %s on a bar line: %s" % (kind, ", ".join("%s %d of %d starts and %d of %d swaps" % (
            m, totals["starts on a bar line in " + m], totals["starts in " + m], totals["swaps on a bar line in " + m], totals["swaps in " + m]) for m in meters)))


if len(sys.argv) > 2 and sys.argv[2] != "--files":
    attacks_kept(sys.argv[2])
    sys.exit(1 if failures else 0)

starts("beat", 1, "beat-host-stop")
released_at_stop("beat")
bar_notes = starts("bar", 4, "bar-seek")
if bar_notes:
    bars_line_up(bar_notes, "bar: before the seek")
after_seek = [e for e in between("bar-seek", "bar-host-stop") if e["on"]]
if after_seek:
    asked = phases["bar-seek"][1]
    jump = next((n for n in after_seek if n["velocity"] == 104), None)
    check(jump is not None and off_line(jump["beat"], 4) <= BLOCK_BEATS and jump["beat"] >= asked,
          "bar: seek to the file's bar 5 asked at host beat %.3f, bar 5 starts at host beat %s"
          % (asked, "none" if jump is None else "%.3f" % jump["beat"]))
    bars_line_up(after_seek, "bar: after the seek")
released_at_stop("bar")
if "swap-arm" in phases:
    swap_taken(sys.argv[3])
    released_at_stop("swap")
if "loop-play" in phases:
    loops_on_beat()
    released_at_stop("loop")
set_swaps("meters")
set_swaps("lengths")
sys.exit(1 if failures else 0)
