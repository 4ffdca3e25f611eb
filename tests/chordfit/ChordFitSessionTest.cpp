/*
 * Runs a ChordFitSession on small MIDI files written to a scratch folder and checks what it lists,
 * stores and passes to the playback engine. The usual path is to write a reference, load it,
 * change a choice, call apply, and then read the result back from the session, the
 * ConfigurationManager or the PlaybackEngine. The session and the test share one configuration
 * object, so a stored path or mode can be checked from outside the session. The row tests also
 * feed hand-built chord data straight to rowsOf, which needs no file and no session.
 */
#include "chordfit/ChordFitSession.h"

#include "ChordFitTestFiles.h"
#include "TestHelpers.h"
#include "chordfit/ChordFitFiles.h"
#include "config/ConfigurationManager.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiTestFiles.h"
#include "playback/PlaybackEngine.h"

#include <gtest/gtest.h>

using namespace ChordFitTestFiles;
using MidiAlgorithms::ChordMappingMode;

namespace
{
class ChordFitSessionTest : public ::testing::Test
{
protected:
    // Saves a default record first, so a path or mode stored earlier cannot change what a test
    // finds.
    void SetUp() override { config.saveConfiguration (ConfigurationManager::Configuration()); }

    // Use a new name for each file in a test: a juce::FileOutputStream on an existing file starts
    // at its end, so a second write would append to the first. The stream closes when this
    // function returns, so the caller gets a complete file.
    juce::File write (const juce::String& name, const juce::MidiMessageSequence& track)
    {
        const auto file = scratch / name;
        juce::FileOutputStream out (file);
        fileOf (track).writeTo (out, 1);
        return file;
    }

    TestHelpers::ScratchFolder scratch;
    // Sessions hold a pointer to this object. They are locals of the test bodies, so they are gone
    // before the fixture destroys it.
    ConfigurationManager config;
};
} // namespace

// Six paths against a limit of five: ref0 is loaded twice and listed once, then ref1 to ref5 push
// it out. The files hold the same two chords, so entries are told apart by path and not by
// content.
TEST_F (ChordFitSessionTest, RecentReferencesKeepFiveMostRecentFirstEachOnce)
{
    ChordFitSession session (&config);
    juce::StringArray paths;
    for (int i = 0; i < 6; ++i)
        paths.add (write ("ref" + juce::String (i) + ".mid", triads ({0, 5})).getFullPathName());

    ASSERT_TRUE (session.loadReference (paths[0]).wasOk());
    ASSERT_TRUE (session.loadReference (paths[0]).wasOk());
    EXPECT_EQ (session.getRecentFiles(), juce::StringArray (paths[0]));

    for (int i = 1; i < 6; ++i)
        ASSERT_TRUE (session.loadReference (paths[i]).wasOk());

    EXPECT_EQ (session.getRecentFiles(), juce::StringArray (paths[5], paths[4], paths[3], paths[2], paths[1]));
}

// A failed load must change nothing: path, chords, active state, recent list and stored path are
// all compared with the values from the good file.
TEST_F (ChordFitSessionTest, AReferenceWithoutChordsLeavesTheLoadedOneAndSaysWhy)
{
    ChordFitSession session (&config);
    const auto good = write ("good.mid", triads ({0, 5, 7, 0}));
    ASSERT_TRUE (session.loadReference (good).wasOk());
    session.chooseMode (ChordMappingMode::ScaleAware);
    // A null engine is accepted, so this test needs no playback.
    session.apply (nullptr);
    const auto chordsBefore = session.chordRows().size();

    // Eight single notes of one pitch, one after the other, so no two sound together and there is
    // no chord to find.
    const auto failed = session.loadReference (write ("melody.mid", beats (60, 2)));

    EXPECT_TRUE (failed.failed());
    EXPECT_EQ (failed.getErrorMessage(),
               "No chords could be detected in this file.\nPlease try a file with clear harmonic content.");
    EXPECT_EQ (session.getReferencePath(), good.getFullPathName());
    EXPECT_EQ (session.chordRows().size(), chordsBefore);
    EXPECT_TRUE (session.isActive()) << "chord fit still has the old reference's chords";
    EXPECT_EQ (session.getRecentFiles(), juce::StringArray (good.getFullPathName()));
    // readStored hands this path to the next window, so a failed file must not replace it.
    EXPECT_EQ (config.getConfiguration().vivarOraReferenceFile, good.getFullPathName());

    // The path is named but never written, so the load meets a file that does not exist.
    EXPECT_TRUE (session.loadReference (scratch / "missing.mid").failed());
    EXPECT_TRUE (session.loadReference (scratch.get()).failed()) << "a folder is no reference";
    EXPECT_EQ (session.getReferencePath(), good.getFullPathName());
}

