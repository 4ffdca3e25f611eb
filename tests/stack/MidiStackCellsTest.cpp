/*
 * Checks what a cell holds after loading: which files the coordinator accepts, where it keeps
 * them, and which tempo, key, bars, channel and instrument they bring. Loading goes through
 * loadFileIntoCell with a library id or -1; a refusal leaves the cell in state 0 and shows in the
 * log or through onFileRefused. Other tests follow the loaded cell onward, through its bar label,
 * the events MidiStackBuilder::processCell plays, clearing and undo, and the files exported for
 * dragging. The directories on disk and AwayPlaces outlast a fixture, so they are reset by hand.
 */
#include "StackTestSupport.h"
#include "library/drives/AwayPlaces.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiTestFiles.h"
#include "stack/MidiStackBuilder.h"
#include "midi/KeyUtils.h"
#include "platform/AppPaths.h"
#include "stack/MidiStackPaintFrame.h"

using namespace StackTest;

namespace
{
// Makes a file of an exact size from one repeated byte. Such content cannot start with a MIDI
// header, so the file is judged on its name and size without being readable music.
juce::File writeBytes (const juce::File& file, size_t size, char fill)
{
    file.getParentDirectory().createDirectory();
    juce::MemoryBlock block (size);
    block.fillWith ((juce::uint8) fill);
    file.replaceWithData (block.getData(), block.getSize());
    return file;
}

// Builds the event from raw bytes because the denominator is stored as a power of two: (3, 2) is
// 3/4 and (1, 3) is 1/8. An exponent of 31 could not be given as a denominator in an int.
juce::MidiMessage timeSignature (int numerator, int exponent)
{
    const juce::uint8 bytes[] = {0xff, 0x58, 0x04, (juce::uint8) numerator, (juce::uint8) exponent, 24, 8};
    return juce::MidiMessage (bytes, (int) sizeof (bytes));
}
} // namespace

class MidiStackCellsTest : public ::testing::Test, protected Stack
{
protected:
    // Leftovers on disk would change results: a stored clip.mid from an earlier run could push the
    // next copy to clip_2.mid and raise the file count.
    void SetUp() override
    {
        MidiStackCoordinator::getDragCacheDirectory().deleteRecursively();
        MidiStackModel::getFilesDirectory().deleteRecursively();
    }

    MidiStackCoordinator& c() { return *coordinator; }
    const MidiStack::Cell& cell (int r, int col) { return c().model.grid[(size_t) r][(size_t) col]; }
};

TEST_F (MidiStackCellsTest, AcceptsMidiExtensionsInAnyCaseAndUpToFiveMebibytes)
{
    LibraryTest::LogCapture log;
    c().loadFileIntoCell (1, 0, clipEndingAt (file ("Upper.MID"), 480).getFullPathName(), -1);
    EXPECT_EQ (cell (1, 0).state, 1);

    c().loadFileIntoCell (1, 1, writeBytes (file ("notes.txt"), 100, 'x').getFullPathName(), -1);
    EXPECT_EQ (cell (1, 1).state, 0);
    EXPECT_EQ (log.count ("preparePersistentStackFile: rejected non-MIDI extension .txt"), 1);
    EXPECT_EQ (log.count ("MidiStackCoordinator: preparePersistentStackFile failed for "), 1);

    // Unreadable as MIDI but within the size limit: loaded, without timing.
    c().loadFileIntoCell (2, 0, writeBytes (file ("big.mid"), 5242880, 'x').getFullPathName(), -1);
    EXPECT_EQ (cell (2, 0).state, 1);
    EXPECT_EQ (cell (2, 0).snappedLengthTicks, 0.0);
    EXPECT_EQ (c().model.systemSynthInstrumentMap[2], 89);

    // 5 * 1024 * 1024 is 5242880, so the file above sits exactly on the limit and this one is a
    // single byte past it.
    c().loadFileIntoCell (2, 1, writeBytes (file ("bigger.mid"), 5242881, 'x').getFullPathName(), -1);
    EXPECT_EQ (cell (2, 1).state, 0);
    EXPECT_EQ (log.count ("preparePersistentStackFile: rejected oversized file 5242881 bytes"), 1);

    c().loadFileIntoCell (2, 2, file ("absent.mid").getFullPathName(), -1);
    EXPECT_EQ (log.count ("MidiStackCoordinator: File not found: "), 1);
}

