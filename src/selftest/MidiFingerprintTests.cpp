/*
 * Writes small drum patterns to temporary MIDI files, fingerprints them from disk and compares the
 * results. Each file-based case takes its own scratch folder, fills sequences with addDrumHit,
 * saves them with writeMidi and passes the returned file to fingerprintOf. The last case compares
 * two default-constructed fingerprints and needs no file.
 */
#include "MidiFixtureKit.h"
#include "midi/MidiFingerprint.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
// Wipes the named folder before creating it, so files from an earlier run cannot leak in. Two
// cases sharing a name would delete each other's files.
juce::File makeScratchDir (const juce::String& name)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tessaro_fingerprint_tests")
                            .getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

/** A 60-tick hit on the drum channel. */
void addDrumHit (juce::MidiMessageSequence& s, int note, int tick, int velocity)
{
    // The pitch is masked to seven bits, so 130 would wrap to 2, while the velocity is capped, so
    // 200 would become 127.
    MidiFixtureKit::addNote (s, 10, note & 0x7f, tick, 60, juce::jmin (127, velocity & 0xff));
}

juce::File writeMidi (const juce::MidiMessageSequence& s, const juce::File& folder, const juce::String& name, int ppq)
{
    const auto file = folder.getChildFile (name + ".mid");
    file.deleteFile();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ppq);
    midi.addTrack (s);

    // Type 0 is the single-track format, which fits because exactly one track was added above.
    MidiFixtureKit::writeFile (file, midi, 0);
    return file;
}

MidiFingerprint::Fingerprint fingerprintOf (const juce::File& file)
{
    return MidiFingerprint::compute (file.getFullPathName());
}
} // namespace

/** The onset/pitch fingerprint and its weighted Jaccard similarity. */
class MidiFingerprintTests : public juce::UnitTest
{
public:
    MidiFingerprintTests()
        : juce::UnitTest ("MidiFingerprint", "Unit") {}

    void runTest() override
    {
        {
            beginTest (juce::String (juce::CharPointer_UTF8 ("PPQ-normalized: 480 vs 960 same pattern \xe2\x86\x92 similarity 1.0")));
            const auto folder = makeScratchDir ("ppq_norm");
            juce::MidiMessageSequence a, b;

            for (int t : {0, 480, 960, 1440})
                addDrumHit (a, 36, t, 100);

            // Each tick is doubled along with the resolution: 960 ticks at 960 PPQ and 480 ticks
            // at 480 PPQ are both one quarter note.
            for (int t : {0, 960, 1920, 2880})
                addDrumHit (b, 36, t, 100);

            const auto fa = fingerprintOf (writeMidi (a, folder, "p480", 480));
            const auto fb = fingerprintOf (writeMidi (b, folder, "p960", 960));
            expectWithinAbsoluteError (MidiFingerprint::weightedJaccard (fa, fb), 1.0, 1e-9, {});
        }
        {
            beginTest (juce::String (juce::CharPointer_UTF8 ("Velocity-only difference \xe2\x86\x92 similarity 1.0")));
            const auto folder = makeScratchDir ("vel_jitter");
            juce::MidiMessageSequence a, b;

            for (int t : {0, 480, 960, 1440})
            {
                addDrumHit (a, 36, t, 100);
                addDrumHit (b, 36, t, 60);
            }

            const auto v1 = writeMidi (a, folder, "v1", 480);
            const auto v2 = writeMidi (b, folder, "v2", 480);
            expectWithinAbsoluteError (MidiFingerprint::weightedJaccard (fingerprintOf (v1), fingerprintOf (v2)), 1.0, 1e-9, {});
        }
        {
            beginTest ("Snare removal drops similarity below threshold");
            const auto folder = makeScratchDir ("no_snare");
            juce::MidiMessageSequence src, mut;

            for (int t : {0, 480, 960, 1440})
            {
                addDrumHit (src, 36, t, 100);
                // The snare falls halfway between kicks, at 240, 720, 1200 and 1680. The source
                // has eight hits and the mutation shares four, so a minimum-sum over maximum-sum
                // ratio gives 4/8 = 0.5, well under 0.92.
                addDrumHit (src, 38, t + 240, 100);
                addDrumHit (mut, 36, t, 100);
            }

            const auto srcFile = writeMidi (src, folder, "src", 480);
            const auto mutFile = writeMidi (mut, folder, "mut", 480);
            const auto similarity = MidiFingerprint::weightedJaccard (fingerprintOf (srcFile), fingerprintOf (mutFile));
            const auto message = "removal of snare drops similarity below 0.92, got " + juce::String (similarity);
            expect (similarity < 0.92, message);
        }
        {
            beginTest ("Same-pitch flam in one sixteenth bucket: weighted (count > 1)");
            const auto folder = makeScratchDir ("flam");
            juce::MidiMessageSequence s;
            addDrumHit (s, 36, 0, 100);
            // At 480 PPQ a sixteenth lasts 120 ticks, so hits at 0 and 30 share the first bucket.
            // The total counts both, while the map holds one key with the value 2.
            addDrumHit (s, 36, 30, 100);
            const auto fp = fingerprintOf (writeMidi (s, folder, "flam", 480));
            expect (fp.total == 2, "two events recorded");
            expectEquals ((int) fp.counts.size(), 1, {});
            // The emptiness test comes first because reading begin() of an empty map is undefined.
            expect (! fp.counts.empty() && fp.counts.begin()->second == 2, "count = 2 (weighted)");
        }
        {
            beginTest ("Empty fingerprints compare as similarity 1.0");
            MidiFingerprint::Fingerprint e1, e2;
            expectWithinAbsoluteError (MidiFingerprint::weightedJaccard (e1, e2), 1.0, 1e-9, {});
        }
    }
};

static MidiFingerprintTests midiFingerprintTests;
