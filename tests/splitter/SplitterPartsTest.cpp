/*
 * Takes songs through the splitter and back: MIDI built in code or read from a fixture folder goes
 * through SplitterSource::load to become channel parts, SplitterParts::build regroups these by
 * channel, by drum note or by voice, and SplitterFiles writes them out to be read again and
 * compared. The Request steers build with a mode, an index into the channel parts and voice
 * settings, while the split points are passed in for build to fill or empty. Tests that touch the
 * disk work in a ScratchFolder of their own. The playhead tests stand apart and use reported
 * positions alone.
 */
#include "IndependentMidiReader.h"
#include "MidoNotes.h"
#include "SplitterTestFiles.h"
#include "TestHelpers.h"
#include "midi/MidiFileUtils.h"
#include "splitter/DrumNames.h"
#include "splitter/SplitterFiles.h"
#include "splitter/SplitterParts.h"
#include "splitter/SplitterSource.h"

#include <gtest/gtest.h>

#include <set>

using namespace SplitterTestFiles;

namespace
{
// Goes through a real file on purpose, so the parts under test come from the reader and not
// straight from the sequences built in memory. The format number ends up in the file header and
// must suit the track count: 0 for one track, 1 for several.
SplitterSource loadFrom (const juce::MidiFile& midi, const juce::File& folder, const juce::String& name, int format = 1)
{
    return SplitterSource::load (write (midi, folder.getChildFile (name), format));
}

// Keeps the order of the parts, so a comparison with a list of names checks the order as well.
juce::StringArray namesOf (const std::vector<ChannelInfo>& parts)
{
    juce::StringArray names;
    for (const auto& p : parts)
        names.add (p.name);
    return names;
}

// Bass on 2, a triad pad on 3, drums on 10.
juce::MidiFile band()
{
    // Later tests count on these numbers. Channel parts come out in the order 2, 3, 10, thus at
    // index 0, 1 and 2. The pad has six notes, C-E-G and then D-F-A; the drums have five, with 36
    // and 42 struck twice and 38 once. Adding or moving a note changes the expected names, counts
    // and split points below.
    return multiTrack ({{{2, 36, 0, 240}, {2, 43, 480, 240}},
                        {{3, 60, 0, 960}, {3, 64, 0, 960}, {3, 67, 0, 960}, {3, 62, 960, 960}, {3, 65, 960, 960}, {3, 69, 960, 960}},
                        {{10, 36, 0, 60}, {10, 42, 240, 60}, {10, 38, 480, 60}, {10, 42, 720, 60}, {10, 36, 960, 60}}});
}
} // namespace

TEST (SplitterParts, EachFileOpensInTheModeItsPartsSuggest)
{
    TestHelpers::ScratchFolder scratch;
    struct Case
    {
        const char* what;
        juce::MidiFile midi;
        int format;
        SplitMode expected;
    };
    // The mode hangs on the parts and not on the track count: two tracks that both play channel 10
    // still open by drum. A single part opens by voice only when its notes overlap, so the chord
    // 60-64-67 does and the melody 60, 72, 84, as wide as it is, does not. A file without tracks
    // falls back to the channel view.
    const std::vector<Case> cases{
        {"several channels", band(), 1, SplitMode::ByChannel},
        {"one drum part", multiTrack ({{{10, 36, 0, 60}, {10, 38, 240, 60}}}), 1, SplitMode::ByDrum},
        {"one track of chords", multiTrack ({{{1, 60, 0, 480}, {1, 64, 0, 480}, {1, 67, 0, 480}}}), 1, SplitMode::ByVoice},
        {"one melody", multiTrack ({{{1, 60, 0, 480}, {1, 72, 480, 480}, {1, 84, 960, 480}}}), 1, SplitMode::ByChannel},
        {"drums on two tracks", multiTrack ({{{10, 36, 0, 60}}, {{10, 42, 0, 60}}}), 1, SplitMode::ByDrum},
        {"type 0 with three channels", singleTrack ({{1, 60, 0, 480}, {2, 40, 0, 480}, {10, 36, 0, 60}}), 0, SplitMode::ByChannel},
        {"nothing readable", juce::MidiFile(), 1, SplitMode::ByChannel},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Naming the file after the case gives each case a path of its own in the shared folder.
        const auto source = loadFrom (c.midi, scratch.get(), juce::String (c.what) + ".mid", c.format);
        EXPECT_EQ (SplitterParts::initialMode (source.channelParts), c.expected);
    }
}