TEST_F (MidiStackCellsTest, DragCacheFilesAreCopiedOnceAndNeverMistakenForOthers)
{
    const auto cache = MidiStackCoordinator::getDragCacheDirectory();
    const auto filesDir = MidiStackModel::getFilesDirectory();
    const auto dragged = clipEndingAt (cache.getChildFile ("clip.mid"), 480, 60);

    c().loadFileIntoCell (1, 0, dragged.getFullPathName(), -1);
    EXPECT_EQ (cell (1, 0).filePath, filesDir.getChildFile ("clip.mid").getFullPathName());
    c().loadFileIntoCell (1, 1, dragged.getFullPathName(), -1);
    EXPECT_EQ (cell (1, 1).filePath, filesDir.getChildFile ("clip.mid").getFullPathName());

    // Same name and size, other notes: a new copy, not the old one.
    const auto other = clipEndingAt (cache.getChildFile ("clip.mid"), 480, 62);
    // Equal sizes make the next check meaningful: telling the two clips apart then takes a
    // comparison of their contents.
    ASSERT_EQ (other.getSize(), filesDir.getChildFile ("clip.mid").getSize());
    c().loadFileIntoCell (1, 2, other.getFullPathName(), -1);
    EXPECT_EQ (cell (1, 2).filePath, filesDir.getChildFile ("clip_2.mid").getFullPathName());

    // other is just a path, so it now names this longer clip. With clip.mid and clip_2.mid taken
    // by different content, the copy becomes clip_3.mid.
    clipEndingAt (cache.getChildFile ("clip.mid"), 960, 64);
    c().loadFileIntoCell (1, 3, other.getFullPathName(), -1);
    EXPECT_EQ (cell (1, 3).filePath, filesDir.getChildFile ("clip_3.mid").getFullPathName());

    // A library file stays where it lies.
    const auto library = clipEndingAt (file ("lib/bass.mid"), 480);
    c().loadFileIntoCell (1, 0, library.getFullPathName(), -1);
    EXPECT_EQ (cell (1, 0).filePath, library.getFullPathName());
    EXPECT_EQ (filesDir.getNumberOfChildFiles (juce::File::findFiles), 3);
}

TEST_F (MidiStackCellsTest, MetadataComesFromTheLibraryThenTheFile)
{
    // 600000 microseconds a quarter is 100 BPM, and 1900 ticks nearly fill one 4/4 bar of 1920,
    // hence 1 bar. The key is read from the _Em in the file name.
    const auto first = writeClip (file ("first_Em.mid"), {{40, 0, 1900}}, 480, {juce::MidiMessage::tempoMetaEvent (600000)});
    c().loadFileIntoCell (1, 0, first.getFullPathName(), -1);
    EXPECT_EQ (cell (1, 0).tempo, 100);
    EXPECT_EQ (cell (1, 0).bars, 1);
    EXPECT_FALSE (cell (1, 0).key.isEmpty());
    EXPECT_EQ (cell (1, 0).key, KeyDetector::getKeyFromFilename ("first_Em"));
    EXPECT_DOUBLE_EQ (c().model.masterTempo, 100.0);
    EXPECT_EQ (c().model.masterKey, cell (1, 0).key);
    EXPECT_TRUE (c().model.dirty);

    const auto second = clipEndingAt (file ("second.mid"), 480);
    // The record outranks the file: its 4 bars are kept although the clip is 480 ticks long, a
    // quarter of a 4/4 bar.
    const int id = addRecord (second, "melody", 132, "D minor");
    c().loadFileIntoCell (3, 1, second.getFullPathName(), id);
    EXPECT_EQ (cell (3, 1).dbId, id);
    EXPECT_EQ (cell (3, 1).tempo, 132);
    EXPECT_EQ (cell (3, 1).key, "D minor");
    EXPECT_EQ (cell (3, 1).type, "melody");
    EXPECT_EQ (cell (3, 1).bars, 4);
    EXPECT_EQ (cell (3, 1).assignedChannel, 3);
    EXPECT_DOUBLE_EQ (c().model.masterTempo, 100.0);

    // Drums never take a key, and their row plays the drum kit.
    c().loadFileIntoCell (0, 0, clipEndingAt (file ("beat_Am.mid"), 480, 36).getFullPathName(), -1);
    EXPECT_EQ (cell (0, 0).key, "");
    EXPECT_EQ (c().model.systemSynthInstrumentMap[0], -2);
    EXPECT_EQ (cell (0, 0).assignedChannel, 10);
}

