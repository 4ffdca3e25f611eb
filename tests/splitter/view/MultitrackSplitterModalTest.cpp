/*
 * Runs the splitter window on small MIDI files written to a scratch folder and checks the part
 * files it produces, its callbacks and what it stores. Most checks read a part file back as pairs
 * of channel and key, so they test the written result and not just the window's state. Two kinds
 * of state outlive a splitter: loop regions, stored for the source file, and the settings in a
 * ConfigurationManager, so several tests build a second splitter on the same file to see them read
 * back. Indices follow one scheme: parts count from 0 and -1 is the source.
 */
#include "../SplitterTestFiles.h"
#include "TestHelpers.h"
#include "splitter/view/MultitrackSplitterModal.h"

#include <gtest/gtest.h>

using namespace SplitterTestFiles;

namespace
{
juce::MidiFile band()
{
    // One 4/4 bar at 120 BPM: bass on 2, chords on 3, drums on 10.
    return multiTrack ({{{2, 36, 0, 240}, {2, 43, 480, 240}},
                        {{3, 60, 0, 960}, {3, 64, 0, 960}, {3, 67, 0, 960}, {3, 62, 960, 960}, {3, 65, 960, 960}, {3, 69, 960, 960}},
                        {{10, 36, 0, 60}, {10, 42, 240, 60}, {10, 38, 480, 60}, {10, 42, 720, 60}}});
}
} // namespace

TEST (MultitrackSplitterModal, OpensOnTheFileAndRebuildsItsCardsPerMode)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = write (band(), scratch.get().getChildFile ("band.mid"));
    MultitrackSplitterModal splitter (file.getFullPathName(), {});
    splitter.setSize (1200, 800);

    EXPECT_EQ (splitter.getSplitMode(), SplitMode::ByChannel);
    EXPECT_EQ (splitter.getFileInfoText(), "1 bars | 120 BPM"); // the file ends on its first bar line
    ASSERT_EQ (splitter.parts().size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (juce::File (splitter.partFilePath (i)).existsAsFile()) << i;
    EXPECT_EQ (notesOf (splitter.partFilePath (0)), (std::vector<std::pair<int, int>>{{2, 36}, {2, 43}}));

    // The drum split takes the channel 10 notes and makes one part per key, lowest first: 36, 38,
    // 42. Key 42 is struck twice, so its part holds two notes.
    splitter.switchMode (SplitMode::ByDrum);
    ASSERT_EQ (splitter.parts().size(), 3u);
    EXPECT_EQ (splitter.parts()[0].name, "Bass Drum 1 (C1)");
    EXPECT_EQ (notesOf (splitter.partFilePath (2)), (std::vector<std::pair<int, int>>{{10, 42}, {10, 42}}));

    // The voice split turns the three-note chords into two parts. The first spans E3 to A3, keys
    // 64 to 69, and the second keeps the lowest note of each chord, 60 and 62, now on channel 1
    // instead of 3.
    splitter.switchMode (SplitMode::ByVoice);
    ASSERT_EQ (splitter.parts().size(), 2u);
    EXPECT_EQ (splitter.parts()[0].name, "Highest (E3-A3)");
    EXPECT_EQ (notesOf (splitter.partFilePath (1)), (std::vector<std::pair<int, int>>{{1, 60}, {1, 62}}));
}

TEST (MultitrackSplitterModal, TwoSplittersOnSameNamedFilesKeepTheirOwnPartFiles)
{
    TestHelpers::ScratchFolder scratch;
    // Both files are called song.mid and differ only in their folder, so part files named after
    // the source's name alone would collide.
    const auto first = write (band(), scratch.get().getChildFile ("a/song.mid"));
    const auto second = write (multiTrack ({{{2, 50, 0, 480}}}), scratch.get().getChildFile ("b/song.mid"));
    MultitrackSplitterModal one (first.getFullPathName(), {});
    MultitrackSplitterModal two (second.getFullPathName(), {});

    EXPECT_NE (one.partFilePath (0), two.partFilePath (0));
    // Read after the second splitter has written its parts: had they shared a path, this would
    // find key 50 instead of the bass notes.
    EXPECT_EQ (notesOf (one.partFilePath (0)), (std::vector<std::pair<int, int>>{{2, 36}, {2, 43}}));
    EXPECT_EQ (notesOf (two.partFilePath (0)), (std::vector<std::pair<int, int>>{{2, 50}}));
}