TEST (SplitterParts, EveryModeGivesTheExpectedPartsOfTheBand)
{
    TestHelpers::ScratchFolder scratch;
    const auto source = loadFrom (band(), scratch.get(), "band.mid");
    // An assertion, because the indexes 0 to 2 used below are valid only with three parts.
    ASSERT_EQ (source.channelParts.size(), 3u);

    // Starts with a value in it so that the check for an empty list further down proves that build
    // clears old points, and not merely that nobody added some.
    std::vector<int> splitPoints{1};
    SplitterParts::Request request;
    // Ticks only have a length relative to this value, so the request must carry the one of the
    // loaded file.
    request.ticksPerQuarter = source.ticksPerQuarter;

    // By channel: the parts as found.
    auto parts = SplitterParts::build (source.channelParts, request, {}, splitPoints);
    ASSERT_EQ (parts.size(), 3u);
    EXPECT_EQ (parts[0].channel, 2);
    EXPECT_EQ (parts[2].channel, 10);

    // By drum: the channel-10 part is chosen, one part per note, named from General MIDI.
    request.mode = SplitMode::ByDrum;
    request.sourcePart = SplitterParts::defaultSourcePart (source.channelParts, request.mode);
    // The source part is a zero-based index into the channel parts, not a MIDI channel: 2 stands
    // for the drums on channel 10.
    EXPECT_EQ (request.sourcePart, 2);
    request.drumNames = DrumNames::generalMidi;
    parts = SplitterParts::build (source.channelParts, request, {}, splitPoints);
    // Parts follow ascending note numbers, 36, 38, 42, and not the order of first strikes, which
    // is 36, 42, 38. Octaves are counted so that 36 is C1 and 60 is C3.
    EXPECT_EQ (namesOf (parts), juce::StringArray ({"Bass Drum 1 (C1)", "Acoustic Snare (D1)", "Closed Hi-Hat (F#1)"}));
    EXPECT_EQ (parts[0].noteCount, 2);
    // The closed hi-hat, struck at ticks 240 and 720.
    EXPECT_EQ (parts[2].noteCount, 2);

    // By voice: the part with the most notes outside channel 10 (the pad), highest voice first.
    request.mode = SplitMode::ByVoice;
    request.sourcePart = SplitterParts::defaultSourcePart (source.channelParts, request.mode);
    EXPECT_EQ (request.sourcePart, 1);
    parts = SplitterParts::build (source.channelParts, request, {}, splitPoints);
    // With the default split and two voices, Lowest takes just the bottom note of each chord (60,
    // then 62) and Highest keeps the rest, 64 and 67, then 65 and 69, hence E3 to A3.
    EXPECT_EQ (namesOf (parts), juce::StringArray ({"Highest (E3-A3)", "Lowest (C3-D3)"}));
    EXPECT_TRUE (splitPoints.empty());

    // Working from the top turns this round: Highest gets one note per chord, 67 and then 69, and
    // the two lower notes of each chord fall to Lowest, giving C3 to F3.
    request.voiceSplit = VoiceSplit::topDown;
    parts = SplitterParts::build (source.channelParts, request, {}, splitPoints);
    EXPECT_EQ (namesOf (parts), juce::StringArray ({"Highest (G3-A3)", "Lowest (C3-F3)"}));

    request.voiceSplit = VoiceSplit::pitchRange;
    request.voiceCount = 3;
    parts = SplitterParts::build (source.channelParts, request, {}, splitPoints);
    // The pad spans 60 to 69, and cuts at 63 and 66 divide that span into thirds: 60 and 62, then
    // 64 and 65, then 67 and 69. No pad note lies on a cut, so these numbers do not settle which
    // side a note on the cut belongs to.
    EXPECT_EQ (splitPoints, (std::vector<int>{63, 66}));
    EXPECT_EQ (parts.size(), 3u);

    // No part to split: no parts.
    request.sourcePart = 7;
    // Index 7 lies past the three parts. The build has to answer with an empty list before it uses
    // the index on the vector.
    EXPECT_TRUE (SplitterParts::build (source.channelParts, request, {}, splitPoints).empty());
}

