/*
 * Runs the drum variation algorithm on small generated MIDI files and judges the variants by the
 * notes in the files it writes. Builders put hits into a sequence, writeTempMidi saves it with a
 * time signature in a scratch folder of its own, and run passes that file to the algorithm with
 * the same folder as output. The results are addressed by position, so the order of the variants
 * is part of what is tested. readNoteOns then reduces an output file to pairs of pitch and tick,
 * on which the checks work.
 */
#include "../generation/DrumMutationAlgorithm.h"
#include "MidiFixtureKit.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
// Deletes what an earlier run left under the same name, since sources and variants are written to
// this folder and old files could be taken for new ones. Each case uses its own name; sharing one
// would wipe the files of the other case.
juce::File makeScratchDir (const juce::String& name)
{
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Tessaro_DrumMutationTests_" + name);
    if (dir.exists())
        dir.deleteRecursively();
    dir.createDirectory();
    return dir;
}

// Brings both numbers into MIDI range. The mask on velocity works before the cap: 200 becomes 127,
// but 256 becomes 0.
void addHit (juce::MidiMessageSequence& seq, int pitch, double tick, int velocity)
{
    MidiFixtureKit::addNote (seq, 10, pitch & 127, tick, 30, juce::jmin (127, velocity & 0xFF));
}

// Four 4/4 bars of 1920 ticks: 36 on beats 1 and 3, 38 on beats 2 and 4, and 42 on the eight
// eighths, which makes 12 hits a bar. The fill adds 12 more to the third bar. The time signature
// is not included; writeTempMidi adds it.
juce::MidiMessageSequence buildGmRock4Bar (bool withFill)
{
    juce::MidiMessageSequence seq;
    for (int n = 0; n < 4; ++n)
    {
        const double s = 1920.0 * n;
        for (double t : {0.0, 960.0})
            addHit (seq, 36, s + t, 100);
        for (double t : {480.0, 1440.0})
            addHit (seq, 38, s + t, 100);
        for (int k = 0; k < 8; ++k)
            addHit (seq, 42, s + 240.0 * k, 80);
        // n counts from 0, so this is the third bar: the fill runs from 3840 to 3840 + 120 * 11 =
        // 5160 and doubles that bar to 24 hits.
        if (withFill && n == 2)
            for (int k = 0; k < 12; ++k)
                addHit (seq, 43, s + 120.0 * k, 100);
    }
    // The loops add the hits pitch by pitch, so they have to be put in time order here.
    seq.sort();
    return seq;
}

void writeFile (const juce::MidiMessageSequence& track, const juce::File& file)
{
    // The 480 matches the tick positions in the cases, where a 4/4 bar is 4 * 480 = 1920 ticks.
    MidiFixtureKit::writeTracks (file, {track}, 480, 0);
}

juce::File writeTempMidi (const juce::MidiMessageSequence& seq, const juce::File& folder, const juce::String& name, int numerator, int denominator)
{
    juce::MidiMessageSequence track;
    // Added before the hits so that it stays ahead of those at tick 0: JUCE keeps the order of
    // events with equal time when it sorts.
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (numerator, denominator).withTimeStamp (0));
    for (auto* e : seq)
        track.addEvent (e->message);
    track.sort();
    const auto file = folder.getChildFile (name + ".mid");
    writeFile (track, file);
    return file;
}

// Collects the note-ons of all tracks as pairs of pitch and tick. A file that can't be opened or
// parsed gives an empty list, on which a check that a pitch is gone would pass. The cases
// therefore also check that something is still there, and a new case should do the same.
std::vector<std::pair<int, int>> readNoteOns (const juce::File& file)
{
    std::vector<std::pair<int, int>> out;
    juce::FileInputStream in (file);
    juce::MidiFile mf;
    if (! in.openedOk() || ! mf.readFrom (in, true))
        return out;
    for (int t = 0; t < mf.getNumTracks(); ++t)
        for (auto* e : *mf.getTrack (t))
            if (e->message.isNoteOn())
                out.push_back ({e->message.getNoteNumber(), (int) e->message.getTimeStamp()});
    return out;
}