#include "config/ConfigurationManager.h"

TEST (MultitrackSplitterModal, InstrumentChoicesAreGuessedStoredAndReadByTheNextSplitter)
{
    TestHelpers::ScratchFolder scratch;
    // Declared before the splitters that get its address, so it is destroyed after them.
    ConfigurationManager config;
    const auto file = write (multiTrack ({{{4, 40, 0, 480}, {4, 43, 480, 480}}}), scratch.get().getChildFile ("Funky Bass Loop.mid"));
    MultitrackSplitterModal::Services services;
    services.configManager = &config;
    {
        // The inner scope ends this splitter before the settings are read, so the values checked
        // below come from the configuration and not from a live window.
        MultitrackSplitterModal splitter (file.getFullPathName(), services);
        splitter.autoAssignInstruments(); // one part: the file's name decides
        EXPECT_EQ (splitter.getChannelProgram (4), 33);
        splitter.setChannelInstrument (2, 81);
    }
    // The stored list has one entry per MIDI channel, at index channel minus one: channel 4 is
    // entry 3 and channel 2 is entry 1.
    ASSERT_EQ (config.getConfiguration().systemSynthChannelInstruments.size(), 16);
    EXPECT_EQ (config.getConfiguration().systemSynthChannelInstruments[3], 33);
    EXPECT_EQ (config.getConfiguration().systemSynthChannelInstruments[1], 81);

    MultitrackSplitterModal next (file.getFullPathName(), services);
    EXPECT_EQ (next.getChannelProgram (4), 33);
    EXPECT_EQ (next.getChannelProgram (2), 81);
}

TEST (MultitrackSplitterModal, APartPlaysWithItsOwnLoopElseTheSourcesStoredOne)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = write (band(), scratch.get().getChildFile ("looped.mid"));
    MultitrackSplitterModal splitter (file.getFullPathName(), {});
    using Region = std::optional<std::pair<float, float>>;

    // The region is set before the first read because the store outlives a test, and an earlier
    // run may have left one for the same path.
    splitter.setSourceLoopRegion (0.25f, 0.5f);
    EXPECT_EQ (splitter.loopRegionFor (splitter.partFilePath (0)), Region (std::pair (0.25f, 0.5f)));

    splitter.setPartLoopRegion (0, std::pair (0.0f, 0.125f));
    EXPECT_EQ (splitter.loopRegionFor (splitter.partFilePath (0)), Region (std::pair (0.0f, 0.125f)));
    // Part 1 has no loop of its own, so the one given to part 0 must not show here.
    EXPECT_EQ (splitter.loopRegionFor (splitter.partFilePath (1)), Region (std::pair (0.25f, 0.5f)));

    // Both levels have to go before the answer is empty; with the part's loop alone removed, the
    // source's 0.25 to 0.5 would come back.
    splitter.setPartLoopRegion (0, std::nullopt);
    splitter.clearSourceLoopRegion();
    EXPECT_EQ (splitter.loopRegionFor (splitter.partFilePath (0)), Region());

    // The source's region is the stored one: a new splitter on the file finds it.
    splitter.setSourceLoopRegion (0.5f, 0.75f);
    MultitrackSplitterModal next (file.getFullPathName(), {});
    // An empty path matches no part, so the answer is the source's region.
    EXPECT_EQ (next.loopRegionFor ({}), Region (std::pair (0.5f, 0.75f)));
}

