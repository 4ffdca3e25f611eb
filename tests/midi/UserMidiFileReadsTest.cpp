#include "BoundedChild.h"
#include "MusicFixtures.h"
#include "MidiTestFiles.h"
#include "TestHelpers.h"
#include "chordfit/ChordFitFiles.h"
#include "galaxy/GalaxyFeatureExtractor.h"
#include "generation/BaseAlgorithm.h"
#include "library/scanning/FileScannerService.h"
#include "midi/MidiChannelUtils.h"
#include "midi/MidiFileUtils.h"
#include "midi/MidiFingerprint.h"
#include "midi/VivarOraData.h"
#include "pianoroll/PianoRollLoader.h"
#include "playback/AutoInstrumentAssigner.h"
#include "playback/FileTempoMap.h"
#include "playback/LoopRegionCut.h"
#include "playback/PlaybackEngine.h"
#include "playback/PluginOutputRouter.h"
#include "playback/ProcessedCopyWriter.h"
#include "stack/MidiStackBuilder.h"
#include "table/DragOperationHandler.h"
#include "thumbnails/ThumbnailService.h"

#include <functional>
#include <gtest/gtest.h>

namespace
{
/** What one reader made of a file: "read" when it took it, else its reason or "refused". */
using Reader = std::function<juce::String (const juce::File&)>;

juce::String refusedUnless (bool read)
{
    return read ? "read" : "refused";
}

/** One way the application reads a user's MIDI file. */
struct UserRead
{
    const char* what;
    Reader read;
    const char* says; // in the reason a huge file gets, where the reader gives one
};

/** Every place that reads a MIDI file for the user, writing what it makes into scratch. */
std::vector<UserRead> userReads (const TestHelpers::ScratchFolder& scratch)
{
    return {
        {"the scan", [] (const juce::File& f) {
             FileScannerService scanner;
             MidiFileInfo info;
             return refusedUnless (scanner.analyzeFile (f, info));
         },
         nullptr},
        {"selection and preview playback", [] (const juce::File& f) {
             PlaybackEngine engine;
             return engine.loadFileFromPath (f.getFullPathName()) ? juce::String ("read") : engine.getLastLoadError();
         },
         "huge.mid is too large to open"},
        {"thumbnails, piano roll, drum map and splitter", [] (const juce::File& f) {
             juce::MidiFile midi;
             const auto result = loadMidiFile (f, midi);
             return result.wasOk() ? juce::String ("read") : result.getErrorMessage();
         },
         "huge.mid is too large to open"},
        {"the piano roll's loader", [] (const juce::File& f) {
             std::atomic<bool> cancel{false};
             const auto loaded = PianoRollLoader::load ({f.getFullPathName()}, cancel);
             return refusedUnless (loaded.has_value() && loaded->referenceWidth > 0); // set once the file is read
         },
         nullptr},
        {"the galaxy's features", [] (const juce::File& f) {
             juce::MidiFile midi;
             return refusedUnless (GalaxyFeatureExtractor::readMidi (f, midi));
         },
         nullptr},
        {"a drag", [] (const juce::File& f) {
             juce::MidiFile midi;
             return refusedUnless (DragOperationHandler::readMidiFile (f, midi));
         },
         nullptr},
        {"the plug-in output's copy", [] (const juce::File& f) {
             return refusedUnless (PluginOutputRouter::readFile (f.getFullPathName()).has_value());
         },
         nullptr},
        {"the right panel's processed copy", [&scratch] (const juce::File& f) {
             ProcessedCopyWriter::Settings octaveUp; // with nothing to apply there is no copy
             octaveUp.transposition = 12;
             return refusedUnless (ProcessedCopyWriter::write (f, octaveUp, scratch.get()) != juce::File());
         },
         nullptr},
        {"a loop region's cut", [&scratch] (const juce::File& f) {
             return refusedUnless (LoopRegionCut::cutFile (f, 0.0f, 0.5f, 4.0, scratch / "cut.mid") != juce::File());
         },
         nullptr},
        {"the System Synth's instruments", [] (const juce::File& f) {
             AutoInstrumentAssigner assigner;
             return refusedUnless (assigner.assignmentFor (f).readable);
         },
         nullptr},
        {"chord fit", [] (const juce::File& f) {
             juce::MidiFile midi;
             return refusedUnless (ChordFitFiles::read (f, midi));
         },
         nullptr},
        {"chord fit's note data", [] (const juce::File& f) {
             return refusedUnless (MidiAlgorithms::VivarOraData::fromMidiFile (f).sourceName.isNotEmpty());
         },
         nullptr},
        {"a variation's source", [] (const juce::File& f) {
             juce::MidiFile midi;
             juce::String error;
             return refusedUnless (BaseAlgorithm::readMidiFile (f, midi, true, error));
         },
         nullptr},
        {"a channel remap", [&scratch] (const juce::File& f) {
             return refusedUnless (MidiChannelUtils::remapFileChannel (f, scratch / "remapped.mid", 1));
         },
         nullptr},
        {"the stack", [] (const juce::File& f) {
             short timeFormat = 0;
             return refusedUnless (MidiStackBuilder::readAndMergeAllTracks (f, timeFormat).getNumEvents() > 0);
         },
         nullptr},
        {"similar files' fingerprints", [] (const juce::File& f) {
             return refusedUnless (MidiFingerprint::compute (f.getFullPathName()).total > 0);
         },
         nullptr},
        {"the right panel's tempo", [] (const juce::File& f) {
             return refusedUnless (FileTempoMap::readStartBpm (f) > 0.0);
         },
         nullptr},
        {"the thumbnails' file check", [] (const juce::File& f) {
             const auto refusal = ThumbnailService::checkFile (f);
             return refusal.isEmpty() ? juce::String ("read") : refusal;
         },
         nullptr},
    };
}
} // namespace

