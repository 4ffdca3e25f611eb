/*
 * Runs the coordinator against real files: it saves and loads sets, sweeps old MIDI copies, and
 * exports the grid as one MIDI file. Tests fill cells through loadClip or loadFileIntoCell, change
 * the model directly, call the coordinator, then judge by the model, the disk and the captured
 * log. The sets folder links saving, loading and sweeping, because the sweep reads the sets there
 * to learn which copies are still in use. Export tests read the result back, from disk or from
 * buildExportFile, and compare its tracks with the rows and songs that went in.
 */
#include "BandSongFixture.h"
#include "IndependentMidiReader.h"
#include "KaraokeSongFixture.h"
#include "StackTestSupport.h"
#include "config/ConfigurationManager.h"
#include "platform/AppPaths.h"
#include "selftest/MidiFixtureKit.h"

using namespace StackTest;

class MidiStackSetsTest : public ::testing::Test, protected Stack
{
protected:
    // Both folders come from static calls and not from the fixture, so sets or copies left by an
    // earlier test would change what a sweep or a load finds. The coordinator gets a pointer to
    // this fixture's config, which is where the tests read lastSetPath.
    void SetUp() override
    {
        MidiStackModel::getStacksDirectory().deleteRecursively();
        MidiStackModel::getFilesDirectory().deleteRecursively();
        coordinator->configuration = &config;
    }

    MidiStackCoordinator& c() { return *coordinator; }

    // The file is named after its cell, set10.mid for row 1 and column 0, so two cells never share
    // one. Lengths snap up to whole bars of 1920 ticks: the default 1800 gives one bar, and 3800
    // gives two, 3840. The -1 is passed because no library record was added for the clip.
    juce::File loadClip (int row, int column, double lastTick = 1800)
    {
        auto f = clipEndingAt (file ("set" + juce::String (row) + juce::String (column) + ".mid"), lastTick, 50 + row);
        c().loadFileIntoCell (row, column, f.getFullPathName(), -1);
        return f;
    }

    ConfigurationManager config;
};

TEST_F (MidiStackSetsTest, SaveAndLoadRoundTripWithTheLastPath)
{
    const auto bass = loadClip (1, 0);
    loadClip (2, 1);
    MidiStack::Cell ghost;
    // State 3 is a suggestion that is shown but not accepted. It must not become part of the set,
    // so it is saved as state 0 although its file exists.
    ghost.state = 3;
    ghost.filePath = bass.getFullPathName();
    c().model.setCell (3, 0, ghost);
    c().model.setName = "Groove";

    c().saveSet();
    const auto saved = MidiStackModel::getStacksDirectory().getChildFile ("Groove.json");
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_FALSE (c().model.dirty);
    EXPECT_EQ (config.getConfiguration().lastSetPath, saved.getFullPathName());
    const auto text = saved.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // With every CRLF pair removed, a remaining line feed would be one written without its
    // carriage return.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_EQ ((int) juce::JSON::parse (text)["grid"][3][0]["state"], 0);

    // Emptying the model first means that what is checked after the load can only have come from
    // the file.
    c().newSet();
    EXPECT_EQ (c().model.grid[1][0].state, 0);
    EXPECT_EQ (c().model.setName, "Untitled Set");

    c().loadSet (saved);
    EXPECT_EQ (c().model.setName, "Groove");
    EXPECT_EQ (c().model.grid[1][0].filePath, bass.getFullPathName());
    EXPECT_DOUBLE_EQ (c().model.grid[1][0].snappedLengthTicks, 1920.0); // timing recomputed on load
    EXPECT_TRUE (c().model.grid[1][0].thumbnail.isValid());
    EXPECT_EQ (c().model.grid[3][0].state, 0);
    EXPECT_FALSE (c().model.dirty);
}