TEST_F (ChordFitSessionTest, AFileOfTooManyEventsIsRefusedAsEveryOtherReaderRefusesIt)
{
    ChordFitSession session (&config);
    const auto good = write ("good.mid", triads ({0, 5, 7, 0}));
    ASSERT_TRUE (session.loadReference (good).wasOk());

    // The two tracks split the limit between them, so it has to be counted over the whole file.
    // With a limit of 1000, half is 500 and the tracks are asked for with 500 and 501, together
    // 1001.
    const auto half = (int) MidiFileReader::maxEvents / 2;
    auto bytes = MidiTestFiles::header (1, 2, 480);
    MidiTestFiles::append (bytes, MidiTestFiles::denseTrack (half));
    MidiTestFiles::append (bytes, MidiTestFiles::denseTrack (half + 1));
    const auto dense = MidiTestFiles::write (scratch / "dense.mid", bytes);

    const auto refused = session.loadReference (dense);
    EXPECT_EQ (refused.getErrorMessage(), "Too many MIDI events to open dense.mid (more than " + juce::String (MidiFileReader::maxEvents) + ")");
    EXPECT_EQ (session.getReferencePath(), good.getFullPathName()) << "the loaded reference stays";
    juce::MidiFile melody;
    EXPECT_FALSE (ChordFitFiles::read (dense, melody)) << "nor is it read as the melody";
    // The same MidiFile object is used again, which shows that a refused read does not stop a
    // later one from succeeding.
    EXPECT_TRUE (ChordFitFiles::read (good, melody));
}

TEST_F (ChordFitSessionTest, ChordRowsNameTheirBarsAndKinds)
{
    MidiAlgorithms::VivarOraData data;
    // The fields are root, kind name, start tick, length in ticks and pitches. A bar is 1920
    // ticks, so a start of 3840 with a length of 3840 covers bars 3 and 4, while 7680, 8640 and
    // 9120 all fall in bar 5.
    data.chords = {{0, "Major", 0, 1920, {60, 64, 67}},
                   {9, "Minor", 1920, 1920, {57, 60, 64}},
                   {7, "Sus4", 3840, 3840, {55, 60, 62}},
                   {2, "Unknown", 7680, 960, {62}},
                   {7, "Dom7", 8640, 480, {55, 59, 62, 65}},
                   {5, "Major7", 9120, 480, {53, 57, 60, 64}}};
    data.progressionLengthTicks = 9600;

    const struct
    {
        const char* bars;
        const char* chord;
        ChordFitSession::ChordRow::Kind kind;
    } expected[] = {{"Bar 1:", "C", ChordFitSession::ChordRow::Kind::minor}, // "Major" has an "M"
                    {"Bar 2:", "Am", ChordFitSession::ChordRow::Kind::minor},
                    {"Bar 3-4:", "Gsus4", ChordFitSession::ChordRow::Kind::other},
                    {"Bar 5:", "D (unclear chord)", ChordFitSession::ChordRow::Kind::unknown},
                    {"Bar 5:", "G7", ChordFitSession::ChordRow::Kind::minor},
                    {"Bar 5:", "Fmaj7", ChordFitSession::ChordRow::Kind::minor}};

    const auto rows = ChordFitSession::rowsOf (data);
    // The loop below indexes expected by the number of rows, so a size mismatch has to end the
    // test here or it could read past the array.
    ASSERT_EQ (rows.size(), std::size (expected));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (rows[i].barText, expected[i].bars);
        EXPECT_EQ (rows[i].chordText, expected[i].chord);
        EXPECT_EQ (rows[i].kind, expected[i].kind) << expected[i].bars;
    }

    // Pieces that read alike, in one bar or in bars that follow on, are one row.
    data.chords = {{0, "Unknown", 3840, 480, {60}},
                   {0, "Unknown", 4320, 480, {60}},
                   {0, "Unknown", 4800, 480, {60}},
                   {0, "Unknown", 5280, 480, {60}},
                   {7, "Major", 5760, 1920, {55, 59, 62}},
                   {7, "Major", 7680, 1920, {55, 59, 62}},
                   {0, "Unknown", 9600, 480, {60}}};
    juce::StringArray texts;
    for (const auto& row : ChordFitSession::rowsOf (data))
        texts.add (row.barText + " " + row.chordText);
    // The four pieces from 3840 to 5280 all start in bar 3 and become one row. The G chords at
    // 5760 and 7680 are in bars 4 and 5 and join across the bar line. The last C, at 9600, reads
    // like the first row but has G between them, so it stays a row of its own.
    EXPECT_EQ (texts.joinIntoString ("|"), "Bar 3: C (unclear chord)|Bar 4-5: G|Bar 6: C (unclear chord)");
}

