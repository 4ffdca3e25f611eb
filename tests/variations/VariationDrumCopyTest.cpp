/*
 * Sends small drum files through a note mapping, first in memory with apply, then from file to
 * file with write. The counts show how many events were looked at and changed, and a reader
 * outside JUCE checks that merged notes stay whole.
 */
#include "MidoNotes.h"
#include "VariationTestSupport.h"
#include "variations/VariationDrumCopy.h"

namespace
{
juce::MidiFile oneNote (int pitch)
{
    juce::MidiMessageSequence seq;
    MidiFixtureKit::addNote (seq, 10, pitch, 0, 240, 100);
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (seq);
    return file;
}

// Returns -1, which is no MIDI pitch, when the track has no note-on.
int firstNoteOf (const juce::MidiFile& file)
{
    for (const auto* e : *file.getTrack (0))
        if (e->message.isNoteOn())
            return e->message.getNoteNumber();
    return -1;
}
} // namespace

TEST (VariationDrumCopy, EachNoteTakesTheFirstTargetOfItsMapping)
{
    // 38 is both a target of 36 and a key of its own. Since 36 must come out as 38 and not 42, a
    // mapped note is not looked up a second time.
    const std::map<int, std::vector<int>> map{{36, {38, 40}}, {38, {42}}, {35, {49}}, {40, {}}};
    struct Case
    {
        int pitch;
        bool octaveEquivalence;
        int expected;
        int mapped; // note-on and note-off
    };
    const Case cases[] = {
        {36, false, 38, 2}, // several targets: the first
        {50, true, 42, 2},  // pitch class 2 is looked up as 38
        {59, true, 49, 2},  // pitch class 11 is looked up as 35
        {50, false, 50, 0}, // without octave equivalence 50 is not in the map
        {40, false, 40, 0}, // a mapping without targets leaves the note
    };
    for (const auto& c : cases)
    {
        const auto result = VariationDrumCopy::apply (oneNote (c.pitch), map, c.octaveEquivalence);
        EXPECT_EQ (firstNoteOf (result.file), c.expected) << c.pitch;
        EXPECT_EQ (result.mapped, c.mapped) << c.pitch;
        // Both events of the note are counted as seen, whether or not they are mapped.
        EXPECT_EQ (result.seen, 2) << c.pitch;
    }
}

TEST (VariationDrumCopy, NoCopyWhenNothingMaps)
{
    TestHelpers::ScratchFolder scratch;
    const auto source = scratch / "groove.mid";
    MidiFixtureKit::writeFile (source, oneNote (70), 1);
    // An empty File tells the caller that there is no copy to use, for a map that misses pitch 70
    // as well as for an empty map.
    EXPECT_EQ (VariationDrumCopy::write (source, {{36, {38}}}, false, scratch.get()), juce::File());
    EXPECT_EQ (VariationDrumCopy::write (source, {}, false, scratch.get()), juce::File());
    const auto copy = VariationDrumCopy::write (source, {{70, {36}}}, false, scratch.get());
    EXPECT_TRUE (copy.getFileName().startsWith ("Tessaro_Variations_DrumMapped_groove_")) << copy.getFullPathName();
}

TEST (VariationDrumCopy, AHatMappedOntoTheKickGivesOneWholeNoteWhereBothSound)
{
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido is not available";
    TestHelpers::ScratchFolder scratch;
    juce::MidiMessageSequence kit;
    for (int beat = 0; beat < 4; ++beat)
        MidiFixtureKit::addNote (kit, 10, 36, beat * 960, 300); // kick
    // On each beat hat and kick start together, but the kick ends after 300 ticks and the hat
    // after 340. Once both share pitch 36, the earlier note-off must not cut the longer note.
    for (int eighth = 0; eighth < 8; ++eighth)
        MidiFixtureKit::addNote (kit, 10, 42, eighth * 480, 340); // hat, a little longer
    ASSERT_TRUE (MidiFixtureKit::writeTracks (scratch / "groove.mid", {kit}));

    const auto copy = VariationDrumCopy::write (scratch / "groove.mid", {{42, {36}}}, false, scratch.get());

    ASSERT_TRUE (copy.existsAsFile());
    const auto r = MidoNotes::read (copy);
    EXPECT_EQ (r.restrikes, 0);
    EXPECT_EQ (r.zeroLength, 0);
    EXPECT_EQ (r.strayOffs, 0);
    // Twelve source notes give eight, as the four kicks each fall together with a hat.
    EXPECT_EQ (r.count (10, 36), 8);
    for (int eighth = 0; eighth < 8; ++eighth)
        EXPECT_TRUE (r.covers (10, 36, eighth * 480, eighth * 480 + 340)) << "eighth " << eighth;
}