TEST_F (MidiStackSetsTest, SetNamesStayInsideTheSetsFolder)
{
    const auto setsDir = MidiStackModel::getStacksDirectory();
    const auto outside = setsDir.getParentDirectory().getChildFile ("escape.json");
    // SetUp clears the sets folder but not its parent, so a leftover here would fail the check
    // below.
    outside.deleteFile();

    loadClip (1, 0);
    // getChildFile resolves "..", so this name used as typed would lead to the file held in
    // outside.
    c().model.setName = "../escape";
    c().saveSet();
    EXPECT_FALSE (outside.exists());
    EXPECT_TRUE (setsDir.getChildFile ("escape.json").existsAsFile());

    // A set file written elsewhere with a hostile name cannot steer the next save.
    const auto hostile = file ("hostile.json");
    hostile.replaceWithText (R"({"schemaVersion": 1, "setName": "../../../../tmp/owned", "masterTempo": 100})");
    c().loadSet (hostile);
    // Cleaning happens on load as well as on save: the dots and slashes go, and "tmp" and "owned"
    // run together.
    EXPECT_EQ (c().model.setName, "tmpowned");
    c().saveSet();
    EXPECT_TRUE (setsDir.getChildFile (c().model.setName + ".json").existsAsFile());
    EXPECT_EQ (setsDir.getParentDirectory().getChildFile ("tmp").exists(), false);
}

TEST_F (MidiStackSetsTest, PartialSetDoesNotInheritTheLoadedOne)
{
    loadClip (1, 0);
    c().model.setName = "Full";
    c().saveSet();

    const auto partial = file ("partial.json");
    // Neither a grid nor a tempo is given, so both must fall back to the defaults, an empty grid
    // and 120, and not to what the set "Full" left in the model.
    partial.replaceWithText (R"({"schemaVersion": 1, "setName": "Partial"})");
    c().loadSet (partial);
    EXPECT_EQ (c().model.grid[1][0].state, 0);
    EXPECT_DOUBLE_EQ (c().model.masterTempo, 120.0);

    // Saving again shows that the old cell does not reach the new file either.
    c().saveSet();
    const auto json = juce::JSON::parse (MidiStackModel::getStacksDirectory().getChildFile ("Partial.json"));
    EXPECT_EQ (json["grid"][1][0]["filePath"].toString(), "");
}

TEST_F (MidiStackSetsTest, MissingFilesAndFailedLoads)
{
    const auto doomed = loadClip (2, 0);
    c().model.setName = "Doomed";
    c().saveSet();
    // Deleted only after the save, so the set on disk names a path that no longer exists.
    doomed.deleteFile();

    LibraryTest::LogCapture log;
    c().newSet();
    c().loadSet (MidiStackModel::getStacksDirectory().getChildFile ("Doomed.json"));
    EXPECT_TRUE (c().model.grid[2][0].fileMissing);
    // The cell stays loaded and is merely flagged, so the set keeps its reference to the missing
    // file.
    EXPECT_EQ (c().model.grid[2][0].state, 1);
    EXPECT_EQ (log.count ("MidiStackCoordinator: Loaded set with 1 missing files"), 1);

    const auto broken = file ("broken.json");
    broken.replaceWithText ("{not json");
    c().loadSet (broken);
    EXPECT_EQ (log.count ("MidiStackModel: Failed to parse set from "), 1);
    // A failed load leaves the model as it was, so the set loaded before is still there.
    EXPECT_EQ (c().model.setName, "Doomed");

    // Parsed, so deep a nesting would exhaust the stack.
    broken.replaceWithText (R"({"schemaVersion": 1, "grid": )" + juce::String::repeatedString ("[", 200000));
    c().loadSet (broken);
    // The capture has been counting since it was created above, so the second failure brings the
    // total to 2.
    EXPECT_EQ (log.count ("MidiStackModel: Failed to parse set from "), 2);
    EXPECT_EQ (c().model.setName, "Doomed");

    c().loadSet (file ("nothing.json"));
    // A path with nothing behind it is reported apart from a file that does not parse.
    EXPECT_EQ (log.count ("MidiStackModel: File not found: "), 1);
}