TEST (MultitrackSplitterModal, SendToStackWritesALastingCopyIntoTheRowThePartSuits)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = write (band(), scratch.get().getChildFile ("band.mid"));
    MultitrackSplitterModal splitter (file.getFullPathName(), {});

    juce::String sentPath;
    int sentRow = -1, sentColumn = -1;
    splitter.onSendToStack = [&] (const juce::String& path, int row, int column) {
        sentPath = path;
        sentRow = row;
        sentColumn = column;
    };
    // The braces start all cells as free.
    MultitrackSplitterModal::StackOccupancy cells{};
    cells[1] = {true, true, true, true}; // the Bass row is full
    // The cells are captured by reference, so a later change to them is seen at the next click
    // without setting the callback again.
    splitter.getStackOccupancy = [&] { return cells; };

    splitter.handleStackClicked (0); // the bass part: highest note 43
    // With row 1 full, the part goes to the first free cell of row 0 instead of being dropped or
    // replacing a cell.
    EXPECT_EQ (sentRow, 0);
    EXPECT_EQ (sentColumn, 0);
    const juce::File copy (sentPath);
    EXPECT_TRUE (copy.existsAsFile());
    // The copy lies in a folder named after the source, and its name starts with the part's
    // channel.
    EXPECT_EQ (copy.getParentDirectory().getFileName(), "band");
    EXPECT_TRUE (copy.getFileName().startsWith ("ch2_"));
    EXPECT_EQ (notesOf (copy), (std::vector<std::pair<int, int>>{{2, 36}, {2, 43}}));

    // Marks the cell just filled as taken, as a real stack would report it for the next part.
    cells[0][0] = true;
    splitter.handleStackClicked (1); // three notes at once: Harmony
    EXPECT_EQ (sentRow, 2);
    EXPECT_EQ (sentColumn, 0);
}

TEST (MultitrackSplitterModal, APartsVariationsButtonHandsThePartFileToTheWindow)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = write (band(), scratch.get().getChildFile ("band.mid"));
    MultitrackSplitterModal splitter (file.getFullPathName(), {});
    splitter.setSize (1200, 800);
    // Calling an empty std::function throws, so the handler has to check for a listener first.
    splitter.handleVariationsClicked (0); // nobody listens: nothing happens

    juce::StringArray opened;
    splitter.onOpenVariations = [&] (const juce::String& path) { opened.add (path); };
    // These point into the live cards' button settings, so they may be used only until the cards
    // are rebuilt.
    std::vector<const ThumbnailGutter::ButtonConfig*> buttons;
    // Held in a std::function and captured by reference, because a lambda has no name by which it
    // could call itself on the children.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (auto* card = dynamic_cast<ChannelCardComponent*> (child))
                for (const auto& b : card->gutter.getButtons())
                    if (b.config.id == "variations")
                        buttons.push_back (&b.config);
            collect (*child);
        }
    };
    collect (splitter);
    ASSERT_EQ (buttons.size(), 3u); // one per part card
    buttons[1]->onClick();
    // Index 7 is past the three parts; the list below must still hold just the one path from the
    // button.
    splitter.handleVariationsClicked (7); // no such part
    EXPECT_EQ (opened, juce::StringArray (splitter.partFilePath (1)));
}

TEST (MultitrackSplitterModal, TheDividerMovesWithinItsLimitsAndIsStoredOnRelease)
{
    TestHelpers::ScratchFolder scratch;
    ConfigurationManager config;
    const auto file = write (band(), scratch.get().getChildFile ("band.mid"));
    MultitrackSplitterModal::Services services;
    services.configManager = &config;
    MultitrackSplitterModal splitter (file.getFullPathName(), services);
    splitter.setSize (1200, 800);
    ASSERT_EQ (splitter.getLeftPanelWidth(), 480);
    juce::Component* divider = nullptr;
    // The divider is found by its mouse cursor, so no second direct child may use the left-right
    // resize cursor, or the last one would be taken.
    for (auto* child : splitter.getChildren())
        if (child->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor))
            divider = child;
    ASSERT_NE (divider, nullptr);
    EXPECT_EQ (divider->getBounds(), juce::Rectangle<int> (480, 0, 5, 800));

    // The expected widths show the limits at this window size: 480 + 400 would be 880 and stops at
    // 600, 480 - 1000 stops at 280, and 480 - 30 gives 450 unchanged.
    struct Case
    {
        int moveBy, width;
    };
    for (const auto& c : {Case{400, 600}, Case{-1000, 280}, Case{-30, 450}, Case{0, 480}})
    {
        splitter.beginSeparatorDrag (480);
        splitter.dragSeparatorTo (480 + c.moveBy / 2); // the width follows every step of a drag
        // Positions are measured from where the drag began and do not add up: for -30 the steps
        // give 465 and then 450, not 435.
        splitter.dragSeparatorTo (480 + c.moveBy);
        EXPECT_EQ (splitter.getLeftPanelWidth(), c.width) << c.moveBy;
        EXPECT_EQ (divider->getX(), c.width) << c.moveBy;
        EXPECT_EQ (config.getConfiguration().splitterLeftPanelWidth, 480) << "stored only on release";
        splitter.endSeparatorDrag();
        EXPECT_EQ (config.getConfiguration().splitterLeftPanelWidth, c.width) << c.moveBy;
        // This second drag also has to end properly, because the next case expects 480 to be the
        // stored width while its own drag is under way.
        splitter.beginSeparatorDrag (c.width); // back to 480 for the next case
        splitter.dragSeparatorTo (c.width + 480 - splitter.getLeftPanelWidth());
        splitter.endSeparatorDrag();
    }
    // A move without a beginSeparatorDrag before it is ignored.
    splitter.dragSeparatorTo (900); // no drag under way
    EXPECT_EQ (splitter.getLeftPanelWidth(), 480);

    splitter.beginSeparatorDrag (480);
    splitter.dragSeparatorTo (550);
    splitter.endSeparatorDrag();
    MultitrackSplitterModal next (file.getFullPathName(), services);
    // The stored width is there from construction, before the new splitter has been given a size.
    EXPECT_EQ (next.getLeftPanelWidth(), 550);
}