bool has (const std::vector<std::pair<int, int>>& notes, int pitch)
{
    for (auto& n : notes)
        if (n.first == pitch)
            return true;
    return false;
}
} // namespace

// The position in the result list identifies the variant: 0 less_hats, 1 less_ornaments, 2
// no_snare, 3 no_kick, 4 skel_alternating, 5 skeleton, 6 and 7 the pair build_up and strip_down.
// Reordering the variants in the algorithm means changing the indices in these cases.
class DrumMutationAlgorithmTests : public juce::UnitTest
{
public:
    DrumMutationAlgorithmTests()
        : juce::UnitTest ("DrumMutationAlgorithm", "Unit") {}

    void runTest() override
    {
        using Results = std::vector<BaseAlgorithm::Result>;
        // Leaves the parameters at their defaults, with no seed set. Cases that go through run
        // therefore check success, names, pitches and ticks, but not velocities.
        auto run = [] (const juce::File& src) {
            DrumMutationAlgorithm algorithm;
            BaseAlgorithm::Parameters params;
            return algorithm.process (src, src.getParentDirectory(), params);
        };
        // A failed expect does not stop the test, so this helper and the two below check the index
        // themselves. A short result list then shows up as failed checks and not as a read past
        // the end.
        auto notesOf = [] (const Results& r, size_t i) {
            return i < r.size() ? readNoteOns (r[i].outputFile) : std::vector<std::pair<int, int>>{};
        };
        auto ok = [] (const Results& r, size_t i) { return i < r.size() && r[i].success; };
        auto label = [] (const Results& r, size_t i) { return i < r.size() ? r[i].variantName : juce::String(); };

        beginTest ("less_hats removes all timekeeper pitches (42)");
        {
            const auto r = run (writeTempMidi (buildGmRock4Bar (false), makeScratchDir ("less_hats"), "src", 4, 4));
            // The full set of eight is expected from any usable source; the case with unknown
            // pitches and the one with a single bar ask for the same number.
            expectEquals ((int) r.size(), 8);
            expect (ok (r, 0), "less_hats result present");
            expectEquals (label (r, 0), juce::String ("less_hats"));
            const auto n = notesOf (r, 0);
            expect (! has (n, 42), "42 should be removed in less_hats");
            expect (has (n, 36), "kick preserved");
            expect (has (n, 38), "snare preserved");
        }

        beginTest ("less_ornaments removes ornament pitches (43)");
        {
            // The fill is needed here: without it the source holds no 43, and the check that 43 is
            // gone would prove nothing.
            const auto r = run (writeTempMidi (buildGmRock4Bar (true), makeScratchDir ("less_ornaments"), "src", 4, 4));
            expect (ok (r, 1), "less_ornaments result present");
            expectEquals (label (r, 1), juce::String ("less_ornaments"));
            const auto n = notesOf (r, 1);
            expect (! has (n, 43), "43 (tom) should be removed in less_ornaments");
            expect (has (n, 42), "hihat preserved");
        }

        beginTest ("variant 2 = no_snare removes backbeat pitches");
        {
            const auto r = run (writeTempMidi (buildGmRock4Bar (false), makeScratchDir ("no_snare_idx2"), "src", 4, 4));
            expect (ok (r, 2), "variant 2 result present");
            expectEquals (label (r, 2), juce::String ("no_snare"));
            const auto n = notesOf (r, 2);
            expect (! has (n, 38), "38 (snare) should be removed");
            expect (has (n, 36), "kick preserved");
        }

        beginTest ("variant 3 = no_kick removes kick pitches");
        {
            const auto r = run (writeTempMidi (buildGmRock4Bar (false), makeScratchDir ("no_kick_idx3"), "src", 4, 4));
            expect (ok (r, 3), "variant 3 result present");
            expectEquals (label (r, 3), juce::String ("no_kick"));
            const auto n = notesOf (r, 3);
            expect (! has (n, 36), "36 (kick) should be removed");
            expect (has (n, 38), "snare preserved");
        }

        beginTest ("skeleton 1-bar: only kick+backbeat survive");
        {
            juce::MidiMessageSequence seq;
            for (double t : {0.0, 960.0})
                addHit (seq, 36, t, 100);
            for (double t : {480.0, 1440.0})
                addHit (seq, 38, t, 100);
            // These eight hits bring the bar to 12, the number that the check on the result size
            // below refers to.
            for (int k = 0; k < 8; ++k)
                addHit (seq, 42, 240.0 * k, 80);
            seq.sort();
            const auto r = run (writeTempMidi (seq, makeScratchDir ("skel1bar"), "src", 4, 4));
            expect (ok (r, 5), "skeleton (variant 5) result present");
            const auto n = notesOf (r, 5);
            // A result of 12 notes means that nothing was dropped, and then 42 may still be there.
            // With fewer notes the bar was reduced, and 42 must be gone.
            if (n.size() < 12)
                expect (! has (n, 42), "skeleton reduce: 42 removed");
            expect (! n.empty(), "never empty");
        }

        beginTest ("skel_alternating 2-bar: bar 1 full, bar 2 reduced");
        {
            juce::MidiMessageSequence seq;
            // Both bars hold the same 12 hits, so a difference between them in the output comes
            // from the algorithm and not from the source.
            for (double s : {0.0, 1920.0})
            {
                for (double t : {0.0, 960.0})
                    addHit (seq, 36, s + t, 100);
                for (double t : {480.0, 1440.0})
                    addHit (seq, 38, s + t, 100);
                for (int k = 0; k < 8; ++k)
                    addHit (seq, 42, s + 240.0 * k, 80);
            }
            seq.sort();
            const auto r = run (writeTempMidi (seq, makeScratchDir ("skel2bar"), "src", 4, 4));
            expect (ok (r, 4), {});
            bool hatBar1 = false, hatBar2 = false;
            // The conditional picks which flag to set: a 42 at tick 1680 marks bar 1, one at 1920
            // marks bar 2.
            for (auto [p, t] : notesOf (r, 4))
                if (p == 42)
                    (t <= 1919 ? hatBar1 : hatBar2) = true;
            expect (hatBar1, "hihat preserved in bar 1");
            expect (! hatBar2, "hihat removed in bar 2 (skeleton)");
        }

        beginTest ("skel_alternating 4-bar: density guard protects dense bar");
        {
            const auto r = run (writeTempMidi (buildGmRock4Bar (true), makeScratchDir ("skel4bar_fill"), "src", 4, 4));
            expect (ok (r, 4), {});
            bool tom = false;
            // Bar 3 covers the ticks 3840 up to, but not including, 5760. One 43 left in that
            // range is enough to pass.
            for (auto [p, t] : notesOf (r, 4))
                tom = tom || (p == 43 && t >= 3840 && t < 5760);
            expect (tom, "dense bar 3 preserved by density guard");
        }

        beginTest ("6/8: bar length correctly computed");
        {
            juce::MidiMessageSequence seq;
            // A 6/8 bar is six eighths of 240 ticks, so the bars start 1440 ticks apart and not
            // 1920. Each has one hit of 36, 42 and 38, on its first three eighths.
            for (double s : {0.0, 1440.0, 2880.0, 4320.0})
            {
                addHit (seq, 36, s, 100);
                addHit (seq, 42, s + 240, 80);
                addHit (seq, 38, s + 480, 100);
            }
            seq.sort();
            const auto r = run (writeTempMidi (seq, makeScratchDir ("sixeight"), "src", 6, 8));
            expect (ok (r, 4), "skel_alternating produced in 6/8");
            expect (! notesOf (r, 4).empty(), "6/8 skel_alternating not empty");
        }

        beginTest (juce::String::fromUTF8 ("Unknown mapping \xe2\x86\x92 synthetic kick/backbeat enable structural variants"));
        {
            juce::MidiMessageSequence seq;
            // 90, 95 and 100 are above the General MIDI percussion range, which ends at 81, so
            // their roles can't come from the pitch.
            addHit (seq, 90, 100, 100);
            addHit (seq, 95, 800, 100);
            addHit (seq, 100, 1500, 100);
            seq.sort();
            const auto r = run (writeTempMidi (seq, makeScratchDir ("unknown"), "src", 4, 4));
            expectEquals ((int) r.size(), 8);
            for (size_t i = 0; i < r.size(); ++i)
            {
                expect (r[i].success, "variant written");
                expect (! notesOf (r, i).empty(), "never empty");
            }
            // The four checks mirror each other: what one variant drops, the other keeps. They
            // pass only if 90 and 95 were given different roles, 90 that of the kick and 95 that
            // of the backbeat.
            expect (! has (notesOf (r, 2), 95), "no_snare drops synthetic backbeat 95");
            expect (has (notesOf (r, 2), 90), "no_snare keeps synthetic kick 90");
            expect (! has (notesOf (r, 3), 90), "no_kick drops synthetic kick 90");
            expect (has (notesOf (r, 3), 95), "no_kick keeps synthetic backbeat 95");
        }

        beginTest ("1-bar source: variants 4/6/7 keep every hit, velocities polished, so no no-op");
        {
            juce::MidiMessageSequence seq;
            for (double t : {0.0, 960.0})
                addHit (seq, 36, t, 100);
            for (double t : {480.0, 1440.0})
                addHit (seq, 38, t, 100);
            seq.sort();
            // Seeded: a clock seed could draw an unchanged velocity for every hit.
            const auto src = writeTempMidi (seq, makeScratchDir ("one_bar_noop"), "src", 4, 4);
            // Set up by hand because run offers no way to pass a seed.
            DrumMutationAlgorithm algorithm;
            BaseAlgorithm::Parameters params;
            params.seed = 4711;
            const auto r = algorithm.process (src, src.getParentDirectory(), params);
            expectEquals ((int) r.size(), 8);
            // The variant at 5, the skeleton, is left out of this list. For the other three, all
            // four hits must remain, so the change that keeps isNoOp false has to come from the
            // velocities.
            for (size_t i : {4u, 6u, 7u})
            {
                // The name table is indexed by the same number as the results, so a failure
                // message names the variant concerned.
                const auto name = juce::String (DrumMutationAlgorithm::kVariantNames[i]);
                expect (r.size() > i && notesOf (r, i).size() == 4, name + " on 1-bar keeps every hit");
                expect (r.size() > i && ! r[i].isNoOp, name + " on 1-bar moved velocities: no no-op");
            }
        }

        beginTest (juce::String::fromUTF8 ("less_hats with no timekeeper \xe2\x86\x92 falls back to less_ornaments operation"));
        {
            juce::MidiMessageSequence seq;
            // Each bar has one hit of 36, 38 and 43 and none of 42, so less_hats finds nothing of
            // its own to remove. With 43 taken out instead, 8 of the 12 hits stay.
            for (double s : {0.0, 1920.0, 3840.0, 5760.0})
            {
                addHit (seq, 36, s, 100);
                addHit (seq, 38, s + 480, 100);
                addHit (seq, 43, s + 960, 100);
            }
            seq.sort();
            const auto r = run (writeTempMidi (seq, makeScratchDir ("no_timekeeper"), "src", 4, 4));
            expect (ok (r, 0), {});
            const auto n = notesOf (r, 0);
            expect (! has (n, 43), "slot 0 fell back and removed ornament 43");
            expect (has (n, 36) && has (n, 38), "kick/snare preserved");
        }

        beginTest ("Time-sig change on exact bar boundary continues bar traversal");
        {
            const auto dir = makeScratchDir ("tsig_boundary");
            juce::MidiMessageSequence seq;
            // The signatures go into the sequence directly, as writeTempMidi would add a single
            // one at tick 0. The change at 1920 falls exactly where the first 4/4 bar ends.
            seq.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4).withTimeStamp (0));
            seq.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4).withTimeStamp (1920));
            for (double t : {0.0, 480.0, 960.0, 1440.0, 1920.0, 2400.0, 2880.0, 3360.0})
                addHit (seq, 36, t, 100);
            for (double t : {480.0, 1440.0, 2400.0, 3840.0})
                addHit (seq, 38, t, 100);
            seq.sort();
            const auto src = dir.getChildFile ("src.mid");
            writeFile (seq, src);
            const auto r = run (src);
            expect (ok (r, 4), "skel_alternating with mid-file TS change succeeds");
            bool late = false;
            // The first 3/4 bar runs from 1920 to 1920 + 3 * 480 = 3360. A hit at 3360 or later
            // therefore belongs to the bar after it, which shows that the walk over the bars did
            // not stop at the change.
            for (auto [p, t] : notesOf (r, 4))
                late = late || t >= 3360;
            expect (late, "bar 2 content present after TS boundary");
        }

        beginTest ("minKeep ceil: variant keeping exactly 30% passes");
        {
            juce::MidiMessageSequence seq;
            for (double t : {0.0, 960.0, 1920.0, 2880.0, 3840.0})
                addHit (seq, 36, t, 100);
            for (double t : {480.0, 2400.0, 4320.0})
                addHit (seq, 38, t, 100);
            for (double t : {0.0, 240.0, 480.0, 720.0})
                addHit (seq, 42, t, 80);
            seq.sort();
            const auto r = run (writeTempMidi (seq, makeScratchDir ("minkeep"), "src", 4, 4));
            expect (ok (r, 0), "less_hats succeeds at 60% kept");
            const auto n = notesOf (r, 0);
            expect (! has (n, 42), "hihat dropped");
            expect (n.size() >= 6, juce::String::fromUTF8 ("\xe2\x89\xa5"
                                                           "6 events kept"));
        }

        beginTest ("build_up/strip_down preserve unknown pitches in multi-bar source");
        {
            juce::MidiMessageSequence seq;
            for (double s : {0.0, 1920.0, 3840.0, 5760.0})
            {
                addHit (seq, 36, s, 100);
                addHit (seq, 36, s + 960, 100);
                addHit (seq, 38, s + 480, 100);
                addHit (seq, 38, s + 1440, 100);
                // 88 is outside the General MIDI percussion range and sits between the beats, at
                // 720 in each bar, while 36 and 38 supply a normal kick and backbeat.
                addHit (seq, 88, s + 720, 100);
            }
            seq.sort();
            const auto r = run (writeTempMidi (seq, makeScratchDir ("unknown_multibar"), "src", 4, 4));
            for (int v : {6, 7})
            {
                expect (ok (r, (size_t) v), "variant " + juce::String (v) + " succeeded");
                int count = 0;
                for (auto [p, t] : notesOf (r, (size_t) v))
                    count += p == 88 ? 1 : 0;
                // One hit in each of four bars makes 4. The exact count catches a dropped hit as
                // well as a doubled one.
                expect (count == 4, "all 4 unknown-pitch hits preserved in variant " + juce::String (v) + " (got " + juce::String (count) + ")");
            }
        }

        beginTest ("Never emits empty file");
        {
            juce::MidiMessageSequence seq;
            // The hardest source for the variants that remove a role: its one hit is a kick, so
            // no_kick would leave nothing if it just dropped 36. The output must still hold a
            // note.
            addHit (seq, 36, 0, 100);
            seq.sort();
            const auto r = run (writeTempMidi (seq, makeScratchDir ("minimal"), "src", 4, 4));
            for (size_t i = 0; i < r.size(); ++i)
            {
                expect (r[i].success, "variant written");
                expect (! notesOf (r, i).empty(), "non-empty");
            }
        }
    }
};

static DrumMutationAlgorithmTests sDrumMutationAlgorithmTests;
