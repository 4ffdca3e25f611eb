/*
 * Checks the General MIDI name lookups for programs, families and percussion notes, above all at
 * the ends of their ranges, where a number outside gives dashes or an empty text.
 */
#include "midi/GeneralMidiNames.h"

#include <gtest/gtest.h>

TEST (GeneralMidiNames, ProgramsReadAsThreeDigitsAndTheirNameAndAnythingElseAsDashes)
{
    // Programs count from 0 but are shown from 1, padded to three digits: 7 reads "008".
    const struct
    {
        int program;
        const char* text;
    } cases[] = {
        {0, "001 - Acoustic Grand Piano"},
        {7, "008 - Clavinet"},
        {9, "010 - Glockenspiel"},
        {54, "055 - Synth Choir"},
        {99, "100 - FX 4 (atmosphere)"},
        {109, "110 - Bagpipe"},
        {127, "128 - Gunshot"},
        {-1, "---"},
        {128, "---"},
        {1000, "---"},
        {std::numeric_limits<int>::min(), "---"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (GeneralMidiNames::getInstrumentName (c.program), c.text) << c.program;

    juce::StringArray all;
    for (int p = 0; p < 128; ++p)
    {
        all.add (GeneralMidiNames::getInstrumentName (p));
        EXPECT_TRUE (GeneralMidiNames::getPlainName (p).isNotEmpty()) << p;
    }
    // The padding makes text order equal number order; without it "10" would sort before "2".
    auto sorted = all;
    sorted.sort (false);
    EXPECT_EQ (sorted, all) << "a sorted list of names is in program order";

    // The 128 programs form 16 families of eight, so 15 is the last valid index and 16 gives an
    // empty name.
    EXPECT_EQ (GeneralMidiNames::getFamilyName (0), "Piano");
    EXPECT_EQ (GeneralMidiNames::getFamilyName (15), "Sound FX");
    EXPECT_EQ (GeneralMidiNames::getFamilyName (16), "");
}

TEST (GeneralMidiNames, PercussionNamesCoverDrumNotes35To81Only)
{
    // Both ends are named, 35 and 81, and their outer neighbours 34 and 82 are empty.
    const std::pair<int, const char*> instruments[] = {{36, "Bass Drum 1"}, {38, "Acoustic Snare"}, {42, "Closed Hi-Hat"}, {46, "Open Hi-Hat"}, {49, "Crash Cymbal 1"}, {35, "Acoustic Bass Drum"}, {81, "Open Triangle"}, {47, "Low-Mid Tom"}, {0, ""}, {127, ""}, {34, ""}, {82, ""}, {-1, ""}};
    for (const auto& [note, name] : instruments)
        EXPECT_EQ (GeneralMidiNames::getPercussionName (note), name) << note;
}
