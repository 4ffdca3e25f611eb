/*
 * Pins down the texts a variation card shows and the place a variation takes in the MIDI stack.
 * Both parts are called as plain functions: names and tags go in and display texts come out, or a
 * name or classification gives a row, which then goes with an occupancy grid into the search for a
 * free cell. No window is needed.
 */
#include "variations/VariationCardText.h"
#include "variations/VariationStackRow.h"

#include <gtest/gtest.h>

TEST (VariationCardText, NamesAndAlgorithmTexts)
{
    EXPECT_EQ (VariationCardText::shortName (juce::String::repeatedString ("a", 32)), juce::String::repeatedString ("a", 32));
    // 33 characters are one too many: the first 14, three dots and the last 15 make 32 again.
    EXPECT_EQ (VariationCardText::shortName ("abcdefghijklmnopqrstuvwxyz0123456"), "abcdefghijklmn...stuvwxyz0123456");

    // A tag with no known wording is treated differently by each algorithm: the Markov and bass
    // texts drop it, the drum text shows it with spaces, and the swing text shows it with dots.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Shrink/Expand", "", "Shrink/Expand"},
        {"Melody Variation Markov", "markov_weak-velocity", "Markov Variation (weak-velo)"},
        {"Melody Variation Markov", "odd", "Markov Variation"},
        {"Drum Variation", "build_up", "Drum Variation (Rising)"},
        {"Drum Variation", "new_mode", "Drum Variation (new mode)"},
        {"Bass from Chord", "bass_rolling16", "Bass from Chord (rolling 16ths)"},
        {"Bass from Chord", "bass_other", "Bass from Chord"},
        {"Swing & Humanize", "swing_strong", "Swing & Humanize (Strong)"},
        {"Swing & Humanize", "swing_x_y", "Swing & Humanize (swing.x.y)"},
    };
    for (const auto& [name, tag, text] : cases)
        EXPECT_EQ (VariationCardText::algorithmText (name, tag), text) << name << " / " << tag;
}

TEST (VariationStackRow, RowsAndCells)
{
    EXPECT_EQ (VariationStackRow::rowForAlgorithm ("AI Drums"), 0);
    EXPECT_EQ (VariationStackRow::rowForAlgorithm ("Bass from Chord"), 1);
    EXPECT_EQ (VariationStackRow::rowForAlgorithm ("Melody Continue (AI)"), 3);
    EXPECT_EQ (VariationStackRow::rowForAlgorithm ("Shrink/Expand"), VariationStackRow::unknownRow);
    // Case and the spaces round the entries do not matter.
    EXPECT_EQ (VariationStackRow::rowForClassification (" Pad ; MELODY"), 2);
    EXPECT_EQ (VariationStackRow::rowForClassification ("texture"), 3);
    EXPECT_EQ (VariationStackRow::rowForClassification (""), 3);

    MidiStackPlacement::Occupancy grid{};
    // With row 0 full, a request for row 0 moves on to the first free cell of row 1. Cells count
    // from 0 but the confirmation counts from 1, so column 0 reads as "Bass 1".
    grid[0] = {true, true, true, true};
    auto cell = VariationStackRow::cellFor (0, grid);
    ASSERT_TRUE (cell.has_value());
    EXPECT_EQ (cell->row, 1);
    EXPECT_EQ (cell->column, 0);
    EXPECT_EQ (VariationStackRow::confirmation (*cell), "-> Bass 1");
    grid[1][0] = true;
    cell = VariationStackRow::cellFor (1, grid);
    EXPECT_EQ (cell->column, 1);
    // With no cell free anywhere the answer is empty, so a caller must test it before use.
    for (auto& row : grid)
        row = {true, true, true, true};
    EXPECT_FALSE (VariationStackRow::cellFor (2, grid).has_value());
}
