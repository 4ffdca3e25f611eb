#!/usr/bin/python3
"""Counts what variants (WriteVariants) and stack exports (WriteOutputs stackexport) do with a
song's kit on channel 10; python3 with python3-mido.

  kit_channel_check.py variants <source.mid> <variant.mid>...
      per variant: the source's channel-10 hits (tick, key) kept, lost and added, keys on
      channel 10 no kit piece of the source plays, and notes at key 0 or 127 on a channel
      where the source has none there.
  kit_channel_check.py stack <export.mid> <drums.mid> <bass.mid> <harmony.mid> <melody.mid>
      per row track of the export: the clip's channel-10 hits found on channel 10, the
      clip's channel-10 hits found elsewhere, and the clip's other notes found on channel 10.
"""
import sys, collections, mido

def attacks(path, scale_to=None):
    f = mido.MidiFile(path)
    k = (scale_to / f.ticks_per_beat) if scale_to else 1.0
    tracks = []
    for t in f.tracks:
        now, hits = 0, collections.Counter()
        for m in t:
            now += m.time
            if m.type == 'note_on' and m.velocity > 0:
                hits[(round(now * k), m.channel + 1, m.note)] += 1
        tracks.append(hits)
    return tracks

def merged(tracks):
    all_ = collections.Counter()
    for t in tracks: all_.update(t)
    return all_

def split(hits):
    kit = collections.Counter({(t, n): c for (t, ch, n), c in hits.items() if ch == 10})
    rest = collections.Counter()
    for (t, ch, n), c in hits.items():
        if ch != 10: rest[(t, n)] += c
    return kit, rest

def variants(source, files):
    src = merged(attacks(source))
    kit, _ = split(src)
    kit_keys = {n for (_, n) in kit}
    edge_ok = {(ch, n) for (_, ch, n) in src if n in (0, 127)}
    totals = collections.Counter()
    for f in files:
        v = merged(attacks(f))
        vkit, _ = split(v)
        lost = sum((kit - vkit).values()); added = sum((vkit - kit).values())
        foreign = sum(c for (_, n), c in vkit.items() if n not in kit_keys)
        edge = sum(c for (_, ch, n), c in v.items() if n in (0, 127) and (ch, n) not in edge_ok)
        notes = sum(v.values())
        print(f"{f.split('/')[-1]}\tkit {sum(kit.values())}->{sum(vkit.values())}\tlost {lost}\tadded {added}\tforeign-keys {foreign}\tedge {edge}/{notes}")
        totals.update(dict(files=1, lost=lost, added=added, foreign=foreign, edge=edge, notes=notes, kit=sum(kit.values()), vkit=sum(vkit.values())))
    print(f"TOTAL {source.split('/')[-1]}\tvariants {totals['files']}\tkit {totals['kit']}->{totals['vkit']}\tlost {totals['lost']}\tadded {totals['added']}\tforeign-keys {totals['foreign']}\tedge {totals['edge']}/{totals['notes']}")

def stack(export, cells):
    tracks = attacks(export)[1:]
    print(f"{export.split('/')[-1]}: {len(tracks)} row tracks")
    for row, (hits, cell) in enumerate(zip(tracks, cells)):
        src = merged(attacks(cell, 480))
        kit, rest = split(src)
        out_kit, out_rest = split(hits)
        kit_on_10 = sum((kit & out_kit).values())
        kit_elsewhere = sum((kit & (out_rest - rest)).values())
        rest_on_10 = sum((rest & (out_kit - kit)).values())
        channels = sorted({ch for (_, ch, _) in hits})
        print(f"  row {row} {cell.split('/')[-1]}: kit {sum(kit.values())} -> on 10 {kit_on_10}, elsewhere {kit_elsewhere};"
              f" other notes {sum(rest.values())} -> on 10 {rest_on_10}; channels {channels}; ch10 hits {sum(out_kit.values())}")

if __name__ == '__main__':
    if sys.argv[1] == 'variants': variants(sys.argv[2], sys.argv[3:])
    elif sys.argv[1] == 'stack': stack(sys.argv[2], sys.argv[3:7])