TEST (SplitterParts, DrumSplitKeepsOnlyNotesThatSoundAndNamesThroughTheMapping)
{
    // Built by hand because the order of events matters here: a stray note-off comes first, and a
    // controller falls between the first strikes of the two drums.
    ChannelInfo drums;
    drums.channel = 10;
    // Note 40 is never struck, so it must not open a part; the size check of 2 below would
    // otherwise see three.
    drums.events.addEvent (juce::MidiMessage::noteOff (10, 40).withTimeStamp (0)); // a note-off before any note-on
    drums.events.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 90).withTimeStamp (0));
    drums.events.addEvent (juce::MidiMessage::controllerEvent (10, 7, 100).withTimeStamp (5));
    drums.events.addEvent (juce::MidiMessage::noteOn (10, 99, (juce::uint8) 90).withTimeStamp (10));
    drums.events.addEvent (juce::MidiMessage::noteOff (10, 36).withTimeStamp (20));
    drums.events.addEvent (juce::MidiMessage::noteOff (10, 99).withTimeStamp (30));

    TestHelpers::ScratchFolder scratch;
    const auto mapping = scratch.get().getChildFile ("kit.csv");
    // The expected name, Other Kick, shows what the reader does with this text: the instrument
    // column wins over the name column, quotes are dropped, lines starting with # or // and blank
    // lines are passed over, and the second row for 36 replaces the first.
    mapping.replaceWithText ("# note,name,instrument\n36,Kick,Big Kick\n\n// later lines win\n36,Kick,\"Other Kick\"\n");
    const auto names = DrumNames::fromMappingFile (mapping);
    // The mapping is asked first and General MIDI fills the gaps, so a kit file need not list all
    // its drums. The lambda holds the map by reference, so the map has to outlive it.
    const auto lookup = [&names] (int note) {
        const auto it = names.find (note);
        return it != names.end() ? it->second : DrumNames::generalMidi (note);
    };

    const auto parts = SplitterParts::splitByDrum (drums, lookup);
    ASSERT_EQ (parts.size(), 2u);
    // The parts are in note order, so 36 comes before 99.
    EXPECT_EQ (parts[0].name, "Other Kick");
    EXPECT_EQ (parts[1].name, "D#6"); // outside the General MIDI kit: the note name
    // The controller came before note 99 was seen: only the kick has it.
    EXPECT_EQ (parts[0].events.getNumEvents(), 3);
    // Just the note-on and note-off of 99. The kick has its own pair and the controller from tick
    // 5, which makes three.
    EXPECT_EQ (parts[1].events.getNumEvents(), 2);
}

// A bad file gives an empty map and no error, so a lookup like the one in the test above then
// falls through to the General MIDI name for every note.
TEST (SplitterParts, WhatCannotBeAMappingFileNamesNoDrum)
{
    TestHelpers::ScratchFolder scratch;
    const auto mapping = scratch / "kit.csv";
    // The size limit and a well-formed row are handed over so that the helper can shape its cases
    // around what this reader would accept.
    for (const auto& c : TestHelpers::unreadableFiles (DrumNames::maxMappingFileBytes, "36,Kick,Big Kick\n"))
    {
        SCOPED_TRACE (c.name);
        // Stops here if the case could not be set up; an empty map would otherwise prove nothing.
        ASSERT_TRUE (c.make (mapping));
        EXPECT_TRUE (DrumNames::fromMappingFile (mapping).empty());
        // Clears the path whether a file or a folder stands there, so the next case starts from
        // nothing.
        mapping.deleteRecursively();
    }
}

// Remaps are looked up by mode and then by the channel a part came from. That key does not change
// when the user picks another target channel, so a choice can be found again after the parts are
// rebuilt.
TEST (SplitterParts, RemapsAreRememberedPerModeUnderTheSourceChannel)
{
    TestHelpers::ScratchFolder scratch;
    const auto source = loadFrom (band(), scratch.get(), "band.mid");
    std::vector<int> points;
    SplitterParts::Remaps remaps;
    remaps[SplitMode::ByChannel][3] = 5;
    remaps[SplitMode::ByVoice][1] = 9;

    SplitterParts::Request request;
    auto parts = SplitterParts::build (source.channelParts, request, remaps, points);
    // Channel 2 has no entry. Zero means no remap, which works because MIDI channels run from 1 to
    // 16.
    EXPECT_EQ (parts[0].remapChannel, 0);
    EXPECT_EQ (parts[1].remapChannel, 5);

    request.mode = SplitMode::ByVoice;
    request.sourcePart = 1;
    parts = SplitterParts::build (source.channelParts, request, remaps, points);
    // Voices are looked up by the channel given to them on extraction, not by that of their
    // source: the pad plays on channel 3, yet its lowest voice answers to key 1 and so gets 9.
    EXPECT_EQ (parts.back().extractedChannel, 1); // the lowest voice
    EXPECT_EQ (parts.back().remapChannel, 9);
    EXPECT_EQ (parts.front().remapChannel, 0);
}

