/*
 * Checks channel remapping first on a sequence in memory, then on whole files. The file tests
 * build a 100-event source in a scratch folder, remap it onto a destination that may already hold
 * text, and judge the return value, the destination's content and the captured log together. A
 * failing remap has to leave the old destination as it was, so those tests write recognisable text
 * first and compare it afterwards.
 */
#include "midi/MidiChannelUtils.h"

#include "IndependentMidiReader.h"
#include "MidiTestFiles.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace MidiTestFiles;

namespace
{
// Keeps each logged message in order, so a test can count the messages and compare their wording.
struct CapturingLogger : juce::Logger
{
    juce::StringArray lines;
    void logMessage (const juce::String& m) override { lines.add (m); }
};

// The member initialiser of previous runs before the constructor body installs the new logger, so
// it holds the former one. The destructor body runs before logger is destroyed, so JUCE's global
// pointer is not left on a dead object.
struct LoggerScope
{
    CapturingLogger logger;
    juce::Logger* previous = juce::Logger::getCurrentLogger();
    LoggerScope() { juce::Logger::setCurrentLogger (&logger); }
    ~LoggerScope() { juce::Logger::setCurrentLogger (previous); }
};

// Three tracks, 100 events in all, two program changes and one bank select among them.
juce::File writeSource (const juce::File& file)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (96);
    int total = 0;

    // Tracks 0 and 1 are filled to 33 events and track 2 to 31, their program change or bank
    // select included. One end of track each then gives 34 + 34 + 32 = 100.
    for (int t = 0; t < 3; ++t)
    {
        juce::MidiMessageSequence s;
        if (t < 2)
            s.addEvent (juce::MidiMessage::programChange (t + 1, 10));
        if (t == 2)
            s.addEvent (juce::MidiMessage::controllerEvent (3, 0, 1));

        while (s.getNumEvents() < (t == 2 ? 31 : 33))
            addNote (s, t + 1, 60 + s.getNumEvents() % 12, s.getNumEvents() * 10.0, 5);

        s.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (s.getEndTime()));
        s.updateMatchedPairs();
        total += s.getNumEvents();
        midi.addTrack (s);
    }

    EXPECT_EQ (total, 100);
    writeMidi (midi, file);
    return file;
}
} // namespace

TEST (MidiChannelUtils, RemapsSequences)
{
    juce::MidiMessageSequence s;
    s.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100).withTimeStamp (5));
    s.addEvent (juce::MidiMessage::noteOff (2, 60, (juce::uint8) 0).withTimeStamp (6));
    s.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127).withTimeStamp (7));
    s.addEvent (juce::MidiMessage::controllerEvent (1, 33, 1).withTimeStamp (7));
    s.addEvent (juce::MidiMessage::controllerEvent (1, 0, 1).withTimeStamp (7));
    s.addEvent (juce::MidiMessage::controllerEvent (1, 32, 1).withTimeStamp (7));
    s.addEvent (juce::MidiMessage::programChange (1, 4).withTimeStamp (7));
    s.addEvent (juce::MidiMessage::pitchWheel (4, 100).withTimeStamp (8));
    s.addEvent (juce::MidiMessage::textMetaEvent (3, "name").withTimeStamp (9));

    // Nine events go in and six come out: controllers 0 and 32 and the program change are dropped.
    // Controller 33 stays, which shows that the neighbour of 32 is not caught with it.
    const auto r = MidiChannelUtils::remapSequenceChannel (s, 5);
    ASSERT_EQ (r.getNumEvents(), 6);
    // The low half of a status byte is the channel counted from 0, so channel 5 reads as 0x94 in
    // the note-on and 0x84 in the note-off.
    EXPECT_EQ (r.getEventPointer (0)->message.getRawData()[0], 0x94);
    EXPECT_DOUBLE_EQ (r.getEventPointer (0)->message.getTimeStamp(), 5.0);
    EXPECT_EQ (r.getEventPointer (1)->message.getRawData()[0], 0x84);
    EXPECT_EQ (r.getEventPointer (2)->message.getControllerNumber(), 64);
    EXPECT_EQ (r.getEventPointer (3)->message.getControllerNumber(), 33);
    EXPECT_EQ (r.getEventPointer (4)->message.getChannel(), 5);
    EXPECT_TRUE (r.getEventPointer (5)->message.isTrackNameEvent());
    EXPECT_EQ (s.getNumEvents(), 9); // input untouched

    // Targets outside 1 to 16 are pulled to the nearest end: 0 becomes 1 and 17 becomes 16.
    EXPECT_EQ (MidiChannelUtils::remapSequenceChannel (s, 0).getEventPointer (0)->message.getChannel(), 1);
    EXPECT_EQ (MidiChannelUtils::remapSequenceChannel (s, 17).getEventPointer (0)->message.getChannel(), 16);
    EXPECT_EQ (MidiChannelUtils::remapSequenceChannel ({}, 3).getNumEvents(), 0);
}