// Every place that reads a MIDI file for the user keeps to the scanner's limit: a huge
// file is refused before its bytes are read, whatever window or task asks for it.
TEST (UserMidiFileReads, EveryReaderRefusesAHugeFileUnread)
{
    TestHelpers::ScratchFolder scratch;
    const auto huge = scratch / "huge.mid";
    ASSERT_TRUE (BoundedChild::makeSparseMidiFile (huge, (juce::int64) 1 << 30));

    for (const auto& c : userReads (scratch))
    {
        const auto outcome = BoundedChild::run ([&] { return c.read (huge); });

        ASSERT_TRUE (outcome.finished) << c.what << ": " << outcome.ending;
        EXPECT_NE (outcome.text, "read") << c.what;
        if (c.says != nullptr)
        {
            EXPECT_TRUE (outcome.text.contains (c.says)) << c.what << ": " << outcome.text;
        }
        EXPECT_LT (outcome.peakGrowthMb, 16.0) << c.what << " read the file";
    }
}

// Old Windows software saved MIDI files inside a RIFF "RMID" wrapper; every reader takes
// the file inside, so such a file plays, previews and edits as any other.
TEST (UserMidiFileReads, EveryReaderReadsTheFileInsideARiffWrapper)
{
    TestHelpers::ScratchFolder scratch;
    const auto wrapped = MidiTestFiles::write (scratch / "wheels.mid", MidiTestFiles::riffMidi (MidiTestFiles::bytesOf (MusicFixtures::formatZeroSong(), 0)));

    for (const auto& c : userReads (scratch))
        EXPECT_EQ (c.read (wrapped), "read") << c.what;

    juce::MemoryBlock asStored;
    ASSERT_TRUE (readMidiFileBytes (wrapped, asStored, MidiFileBytes::asStored).wasOk());
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (asStored.getData()), 4), "RIFF") << "the file itself is left as it is";
}

// A real song ends with two newline bytes after its only track, and another file is cut
// short in a track: what playback repairs, every reader takes. The fingerprints read as
// the framework does, and the galaxy repairs only a few trailing bytes.
TEST (UserMidiFileReads, EveryReaderReadsWhatPlaybackRepairs)
{
    TestHelpers::ScratchFolder scratch;
    auto trailing = MidiTestFiles::bytesOf (MusicFixtures::formatZeroSong(), 0);
    trailing.push_back ('\n');
    trailing.push_back ('\n');

    auto cut = MidiTestFiles::header (1, 3, 480);
    MidiTestFiles::append (cut, MidiTestFiles::noteTrack (60));
    MidiTestFiles::append (cut, MidiTestFiles::noteTrack (64));
    auto third = MidiTestFiles::noteTrack (67);
    third.resize (third.size() - 3);
    MidiTestFiles::append (cut, third);

    const struct
    {
        const char* name;
        const MidiTestFiles::Bytes& bytes;
    } files[] = {{"newlines.mid", trailing}, {"short.mid", cut}};

    for (const auto& file : files)
    {
        const auto written = MidiTestFiles::write (scratch / file.name, file.bytes);
        juce::MidiFile played;
        ASSERT_TRUE (loadMidiFile (written, played).wasOk()) << file.name;

        for (const auto& c : userReads (scratch))
        {
            const juce::String what (c.what);
            if (what == "similar files' fingerprints" || (what == "the galaxy's features" && juce::String (file.name) == "short.mid"))
                continue;
            EXPECT_EQ (c.read (written), "read") << c.what << " of " << file.name;
        }
    }
}