// The count is the length in 4/4 bars, rounded up and at least 1. For 6 s at 90 BPM: 6 * 90 / 60
// is 9 beats or 2.25 bars, which gives 3. An exact multiple must not gain a bar, so 8 s at 120 BPM
// stays at 4. A length of zero or a tempo of zero also gives 1, and the tempo may not be used as a
// divisor or factor without allowing for that.
TEST (SplitterParts, BarCountOfAFileEndingOnABarLineIsItsBars)
{
    struct Case
    {
        double seconds, bpm;
        int bars;
    };
    // At 120 BPM a 4/4 bar lasts 2 s.
    for (const auto& c : std::vector<Case>{{8.0, 120.0, 4}, {8.5, 120.0, 5}, {2.0, 120.0, 1}, {0.0, 120.0, 1}, {1.0, 0.0, 1}, {6.0, 90.0, 3}})
        EXPECT_EQ (SplitterParts::barCount (c.seconds, c.bpm), c.bars) << c.seconds << " s at " << c.bpm;

    TestHelpers::ScratchFolder scratch;
    // One note of 7680 ticks is 16 quarters at 480 ticks each. At half a second per quarter it
    // ends at exactly 8 s, on the bar line, so this also shows that reading the file adds no
    // rounding error that would tip the count to 5.
    const auto fourBars = loadFrom (multiTrack ({{{1, 60, 0, 4 * 1920}}}), scratch.get(), "four.mid");
    EXPECT_DOUBLE_EQ (fourBars.durationSeconds, 8.0);
    EXPECT_EQ (SplitterParts::barCount (fourBars.durationSeconds, fourBars.tempoBpm), 4);
}

TEST (SplitterParts, StackRowsAndInstrumentGuesses)
{
    // The same part is changed step by step, and each check relies on what the earlier steps left
    // in it.
    ChannelInfo part;
    part.channel = 2;
    part.highestNote = 55;
    EXPECT_EQ (SplitterParts::stackRowFor (part, SplitMode::ByChannel), 1);
    // One semitone moves the part from row 1 to row 3: 55 is the last top note that counts as low.
    part.highestNote = 56;
    EXPECT_EQ (SplitterParts::stackRowFor (part, SplitMode::ByChannel), 3);
    // Three notes sounding together put the part in row 2, although its highest note is still set
    // to 56, so chords are considered before the plain pitch rule.
    addNotes (part.events, {{2, 60, 0, 100}, {2, 64, 0, 100}, {2, 67, 0, 100}});
    EXPECT_EQ (SplitterParts::stackRowFor (part, SplitMode::ByChannel), 2);
    part.channel = 36; // a drum part holds its note where a channel part holds its channel
    part.highestNote = 36;
    // The chord events are still in the part and 36 is a low top note, but the mode decides first.
    // A test for channel 10 alone would miss this part, since its channel field reads 36.
    EXPECT_EQ (SplitterParts::stackRowFor (part, SplitMode::ByDrum), 0);

    // A name without a known word gives -1. Zero is a real answer, as for Kit Hits, so callers
    // have to compare with -1 and not test for zero.
    for (const auto& [name, program] : std::vector<std::pair<const char*, int>>{
             {"Funky Bass Loop", 33}, {"Kit Hits", 0}, {"Lead Saw", 81}, {"Rhodes Keys", 4}, {"Track 1", -1}, {"Warm Pad", 89}})
        EXPECT_EQ (SplitterParts::guessInstrumentFromName (name), program) << name;
}