TEST_F (MidiStackCellsTest, RowInstrumentComesFromTheFirstProgramOfTheFamily)
{
    c().model.setRowInstrument (1, 5);
    c().loadFileIntoCell (1, 0, clipEndingAt (file ("plain.mid"), 480).getFullPathName(), -1);
    EXPECT_EQ (c().model.systemSynthInstrumentMap[1], 33);

    // Program 0 comes first in the file but is passed over; 34 is the first one that suits row 1,
    // and it reaches the empty cells as well as the loaded ones.
    const auto programs = writeClip (file ("prog.mid"), {{40, 0, 480}}, 480,
                                     {juce::MidiMessage::programChange (1, 0), juce::MidiMessage::programChange (1, 34)});
    c().loadFileIntoCell (1, 1, programs.getFullPathName(), -1);
    EXPECT_EQ (c().model.systemSynthInstrumentMap[1], 34);
    for (int col = 0; col < 4; ++col)
        EXPECT_EQ (cell (1, col).systemSynthInstrument, 34);
}

TEST_F (MidiStackCellsTest, TimingSnapsToBarsOfTheFilesSignature)
{
    // At 480 ticks a quarter a 4/4 bar is 1920 ticks. 4000 ticks lie between two and three bars
    // and go up to 3 * 1920 = 5760; 3840 is already two bars, so isSnapped stays false. Row 0 may
    // snap to half a bar, so 800 gives 960 there but 1920 in row 3, and the half still counts as 1
    // bar.
    const struct
    {
        const char* name;
        int row;
        double lastTick;
        std::vector<juce::MidiMessage> meta;
        double raw, snapped;
        int bars;
        bool isSnapped;
    } cases[] = {
        {"h1890", 2, 1890, {}, 1890, 1920, 1, true},
        {"h4000", 2, 4000, {}, 4000, 5760, 3, true},
        {"d800", 0, 800, {}, 800, 960, 1, true},
        {"m800", 3, 800, {}, 800, 1920, 1, true},
        {"exact", 1, 3840, {}, 3840, 3840, 2, false},
        {"three4", 2, 1440, {timeSignature (3, 2)}, 1440, 1440, 1, false},
        // An exponent of 31 is legal in the byte; its bar would be shorter than a tick.
        {"exp31", 2, 1890, {timeSignature (4, 31)}, 1890, 1920, 1, true},
        {"exp30", 2, 1890, {timeSignature (7, 30)}, 1890, 1920, 1, true},
    };

    for (auto& t : cases)
    {
        MidiStack::Cell cell;
        cell.state = 1;
        cell.assignedChannel = 1;
        cell.filePath = writeClip (file (juce::String (t.name) + ".mid"), {{60, 0, t.lastTick}}, 480, t.meta).getFullPathName();
        c().computeCellTiming (cell, t.row);
        EXPECT_DOUBLE_EQ (cell.rawLengthTicks, t.raw) << t.name;
        EXPECT_DOUBLE_EQ (cell.snappedLengthTicks, t.snapped) << t.name;
        EXPECT_EQ (cell.lengthBars, t.bars) << t.name;
        EXPECT_EQ (cell.isSnapped, t.isSnapped) << t.name;
    }
}