TEST (MidiChannelUtils, RemapsFilesAndLogs)
{
    TestHelpers::ScratchFolder scratch;
    const auto source = writeSource (scratch / "src.mid");
    const auto destination = scratch / "dst.mid";
    destination.replaceWithText ("old");

    LoggerScope log;
    ASSERT_TRUE (MidiChannelUtils::remapFileChannel (source, destination, 7));
    ASSERT_EQ (log.logger.lines.size(), 1);
    // Of the 100 source events, two program changes and one bank select go, which leaves 97; the
    // end of track events count as kept.
    EXPECT_EQ (log.logger.lines[0], "MidiChannelUtils::remapFileChannel: wrote 3 tracks, 97 events kept, 3 stripped "
                                    "(PC/BankSelect), targetCh=7 -> " +
                                        destination.getFullPathName());

    juce::FileInputStream in (destination);
    juce::MidiFile written;
    ASSERT_TRUE (written.readFrom (in));
    EXPECT_EQ (written.getTimeFormat(), 96);
    EXPECT_EQ (written.getNumTracks(), 3);
    EXPECT_EQ (written.getTrack (1)->getEventPointer (0)->message.getChannel(), 7);

    // Runs only where the second reader is available. It checks the file on disk for one end of
    // track per track and for the same number of notes as the source.
    if (IndependentMidiReader::isAvailable())
    {
        const auto report = IndependentMidiReader::read (destination);
        EXPECT_TRUE (report.ok) << report.error;
        EXPECT_EQ (report.type, 1);
        for (const auto& t : report.tracks)
            EXPECT_EQ (t.endOfTrackCount, 1);
        EXPECT_EQ (report.totalNotes(), IndependentMidiReader::read (source).totalNotes());
    }
}

TEST (MidiChannelUtils, FailuresKeepTheExistingDestination)
{
    TestHelpers::ScratchFolder scratch;
    const auto destination = scratch / "dst.mid";
    destination.replaceWithText ("keep me");

    LoggerScope log;
    EXPECT_FALSE (MidiChannelUtils::remapFileChannel (scratch / "missing.mid", destination, 2));
    // An index past the end of a StringArray gives an empty string, so a missing log line fails
    // this check instead of crashing the test.
    EXPECT_TRUE (log.logger.lines[0].startsWith ("MidiChannelUtils::remapFileChannel: cannot open src: "));

    const auto garbage = scratch / "garbage.mid";
    garbage.replaceWithText ("not midi");
    EXPECT_FALSE (MidiChannelUtils::remapFileChannel (garbage, destination, 2));
    EXPECT_TRUE (log.logger.lines[1].startsWith ("MidiChannelUtils::remapFileChannel: readFrom failed for "));
    EXPECT_EQ (destination.loadFileAsString(), "keep me");

    // A destination that cannot be written is a failure, and nothing is left behind.
    const auto source = writeSource (scratch / "src.mid");
    const auto noFolder = (scratch / "missing").getChildFile ("dst.mid");
    EXPECT_FALSE (MidiChannelUtils::remapFileChannel (source, noFolder, 2));
    EXPECT_FALSE (noFolder.getParentDirectory().exists());

    const auto lockedFolder = scratch / "locked";
    lockedFolder.createDirectory();

    if (geteuid() != 0) // permissions do not bind root
    {
        const auto lockedDestination = lockedFolder.getChildFile ("dst.mid");
        lockedDestination.replaceWithText ("keep me too");
        // Locked only after the old file is in place, since a read-only folder takes no new
        // entries.
        lockedFolder.setReadOnly (true);
        EXPECT_FALSE (MidiChannelUtils::remapFileChannel (source, lockedDestination, 2));
        EXPECT_EQ (lockedDestination.loadFileAsString(), "keep me too");
        lockedFolder.setReadOnly (false);
    }

    EXPECT_FALSE (MidiChannelUtils::remapFileChannel (source, lockedFolder, 2)); // a folder is no destination
    EXPECT_TRUE (lockedFolder.isDirectory());
}

TEST (MidiChannelUtils, WriteCutShortFailsAndKeepsTheOldDestination)
{
    TestHelpers::ScratchFolder scratch;
    const auto source = writeSource (scratch / "src.mid");
    const auto destination = scratch / "dst.mid";
    destination.replaceWithText ("previous remap");

    LoggerScope log;
    // Starts as true, so the expectation below can pass only through the call's own result.
    bool remapped = true;
    {
        // Room for the old destination, not for the remapped file: as a disk that fills up.
        TestHelpers::FileSizeLimit limit ((rlim_t) source.getSize() / 2);
        // The limit object lives for just this call; the inner scope ends before the checks read
        // files and report.
        remapped = MidiChannelUtils::remapFileChannel (source, destination, 4);
    }

    EXPECT_FALSE (remapped);
    EXPECT_EQ (destination.loadFileAsString(), "previous remap");
    ASSERT_EQ (log.logger.lines.size(), 1);
    EXPECT_TRUE (log.logger.lines[0].startsWith ("MidiChannelUtils::remapFileChannel: write failed: ")) << log.logger.lines[0];
    EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFiles), 2) << "no temporary file is left behind";
}