TEST (SplitterFiles, PartFilesOfTwoSplittersOnSameNamedSourcesStayApart)
{
    TestHelpers::ScratchFolder scratch;
    const auto first = loadFrom (band(), scratch.get().getChildFile ("a"), "song.mid");
    const auto second = loadFrom (multiTrack ({{{2, 50, 0, 240}}}), scratch.get().getChildFile ("b"), "song.mid");

    // Both writers get the same song name and the same folder, the case in which their files could
    // collide.
    SplitterFiles filesA ("song", scratch.get().getChildFile ("tmp"));
    SplitterFiles filesB ("song", scratch.get().getChildFile ("tmp"));
    const auto pathA = filesA.writePart (first.channelParts[0], SplitMode::ByChannel, {first.globalEvents, first.ticksPerQuarter});
    const auto pathB = filesB.writePart (second.channelParts[0], SplitMode::ByChannel, {second.globalEvents, second.ticksPerQuarter});
    ASSERT_TRUE (pathA.isNotEmpty());
    ASSERT_TRUE (pathB.isNotEmpty());
    // Different paths with equal file names mean that the writers keep apart by folder, and the
    // name itself stays readable.
    EXPECT_NE (pathA, pathB);
    EXPECT_EQ (juce::File (pathA).getFileName(), juce::File (pathB).getFileName());
    // Read back after both writes, so a second write landing on the first file would show up as
    // the note 50 here.
    EXPECT_EQ (notesOf (pathA), (std::vector<std::pair<int, int>>{{2, 36}, {2, 43}}));
    EXPECT_EQ (notesOf (pathB), (std::vector<std::pair<int, int>>{{2, 50}}));
}

TEST (SplitterFiles, PartAndFilteredFilesHoldTheRightChannelsAndPitches)
{
    TestHelpers::ScratchFolder scratch;
    const auto source = loadFrom (band(), scratch.get(), "band.mid");
    SplitterFiles files ("band", scratch.get().getChildFile ("tmp"));
    const SplitterFiles::Source from{source.globalEvents, source.ticksPerQuarter};

    // A copy, so the remap does not leak into the source parts used further down.
    auto bass = source.channelParts[0];
    bass.remapChannel = 5;
    const juce::File part (files.writePart (bass, SplitMode::ByChannel, from));
    // The file name keeps the channel the part came from, 2, while the notes inside move to the
    // remapped channel, 5.
    EXPECT_EQ (part.getFileName(), "band_Ch2_" + juce::String (bass.name).replaceCharacter (' ', '_') + ".mid");
    EXPECT_EQ (notesOf (part), (std::vector<std::pair<int, int>>{{5, 36}, {5, 43}}));

    auto parts = source.channelParts;
    parts[0].remapChannel = 4;
    // The set holds indexes of muted parts, not channels: 1 is the pad on channel 3.
    const juce::File filtered (files.writeFiltered (parts, {1}, from)); // the pad muted
    EXPECT_EQ (filtered.getFileName(), "band_filtered.mid");
    // Two bass and five drum notes remain, in time order. At ticks 0 and 480 a bass and a drum
    // note start together, and the bass comes first because its track does.
    EXPECT_EQ (notesOf (filtered), (std::vector<std::pair<int, int>>{{4, 36}, {10, 36}, {10, 42}, {4, 43}, {10, 38}, {10, 42}, {10, 36}}));

    // The skip sits after the checks that need only JUCE, so those run on machines without mido
    // too. What follows reads the files with a second, unrelated reader, which would notice a file
    // that only JUCE itself can make sense of.
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido not available";
    for (const auto& f : {part, filtered})
    {
        const auto report = IndependentMidiReader::read (f);
        EXPECT_TRUE (report.ok) << f.getFileName() << " " << report.error;
        EXPECT_EQ (report.ticksPerQuarter, 480);
    }
}