namespace
{
/** A piano roll that records what the splitter hands it. */
struct RecordingPianoRoll : PianoRollView
{
    // Keeps just the path; each call adds an entry, so a needless reload would show up as a
    // repeated path.
    void setFile (const juce::String& path, int, const juce::String&, const juce::String&) override { files.add (path); }
    void setTempo (double) override {}
    void setLoopRegionNormalized (float start, float end) override { loop = {start, end}; }
    void setPlayhead (float) override {}
    bool hasUnsavedChanges() const override { return false; }
    bool isAskingToSave() const override { return false; }
    // Becomes a child of the host, which lets the test check where the splitter shows it.
    void show (juce::Component& host) override { host.addAndMakeVisible (this); }
    // Only reports the wish to close; taking the view down is left to the splitter.
    void close() override { onClose(); }
    void dismissQuestion() override {}

    juce::StringArray files;
    // Starts outside the range 0 to 1, so a region that was never handed over cannot pass for a
    // real one.
    std::pair<float, float> loop{-1.0f, -1.0f};
};
} // namespace

TEST (MultitrackSplitterModal, ThePianoRollDetailStepsThroughTheSourceAndItsParts)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = write (band(), scratch.get().getChildFile ("detail.mid"));
    MultitrackSplitterModal splitter (file.getFullPathName(), {});
    splitter.setSize (1200, 800);
    RecordingPianoRoll* roll = nullptr;
    // Ownership goes to the splitter and the test keeps a bare pointer, which may be used only
    // until the splitter lets the view go.
    splitter.createPianoRoll = [&roll] {
        auto made = std::make_unique<RecordingPianoRoll>();
        roll = made.get();
        return std::unique_ptr<PianoRollView> (std::move (made));
    };
    splitter.setSourceLoopRegion (0.25f, 0.5f);

    splitter.openPianoRollModal (file.getFullPathName(), -1);
    ASSERT_NE (roll, nullptr);
    EXPECT_EQ (roll->getParentComponent(), &splitter);
    EXPECT_EQ (roll->loop, std::pair (0.25f, 0.5f));

    roll->onPreviousFile(); // nothing before the source
    EXPECT_EQ (splitter.getPianoRollIndex(), -1);
    // From -1 the steps lead to 0, 1 and 2, and the fourth finds no further part and stays at 2.
    for (int i = 0; i < 4; ++i) // the last part is the end
        roll->onNextFile();
    EXPECT_EQ (splitter.getPianoRollIndex(), 2);
    const juce::String visited[] = {file.getFullPathName(), splitter.partFilePath (0), splitter.partFilePath (1),
                                    splitter.partFilePath (2)};
    // Four paths for one opening and five steps: the two steps that were stopped at the ends must
    // not load a file again.
    EXPECT_EQ (roll->files, juce::StringArray (visited, 4));

    // A region set in the detail is the part's own; the full range gives it up again.
    roll->onLoopRegionChanged (0.0, 0.5, false, 0.5f, 0.75f);
    using Region = std::optional<std::pair<float, float>>;
    // The region goes to the part being shown, here index 2, and not to the source.
    EXPECT_EQ (splitter.loopRegionFor (splitter.partFilePath (2)), Region (std::pair (0.5f, 0.75f)));
    roll->onLoopRegionChanged (0.0, 2.0, true, 0.0f, 1.0f);
    EXPECT_EQ (splitter.loopRegionFor (splitter.partFilePath (2)), Region (std::pair (0.25f, 0.5f)));

    roll->onPreviousFile();
    roll->onPreviousFile();
    roll->onPreviousFile();
    EXPECT_EQ (splitter.getPianoRollIndex(), -1);
    roll->onLoopRegionChanged (0.0, 2.0, true, 0.0f, 1.0f); // on the source: the stored region goes
    EXPECT_EQ (splitter.loopRegionFor ({}), Region());
    // The view is told the full range once the source has no region left.
    EXPECT_EQ (roll->loop, std::pair (0.0f, 1.0f));

    roll->close();
    // The close call comes from inside the view, so deleting it right there would destroy an
    // object whose method is still running. The splitter drops it later, from the message loop,
    // which the next line pumps.
    EXPECT_NE (splitter.getPianoRoll(), nullptr); // not inside its own call
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return splitter.getPianoRoll() == nullptr; }));
    // -2 stands for no open detail, since -1 already means the source.
    EXPECT_EQ (splitter.getPianoRollIndex(), -2);
}