TEST_F (MidiStackCellsTest, ACellShowsTheBarsTheTableShows)
{
    // 12 bars of 4/4 written in 1/8: its loop snaps to 96 bars of its own meter, but the cell
    // counts as the table does, the library's figure first, else whole 4/4 bars of the file.
    const auto eighths = [this] (const juce::String& name) {
        // An eighth is 240 ticks at 480 a quarter, so 96 bars of 1/8 are 23040 ticks, which is 12
        // bars of 1920.
        return writeClip (file (name), {{60, 0, 96 * 240}}, 480, {timeSignature (1, 3)});
    };
    const auto loose = eighths ("loose.mid");
    c().loadFileIntoCell (2, 0, loose.getFullPathName(), -1);
    EXPECT_EQ (cell (2, 0).lengthBars, 96);
    EXPECT_EQ (MidiStackPaintFrame::barsLabel (cell (2, 0)), "12 bars");

    const auto scanned = eighths ("scanned.mid");
    auto record = LibraryTest::makeRecord (scanned.getFullPathName(), library.folderId);
    // 13 differs from the 12 that the file itself yields, so the label shows which source won.
    record.duration = 13.0;
    const int id = library.db->addFile (record);
    c().loadFileIntoCell (2, 1, scanned.getFullPathName(), id);
    EXPECT_EQ (MidiStackPaintFrame::barsLabel (cell (2, 1)), "13 bars");

    MidiStack::Cell unscanned;
    unscanned.lengthBars = 1;
    EXPECT_EQ (MidiStackPaintFrame::barsLabel (unscanned), "1 bar");
    EXPECT_EQ (MidiStackPaintFrame::barsLabel (MidiStack::Cell()), "");
}

// Two seconds of one note in each division: the cell plays it as a bar at 120 BPM.
TEST_F (MidiStackCellsTest, FilesTimedInFramesOrWithADivisionOfZeroPlayTheirLength)
{
    using namespace MidiTestFiles;
    // high and low are the two bytes of the note's length, seven bits each. 0xa5, 0x40 is 37 * 128
    // + 64 = 4800 ticks, two seconds at 30 * 80 = 2400 a second. 0x8f, 0x00 is 15 * 128 = 1920
    // ticks, two seconds when the division of 0 is taken as 480 a quarter at 120 BPM.
    const auto oneNote = [] (int division, juce::uint8 high, juce::uint8 low) {
        auto bytes = header (1, 1, division);
        append (bytes, chunk ("MTrk", {0x00, 0x90, 60, 100, high, low, 0x80, 60, 0, 0x00, 0xff, 0x2f, 0x00}));
        return bytes;
    };
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {{"30 fps, 80 a frame", oneNote (0xe250, 0xa5, 0x40)}, {"division 0", oneNote (0, 0x8f, 0x00)}};

    int column = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto clip = write (file (juce::String (c.name) + ".mid"), c.bytes);
        this->c().loadFileIntoCell (2, column, clip.getFullPathName(), -1);
        ASSERT_EQ (cell (2, column).state, 1);
        EXPECT_EQ (MidiStackPaintFrame::barsLabel (cell (2, column)), "1 bar");

        const auto played = MidiStackBuilder::processCell (cell (2, column));
        ASSERT_GT (played.getNumEvents(), 0);
        EXPECT_DOUBLE_EQ (played.getEndTime(), 1920.0); // a bar at the stack's 480 a quarter
        ++column;
    }
}

TEST_F (MidiStackCellsTest, AFileTooDenseForTheStackIsRefusedWithTheReason)
{
    using namespace MidiTestFiles;
    // The events are split over two tracks, each with about half the limit, so the refusal has to
    // come from the total of the file and not from one track.
    const auto half = (int) MidiFileReader::maxEvents / 2;
    auto bytes = header (1, 2, 480);
    append (bytes, denseTrack (half));
    append (bytes, denseTrack (half + 1));
    const auto dense = write (file ("dense.mid"), bytes);

    juce::StringArray told;
    c().onFileRefused = [&told] (const juce::String& why) { told.add (why); };
    c().loadFileIntoCell (1, 0, dense.getFullPathName(), -1);
    EXPECT_EQ (cell (1, 0).state, 0);
    EXPECT_EQ (told, juce::StringArray ("Too many MIDI events to put dense.mid into the MidiStack (more than " +
                                        juce::String (MidiFileReader::maxEvents) + ")"));

    c().loadFileIntoCell (1, 1, clipEndingAt (file ("fine.mid"), 480).getFullPathName(), -1);
    EXPECT_EQ (cell (1, 1).state, 1);
    EXPECT_EQ (told.size(), 1);
    // The callback refers to the local told, and the coordinator belongs to the fixture, which
    // outlives this test body, so the link is cut before told goes away.
    c().onFileRefused = nullptr;
}