TEST (SplitterFiles, ALastingCopyNeverReplacesADifferentFile)
{
    TestHelpers::ScratchFolder scratch;
    const auto source = loadFrom (band(), scratch.get(), "song.mid");
    // These folders do not exist yet; the durable write has to create the whole chain.
    const auto root = scratch.get().getChildFile ("Music/Tessaro-Generations/splits");
    SplitterFiles files ("song", scratch.get().getChildFile ("tmp"));
    const SplitterFiles::Source from{source.globalEvents, source.ticksPerQuarter};

    // The pad serves as raw material. A fixed channel and name make the resulting path
    // predictable.
    auto lead = source.channelParts[1];
    lead.channel = 4;
    lead.name = "Lead";
    const auto first = files.writeDurable (root, lead, SplitMode::ByChannel, from);
    EXPECT_EQ (first, root.getChildFile ("song/ch4_Lead.mid"));
    // Taken before the next writes, because the comparison below needs the content as it was at
    // first.
    const auto firstBytes = first.loadFileAsString();

    EXPECT_EQ (files.writeDurable (root, lead, SplitMode::ByChannel, from), first); // the same part again: the same file

    // The remap changes the bytes but not the name, which is built from the source channel and the
    // part name. Equal name with different content is the case that calls for a numbered file.
    lead.remapChannel = 7;
    const auto second = files.writeDurable (root, lead, SplitMode::ByChannel, from);
    EXPECT_EQ (second, root.getChildFile ("song/ch4_Lead (2).mid"));
    EXPECT_EQ (first.loadFileAsString(), firstBytes);
    EXPECT_EQ (notesOf (second).front().first, 7);
}

#include "splitter/SplitterPlayhead.h"

TEST (SplitterPlayhead, ALocalPlaybackOnThePluginOutputIsReadInSeconds)
{
    // A report is read in one of two units, chosen by begin: seconds, to be divided by the length,
    // or a fraction of the whole. Here 5 s of 20 s becomes 0.25.
    SplitterPlayhead playhead;
    // Plugin output chosen, nothing connected: the engine plays and reports seconds.
    playhead.begin (SplitterPlayhead::usesPluginRoute (true, 0));
    EXPECT_EQ (playhead.report (5.0, 20.0), SplitterPlayhead::Response::shown);
    EXPECT_DOUBLE_EQ (playhead.displayed(), 0.25);

    // With one connection the route is live and 0.5 is already the fraction. Dividing by the
    // length as well would show 0.025.
    playhead.begin (SplitterPlayhead::usesPluginRoute (true, 1));
    playhead.report (0.5, 20.0);
    EXPECT_DOUBLE_EQ (playhead.displayed(), 0.5);
}

TEST (SplitterPlayhead, BackwardsJumpsAtOnceForwardsIsSmoothed)
{
    SplitterPlayhead playhead;
    // On the plugin route the length is not used, so the reports below can pass 0.0 for it.
    playhead.begin (true);
    playhead.report (0.9, 0.0);
    EXPECT_EQ (playhead.report (0.5, 0.0), SplitterPlayhead::Response::shown);
    EXPECT_DOUBLE_EQ (playhead.displayed(), 0.5);

    // The gap from 0.5 to 0.52 is closed in steps, the first covering a fifth of it: 0.5 + 0.2 *
    // 0.02 = 0.504. Reporting smoothing tells the caller to go on calling step.
    EXPECT_EQ (playhead.report (0.52, 0.0), SplitterPlayhead::Response::smoothing);
    ASSERT_TRUE (playhead.step());
    EXPECT_NEAR (playhead.displayed(), 0.504, 1e-9);
    int steps = 1;
    while (playhead.step())
        ++steps;
    // At a fifth per step, about 3e-6 of the gap would still be open after 39 steps. Landing on
    // 0.52 in fewer than 40 therefore takes a final jump onto the target, after which step returns
    // false and the loop ends.
    EXPECT_DOUBLE_EQ (playhead.displayed(), 0.52);
    EXPECT_LT (steps, 40);
}