// A reference whose chords change within a bar has them quantised onto that bar, where
// the fit plays the first alone: the list shows that one, and every row names its own bar.
TEST_F (ChordFitSessionTest, ChordsQuantisedOntoOneBarAreListedAsTheChordTheFitPlays)
{
    juce::MidiMessageSequence track;
    // 320 ticks, so six chords fill the 1920 ticks of bar 1 exactly.
    const int step = bar / 6; // further apart than the detection's grouping window
    int at = 0;
    for (const auto root : {0, 5, 7, 9, 2, 4}) // six chords in bar 1
    {
        for (const auto interval : {0, 4, 7})
        {
            track.addEvent (juce::MidiMessage::noteOn (1, 60 + root + interval, (juce::uint8) 90), at);
            track.addEvent (juce::MidiMessage::noteOff (1, 60 + root + interval), at + step);
        }
        at += step;
    }
    for (const auto interval : {0, 4, 7}) // one whole bar of F in bar 3
    {
        // Starts at tick 3840, which leaves bar 2 silent. The expected list therefore goes from
        // bar 1 to bar 3 with no row between.
        track.addEvent (juce::MidiMessage::noteOn (1, 65 + interval, (juce::uint8) 90), 2 * bar);
        track.addEvent (juce::MidiMessage::noteOff (1, 65 + interval), 3 * bar);
    }
    track.updateMatchedPairs();
    ChordFitSession session (&config);
    ASSERT_TRUE (session.loadReference (write ("busy.mid", track)).wasOk());

    juce::StringArray texts;
    for (const auto& row : session.chordRows())
        texts.add (row.barText + " " + row.chordText);
    EXPECT_EQ (texts.joinIntoString ("|"), "Bar 1: C|Bar 3: F");
    const auto& chords = session.getChords();
    // Tick 960 is where the fourth chord, on root 9, starts in the file as written (3 * 320).
    // Finding root 0 there shows that the first chord now holds the bar. The null check must come
    // first because the next line dereferences the result.
    ASSERT_NE (chords.getChordAtTick (bar / 2, false), nullptr);
    EXPECT_EQ (chords.getChordAtTick (bar / 2, false)->root % 12, 0) << "the fit plays the row's chord";
}

// Follows the settings out through apply to the engine and the configuration, then back in through
// readStored in a second session.
TEST_F (ChordFitSessionTest, ApplySwitchesTheEngineAndStoresTheGroup)
{
    PlaybackEngine engine;
    ChordFitSession session (&config);
    ASSERT_TRUE (session.loadReference (write ("ref.mid", triads ({0, 7}))).wasOk());
    // Two roots at one bar each give the two bars.
    EXPECT_EQ (session.referenceInfoLine ({}), "Key: ? | Duration: 2 bars");

    session.setEnabled (true);
    session.apply (&engine);
    EXPECT_TRUE (engine.getTransformSettings().chordFitEnabled);
    EXPECT_TRUE (config.getConfiguration().vivarOraEnabled);
    // No mode has been chosen yet, so this is the default, stored as a word while the engine
    // receives the enum value.
    EXPECT_EQ (config.getConfiguration().vivarOraMappingMode, "nearest");

    session.chooseMode (ChordMappingMode::RootOnly);
    session.apply (&engine);
    EXPECT_EQ (config.getConfiguration().vivarOraMappingMode, "root");
    EXPECT_EQ (engine.getTransformSettings().chordMappingMode, ChordMappingMode::RootOnly);

    session.setEnabled (false);
    session.apply (&engine);
    EXPECT_FALSE (engine.getTransformSettings().chordFitEnabled);

    // A new window reads what was stored; an unknown mode text is the nearest mode.
    auto record = config.getConfiguration();
    // The record is a copy of what was stored, so the reference path from the load above survives
    // when the whole record is saved again.
    record.vivarOraMappingMode = "sideways";
    record.vivarOraEnabled = true;
    config.saveConfiguration (record);
    ChordFitSession reopened (&config);
    // readStored returns the path without loading the file. That is why the session is enabled but
    // not yet active: being active takes chords as well.
    EXPECT_EQ (reopened.readStored(), record.vivarOraReferenceFile);
    EXPECT_TRUE (reopened.isEnabled());
    EXPECT_FALSE (reopened.isActive()) << "no chords until the reference is loaded";
    EXPECT_EQ (reopened.getMode(), ChordMappingMode::NearestNote);
}