TEST_F (MidiStackSetsTest, SweepDeletesOnlyOldUnreferencedCopies)
{
    const auto filesDir = MidiStackModel::getFilesDirectory();
    // Writing the clip sets its time to now, so the age has to be put on afterwards.
    auto make = [&] (const juce::String& name, int daysOld) {
        auto f = clipEndingAt (filesDir.getChildFile (name), 480);
        f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (daysOld));
        return f;
    };
    // Ages 31 and 29 stand on either side of the age limit. Of the four files only old.mid is old
    // enough, is a MIDI file by name and is named by no set; each of the others fails one of these
    // tests.
    const auto old = make ("old.mid", 31);
    const auto recent = make ("recent.MIDI", 29);
    const auto kept = make ("kept.mid", 40);
    const auto notMidi = make ("notes.txt", 40);

    const auto setsDir = MidiStackModel::getStacksDirectory();
    setsDir.createDirectory();
    // The path sits under keys that no set uses, so references must be found at any depth and not
    // only in the grid.
    setsDir.getChildFile ("a.json").replaceWithText ("{\"deep\": [{\"x\": {\"filePath\": \"" + kept.getFullPathName() + "\"}}]}");
    // Valid JSON whose top level is an array, which the sweep has to get past.
    setsDir.getChildFile ("b.json").replaceWithText ("[1, 2]");
    setsDir.getChildFile ("c.json").replaceWithText ("{\"deep\": " + juce::String::repeatedString ("[", 200000)); // contributes nothing, crashes nothing

    c().sweepOrphanedStackFiles();
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (recent.exists());
    EXPECT_TRUE (kept.exists());
    EXPECT_TRUE (notMidi.exists());
}

TEST_F (MidiStackSetsTest, WhatCannotBeASetIsNotLoadedAndCostsNoCopy)
{
    const auto target = MidiStackModel::getStacksDirectory().getChildFile ("Live.json");
    target.getParentDirectory().createDirectory();
    const auto copy = MidiStackModel::getFilesDirectory().getChildFile ("copy.mid");
    // The text itself would load, so a refusal can only come from the way the file stands on disk.
    const auto usable = R"({"schemaVersion": 1, "setName": "Live", "grid": [[{"state": 1, "filePath": ")" + copy.getFullPathName() + R"("}]]})";

    for (const auto& kind : TestHelpers::unreadableFiles (MidiStackModel::maxSetFileBytes, usable))
    {
        SCOPED_TRACE (kind.name);
        // Made anew for each kind and aged past the limit, so only the reference in the set can
        // keep the copy from the sweep.
        clipEndingAt (copy, 480).setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (40));
        ASSERT_TRUE (kind.make (target));
        // Taken before the load and the sweep, since neither may alter what stands at the path.
        const auto before = TestHelpers::whatStandsAt (target);

        LibraryTest::LogCapture log;
        c().newSet();
        c().loadSet (target);
        EXPECT_EQ (c().model.setName, "Untitled Set");
        EXPECT_NE (config.getConfiguration().lastSetPath, target.getFullPathName());
        // Which message appears depends on the kind, so the two counts are added: one refusal,
        // told once.
        EXPECT_EQ (log.count ("MidiStackModel: Failed to parse set from ") + log.count ("MidiStackModel: File not found: "), 1);

        c().sweepOrphanedStackFiles();
        // A directory cannot hold a reference, so nothing is asked of the copy in that case.
        if (! target.isDirectory())
        {
            EXPECT_TRUE (copy.existsAsFile()) << "a set that could not be read may refer to it";
        }
        EXPECT_EQ (TestHelpers::whatStandsAt (target), before);
        // Removes a file or a directory alike, leaving the path free for the next kind.
        target.deleteRecursively();
    }
}