TEST (SplitterFiles, RealFilesSplitIntoPartsThatHoldEveryNoteOnce)
{
    TestHelpers::ScratchFolder scratch;
    const auto files = TestHelpers::fixture ("pop909").findChildFiles (juce::File::findFiles, false, "*.mid");
    // Without this, a missing fixture folder would let the loop run zero times and the test pass.
    ASSERT_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        const auto source = SplitterSource::load (file);
        ASSERT_TRUE (source.loaded);
        // Re-struck keys of the source read as one note each, as every written file holds them.
        juce::MidiFile merged;
        ASSERT_TRUE (loadMidiFileRobust (file, merged));
        std::vector<std::pair<int, int>> expected;
        for (int t = 0; t < merged.getNumTracks(); ++t)
            for (const auto* e : *merged.getTrack (t))
                if (e->message.isNoteOn())
                    expected.emplace_back (e->message.getChannel(), e->message.getNoteNumber());
        // Both lists are sorted because parts are written one after another while the source runs
        // track by track. Repeated pairs stay in, so a note lost or written twice changes the
        // list.
        std::sort (expected.begin(), expected.end());

        SplitterFiles writer (file.getFileNameWithoutExtension(), scratch.get());
        const SplitterFiles::Source from{source.globalEvents, source.ticksPerQuarter};

        // By channel: the part files together hold the source's notes, each on its channel.
        std::vector<std::pair<int, int>> written;
        for (const auto& part : source.channelParts)
            for (const auto& note : notesOf (writer.writePart (part, SplitMode::ByChannel, from)))
                written.push_back (note);
        std::sort (written.begin(), written.end());
        EXPECT_EQ (written, expected);

        // By voice over the busiest part: every note of it lands in exactly one voice.
        SplitterParts::Request request;
        request.mode = SplitMode::ByVoice;
        request.voiceCount = 3;
        request.sourcePart = SplitterParts::defaultSourcePart (source.channelParts, request.mode);
        request.ticksPerQuarter = source.ticksPerQuarter;
        // Needed by the call but not looked at here.
        std::vector<int> points;
        int voiceNotes = 0;
        for (const auto& voice : SplitterParts::build (source.channelParts, request, {}, points))
            voiceNotes += (int) notesOf (writer.writePart (voice, SplitMode::ByVoice, from)).size();
        // Compares counts, since a voice need not carry the channel of its source and the pairs
        // used above would not match.
        EXPECT_EQ (voiceNotes, source.channelParts[(size_t) request.sourcePart].noteCount);
    }
}

TEST (SplitterFiles, RestruckNotesStayWholeInEveryPartFile)
{
    // Stands at the top because every note check here goes through mido.
    if (! IndependentMidiReader::isAvailable())
        GTEST_SKIP() << "python3-mido not available";

    TestHelpers::ScratchFolder scratch;
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    // The same pattern on two channels shows that re-struck notes are kept per part and do not
    // depend on which part is written first.
    midi.addTrack (MidoNotes::restruckTrack (1));
    midi.addTrack (MidoNotes::restruckTrack (2));
    const auto source = loadFrom (midi, scratch.get(), "pop.mid");
    ASSERT_EQ (source.channelParts.size(), 2u);

    SplitterFiles files ("pop", scratch.get().getChildFile ("tmp"));
    const SplitterFiles::Source from{source.globalEvents, source.ticksPerQuarter};

    for (const auto& part : source.channelParts)
    {
        SCOPED_TRACE (part.channel);
        // Preview and lasting copies come from different methods of SplitterFiles, so both are put
        // to the same check.
        const juce::File preview (files.writePart (part, SplitMode::ByChannel, from));
        const auto lasting = files.writeDurable (scratch.get().getChildFile ("Music"), part, SplitMode::ByChannel, from);
        for (const auto& f : {preview, lasting})
            MidoNotes::expectRestruckNotesWhole (MidoNotes::read (f), part.channel);
    }
}

#include "BandSongFixture.h"

