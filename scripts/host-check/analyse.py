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


def meter_swaps():
    """The two-bar sets swapped at bar lines in three meters, from on and off a bar line,
    through the tempo change from 120 to 97 BPM at beat 24: every swap comes on the first or
    second bar line after it was sent, never partway into a bar; there the new set's
    first-tick notes start and no note of the old set is struck; every note of every pass
    sounds on its place (within 12 samples) at least its written length minus 1 ms, or up to
    the next swap; every swap is answered SWAP_DONE, and the refused set SWAP_FAILED."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from make_file import meter_set, TPQ
    import bisect

    answers = open(os.path.join(sys.argv[1], "swaps")).read().split("\n") if os.path.exists(os.path.join(sys.argv[1], "swaps")) else []
    ordered_phases = sorted(phases.items(), key=lambda p: p[1][0])
    runs = sorted({int(n.split("-")[1]) for n, _ in ordered_phases if n.startswith("meters-") and n.split("-")[1].isdigit()})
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

        mine = [(n, v) for n, v in ordered_phases if n.startswith("meters-%d-" % run)]
        play = next(v for n, v in mine if "-play-" in n)
        numerator, denominator = map(int, next(n for n, _ in mine if "-play-" in n).split("-")[3:5])
        stop = next(v for n, v in mine if n.endswith("-host-stop"))
        swaps = [(int(n.split("-")[3]), int(n.split("-")[4]), v) for n, v in mine if "-swap-" in n]
        bar, text = numerator * 4 / denominator, "meters %d/%d, started at host beat %.2f" % (numerator, denominator, play[1])
        take = events[play[0]:stop[0]]
        notes_a, end = meter_set(numerator, denominator, 0)
        cycle = end / TPQ
        ons = [e for e in take if e["on"]]
        first = next((e for e in ons if (e["status"] & 0x0F) < 4), None)
        check(first is not None, text + ": the set played")
        if first is None:
            continue
        start_beat = round(beat_of(first["sample"]) / bar) * bar
        # Each region: its first sample, beat, the beat its rows count from, its channels.
        regions, faults = [(first["sample"], start_beat, start_beat, 0)], []
        for i, (mask, swap_id, arm) in enumerate(swaps):
            base = 4 if i % 2 == 0 else 0
            arm_sample = arm[1] * SAMPLES_PER_BEAT  # a phase's transport sample, as beats at 120 BPM
            after = next((e for e in ons if e["sample"] >= arm_sample and base <= (e["status"] & 0x0F) < base + 4), None)
            if after is None:
                faults.append("swap %d: the new set never played" % swap_id)
                break
            at = beat_of(after["sample"])
            line = round(at / bar) * bar
            armed_line = -(-beat_of(arm_sample) // bar) * bar
            if abs(sample_of(line) - after["sample"]) > 12 or line > armed_line + bar + 1e-9:
                faults.append("swap %d (mask %d) sent at beat %.3f: the new set starts at beat %.4f, not on the bar line at %g or %g"
                              % (swap_id, mask, beat_of(arm_sample), at, armed_line, armed_line + bar))
            regions.append((after["sample"], line, line if mask == 15 else start_beat, base))
            totals["swaps mask %d" % mask] += 1
            if not any(a.startswith("done %d " % swap_id) for a in answers):
                faults.append("swap %d was not answered SWAP_DONE" % swap_id)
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
        for r, (from_sample, from_beat, rows_from, base) in enumerate(regions):
            until_beat = regions[r + 1][1] if r + 1 < len(regions) else beat_of(last)
            for tick, length, channel, pitch in notes_a:
                on_beat = rows_from + tick / TPQ
                on_beat += -(-(from_beat - on_beat - 1e-9) // cycle) * cycle
                while on_beat < until_beat - 1e-9:
                    off_beat = min(on_beat + length / TPQ, until_beat)
                    cut = r + 1 < len(regions) and on_beat + length / TPQ > until_beat
                    expected.append((channel + base, pitch, sample_of(on_beat), regions[r + 1][0] if cut else sample_of(off_beat), cut))
                    on_beat += cycle
        matched = [False] * len(played)
        for channel, pitch, on, off, cut in expected:
            if on > last - 2 * SAMPLES_PER_BEAT:
                continue
            hit = next((i for i, p in enumerate(played) if not matched[i] and p[0] == (channel, pitch) and abs(p[1] - on) <= tolerance), None)
            totals["notes"] += 1
            if hit is None:
                faults.append("channel %d key %d due at beat %.4f is lost" % (channel + 1, pitch, beat_of(on)))
                continue
            matched[hit] = True
            got = played[hit][2]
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
    refused = [int(n.split("-")[2]) for n, _ in ordered_phases if n.startswith("meters-refused-")]
    for swap_id in refused:
        check(any(a.startswith("failed %d 4" % swap_id) for a in answers),
              "meters: the set from outside the plug-in's folder is answered %s" % (", ".join(a for a in answers if a.split(" ")[1:2] == [str(swap_id)]) or "nothing"))
    if runs:
        print("      meters: %d swaps with launch mask 15, %d with mask 0, %d notes checked, %d faults"
              % (totals["swaps mask 15"], totals["swaps mask 0"], totals["notes"], totals["faults"]))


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
meter_swaps()
sys.exit(1 if failures else 0)