TEST_F (MidiStackSetsTest, ExportMergesTheActiveVariationsAndReadsInMido)
{
    LibraryTest::LogCapture log;
    MidiStack::Cell ghost;
    ghost.state = 3;
    ghost.filePath = clipEndingAt (file ("ghost.mid"), 480).getFullPathName();
    c().model.setCell (1, 0, ghost);
    // A suggestion is not an active cell, so with nothing else in the grid the export has no
    // tracks at all, not even one for the tempo.
    EXPECT_EQ (c().buildExportFile().getNumTracks(), 0);
    EXPECT_EQ (log.count ("MidiStackCoordinator::exportAsMidiFile - no active cells"), 1);

    // This replaces the suggestion in the same cell.
    loadClip (1, 0, 1800);
    loadClip (2, 0, 1800);
    loadClip (3, 0, 3800);
    // The muted row is the longest. It gives no track, yet its two bars still set the length to
    // which the others are looped.
    c().model.rowMuted[3] = true;
    c().model.rowLabels[2] = "Pads";

    juce::File suggested;
    // Takes the place of the file dialog: the coordinator offers a file and a function that
    // writes, and the test writes to a path of its own choosing.
    c().onChooseExportFile = [&] (const juce::File& s, std::function<void (const juce::File&)> write) {
        suggested = s;
        write (file ("export.mid"));
    };
    c().model.setName = "Late Night";
    c().exportAsMidiFile();
    EXPECT_EQ (suggested.getFileName(), "Late Night.mid");
    EXPECT_EQ (log.count ("MidiStack: Exported to " + file ("export.mid").getFullPathName()), 1);

    // Read through mido and not JUCE, so a mistake shared by JUCE's writer and reader would still
    // show.
    const auto report = IndependentMidiReader::read (file ("export.mid"));
    if (report.error == "mido not installed")
        GTEST_SKIP() << "python3-mido is missing";
    ASSERT_TRUE (report.ok) << report.error;
    EXPECT_EQ (report.type, 1);
    EXPECT_EQ (report.ticksPerQuarter, 480);
    ASSERT_EQ (report.tracks.size(), 3u);      // tempo track, Bass and Harmony; the muted Melody row is left out
    EXPECT_EQ (report.tracks[1].noteCount, 2); // looped to the muted row's two bars
    // Each row's track carries the row's name, so a DAW shows which is which.
    EXPECT_EQ (report.tracks[1].name, "Bass");
    EXPECT_EQ (report.tracks[2].name, "Pads");
}

// The export holds what the set sounds like: a solo leaves the other rows out, as a
// mute leaves its own row out.
TEST_F (MidiStackSetsTest, ExportLeavesOutTheRowsASoloSilences)
{
    for (int row = 0; row < 3; ++row)
        loadClip (row, 0, 1800);
    // Builds the export afresh at each call, so it follows the mute and solo changes made in
    // between. The tempo track adds no name to the list.
    const auto trackNames = [&] {
        const auto merged = c().buildExportFile();
        juce::StringArray names;
        for (int t = 0; t < merged.getNumTracks(); ++t)
            for (const auto* holder : *merged.getTrack (t))
                if (holder->message.isTrackNameEvent())
                    names.add (holder->message.getTextFromTextMetaEvent());
        return names;
    };
    EXPECT_EQ (trackNames(), juce::StringArray ({"Drums", "Bass", "Harmony"}));

    c().model.rowSoloed[1] = true;
    EXPECT_EQ (trackNames(), juce::StringArray ("Bass"));
    c().model.rowMuted[1] = true; // a solo outweighs the row's own mute
    EXPECT_EQ (trackNames(), juce::StringArray ("Bass"));
    // With no solo left the mute counts again, so Bass drops out and the other two return.
    c().model.rowSoloed[1] = false;
    EXPECT_EQ (trackNames(), juce::StringArray ({"Drums", "Harmony"}));
}

TEST_F (MidiStackSetsTest, ExportCarriesTheTempoTheSetPlaysAt)
{
    loadClip (0, 0, 1800);
    loadClip (1, 0, 1800);
    c().model.masterTempo = 64.0;
    c().onChooseExportFile = [&] (const juce::File&, std::function<void (const juce::File&)> write) { write (file ("slow.mid")); };
    c().exportAsMidiFile();

    juce::MidiFile midi;
    ASSERT_TRUE (MidiFixtureKit::readFile (file ("slow.mid"), midi));
    juce::MidiMessageSequence tempos;
    midi.findAllTempoEvents (tempos);
    // Two rows are exported, but the file may hold only one tempo event.
    ASSERT_EQ (tempos.getNumEvents(), 1);
    // MIDI stores the tempo as whole microseconds per quarter. 60 / 64 is 0.9375 s, exactly
    // 937500, so the small tolerance only has to cover floating point.
    EXPECT_NEAR (60.0 / tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 64.0, 1.0e-6);
}

TEST_F (MidiStackSetsTest, AnExportThatCannotBeWrittenTellsTheCallerWhy)
{
    loadClip (0, 0, 1800);
    const auto target = file ("full.mid");
    target.deleteFile();
    // Starts as ok, so the check for failure also proves that the callback ran and its result was
    // stored.
    juce::Result written = juce::Result::ok();
    c().onChooseExportFile = [&] (const juce::File&, std::function<juce::Result (const juce::File&)> write) {
        // A MIDI file header takes 14 bytes and a track header 8 more, so 16 bytes stop the write
        // early. The limit lives only as long as the callback.
        TestHelpers::FileSizeLimit limit (16);
        written = write (target);
    };
    c().exportAsMidiFile();
    EXPECT_TRUE (written.failed());
    EXPECT_TRUE (written.getErrorMessage().isNotEmpty());
    // No half-written file may stay behind under the chosen name.
    EXPECT_FALSE (target.exists());
}

