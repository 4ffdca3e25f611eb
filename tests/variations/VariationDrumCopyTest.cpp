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
        EXPECT_EQ (result.seen, 2) << c.pitch;
    }
}

TEST (VariationDrumCopy, NoCopyWhenNothingMaps)
{
    TestHelpers::ScratchFolder scratch;
    const auto source = scratch / "groove.mid";
    MidiFixtureKit::writeFile (source, oneNote (70), 1);
    EXPECT_EQ (VariationDrumCopy::write (source, {{36, {38}}}, false, scratch.get()), juce::File());
    EXPECT_EQ (VariationDrumCopy::write (source, {}, false, scratch.get()), juce::File());
    const auto copy = VariationDrumCopy::write (source, {{70, {36}}}, false, scratch.get());
    EXPECT_TRUE (copy.getFileName().startsWith ("Tessaro_Variations_DrumMapped_groove_")) << copy.getFullPathName();
}