TEST (SplitterFiles, TheDrumChannelIsNamedAsDrumsWhateverProgramItCarries)
{
    // Karaoke songs give channel 10 a program change 0, which names a piano elsewhere.
    TestHelpers::ScratchFolder scratch;
    auto twoDrumTracks = BandSong::namedTracks();
    // A second track on channel 10, with a program other than 0, so two parts compete for the name
    // Drums and neither may take it from its program.
    juce::MidiMessageSequence moreDrums;
    moreDrums.addEvent (juce::MidiMessage::programChange (10, 25).withTimeStamp (0));
    addNotes (moreDrums, {{10, 49, 0, 60}});
    twoDrumTracks.addTrack (moreDrums);

    struct Case
    {
        const char* file;
        juce::MidiFile midi;
        juce::StringArray drumNames;
    };
    for (const auto& c : {Case{"karaoke.mid", BandSong::oneTrack(), {"Drums"}},
                          Case{"tracks.mid", twoDrumTracks, {"Drums (Track 4)", "Drums (Track 5)"}}})
    {
        SCOPED_TRACE (c.file);
        // One track is written as format 0, several as format 1.
        const auto source = loadFrom (c.midi, scratch.get(), c.file, c.midi.getNumTracks() == 1 ? 0 : 1);
        juce::StringArray drumNames, otherNames;
        for (const auto& p : source.channelParts)
            (p.channel == 10 ? drumNames : otherNames).add (p.name);
        // A lone drum part is plainly Drums; two of them get their track numbers so that they can
        // be told apart.
        EXPECT_EQ (drumNames, c.drumNames);
        EXPECT_EQ (otherNames, juce::StringArray ("Electric Piano 1", "Electric Bass (finger)"));
    }

    // Writes karaoke.mid a second time in this folder, which is fine because write deletes the old
    // file first.
    const auto source = loadFrom (BandSong::oneTrack(), scratch.get(), "karaoke.mid", 0);
    const auto drums = std::find_if (source.channelParts.begin(), source.channelParts.end(), [] (auto& p) { return p.channel == 10; });
    // Has to come before the iterator is dereferenced below.
    ASSERT_NE (drums, source.channelParts.end());
    SplitterFiles files ("karaoke", scratch.get().getChildFile ("tmp"));
    const SplitterFiles::Source from{source.globalEvents, source.ticksPerQuarter};
    const juce::File part (files.writePart (*drums, SplitMode::ByChannel, from));
    // The preview carries the song in its file name. The lasting copy leaves it out there and
    // keeps it in the track name instead.
    EXPECT_EQ (part.getFileName(), "karaoke_Ch10_Drums.mid");
    const auto lasting = files.writeDurable (scratch.get().getChildFile ("splits"), *drums, SplitMode::ByChannel, from);
    EXPECT_EQ (lasting.getFileName(), "ch10_Drums.mid");
    EXPECT_EQ (BandSong::read (lasting).trackNames.back(), "karaoke_Drums");
}

TEST (SplitterFiles, ThePartsOfASongThatStrikesKeysAgainKeepEveryAttack)
{
    // Split by channel, the parts together hold every attack of the song; split by voice,
    // the voices hold every attack of the piano, whose chords are struck again while held.
    for (const bool oneTrack : {true, false})
    {
        SCOPED_TRACE (oneTrack ? "one track" : "named tracks");
        TestHelpers::ScratchFolder scratch;
        const auto source = loadFrom (BandSong::restriking (oneTrack), scratch.get(), "karaoke.mid", oneTrack ? 0 : 1);
        // The expected attacks come from the file just written, not from the loaded source, so an
        // attack lost on loading is noticed too.
        const auto from = BandSong::attacks (scratch / "karaoke.mid");
        SplitterFiles files ("karaoke", scratch.get().getChildFile ("tmp"));
        const SplitterFiles::Source globals{source.globalEvents, source.ticksPerQuarter};

        for (const auto mode : {SplitMode::ByChannel, SplitMode::ByVoice})
        {
            SplitterParts::Request request;
            request.mode = mode;
            request.sourcePart = SplitterParts::defaultSourcePart (source.channelParts, mode);
            request.ticksPerQuarter = source.ticksPerQuarter;
            std::vector<int> splitPoints;
            const auto parts = SplitterParts::build (source.channelParts, request, {}, splitPoints);
            ASSERT_FALSE (parts.empty());

            // A part by channel keeps its channel; the voices are given channels of their own.
            const bool byVoice = mode == SplitMode::ByVoice;
            // A set, so the order in which the parts are visited does not matter.
            std::set<BandSong::Attack> written;
            for (const auto& part : parts)
            {
                // One folder per mode, so that a voice and a channel part of equal name never push
                // each other to a numbered file.
                const auto file = files.writeDurable (scratch.get().getChildFile (byVoice ? "voices" : "channels"), part, mode, globals);
                // Both sides of the voice comparison give onChannel the same last argument, 0, so
                // that attacks can match although voices and piano sit on different channels.
                for (const auto& a : byVoice ? BandSong::onChannel (BandSong::attacks (file), 0, 0) : BandSong::attacks (file))
                    written.insert (a);
            }
            if (byVoice)
            {
                // If another part had been picked, the comparison with the piano's attacks would
                // be meaningless.
                ASSERT_EQ (source.channelParts[(size_t) request.sourcePart].channel, BandSong::pianoChannel);
                EXPECT_EQ (written, BandSong::onChannel (from, BandSong::pianoChannel, 0)) << "by voice";
            }
            else
            {
                EXPECT_EQ (written, from) << "by channel";
            }
        }
    }
}