TEST (MultitrackSplitterModal, DragsHandOutTheSourceAndEachPartCutToItsLoop)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = write (band(), scratch.get().getChildFile ("band.mid"));
    MultitrackSplitterModal splitter (file.getFullPathName(), {});
    splitter.setSize (1200, 800);
    splitter.clearSourceLoopRegion(); // scratch names repeat between tests
    // The drag button's id tells whether a loop is set, so it is looked up afresh for each check.
    auto dragId = [&splitter] {
        for (const auto& b : splitter.getSourceGutter().getButtons())
            if (b.config.id.startsWith ("drag"))
                return b.config.id;
        return juce::String();
    };
    using Notes = std::vector<std::pair<int, int>>;
    const Notes firstChord{{3, 60}, {3, 64}, {3, 67}}, secondChord{{3, 62}, {3, 65}, {3, 69}};

    // Without a loop nothing needs cutting, and the source file itself is handed out, not a copy.
    EXPECT_EQ (splitter.sourceFileToDragOut(), file);
    EXPECT_EQ (dragId(), "drag");
    EXPECT_EQ (splitter.partFileToDragOut (1), juce::File (splitter.partFilePath (1)));

    // The source's stored loop: the source and a part without a loop of its own are cut to it.
    splitter.setSourceLoopRegion (0.5f, 1.0f);
    EXPECT_EQ (dragId(), "drag_loop");
    EXPECT_EQ (notesOf (splitter.sourceFileToDragOut()), secondChord);
    EXPECT_EQ (notesOf (splitter.partFileToDragOut (1)), secondChord);
    splitter.setPartLoopRegion (1, std::pair (0.0f, 0.5f));
    // The part's own loop wins over the source's 0.5 to 1.0, so the first chord comes out, not the
    // second.
    EXPECT_EQ (notesOf (splitter.partFileToDragOut (1)), firstChord);
    EXPECT_EQ (notesOf (splitter.partFilePath (1)).size(), 6u) << "the part's own file stays whole";

    // By chords the source goes out as what sounds, each voice on its own channel, under a
    // name of its own.
    splitter.clearSourceLoopRegion();
    splitter.switchMode (SplitMode::ByVoice);
    splitter.setMuted (0, true); // the highest voice
    const auto exported = splitter.sourceFileToDragOut();
    const auto prefix = juce::String ("band_export_");
    ASSERT_TRUE (exported.getFileName().startsWith (prefix)) << exported.getFullPathName();
    const auto number = exported.getFileNameWithoutExtension().fromFirstOccurrenceOf (prefix, false, false);
    EXPECT_TRUE (number.containsOnly ("0123456789") && number.getIntValue() < 99999) << number;
    // With the highest voice muted, just the lowest notes of the two chords remain, on channel 1.
    EXPECT_EQ (notesOf (exported), (Notes{{1, 60}, {1, 62}}));
    EXPECT_TRUE (file.existsAsFile());
    exported.deleteFile();
}