// A row shown offline because another drive is at its place holds that drive's file at
// its path: the stack takes nothing of it, and says why in playback's words.
TEST_F (MidiStackCellsTest, AFileAtAPlaceHeldByAnotherDriveIsRefused)
{
    const auto clip = clipEndingAt (file ("away.mid"), 480);
    OfflineFolderLook::Result look;
    look.folders[clip.getParentDirectory().getFullPathName()].kind = OfflineFolderLook::Kind::anotherDrive;
    // The look is held outside the fixture and stays in force until the next keep, so each use is
    // followed by an empty one; otherwise later loads from that folder would be refused too.
    AwayPlaces::keep (look);

    juce::StringArray told;
    c().onFileRefused = [&told] (const juce::String& why) { told.add (why); };
    c().loadFileIntoCell (1, 0, clip.getFullPathName(), -1);
    AwayPlaces::keep ({});
    EXPECT_EQ (cell (1, 0).state, 0);
    EXPECT_EQ (told, juce::StringArray ("\"away.mid\" is offline, another drive is mounted at its place: nothing was put into the MidiStack"));

    c().loadFileIntoCell (1, 0, clip.getFullPathName(), -1);
    EXPECT_EQ (cell (1, 0).state, 1) << "the drive's own file, once the look gives its place back";
    c().onFileRefused = nullptr;

    // Loaded while its drive was there, the cell plays nothing of the drive at its place now.
    EXPECT_GT (MidiStackBuilder::processCell (cell (1, 0)).getNumEvents(), 0);
    AwayPlaces::keep (look);
    EXPECT_EQ (MidiStackBuilder::processCell (cell (1, 0)).getNumEvents(), 0);
    AwayPlaces::keep ({});
}

TEST_F (MidiStackCellsTest, ClearsAndOneLevelOfUndo)
{
    for (int col = 0; col < 3; ++col)
        c().loadFileIntoCell (1, col, clipEndingAt (file ("b" + juce::String (col) + ".mid"), 480).getFullPathName(), -1);
    c().model.activeVariation[1] = 2;
    MidiStack::Cell ghost;
    ghost.state = 3;
    ghost.filePath = cell (1, 0).filePath;
    c().model.setCell (1, 3, ghost);

    int snapshots = 0, restores = 0;
    c().onUndoSnapshotTaken = [&] { ++snapshots; };
    c().onUndoRestored = [&] { ++restores; };

    c().clearColumn (4); // out of range: nothing
    EXPECT_EQ (cell (1, 0).state, 1);

    c().removeCell (1, 2);
    EXPECT_EQ (c().model.activeVariation[1], 0); // moved to the first non-empty column

    // The coordinator's own clear methods take no snapshot, so the caller must push one first; the
    // functions in MidiStackCellActions do that when files are at stake. The count of 1 below
    // shows that removeCell and clearRow added none.
    c().pushUndoSnapshot();
    c().clearRow (1);
    for (int col = 0; col < 4; ++col)
        EXPECT_EQ (cell (1, col).state, 0);
    EXPECT_EQ (c().model.activeVariation[1], 0);

    c().model.dirty = false;
    c().undoLastClear();
    EXPECT_EQ (snapshots, 1);
    EXPECT_EQ (restores, 1);
    EXPECT_EQ (cell (1, 0).state, 1);
    EXPECT_EQ (cell (1, 1).state, 1);
    EXPECT_EQ (cell (1, 3).state, 0); // the suggestion does not come back
    EXPECT_TRUE (c().model.dirty);
    EXPECT_EQ (c().undoSnapshot, nullptr);

    // Cleared without a push, and the last undo used up the snapshot, so the file in column 0 does
    // not come back.
    c().clearColumn (0);
    c().undoLastClear(); // nothing left to undo
    EXPECT_EQ (cell (1, 0).state, 0);
}