TEST_F (MidiStackSetsTest, ExportKeepsEveryAttackOfASongThatStrikesKeysAgain)
{
    // The song in every row: each row's track strikes every key the song strikes, when it
    // does, whatever channel it lands on (notes of one key and tick from two parts are one).
    for (const bool oneTrack : {true, false})
    {
        SCOPED_TRACE (oneTrack ? "one track" : "named tracks");
        const auto song = BandSong::write (file (oneTrack ? "karaoke.mid" : "tracks.mid"), BandSong::restriking (oneTrack));
        // On the second pass these loads replace the first song in the same four cells.
        for (int row = 0; row < 4; ++row)
            c().loadFileIntoCell (row, 0, song.getFullPathName(), -1);

        const auto merged = c().buildExportFile();
        // The tempo track comes first, then one track for each of the four rows.
        ASSERT_EQ (merged.getNumTracks(), 5);
        // The song and the exported rows go through the same onChannel call, which leaves the
        // channel out of the comparison.
        const auto expected = BandSong::onChannel (BandSong::attacks (song), 0, 0);
        for (int t = 1; t < merged.getNumTracks(); ++t)
        {
            // The track is wrapped in a file of its own so that its attacks are counted apart from
            // the other rows.
            juce::MidiFile row;
            row.addTrack (*merged.getTrack (t));
            EXPECT_EQ (BandSong::onChannel (BandSong::attacks (row), 0, 0), expected) << "track " << t;
        }
    }
}

// A song with a kit in every row, with the set's key shift on: each row's track plays the
// kit on channel 10, unshifted, and the song's other parts off channel 10.
TEST_F (MidiStackSetsTest, ExportKeepsEachSongsKitOnChannel10AndTheRestOffIt)
{
    const auto song = KaraokeSong::write (file ("Song.mid"), KaraokeSong::oneTrack());
    // The record supplies the key that the shift starts from: C is root 0 and the target root is
    // 2, hence the two semitones expected below. The loads pass its id for that reason.
    const int id = addRecord (song, "song", 100, "C major");
    for (int row = 0; row < 4; ++row)
        c().loadFileIntoCell (row, 0, song.getFullPathName(), id);
    MidiStackCoordinator::GlobalKeyShiftSnapshot up;
    up.enabled = true;
    up.targetRoot = 2;
    c().setGlobalKeyShift (up);

    const auto source = KaraokeSong::attacksOf (song);
    const auto kit = KaraokeSong::onChannel (source, KaraokeSong::drumChannel);
    const auto merged = c().buildExportFile();
    ASSERT_EQ (merged.getNumTracks(), 5);
    for (int row = 0; row < 4; ++row)
    {
        // Track 0 holds the tempo, so row 0 is found at track 1.
        const auto played = KaraokeSong::attacksOf (*merged.getTrack (row + 1));
        EXPECT_EQ (KaraokeSong::onChannel (played, KaraokeSong::drumChannel), kit) << "row " << row;
        // The Drums row is never key-shifted and leaves the parts on their own channels;
        // the other rows put them on their channel, a whole tone up.
        KaraokeSong::Attacks expected;
        // The last argument turns the selection round, giving the hits that are not on the drum
        // channel.
        for (const auto& [hit, n] : KaraokeSong::onChannel (source, KaraokeSong::drumChannel, true))
        {
            const auto [tick, channel, key] = hit;
            // Outside row 0 all parts land on one channel, so two parts striking the same key at
            // the same tick share an entry, and += adds their counts where a plain assignment
            // would lose one. A hit on key 60 is expected at 60 in row 0 and at 62 in the others.
            expected[{tick, row == 0 ? channel : c().model.channelMap[(size_t) row], row == 0 ? key : key + 2}] += n;
        }
        EXPECT_EQ (KaraokeSong::onChannel (played, KaraokeSong::drumChannel, true), expected) << "row " << row;
    }
}