TEST_F (MidiStackCellsTest, DragExportWritesProcessedCopiesAndOldOnesAreSwept)
{
    const auto source = clipEndingAt (file ("lead.mid"), 480, 60);
    c().loadFileIntoCell (3, 1, source.getFullPathName(), addRecord (source, "melody", 120, "C major"));

    // With no key shift set there is nothing to process, so the export hands back the source file
    // itself.
    auto plain = c().exportCellForDrag (3, 1);
    ASSERT_TRUE (plain.success);
    EXPECT_EQ (plain.file, source);

    // The record's key is C major and the target root is 2, so the clip's note 60 moves up two
    // semitones to 62.
    MidiStackCoordinator::GlobalKeyShiftSnapshot shift;
    shift.enabled = true;
    shift.targetRoot = 2;
    c().setGlobalKeyShift (shift);
    const auto first = c().exportCellForDrag (3, 1);
    // Each of the two exports gets its own name, built from the clip, row and column plus a
    // distinct ending, so a second drag does not overwrite a file that a drop target may still be
    // reading.
    const auto second = c().exportCellForDrag (3, 1);
    ASSERT_TRUE (first.success && second.success);
    EXPECT_NE (first.file, second.file);
    EXPECT_EQ (first.file.getParentDirectory(), MidiStackCoordinator::getDragExportDirectory());
    EXPECT_TRUE (first.file.getFileName().startsWith ("lead_3_1_"));

    juce::MidiFile written;
    juce::FileInputStream in (first.file);
    ASSERT_TRUE (written.readFrom (in));
    EXPECT_EQ (written.getTimeFormat(), 480);
    EXPECT_EQ (written.getTrack (0)->getEventPointer (0)->message.getNoteNumber(), 62);

    // Copies a day old go; fresh ones stay for the drop target to read.
    const auto old = first.file;
    ASSERT_TRUE (old.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (2)));
    EXPECT_EQ (MidiStackCoordinator::sweepDragExports(), 1);
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (second.file.exists());

    EXPECT_FALSE (c().exportCellForDrag (2, 2).success);
}

TEST_F (MidiStackCellsTest, CorpusFileLoadsWithItsTempoSignatureAndProgram)
{
    // A POP909 song: 90 BPM, 2/4, piano (program 0) on three tracks, about 73.5 bars of four quarters.
    const auto song = TestHelpers::fixture ("pop909/001.mid");
    ASSERT_TRUE (song.existsAsFile());
    c().loadFileIntoCell (3, 0, song.getFullPathName(), -1);

    const auto& loaded = cell (3, 0);
    EXPECT_EQ (loaded.state, 1);
    EXPECT_EQ (loaded.filePath, song.getFullPathName());
    EXPECT_EQ (loaded.tempo, 90);
    // About 73.5 bars become 74 in this count of four quarters, while lengthBars below counts the
    // file's own 2/4 bars and so comes out at about twice that.
    EXPECT_EQ (loaded.bars, 74);
    EXPECT_EQ (c().model.systemSynthInstrumentMap[3], 0);
    EXPECT_DOUBLE_EQ (c().model.masterTempo, 90.0);
    EXPECT_TRUE (loaded.thumbnail.isValid());

    // Snapped to whole 2/4 bars of 960 ticks.
    EXPECT_GT (loaded.rawLengthTicks, 130000.0);
    EXPECT_DOUBLE_EQ (std::fmod (loaded.snappedLengthTicks, 960.0), 0.0);
    // Snapping may go down as well as up: an end up to 5% of a bar, 48 of 960 ticks, past a bar
    // line need not add another bar.
    EXPECT_GE (loaded.snappedLengthTicks, loaded.rawLengthTicks - 0.05 * 960.0);
    EXPECT_EQ (loaded.lengthBars, (int) (loaded.snappedLengthTicks / 960.0));
}
