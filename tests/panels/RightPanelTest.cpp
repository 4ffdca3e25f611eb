/*
 * Drives a real RightPanel and checks its layout, output choice, temporary copies, piano roll,
 * loop region, tempo text and drawer. The fixture's makePanel ties a panel to a scratch folder and
 * to flags for the plug-in and the synthesizer; select hands it a file, and a test then calls
 * handlers or clicks and reads the result. Work the panel posts as messages shows only after the
 * message loop has run, hence the pumping between steps. The panel belongs to the fixture and
 * outlives a test's locals, so tests take a local drawer out again before they end. Saved loop
 * regions and settings can outlive a panel, so tests that depend on them set them first.
 */
#include "panels/RightPanel.h"
#include "library/drives/AwayPlaces.h"
#include "playback/OutputSegments.h"
#include "panels/RightPanelScroller.h"
#include "stack/view/DrawerTestSupport.h"

#include "ui/DisplayGuard.h"
#include "TestHelpers.h"
#include "ui/DialogTestHelpers.h"
#include "ui/PixelHelpers.h"
#include "ui/TessaroMessageDialog.h"
#include "link/ProgressCoordinator.h"
#include "library/scanning/FileScannerService.h"
#include "link/SafeLinkManager.h"
#include "platform/NetworkIsolation.h"
#include "platform/SystemOpener.h"
#include "playback/AudioOutputManager.h"
#include "playback/PlaybackEngine.h"
#include "selftest/MidiFixtureKit.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sys/stat.h>

namespace
{
/** A piano roll that records what the panel does with it; its question is answered by the test. */
class FakePianoRoll : public PianoRollView
{
public:
    // The flag is shared with the test, which can therefore still read it after the piano roll has
    // been deleted: true from here on, false from the destructor.
    explicit FakePianoRoll (std::shared_ptr<bool> aliveFlag)
        : alive (std::move (aliveFlag)) { *alive = true; }
    ~FakePianoRoll() override
    {
        // Deleting it inside its own close() would pull the object out from under that call.
        EXPECT_FALSE (insideClose);
        *alive = false;
    }

    void setFile (const juce::String& path, int, const juce::String& name, const juce::String&) override
    {
        // Emptying the list means that showsProcessedCopy only has an effect when it is called
        // after setFile. A plain file shown later leaves the list empty.
        displayPath = path;
        displayName = name;
        copyHolds = {};
    }
    void showsProcessedCopy (bool chordFit, bool keyShift, const juce::String& drumMapping) override
    {
        // The order is fixed: chord fit, key shift, then the mapping's name, with the empty ones
        // dropped. No chord fit, a key shift and "Rock Kit" give {"keyshift", "Rock Kit"}.
        copyHolds.clear();
        for (const auto& part : {juce::String (chordFit ? "chordfit" : ""), juce::String (keyShift ? "keyshift" : ""), drumMapping})
            if (part.isNotEmpty())
                copyHolds.add (part);
    }
    void setTempo (double) override {}
    void setLoopRegionNormalized (float s, float e) override { loop = {s, e}; }
    void setPlayhead (float) override {}
    bool hasUnsavedChanges() const override { return unsaved; }
    bool isAskingToSave() const override { return asking; }
    void show (juce::Component&) override {}
    void dismissQuestion() override { asking = false; }

    void close() override
    {
        // Unsaved edits only raise the question and leave the piano roll open; onClose then waits
        // for answer(). Each such call is counted, so a panel that asks twice shows up as 2.
        if (unsaved)
        {
            asking = true;
            ++questions;
            return;
        }
        finishClose();
    }

    /** The user answered the question (saved or discarded). */
    void answer()
    {
        // Both flags are cleared before onClose runs, so a panel that asks about unsaved changes
        // from inside the callback hears that there are none.
        asking = false;
        unsaved = false;
        finishClose();
    }

    std::shared_ptr<bool> alive;
    bool unsaved = false, asking = false, insideClose = false;
    int questions = 0;
    juce::String displayPath, displayName;
    juce::StringArray copyHolds; // what the panel said the shown copy holds
    // Below zero until the panel hands over a region, since a real one lies between 0 and 1.
    std::pair<float, float> loop{-1.0f, -1.0f};

private:
    void finishClose()
    {
        // The mark stands while the panel's callback runs. A panel that deleted the piano roll
        // right there would trip the expectation in the destructor, and the line after the
        // callback would write to a dead object.
        insideClose = true;
        if (onClose)
            onClose();
        insideClose = false;
    }
};

// Paints itself in one flat colour, so a snapshot of the panel can prove that the drawer was drawn
// and where. It also records whether the panel prepared it and lets a test choose the unsaved
// state.
class FakeDrawer : public MidiStackDrawer
{
public:
    juce::String getCurrentSetName() const override { return "Live Set"; }
    bool hasUnsavedSetChanges() const override { return unsaved; }
    void prepareForPanel() override { prepared = true; }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff203040)); }
    bool prepared = false;
    bool unsaved = false;
};

/** One quarter note a beat; with a tempo event when bpm is above 0 (without, 120 BPM). */
juce::File writeMidi (const juce::File& file, const std::vector<std::pair<int, int>>& channelNotes, double bpm = 0.0)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::textMetaEvent (3, "Lead"), 0.0);
    // The tempo is stored as whole microseconds a quarter note: 106 BPM is 566037.7, rounded to
    // 566038, which reads back as slightly less than 106.
    if (bpm > 0.0)
        track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / bpm)), 0.0);
    double t = 0.0;
    for (auto [channel, note] : channelNotes)
    {
        track.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), t);
        // A note lasts 240 ticks, half a beat, so the next one at 480 never touches it, even on
        // the same key.
        track.addEvent (juce::MidiMessage::noteOff (channel, note), t + 240.0);
        t += 480.0;
    }
    track.updateMatchedPairs();
    midi.addTrack (track);
    // FileOutputStream appends to a file that exists. Without the deletion, a second call for the
    // same path would leave the old song in front.
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out, 1);
    return file;
}

MidiFileInfo infoFor (const juce::File& file)
{
    // Only the name, path and size come from the file. The rest is fixed whatever the file holds,
    // so a short test file still counts as four bars at 120 BPM, and tests that care about the
    // tempo overwrite it.
    MidiFileInfo info;
    info.fileName = file.getFileName();
    info.filePath = file.getFullPathName();
    info.key = "C major";
    info.duration = 4.0;
    info.tempo = 120;
    info.trackCount = 1;
    info.fileSize = file.getSize();
    info.rating = 3;
    return info;
}

void pumpMessages()
{
    // The condition never comes true, so the message loop runs for the whole limit and delivers
    // what was posted before the call.
    TestHelpers::pumpUntil ([] { return false; }, 50);
}

// Members go in reverse order of declaration, so the panel is destroyed before the configuration
// it points to and before the scratch folder that holds its copies.
class RightPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TESSARO_REQUIRE_DISPLAY();
        juce::MessageManager::getInstance();
        // A region left by an earlier run would otherwise be restored for a file of the same path.
        LoopRegionStore::getStoreFile().deleteFile();
        config = std::make_unique<ConfigurationManager>();
    }

    void TearDown() override
    {
        // The panel saves the loop regions as it goes, so it has to be destroyed before the
        // store's file is deleted; the other way round the file would come back.
        panel.reset();
        LoopRegionStore::getStoreFile().deleteFile();
    }

    RightPanel& makePanel (int width = 250, int height = 900)
    {
        // The new panel is built before the assignment destroys an earlier one. A test that needs
        // what the old panel saves on its way out has to reset it first.
        panel = std::make_unique<RightPanel> (config.get());
        panel->temporaryFolder = scratch.get();
        // Both answers are read from the fixture each time the panel asks, so a test can change
        // them later. After a change, updatePluginAvailability makes the panel look again.
        panel->isSystemSynthPresent = [this] { return synthPresent; };
        panel->isPluginAvailable = [this] { return pluginConnected; };
        panel->setSize (width, height);
        return *panel;
    }

    // Tests that switch between files pass another id, so that the second file is another library
    // row as well.
    void select (const juce::File& file, int id = 5) { panel->setSelectedFile (id, infoFor (file)); }

    /** The panel's piano rolls become fakes; roll points at the last one made. */
    void useFakePianoRolls (std::shared_ptr<bool> alive, FakePianoRoll*& roll)
    {
        // The roll pointer is captured by reference and written at each creation, so the caller's
        // variable has to live as long as the panel may open a piano roll. It dangles once that
        // piano roll is deleted; the alive flag tells when.
        panel->createPianoRoll = [alive, &roll] {
            auto made = std::make_unique<FakePianoRoll> (alive);
            roll = made.get();
            return std::unique_ptr<PianoRollView> (std::move (made));
        };
    }

    TestHelpers::ScratchFolder scratch;
    std::unique_ptr<ConfigurationManager> config;
    std::unique_ptr<RightPanel> panel;
    bool synthPresent = true, pluginConnected = false;
};
} // namespace

TEST_F (RightPanelTest, NormalFormAtCreationWidthAndWider)
{
    auto& p = makePanel (250);
    EXPECT_EQ (p.getThumbnailArea(), juce::Rectangle<int> (30, 32, 204, 170));
    // The strip divides into picture and gutter: 174 of its 204 pixels go to the picture, so the
    // gutter starts at 30 + 174 = 204 and is 30 wide.
    EXPECT_EQ (p.getThumbnailImageArea().getWidth(), 174);
    EXPECT_EQ (p.getGutterArea().getX(), 204);
    EXPECT_EQ (p.getGenerateButton().getWidth(), 66);
    EXPECT_TRUE (p.getGenerateButton().iconOnly);
    EXPECT_EQ (p.getGenerateButton().getTooltip(), "Generate Variations");

    // At this width the button shows its label again, yet keeps the tooltip.
    p.setSize (288, 900);
    EXPECT_FALSE (p.getGenerateButton().iconOnly);
    EXPECT_EQ (p.getGenerateButton().getTooltip(), "Generate Variations") << "a label cut beside its icon reads whole";

    // A panel too narrow for a strip puts the details under where it would be.
    p.setSize (38, 900);
    EXPECT_TRUE (p.getThumbnailArea().isEmpty() || p.getThumbnailArea().getWidth() <= 0);
}

// A row kept while its folder or drive is away: the panel names the file as offline.
TEST_F (RightPanelTest, NamesASelectedFileThatIsNotThereAsOffline)
{
    auto& p = makePanel();
    // Looks through the panel's direct children for a label with exactly this text, so "gone.mid"
    // without its suffix would not match.
    const auto labelReads = [&p] (const juce::String& text) {
        for (auto* child : p.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
                return true;
        return false;
    };
    const auto there = scratch / "there.mid";
    // Only presence matters here: four bytes are enough for the file to count as there, though it
    // holds no song.
    ASSERT_TRUE (there.replaceWithText ("MThd"));
    select (there);
    EXPECT_TRUE (labelReads ("there.mid"));
    // The folder is never created, so neither the file nor its parent exists.
    select ((scratch / "away").getChildFile ("gone.mid"), 6);
    EXPECT_TRUE (labelReads ("gone.mid (offline)"));
}

TEST_F (RightPanelTest, CollapsedAndDrawerForms)
{
    auto& p = makePanel (300);
    FakeDrawer drawer;
    p.setMidiStackComponent (&drawer);
    // Handing the drawer over is enough to have it prepared; it has not been opened yet.
    EXPECT_TRUE (drawer.prepared);

    p.toggleMidiStack();
    // The drawer slides open over time, so the final layout can only be checked once the progress
    // has reached 1.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return p.getMidiStackAnimProgress() >= 1.0f; }));
    EXPECT_TRUE (drawer.isVisible());
    EXPECT_FALSE (p.getCanvas().isVisible());
    EXPECT_TRUE (p.getThumbnailArea().isEmpty());
    // With the thumbnail gone, the tools move up to the top margin of 8 pixels, and the drawer
    // ends the same distance above the panel's foot.
    EXPECT_EQ (p.getGenerateButton().getY(), 8);
    EXPECT_EQ (drawer.getBottom(), p.getHeight() - 8);

    bool reported = false;
    p.onCollapsedChanged = [&] (bool c) { reported = c; };
    p.setCollapsed (true);
    EXPECT_TRUE (reported);
    EXPECT_TRUE (config->getConfiguration().rightPanelCollapsed);
    EXPECT_FALSE (p.getGenerateButton().isVisible());
    EXPECT_FALSE (p.getAudioModeSelector().isVisible());
    EXPECT_TRUE (p.midiStackVisible); // kept for when the panel opens again
    p.toggleMidiStack();              // does nothing while collapsed
    EXPECT_TRUE (p.midiStackVisible);
    // The drawer is a local and is destroyed before the panel, which must not keep a pointer to
    // it.
    p.setMidiStackComponent (nullptr);
}

TEST_F (RightPanelTest, TheDrawerOpensAtOnceWhenItWasOpenAtTheLastExit)
{
    for (const bool wasOpen : {false, true})
    {
        SCOPED_TRACE (wasOpen ? "was open" : "was closed");
        auto& p = makePanel (300);
        // Has to be set before the drawer is handed over, because that call is where the panel
        // takes on the remembered state.
        config->getConfiguration().midiStackExpanded = wasOpen;
        FakeDrawer drawer;
        p.setMidiStackComponent (&drawer);
        EXPECT_EQ (p.midiStackVisible, wasOpen);
        EXPECT_EQ (drawer.isVisible(), wasOpen);
        // Read without running the message loop: the progress must already stand at its end value.
        EXPECT_EQ (p.getMidiStackAnimProgress(), wasOpen ? 1.0f : 0.0f) << "no slide";
        EXPECT_EQ (p.getThumbnailArea().isEmpty(), wasOpen) << "the drawer takes the details' place";
        p.setMidiStackComponent (nullptr);
    }
}

TEST_F (RightPanelTest, ThreeFormsPaintOffscreen)
{
    const auto library = scratch.get().getChildFile ("lib");
    library.createDirectory();
    const auto file = writeMidi (library.getChildFile ("Groove Piano.mid"), {{1, 60}, {1, 64}, {10, 36}});

    auto& p = makePanel (250, 900);
    select (file);
    FakeDrawer drawer;

    // Where the pictures go: the scratch folder, or a folder named for a person to look at them.
    auto out = scratch.get();
    const auto wanted = juce::SystemStats::getEnvironmentVariable ("TESSARO_PANEL_SNAPSHOTS", {});
    if (wanted.isNotEmpty())
        out = juce::File (wanted);

    // Paints the panel into an image without a window on screen, keeps the picture as a PNG and
    // samples two points: one just above the bottom edge for the background and one on the left
    // edge for the border.
    const auto snapshot = [&] (const juce::String& name) {
        auto image = p.createComponentSnapshot (p.getLocalBounds());
        juce::PNGImageFormat png;
        auto target = out.getChildFile (name);
        // The folder may be one that keeps pictures between runs, and a file stream would append
        // to an old one.
        target.deleteFile();
        juce::FileOutputStream stream (target);
        EXPECT_TRUE (png.writeImageToStream (image, stream));
        // Background and border are the panel's own colours.
        EXPECT_EQ (image.getPixelAt (p.getWidth() / 2, p.getHeight() - 3).getARGB(), 0xff2a2a2au);
        EXPECT_EQ (image.getPixelAt (0, p.getHeight() / 2).getARGB(), 0xff555555u);
        return image;
    };

    snapshot ("right-panel-normal-250.png");
    p.setSize (220, 900);
    snapshot ("right-panel-narrow-220.png");
    p.setSize (320, 900);
    snapshot ("right-panel-normal-320.png");

    p.setMidiStackComponent (&drawer);
    p.toggleMidiStack();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return p.getMidiStackAnimProgress() >= 1.0f; }));
    const auto drawerImage = snapshot ("right-panel-drawer-320.png");
    // A point well inside the drawer shows the fake's flat colour, so the snapshot includes the
    // drawer and not just a gap left for it.
    EXPECT_EQ (drawerImage.getPixelAt (drawer.getX() + 20, drawer.getBottom() - 5).getARGB(), 0xff203040u);

    p.setSize (24, 900);
    p.setCollapsed (true);
    snapshot ("right-panel-collapsed-24.png");
    p.setMidiStackComponent (nullptr);
}

TEST_F (RightPanelTest, SegmentsFollowPluginAndSynthesizerAvailability)
{
    // Both outputs that depend on something outside are missing at first: segment 0 needs a
    // plug-in and segment 2 the system synthesizer. Segments 1 and 3 are offered regardless.
    synthPresent = false;
    auto& p = makePanel();
    AudioOutputManager output;
    p.setAudioOutputManager (&output);
    auto& selector = p.getAudioModeSelector();

    EXPECT_FALSE (selector.isSegmentEnabled (0));
    EXPECT_TRUE (selector.isSegmentEnabled (1));
    EXPECT_FALSE (selector.isSegmentEnabled (2));
    EXPECT_TRUE (selector.isSegmentEnabled (3));
    EXPECT_EQ (selector.getSelectedSegment(), 1);

    synthPresent = true;
    pluginConnected = true;
    // One call refreshes both answers, so segment 2 becomes available along with segment 0.
    p.updatePluginAvailability();
    EXPECT_TRUE (selector.isSegmentEnabled (0));
    EXPECT_TRUE (selector.isSegmentEnabled (2));

    // Losing the plug-in while it is chosen falls back to the internal synthesizer.
    std::vector<int> reported;
    p.onAudioModeChanged = [&] (int s) { reported.push_back (s); };
    // Setting the segment only moves the selector; the handler call after it makes the panel act
    // on the choice, here by showing the channel chooser.
    selector.setSelectedSegment (0);
    p.handleAudioModeChanged (0);
    EXPECT_TRUE (p.getPreviewChannelCombo().isVisible());
    pluginConnected = false;
    p.updatePluginAvailability();
    EXPECT_EQ (selector.getSelectedSegment(), 1);
    // The list holds the fallback alone: calling the handler for segment 0 reported nothing, while
    // the panel's own change to segment 1 did.
    EXPECT_EQ (reported, std::vector<int>{1});
    EXPECT_FALSE (p.getPreviewChannelCombo().isVisible());
}

TEST_F (RightPanelTest, AClickOnAnOutputNotOfferedSaysWhyInTheWindow)
{
    synthPresent = false;
    auto& p = makePanel (300);
    AudioOutputManager output;
    p.setAudioOutputManager (&output);
    auto& selector = p.getAudioModeSelector();
    // Builds a press at the segment's centre and gives it to the selector itself, so the click
    // takes the same path for enabled and disabled segments.
    const auto clickSegment = [&] (int segment) {
        const auto centre = selector.getSegmentBounds (segment).getCentre();
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        selector.mouseDown (juce::MouseEvent (source, centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &selector, &selector,
                                              juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false));
    };
    EXPECT_TRUE (p.getShownOutputExplanation().isEmpty());

    const struct
    {
        int segment;
        const char* why;
    } cases[] = {{0, OutputSegments::pluginUnavailableTooltip}, {2, OutputSegments::systemSynthUnavailableTooltip}};
    for (const auto& c : cases)
    {
        clickSegment (c.segment);
        EXPECT_EQ (p.getShownOutputExplanation(), juce::String (c.why)) << c.segment;
        EXPECT_EQ (selector.getSelectedSegment(), 1) << "the output stays";
    }
    // An offered output says nothing and is chosen.
    p.explainUnavailableOutput (3);
    // The text still belongs to segment 2, the last refused click: asking about an output that is
    // offered neither replaces nor clears it.
    EXPECT_EQ (p.getShownOutputExplanation(), juce::String (OutputSegments::systemSynthUnavailableTooltip));
    clickSegment (3);
    EXPECT_EQ (selector.getSelectedSegment(), 3);
}

TEST_F (RightPanelTest, InstrumentsAreAssignedPerChannelReadingTheFileOnce)
{
    auto record = config->getConfiguration();
    record.systemSynthInstrumentSelection = 1; // automatic
    config->saveConfiguration (record);

    auto& p = makePanel();
    std::map<int, int> programs;
    // The map keeps the last program for each channel, so its size counts the channels that were
    // assigned and not the calls.
    p.setSystemSynthChannelInstrument = [&] (int channel, int program) { programs[channel] = program; };
    const auto file = writeMidi (scratch / "Song.mid", {{1, 60}, {10, 36}, {4, 48}});
    select (file);

    std::vector<juce::String> played;
    p.onPlayButtonClicked = [&] (int, juce::String path) { played.push_back (path); };
    for (int i = 0; i < 3; ++i)
        p.handlePlayStopButtonClicked();

    EXPECT_EQ (played.size(), 3u);
    // Three plays, one read: the assignment found for the file is reused while the selection stays
    // the same.
    EXPECT_EQ (p.getInstrumentAssigner().getReadCount(), 1);
    // Exactly the channels that hold notes in the file, so silent channels get no instrument in
    // automatic mode.
    ASSERT_EQ (programs.size(), 3u);
    EXPECT_TRUE (programs.count (1) && programs.count (4) && programs.count (10));
    EXPECT_EQ (programs[10], 0); // "Drums" guesses drums; no program left means 0

    // A fixed instrument goes to all sixteen channels.
    programs.clear();
    p.handleInstrumentChosen (27);
    EXPECT_EQ (programs.size(), 16u);
    // Chooser ids run two ahead of program numbers, so id 27 is program 25. Channel 10 gets it as
    // well, though it was treated as drums in automatic mode.
    EXPECT_EQ (programs[10], 25);
    EXPECT_EQ (config->getConfiguration().systemSynthInstrumentSelection, 27);
}

TEST_F (RightPanelTest, PreviewAndDragCopiesAreReplacedAndDeletedAtExit)
{
    pluginConnected = true;
    auto& p = makePanel();
    AudioOutputManager output;
    p.setAudioOutputManager (&output);
    // The channel chooser shows only while the plug-in output is chosen, and a play then goes
    // through a copy moved to that channel.
    p.getAudioModeSelector().setSelectedSegment (0);
    p.handleAudioModeChanged (0);
    ASSERT_TRUE (p.getPreviewChannelCombo().isVisible());
    // No notification is sent, so the channel in the copy's name shows that the panel reads the
    // chooser when it makes the copy.
    p.getPreviewChannelCombo().setSelectedId (10, juce::dontSendNotification);

    const auto file = writeMidi (scratch / "Beat.mid", {{10, 36}, {10, 38}});
    select (file);
    std::vector<juce::String> played;
    p.onPlayButtonClicked = [&] (int id, juce::String path) {
        EXPECT_EQ (id, 5);
        played.push_back (path);
    };

    p.handlePlayStopButtonClicked();
    ASSERT_EQ (played.size(), 1u);
    const juce::File first (played[0]);
    EXPECT_TRUE (first.getFileName().contains ("Beat_preview_ch10_"));
    EXPECT_TRUE (first.existsAsFile());

    p.handlePlayStopButtonClicked();
    const juce::File second (played[1]);
    // A second play makes a copy under a new name and deletes the one before, so one preview at a
    // time stays on disk.
    EXPECT_NE (first, second);
    EXPECT_FALSE (first.existsAsFile());
    EXPECT_TRUE (second.existsAsFile());

    // The drag carries the transforms and the drag channel.
    p.getProcessingSettings = [] {
        ProcessedCopyWriter::Settings s;
        s.drumMappingEnabled = true;
        s.drumMap[36] = {42};
        return s;
    };
    const auto dragged = p.prepareDragFile();
    // The name carries both steps: first the transforms, then the move to the drag channel.
    EXPECT_TRUE (dragged.getFileName().startsWith ("Tessaro_Processed_Beat_"));
    EXPECT_TRUE (dragged.getFileName().contains ("_drag_ch10_"));
    juce::MidiFile readBack;
    juce::FileInputStream in (dragged);
    ASSERT_TRUE (readBack.readFrom (in));
    // The song has keys 36 and 38 and the map covers only 36, so exactly one note must come back
    // as 42. Both must be on channel 10.
    int mapped = 0;
    for (auto* e : *readBack.getTrack (0))
        if (e->message.isNoteOn())
        {
            EXPECT_EQ (e->message.getChannel(), 10);
            mapped += e->message.getNoteNumber() == 42 ? 1 : 0;
        }
    EXPECT_EQ (mapped, 1);
    // The copy with the transforms is kept beside the one handed out, and the panel tracks it
    // under a kind of its own so that it can be deleted later.
    const auto processed = p.getTemporaryCopies().get (TemporaryCopies::Kind::DragProcessed);
    EXPECT_TRUE (processed.existsAsFile());

    // With a loop region the drag hands out just the loop.
    p.handleCanvasLoopChanged (0.5f, 1.0f);
    const auto loop = p.prepareDragFile();
    EXPECT_TRUE (loop.getFileName().contains ("_loop_"));
    juce::MidiFile loopBack;
    juce::FileInputStream loopIn (loop);
    ASSERT_TRUE (loopBack.readFrom (loopIn));
    // The loop covers bars 3 and 4 while the notes sit on the first two beats, so a correct cut is
    // a valid file without notes.
    int loopNotes = 0;
    for (auto* e : *loopBack.getTrack (0))
        loopNotes += e->message.isNoteOn() ? 1 : 0;
    EXPECT_EQ (loopNotes, 0); // both notes lie in the first of the file's 4 bars

    // Destroying the panel removes every copy still around. The library's own file must survive.
    panel.reset();
    EXPECT_FALSE (second.existsAsFile());
    EXPECT_FALSE (dragged.existsAsFile());
    EXPECT_FALSE (processed.existsAsFile());
    EXPECT_FALSE (loop.existsAsFile());
    EXPECT_TRUE (file.existsAsFile());
}

TEST_F (RightPanelTest, CopiesGoToThePrivateFolderUnderUnguessableOwnerOnlyNames)
{
    pluginConnected = true;
    // Built by hand because makePanel would replace the temporary folder, and the panel's own
    // choice of folder is what counts here.
    panel = std::make_unique<RightPanel> (config.get()); // with the folder it takes by itself
    panel->isPluginAvailable = [this] { return pluginConnected; };
    panel->setSize (250, 900);
    auto& p = *panel;
    // An empty path would make the next comparison meaningless, as two empty paths are equal.
    ASSERT_NE (AppPaths::getUserTempFolder(), juce::File());
    EXPECT_EQ (p.temporaryFolder, AppPaths::getUserTempFolder());

    AudioOutputManager output;
    p.setAudioOutputManager (&output);
    p.getAudioModeSelector().setSelectedSegment (0);
    p.handleAudioModeChanged (0);
    p.getPreviewChannelCombo().setSelectedId (3, juce::dontSendNotification);
    select (writeMidi (scratch / "Pad.mid", {{1, 60}}));
    std::vector<juce::String> played;
    p.onPlayButtonClicked = [&] (int, juce::String path) { played.push_back (path); };

    // Two copies in one breath still get names of their own that no counter predicts.
    for (int i = 0; i < 2; ++i)
    {
        p.handlePlayStopButtonClicked();
        ASSERT_EQ (played.size(), (size_t) i + 1);
        const auto& path = played.back();
        const juce::File copy (path);
        EXPECT_EQ (copy.getParentDirectory(), AppPaths::getUserTempFolder());
        // The name ends in 16 hexadecimal digits, 64 bits in all, after the song's name and the
        // channel.
        EXPECT_TRUE (std::regex_match (copy.getFileName().toStdString(), std::regex ("Pad_preview_ch3_[0-9a-f]{16}\\.mid")))
            << path;
        struct stat info
        {};
        ASSERT_EQ (stat (path.toRawUTF8(), &info), 0);
        // The mask keeps only the permission bits: 0600 is read and write for the owner and
        // nothing for group or others.
        EXPECT_EQ (info.st_mode & 0777, 0600u) << path;
    }
    EXPECT_NE (played[0], played[1]);
}

TEST_F (RightPanelTest, AFailedCopyIsReportedAndNoOtherFileHandedOver)
{
    auto& p = makePanel();
    const auto file = writeMidi (scratch / "Groove.mid", {{1, 36}, {1, 38}});
    select (file);
    // The region makes the drag need a copy; without a loop or a transform the original itself
    // could be handed out.
    p.handleCanvasLoopChanged (0.25f, 0.75f);
    // Copies cannot be written where the folder is missing.
    p.temporaryFolder = scratch / "missing";

    EXPECT_EQ (p.prepareDragFile(), juce::File()) << "never the uncut file in place of the loop";
    // The dialog is a child of the panel, not a separate window, so it is found among the panel's
    // components.
    auto* dialog = DialogTestHelpers::findChild<TessaroMessageDialog> (p);
    ASSERT_NE (dialog, nullptr);
    DialogTestHelpers::click (DialogTestHelpers::findButton (*dialog, "OK"));

    // The preview on a channel: nothing played rather than the file on its own channels.
    pluginConnected = true;
    AudioOutputManager output;
    p.setAudioOutputManager (&output);
    p.getAudioModeSelector().setSelectedSegment (0);
    // Playing on a chosen channel needs a copy too, so the missing folder now hits the preview.
    p.handleAudioModeChanged (0);
    ASSERT_TRUE (p.getPreviewChannelCombo().isVisible());
    std::vector<juce::String> played;
    p.onPlayButtonClicked = [&] (int, juce::String path) { played.push_back (path); };
    p.handlePlayStopButtonClicked();
    // The play callback is not called at all, so the owner never gets a path to a wrong file.
    EXPECT_TRUE (played.empty());
    dialog = DialogTestHelpers::findChild<TessaroMessageDialog> (p);
    ASSERT_NE (dialog, nullptr);
    DialogTestHelpers::click (DialogTestHelpers::findButton (*dialog, "OK"));
    pumpMessages(); // the answered dialogs delete themselves
}

TEST_F (RightPanelTest, PianoRollWithUnsavedEditsAsksAndStaysUntilAnswered)
{
    auto& p = makePanel();
    auto alive = std::make_shared<bool> (false);
    FakePianoRoll* roll = nullptr;
    useFakePianoRolls (alive, roll);
    // A drum map that turns 36 into 38 makes the panel write a processed copy for the piano roll,
    // whose deletion can then be followed.
    p.getProcessingSettings = [] {
        ProcessedCopyWriter::Settings s;
        s.drumMap[36] = {38};
        s.drumMappingEnabled = true;
        return s;
    };
    select (writeMidi (scratch / "Edit.mid", {{1, 36}}));
    p.openPianoRollModal();
    ASSERT_TRUE (p.isPianoRollOpen());
    // Kept as a file of its own, because the piano roll that holds the path is gone by the time
    // the copy is checked.
    const juce::File processed (roll->displayPath);
    EXPECT_TRUE (processed.getFileName().startsWith ("Tessaro_Processed_Edit_"));

    roll->unsaved = true;
    // Losing the selection makes the panel close the piano roll, which refuses until the question
    // is answered.
    p.clearSelection();
    EXPECT_TRUE (p.isPianoRollOpen());
    EXPECT_EQ (roll->questions, 1);
    p.closePianoRollModal(); // a second request does not ask twice
    EXPECT_EQ (roll->questions, 1);

    // The answer runs onClose, where the panel lets go of the piano roll and deletes its copy at
    // once. The object itself goes with a later message, because its own code is still running at
    // this point.
    roll->answer();
    EXPECT_FALSE (p.isPianoRollOpen());
    EXPECT_TRUE (*alive); // not deleted inside its own onClose
    EXPECT_FALSE (processed.existsAsFile());
    pumpMessages();
    EXPECT_FALSE (*alive);
}

TEST_F (RightPanelTest, PianoRollWithoutEditsClosesAndGoesOnTheNextMessage)
{
    auto& p = makePanel();
    auto alive = std::make_shared<bool> (false);
    p.createPianoRoll = [&] { return std::unique_ptr<PianoRollView> (new FakePianoRoll (alive)); };
    select (writeMidi (scratch / "Plain.mid", {{1, 60}}));
    p.openPianoRollModal();
    ASSERT_TRUE (*alive);
    // The result tells that the piano roll is closed, though the object is still alive until the
    // next message.
    EXPECT_TRUE (p.closePianoRollModal());
    EXPECT_TRUE (*alive);
    pumpMessages();
    EXPECT_FALSE (*alive);

    // A panel that goes while the question is open takes the piano roll with it.
    p.openPianoRollModal();
    // The cast holds because the factory set above makes nothing but fakes.
    static_cast<FakePianoRoll*> (p.getPianoRoll())->unsaved = true;
    p.closePianoRollModal();
    // Here the piano roll goes at once and without an answer: the panel is not being called from
    // inside it, so nothing has to wait for a message.
    panel.reset();
    EXPECT_FALSE (*alive);
}

TEST_F (RightPanelTest, LoopRegionRoundTripsThroughStoreEngineAndAnotherPanel)
{
    auto& p = makePanel();
    PlaybackEngine engine;
    // Eight seconds, so that the fractions turn into plain times: 0.25 is 2 seconds and 0.75 is 6.
    engine.duration = 8.0;
    p.setPlaybackEngine (&engine);
    const auto file = writeMidi (scratch / "Loop.mid", {{1, 60}});
    select (file);

    int changes = 0;
    p.onLoopRegionChanged = [&] { ++changes; };
    // In sixteenths of the file 0.26 is 4.16 and goes to 4, while 0.74 is 11.84 and goes to 12.
    // That gives 0.25 and 0.75, and one change is reported for the pair.
    p.handleCanvasLoopChanged (0.26f, 0.74f); // snapped to quarter notes: 4 bars have 16
    float s = 0, e = 0;
    ASSERT_TRUE (p.getSelectedFileLoopRegionNormalized (s, e));
    EXPECT_FLOAT_EQ (s, 0.25f);
    EXPECT_FLOAT_EQ (e, 0.75f);
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (engine.loopRegionEnabled.load());
    EXPECT_DOUBLE_EQ (engine.loopRegionStart.load(), 2.0);
    EXPECT_DOUBLE_EQ (engine.loopRegionEnd.load(), 6.0);
    // With a region set, the drag button hands out the loop and its id says so. It is the second
    // button when the gutter holds more than three, otherwise the first.
    EXPECT_EQ (p.getGutter().getButtons()[p.getGutter().getButtons().size() > 3 ? 1 : 0].config.id, "drag_loop");
    panel.reset(); // saves the store

    auto& again = makePanel();
    again.setPlaybackEngine (&engine);
    // The engine is shared by both panels. Clearing it first proves that the region seen below was
    // put there by the new panel from the store.
    engine.clearLoopRegion();
    select (file);
    ASSERT_TRUE (again.getSelectedFileLoopRegionNormalized (s, e));
    EXPECT_FLOAT_EQ (s, 0.25f);
    EXPECT_TRUE (engine.loopRegionEnabled.load());

    again.handleCanvasLoopCleared();
    EXPECT_FALSE (again.getSelectedFileLoopRegionNormalized (s, e));
    EXPECT_FALSE (engine.loopRegionEnabled.load());
}

TEST_F (RightPanelTest, RevealGoesThroughTheShellFreeOpener)
{
    // Takes the place of the real opener, so nothing is opened on the desktop and each request can
    // be counted.
    RecordingSystemOpener recorder;
    SystemOpener::setInstanceForTesting (&recorder);
    auto& p = makePanel();
    const auto file = writeMidi (scratch / "Shown.mid", {{1, 60}});
    select (file);
    p.revealSelectedFile();
    // With the file gone, the second request must not reach the opener, which leaves the count at
    // 1.
    file.deleteFile();
    p.revealSelectedFile();
    // Put back before the checks, because a failing ASSERT returns at once and would leave a
    // pointer to the dead recorder behind.
    SystemOpener::setInstanceForTesting (nullptr);
    ASSERT_EQ (recorder.opened.size(), 1);
    EXPECT_TRUE (recorder.opened[0].contains (file.getFullPathName()));
}

TEST_F (RightPanelTest, DetailsFormatting)
{
    // A size of zero reads as unknown, as does a duration of zero below.
    EXPECT_EQ (RightPanel::formatFileSize (0), "---");
    EXPECT_EQ (RightPanel::formatFileSize (1023), "1023 B");
    // Units change at 1024, not 1000, and from there on one decimal is shown.
    EXPECT_EQ (RightPanel::formatFileSize (1024), "1.0 KB");
    EXPECT_EQ (RightPanel::formatFileSize (1536), "1.5 KB");
    EXPECT_EQ (RightPanel::formatFileSize (1048576), "1.0 MB");
    EXPECT_EQ (RightPanel::formatDuration (0.0), "---");
    EXPECT_EQ (RightPanel::formatDuration (16.0), "16.0 bars");

    auto& p = makePanel();
    PlaybackEngine engine;
    p.setPlaybackEngine (&engine);
    auto info = infoFor (writeMidi (scratch / "Slow.mid", {{1, 60}}, 60.0));
    info.tempo = 60;
    p.setSelectedFile (1, info);
    // The figure shown is the tempo heard: 60 times 1.5 is 90, with the multiplier added in
    // brackets.
    engine.setSpeedMultiplier (1.5);
    p.updateTempoDisplay();
    EXPECT_EQ (p.getTempoValue().getText(), "90 BPM (1.50x)");
    // So close to 1 that the multiplier would read 1.00x; the panel treats it as normal speed and
    // leaves it out.
    engine.setSpeedMultiplier (1.0005);
    p.updateTempoDisplay();
    EXPECT_EQ (p.getTempoValue().getText(), "60 BPM");

    p.getProcessingSettings = [] {
        ProcessedCopyWriter::Settings s;
        s.keyShiftEnabled = true;
        // Roots count semitones from C, so 9 is A.
        s.targetRoot = 9;
        s.scaleName = "mel_minor";
        return s;
    };
    p.refreshKeyDisplay();
    EXPECT_EQ (p.getKeyShiftedValue().getText(), "--> A Mel. Min");
    EXPECT_TRUE (p.getKeyShiftedValue().isVisible());
}

TEST_F (RightPanelTest, TheTempoShownIsTheTablesFigure)
{
    // Whole tempos a hair low in whole microseconds read as themselves, a real fraction is cut.
    auto& p = makePanel();
    PlaybackEngine engine;
    p.setPlaybackEngine (&engine);
    const struct
    {
        // The tempo written to the file; 95.5 is the real fraction, and its expected text shows
        // that it is cut, not rounded up to 96.
        double bpm;
        const char* shown;
    } cases[] = {{65.0, "65 BPM"}, {106.0, "106 BPM"}, {95.5, "95 BPM"}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        const auto file = writeMidi (scratch / ("At" + juce::String (c.bpm) + ".mid"), {{1, 60}}, c.bpm);
        juce::MidiFile midi;
        ASSERT_TRUE (MidiFixtureKit::readFile (file, midi));
        auto info = infoFor (file);
        // The same detection that fills the table, so the last check compares the panel's reading
        // with what a scanned row would hold.
        info.tempo = FileScannerService::detectTempo (midi);
        p.setSelectedFile (1, info);
        EXPECT_EQ (p.getTempoValue().getText(), c.shown);
        EXPECT_EQ (p.getTempoValue().getText(), juce::String (info.tempo) + " BPM");
    }
}

TEST_F (RightPanelTest, AFileWhoseDriveIsAwayShowsTheTempoTheLibraryHolds)
{
    auto& p = makePanel();
    PlaybackEngine engine;
    p.setPlaybackEngine (&engine);
    const auto file = writeMidi (scratch / "Away.mid", {{1, 60}}, 96.0);
    auto info = infoFor (file);
    info.tempo = 96;
    ASSERT_TRUE (file.deleteFile()); // unplugged: only the library knows it now
    p.setSelectedFile (1, info);
    EXPECT_EQ (p.getTempoValue().getText(), "96 BPM");

    // Neither the file nor the library knows one: nothing is made up.
    info.filePath = (scratch / "Unknown.mid").getFullPathName();
    // Zero marks a tempo the library does not know. With no file to read either, the panel shows
    // dashes instead of falling back to 120.
    info.tempo = 0;
    p.setSelectedFile (2, info);
    EXPECT_EQ (p.getTempoValue().getText(), "--- BPM");

    // Another drive at its place holds a file at its path: that file is not read for the
    // row, also when the drive is swapped while the row is shown.
    const auto stick = scratch / "STICK";
    ASSERT_TRUE (stick.createDirectory());
    const auto there = writeMidi (stick.getChildFile ("SONG.MID"), {{1, 60}}, 72.0);
    info = infoFor (there);
    // The row says 65 and the file on the drive says 72, so the number shown tells which of the
    // two was used.
    info.tempo = 65;
    p.setSelectedFile (3, info);
    EXPECT_EQ (p.getTempoValue().getText(), "72 BPM") << "its own file";
    // Marks the folder as holding another drive. The file is still there and readable, so only
    // this mark can keep the panel from reading it.
    OfflineFolderLook::Result look;
    look.folders[stick.getFullPathName()].kind = OfflineFolderLook::Kind::anotherDrive;
    AwayPlaces::keep (look);
    // The selection stays as it is; the refresh alone has to switch the text from the file's tempo
    // to the row's.
    p.refreshSelectedFileOffline();
    EXPECT_EQ (p.getTempoValue().getText(), "65 BPM");
    p.setSelectedFile (3, info);
    EXPECT_EQ (p.getTempoValue().getText(), "65 BPM");
    // The kept places are shared by the whole process, so they are emptied for the tests that
    // follow.
    AwayPlaces::keep ({});
}

TEST_F (RightPanelTest, ToolButtonsForwardWithTheSelectedPath)
{
    auto& p = makePanel();
    juce::StringArray asked;
    p.onGenerateVariationsRequested = [&] (juce::String path) { asked.add (path); };
    auto& generate = p.getGenerateButton();
    EXPECT_FALSE (generate.isEnabled()); // nothing selected yet

    const auto file = writeMidi (scratch / "Tool.mid", {{1, 60}});
    select (file);
    ASSERT_TRUE (generate.isEnabled());
    // Called directly, which passes by the button's enabled state. The second such call below
    // therefore reaches the handler without a selection.
    generate.onClick();
    p.clearSelection();
    EXPECT_FALSE (generate.isEnabled());
    generate.onClick(); // a stale click without a selection asks nothing
    EXPECT_EQ (asked, juce::StringArray (file.getFullPathName()));
}

namespace
{
/** A two-bar chord reference: C major, then G major. */
juce::File writeChordReference (const juce::File& file)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    juce::MidiMessageSequence track;
    // The second chord lies lower, with B and D, which C major lacks, so the two bars ask for
    // different chord tones.
    const int chords[2][3] = {{60, 64, 67}, {55, 59, 62}};
    for (int bar = 0; bar < 2; ++bar)
        for (int note : chords[bar])
        {
            track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), bar * 1920.0);
            // Chords stop 20 ticks before the bar line at 1920, so the first has ended when the
            // second begins and the G they share is not cut.
            track.addEvent (juce::MidiMessage::noteOff (1, note), bar * 1920.0 + 1900.0);
        }
    track.updateMatchedPairs();
    midi.addTrack (track);
    juce::FileOutputStream out (file);
    midi.writeTo (out, 1);
    return file;
}

const ThumbnailGutter::ButtonConfig* gutterButton (RightPanel& p, const juce::String& id)
{
    // The pointer leads into the gutter's own list, which is replaced when the gutter is rebuilt.
    // Tests therefore look a button up again for each use instead of keeping the pointer.
    for (auto& b : p.getGutter().getButtons())
        if (b.config.id == id)
            return &b.config;
    return nullptr;
}

juce::StringArray gutterIds (RightPanel& p)
{
    // Ids come in the gutter's own order, so a test can check the order as well as the set.
    juce::StringArray ids;
    for (auto& b : p.getGutter().getButtons())
        ids.add (b.config.id);
    return ids;
}
} // namespace

TEST_F (RightPanelTest, GutterCarriesTheDrawnIconButtonsForASelectedFile)
{
    auto& p = makePanel();
    EXPECT_TRUE (gutterIds (p).isEmpty());
    const auto file = writeMidi (scratch / "Icons.mid", {{1, 60}});
    select (file);
    // The text fixes the order from first to last, and that the drag button has its plain id while
    // no loop is set.
    EXPECT_EQ (gutterIds (p).joinIntoString (","), "zoom,drag,drum,vivarora,play");
    for (auto* id : {"zoom", "drum", "vivarora"})
    {
        SCOPED_TRACE (id);
        ASSERT_NE (gutterButton (p, id), nullptr);
        EXPECT_TRUE (gutterButton (p, id)->icon.isValid());
    }
    EXPECT_TRUE (gutterButton (p, "drum")->activeIcon.isValid());

    // Zoom double-click asks for variations of the file instead of a second piano roll.
    juce::String variationsOf;
    p.onGenerateVariationsRequested = [&] (juce::String path) { variationsOf = path; };
    gutterButton (p, "zoom")->onDoubleClick();
    EXPECT_EQ (variationsOf, file.getFullPathName());

    // Without a file the gutter is emptied and the older icon buttons, which are separate
    // components, are hidden as well.
    p.clearSelection();
    EXPECT_TRUE (gutterIds (p).isEmpty());
    EXPECT_FALSE (p.getZoomButton().isVisible());
    EXPECT_FALSE (p.getLegacyDrumIconButton().isVisible());
}

TEST_F (RightPanelTest, ChordFitTogglesFromTheGutterWithTheReferenceFile)
{
    auto record = config->getConfiguration();
    record.vivarOraReferenceFile = writeChordReference (scratch / "Chords.mid").getFullPathName();
    record.vivarOraMappingMode = "scale"; // the gutter always uses the nearest chord tone
    config->saveConfiguration (record);

    auto& p = makePanel();
    PlaybackEngine engine;
    // The engine is where the toggle takes effect, so the test reads its settings and not just the
    // button's look.
    p.setPlaybackEngine (&engine);
    select (writeMidi (scratch / "Melody.mid", {{1, 61}, {1, 66}}));
    int settingsRequests = 0;
    p.onVivarOraRequested = [&] { ++settingsRequests; };

    gutterButton (p, "vivarora")->onClick();
    auto settings = engine.getTransformSettings();
    EXPECT_TRUE (settings.chordFitActive());
    // The configuration says "scale", so this value can only come from the gutter's own rule.
    EXPECT_EQ (settings.chordMappingMode, MidiAlgorithms::ChordMappingMode::NearestNote);
    EXPECT_TRUE (settings.chordLoopProgression);
    EXPECT_TRUE (config->getConfiguration().vivarOraEnabled);
    EXPECT_EQ (p.getVivarOraButton().text, "Chord Fit\nON");
    EXPECT_TRUE (p.getVivarOraButton().isActive);
    pumpMessages(); // the gutter is rebuilt on the next message
    EXPECT_TRUE (gutterButton (p, "vivarora")->active);

    // A right click asks for the settings and leaves chord fit as it was.
    gutterButton (p, "vivarora")->onRightClick();
    EXPECT_EQ (settingsRequests, 1);
    EXPECT_TRUE (engine.getTransformSettings().chordFitActive());

    gutterButton (p, "vivarora")->onClick();
    EXPECT_FALSE (engine.getTransformSettings().chordFitActive());
    EXPECT_FALSE (config->getConfiguration().vivarOraEnabled);
    EXPECT_EQ (p.getVivarOraButton().text, "Chord Fit\nOFF");
    pumpMessages();
    EXPECT_FALSE (gutterButton (p, "vivarora")->active);

    // A reference that is gone, or a folder, leaves chord fit off.
    for (const auto& missing : {scratch.get().getChildFile ("gone.mid"), scratch.get()})
    {
        record = config->getConfiguration();
        record.vivarOraReferenceFile = missing.getFullPathName();
        config->saveConfiguration (record);
        // This click tries to switch chord fit on, since it is off at this point. Both the engine
        // and the saved setting must stay off, so a failed attempt leaves no trace for the next
        // start.
        gutterButton (p, "vivarora")->onClick();
        EXPECT_FALSE (engine.getTransformSettings().chordFitActive());
        EXPECT_FALSE (config->getConfiguration().vivarOraEnabled);
    }
}

TEST_F (RightPanelTest, DrumToggleFromTheGutterAndFromTheOwner)
{
    // Off to begin with, whatever a test before left in the settings.
    auto settings = config->getConfiguration();
    settings.drumMappingEnabled = false;
    config->saveConfiguration (settings);
    auto& p = makePanel();
    select (writeMidi (scratch / "Kit.mid", {{10, 36}}));
    std::vector<bool> reported;
    p.onDrumMappingToggled = [&] (bool on) { reported.push_back (on); };
    int editorRequests = 0;
    p.onDrumMappingEditorRequested = [&] { ++editorRequests; };
    // Reads one pixel in the middle, 12 above the bottom edge, where the drawing has ink. An
    // invalid image gives transparent black, which cannot pass for an ink.
    const auto inkOf = [] (const juce::Image& image) {
        return image.isValid() ? image.getPixelAt (image.getWidth() / 2, image.getHeight() - 12) : juce::Colour();
    };
    // Taken while the mapping is off, as the colour the button has to return to later.
    const auto greyInk = inkOf (p.getLegacyDrumIconButton().getNormalImage());

    gutterButton (p, "drum")->onClick();
    // The toggle's click arrives as a message, later on a busy machine.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return p.getDrumMappingToggle().getToggleState(); }, 5000));
    EXPECT_TRUE (config->getConfiguration().drumMappingEnabled);
    EXPECT_EQ (reported, std::vector<bool>{true});
    EXPECT_TRUE (p.getDrumMapEditorButton().isActive);
    EXPECT_TRUE (gutterButton (p, "drum")->active);
    const auto whiteInk = inkOf (p.getLegacyDrumIconButton().getNormalImage());
    EXPECT_NE (whiteInk, greyInk);
    EXPECT_EQ (inkOf (p.getLegacyDrumIconButton().getOverImage()).getARGB(), 0xffffa500u);

    // The owner's switch shows the state without reporting or saving it.
    p.setDrumMappingToggleState (false);
    // The count is still 1 and the saved setting still true: an owner that sets the state must not
    // get its own change back as a report.
    EXPECT_EQ (reported.size(), 1u);
    EXPECT_TRUE (config->getConfiguration().drumMappingEnabled);
    EXPECT_FALSE (p.getDrumMapEditorButton().isActive);
    EXPECT_FALSE (gutterButton (p, "drum")->active);
    EXPECT_EQ (inkOf (p.getLegacyDrumIconButton().getNormalImage()), greyInk);
    EXPECT_FALSE (p.getLegacyDrumIconButton().isVisible());
    p.setDrumMappingToggleState (true);
    EXPECT_TRUE (p.getLegacyDrumIconButton().isVisible());

    // Two ways lead to the editor, the gutter's right click and the older button's click, hence
    // the count of 2.
    gutterButton (p, "drum")->onRightClick();
    p.getLegacyDrumIconButton().triggerClick(); // its click too arrives as a message
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return editorRequests == 2; }, 5000));
    EXPECT_EQ (editorRequests, 2);
}

TEST_F (RightPanelTest, ZoomButtonHasItsTintsAndOpensThePianoRoll)
{
    auto& p = makePanel();
    auto& zoom = p.getZoomButton();
    ASSERT_TRUE (zoom.getNormalImage().isValid());
    // The most opaque pixel carries the tint without any blending at the edges.
    const auto tintOf = [] (const juce::Image& image) {
        juce::Colour best;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                    best = image.getPixelAt (x, y);
        return best.getARGB();
    };
    EXPECT_EQ (tintOf (zoom.getOverImage()), 0xffffa500u);
    EXPECT_EQ (tintOf (zoom.getDownImage()), 0xffd48900u);

    auto alive = std::make_shared<bool> (false);
    int made = 0;
    p.createPianoRoll = [&] {
        ++made;
        return std::unique_ptr<PianoRollView> (new FakePianoRoll (alive));
    };
    // A triggered click is delivered as a message, so the loop has to run before the result is
    // checked.
    zoom.triggerClick();
    pumpMessages();
    EXPECT_EQ (made, 0); // nothing selected

    select (writeMidi (scratch / "Zoomed.mid", {{1, 60}}));
    zoom.triggerClick();
    pumpMessages();
    EXPECT_TRUE (p.isPianoRollOpen());
    gutterButton (p, "zoom")->onClick(); // a second request while open does nothing
    // One creation in all: the request without a selection and the one while a piano roll was open
    // both made none.
    EXPECT_EQ (made, 1);
    p.closePianoRollModal();
}

TEST_F (RightPanelTest, TempoFollowsTheLinkSessionInLocalOutputsOnly)
{
    // The session is created and enabled inside the isolated call. Where the system does not allow
    // that, the test is skipped instead of running on the real network.
    std::shared_ptr<SafeLinkManager> link;
    if (! NetworkIsolation::runIsolated ([&] {
            link = SafeLinkManager::create (120.0);
            link->setLocalAudioMode (SafeLinkManager::LocalMode::InternalSynth);
            link->enable (true);
        }))
        GTEST_SKIP() << "no network namespace for Link here";

    auto& p = makePanel();
    AudioOutputManager output;
    PlaybackEngine engine;
    p.setAudioOutputManager (&output);
    p.setPlaybackEngine (&engine);
    p.setAbletonLinkManager (link.get());
    // The toggle takes its state from the manager it is given, which was enabled beforehand.
    EXPECT_TRUE (p.getAbletonLinkToggle().getToggleState());

    // Text and colour are compared as a pair, because the light green tells that the figure comes
    // from the session and not from the file.
    const auto shown = [&] {
        p.updateTempoDisplay();
        return std::make_pair (p.getTempoValue().getText(),
                               p.getTempoValue().findColour (juce::Label::textColourId).getARGB());
    };
    // Without a file the session's tempo still shows.
    EXPECT_EQ (shown(), std::make_pair (juce::String ("120.0 BPM (Link)"), 0xff90ee90u));

    select (writeMidi (scratch / "Linked.mid", {{1, 60}}));
    engine.setSpeedMultiplier (1.5);
    // The session's tempo is multiplied as well: 120 times 1.5 is 180. Under Link one decimal
    // stays visible.
    EXPECT_EQ (shown(), std::make_pair (juce::String ("180.0 BPM (Link) (1.50x)"), 0xff90ee90u));
    engine.setSpeedMultiplier (1.0);

    // Into the DAW the file's own tempo counts.
    output.setOutputMode (AudioOutputManager::Plugin);
    EXPECT_EQ (shown(), std::make_pair (juce::String ("120 BPM"), 0xffffffffu));

    link->enable (false);
    output.setOutputMode (AudioOutputManager::Drumkit);
    EXPECT_EQ (shown(), std::make_pair (juce::String ("120 BPM"), 0xffffffffu));
    // The panel holds a plain pointer to the link manager, so it goes before the manager is shut
    // down and released.
    panel.reset();
    link->shutdown();
}

TEST_F (RightPanelTest, TheTempoShownIsTheTempoHeard)
{
    // A 120 BPM loop the library holds at 95 from its name, and a file at 120 that turns to
    // 180 in bar 2: the panel shows the file's own tempo as it plays, never the table's.
    auto& p = makePanel();
    AudioOutputManager output;
    PlaybackEngine engine;
    // Time moves only when the test advances this clock, so the position in the song does not
    // depend on the machine's speed.
    ManualPlaybackClock clock;
    output.setClock (clock);
    output.initialiseOffline (44100.0, 512);
    output.setPlaybackEngine (&engine);
    engine.setAudioOutputManager (&output);
    engine.setClock (clock);
    p.setAudioOutputManager (&output);
    p.setPlaybackEngine (&engine);
    // Connects the engine's report of a changed tempo to the panel's text, so the checks after
    // play() need no refresh of their own.
    engine.onTempoDisplayChanged = [&p] (double) { p.updateTempoDisplay(); };

    // Sixteen beats fill the four bars that infoFor claims.
    std::vector<std::pair<int, int>> beats (16, {1, 60});
    const auto loop = writeMidi (scratch / "Loop_95bpm.mid", beats, 120.0);
    auto info = infoFor (loop);
    // Three sources now disagree: the row says 95, the file 120, and the engine has nothing loaded
    // yet.
    info.tempo = 95;
    p.setSelectedFile (5, info);
    EXPECT_EQ (p.getTempoValue().getText(), "120 BPM") << "selected, not yet loaded";
    // The master tempo replaces the file's own in the text and is named as its source. It is
    // switched off again before the speed is tried.
    engine.setMasterTempo (true, 95.0);
    p.updateTempoDisplay();
    EXPECT_EQ (p.getTempoValue().getText(), "95 BPM (Master)");
    engine.setMasterTempo (false, 95.0);
    engine.setSpeedMultiplier (2.0);
    ASSERT_TRUE (engine.loadFileFromPath (loop.getFullPathName()));
    engine.play();
    EXPECT_EQ (p.getTempoValue().getText(), "240 BPM (2.00x)") << "loaded and playing";
    engine.stop();
    engine.setSpeedMultiplier (1.0);

    juce::MidiMessageSequence track;
    // 333333 microseconds a beat is 180 BPM, set at tick 1920 where bar 2 begins. The first bar
    // has no tempo event and runs at the standard 120.
    track.addEvent (juce::MidiMessage::tempoMetaEvent (333333), 1920.0);
    for (int beat = 0; beat < 16; ++beat)
        MidiFixtureKit::addNote (track, 1, 60, beat * 480.0, 240.0);
    const auto late = scratch / "late.mid";
    ASSERT_TRUE (MidiFixtureKit::writeTracks (late, {track}));
    p.setSelectedFile (6, infoFor (late));
    EXPECT_EQ (p.getTempoValue().getText(), "120 BPM");
    ASSERT_TRUE (engine.loadFileFromPath (late.getFullPathName()));
    engine.play();
    juce::AudioBuffer<float> buffer (2, 512);
    // 300 blocks of 512 samples last about 3.48 seconds. Bar 1 takes 2 seconds at 120 BPM, so
    // playback is well past the change.
    for (int block = 0; block < 300; ++block) // 3.5 s: into bar 2
    {
        output.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 512));
        // Advances by exactly the length of the block just rendered, which keeps the clock and the
        // audio in step.
        clock.advance (512.0 / 44100.0);
        if (block % 3 == 0)
            engine.timerCallback();
    }
    EXPECT_EQ (p.getTempoValue().getText(), "180 BPM");
    engine.stop();
    EXPECT_EQ (p.getTempoValue().getText(), "120 BPM") << "back at the start";

    // Engine and output point at each other, so both links are cut before either of these locals
    // is destroyed.
    engine.setAudioOutputManager (nullptr);
    output.setPlaybackEngine (nullptr);
}

TEST_F (RightPanelTest, UnderLinkASelectedFileStartsTheSessionAtItsOwnTempo)
{
    std::shared_ptr<SafeLinkManager> link;
    if (! NetworkIsolation::runIsolated ([&] {
            // Starts at 100, a tempo that neither the file nor its row has, so a later 120 must
            // have come from the file.
            link = SafeLinkManager::create (100.0);
            link->setLocalAudioMode (SafeLinkManager::LocalMode::InternalSynth);
            link->enable (true);
        }))
        GTEST_SKIP() << "no network namespace for Link here";

    auto& p = makePanel();
    AudioOutputManager output;
    PlaybackEngine engine;
    // The engine shares ownership of the manager, while the panel gets a plain pointer to it
    // below.
    engine.setLinkManager (link);
    p.setAudioOutputManager (&output);
    p.setPlaybackEngine (&engine);
    p.setAbletonLinkManager (link.get());

    // Held at 95 by its name, played at its own 120: the peers get 120.
    auto info = infoFor (writeMidi (scratch / "Loop_95bpm.mid", {{1, 60}}, 120.0));
    info.tempo = 95;
    p.setSelectedFile (5, info);
    // The new tempo may take a moment to appear in the session, so the test polls for at most 500
    // times 10 milliseconds, five seconds in all.
    for (int tries = 0; tries < 500 && std::abs (link->getTempo() - 120.0) > 1.0e-3; ++tries)
        juce::Thread::sleep (10);
    EXPECT_NEAR (link->getTempo(), 120.0, 1.0e-3);
    p.updateTempoDisplay();
    EXPECT_EQ (p.getTempoValue().getText(), "120.0 BPM (Link)");

    panel.reset();
    link->shutdown();
}

TEST_F (RightPanelTest, QuickRatingNeedsASelectedFileAndQuickTagOnlyLogs)
{
    auto& p = makePanel();
    // Collects the panel's message dialogs into a list of its own, so deleting them later does not
    // disturb a walk over the panel's children.
    const auto dialogs = [&] {
        std::vector<juce::Component*> found;
        for (auto* child : p.getChildren())
            if (dynamic_cast<TessaroMessageDialog*> (child) != nullptr)
                found.push_back (child);
        return found;
    };
    p.startQuickRatingMode();
    p.startQuickTagMode();
    EXPECT_TRUE (dialogs().empty());

    select (writeMidi (scratch / "Rated.mid", {{1, 60}}));
    p.startQuickRatingMode();
    p.startQuickTagMode();
    const auto shown = dialogs();
    // One dialog for two requests: it belongs to the rating, as the tag request opens none.
    ASSERT_EQ (shown.size(), 1u);
    for (auto* dialog : shown)
        delete dialog;
}

TEST_F (RightPanelTest, QuickRatingTakesTheDigitKeysOnceItsNoteIsClosed)
{
    TESSARO_REQUIRE_DISPLAY();
    auto& p = makePanel (250, 700);
    select (writeMidi (scratch / "Rated.mid", {{1, 60}}));
    std::vector<int> ratings;
    p.onRatingChanged = [&] (juce::String, int stars) { ratings.push_back (stars); };
    // Puts the panel on the desktop as a window of its own. Without a peer it could not hold the
    // keyboard focus or receive a key press.
    p.addToDesktop (0);
    p.setVisible (true);

    // The note says the digits rate the file: after it is closed they must. Tests run
    // side by side on one display, where another's window may take the focus at any
    // moment: a try that lost it is made again before it counts.
    bool starsFocused = false;
    for (int attempt = 0; attempt < 3 && ratings != std::vector<int> ({4}); ++attempt)
    {
        if (! DialogTestHelpers::takeKeyboardFocus (p))
            GTEST_SKIP() << "another window kept the display's focus";
        // Emptied on each try, so a rating from an earlier try cannot add to this one.
        ratings.clear();
        p.startQuickRatingMode();
        auto* note = DialogTestHelpers::findChild<TessaroMessageDialog> (p);
        ASSERT_NE (note, nullptr);
        // Closing the note is the step that has to pass the focus to the stars.
        note->keyPressed (DialogTestHelpers::escape);
        starsFocused = p.getRatingStars().hasKeyboardFocus (false);
        // The key goes in through the window's peer and not to the stars directly, so it arrives
        // only if the focus really is there.
        p.getPeer()->handleKeyPress (juce::KeyPress ('4', {}, '4'));
        TestHelpers::pumpUntil ([] { return false; }, 50);
    }
    EXPECT_TRUE (starsFocused);
    EXPECT_EQ (ratings, std::vector<int> ({4}));
    p.removeFromDesktop();
}

TEST_F (RightPanelTest, RatingAFileKeepsTheNotesBeingTyped)
{
    auto& p = makePanel();
    const auto file = writeMidi (scratch / "Noted.mid", {{1, 60}});
    select (file);
    std::vector<std::pair<juce::String, juce::String>> savedNotes;
    std::vector<int> ratings;
    p.onDescriptionChanged = [&] (const juce::String& path, const juce::String& text) {
        savedNotes.emplace_back (path, text);
    };
    p.onRatingChanged = [&] (juce::String, int stars) { ratings.push_back (stars); };

    // Typed but not yet saved: a click on the stars keeps the editor focused.
    p.getNotesEditor().setText ("bridge idea", false);
    // The text above was set without a change message, so the one save counted below must come
    // from the rating and not from the typing.
    p.getRatingStars().onRatingChanged (4);

    // The editor still holds the text: the save does not refill it from the library's older notes.
    EXPECT_EQ (p.getNotesEditor().getText(), "bridge idea");
    ASSERT_EQ (savedNotes.size(), 1u);
    EXPECT_EQ (savedNotes[0].first, file.getFullPathName());
    EXPECT_EQ (savedNotes[0].second, "bridge idea");
    EXPECT_EQ (ratings, std::vector<int> ({4}));
}

TEST_F (RightPanelTest, InstrumentChooserColoursAndFonts)
{
    auto& p = makePanel();
    auto& combo = p.getInstrumentCombo();
    const struct
    {
        int id;
        juce::uint32 colour;
    } colours[] = {{juce::ComboBox::backgroundColourId, 0xff2a2a2a}, {juce::ComboBox::textColourId, 0xffe8e8e8}, {juce::ComboBox::outlineColourId, 0xff555555}, {juce::ComboBox::arrowColourId, 0xffb0b0b0}, {juce::ComboBox::buttonColourId, 0xff2a2a2a}};
    for (const auto& c : colours)
        EXPECT_EQ (combo.findColour (c.id).getARGB(), c.colour) << c.id;

    // The open list takes its fonts and colours from the chooser's look and feel, so they are
    // checked there and not on the chooser.
    auto& laf = combo.getLookAndFeel();
    EXPECT_FLOAT_EQ (laf.getComboBoxFont (combo).getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (laf.getPopupMenuFont().getHeight(), 12.0f);
    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId).getARGB(), 0xff1e1e1eu);
    EXPECT_EQ (laf.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xff333350u);
    EXPECT_EQ (laf.findColour (juce::PopupMenu::textColourId).getARGB(), 0xffe8e8e8u);
    EXPECT_EQ (laf.findColour (juce::PopupMenu::highlightedTextColourId).getARGB(), 0xffffffffu);
}

TEST_F (RightPanelTest, OpenStackDrawerHoldsChordFit)
{
    auto& p = makePanel (300);
    FakeDrawer drawer;
    p.setMidiStackComponent (&drawer);
    select (writeMidi (scratch / "Held.mid", {{1, 60}}));

    p.toggleMidiStack();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return p.getMidiStackAnimProgress() >= 1.0f; }));
    // The drawer controls chord fit while it is open, so the panel's own button is disabled and
    // its caption gives the reason.
    EXPECT_FALSE (p.getVivarOraButton().isEnabled());
    EXPECT_EQ (p.getVivarOraButton().getTooltip(), "VivarOra is controlled by the MidiStack while it is open.");
    EXPECT_EQ (p.getVivarOraButton().text, "Chord Fit\nin MidiStack") << "the greyed button says why itself";
    // The new state is remembered without touching the caption; it appears when the drawer closes.
    p.updateVivarOraButtonText (true);
    EXPECT_EQ (p.getVivarOraButton().text, "Chord Fit\nin MidiStack");
    p.setSize (250, 900); // a narrow relayout keeps the reason
    EXPECT_EQ (p.getVivarOraButton().getTooltip(), "VivarOra is controlled by the MidiStack while it is open.");

    p.toggleMidiStack();
    // Waits for the drawer to be hidden, which comes at the end of the slide and hands the button
    // back.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! drawer.isVisible(); }));
    EXPECT_TRUE (p.getVivarOraButton().isEnabled());
    EXPECT_EQ (p.getVivarOraButton().text, "Chord Fit\nON") << "the state set meanwhile";
    p.setMidiStackComponent (nullptr);
}

// The drawer hides the canvas: a file chosen meanwhile is drawn once the drawer closes,
// instead of the canvas saying that no file is selected, or showing the one before.
TEST_F (RightPanelTest, AFileSelectedWhileTheDrawerIsOpenIsDrawnOnceItCloses)
{
    ThumbnailIntegrator integrator;
    ASSERT_TRUE (integrator.initialize());
    ProgressCoordinator coordinator;
    FakeDrawer drawer;
    auto& p = makePanel (300);
    // The panel goes before the services it was handed, whichever way the test ends.
    const struct Release
    {
        // Refers to the fixture's pointer. The guard is declared after the services and the
        // drawer, so its destructor runs before theirs, also when an ASSERT returns early.
        std::unique_ptr<RightPanel>& panel;
        ~Release()
        {
            // The drawer is taken out first, while the panel is still whole.
            panel->setMidiStackComponent (nullptr);
            panel.reset();
        }
    } release{panel};
    p.setThumbnailIntegrator (&integrator);
    p.setProgressCoordinator (&coordinator);
    p.setMidiStackComponent (&drawer);
    const auto first = writeMidi (scratch / "First.mid", {{1, 40}});
    // High notes and more of them, so the second picture cannot match the first by chance.
    const auto second = writeMidi (scratch / "Second.mid", {{1, 90}, {1, 91}, {1, 92}});
    const auto setDrawer = [&] (bool open) {
        // Toggles only when the state differs, so the helper can be called with either value at
        // any time, and then waits for the slide to reach its exact end.
        if (p.midiStackVisible != open)
            p.toggleMidiStack();
        return TestHelpers::pumpUntil ([&] { return p.getMidiStackAnimProgress() == (open ? 1.0f : 0.0f); });
    };
    const auto& canvas = p.getCanvas();

    // Nothing was shown before the drawer opened.
    ASSERT_TRUE (setDrawer (true));
    select (first, 11);
    ASSERT_TRUE (setDrawer (false));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return canvas.getImage().isValid(); }));
    // Images share their pixels when copied plainly. A deep copy keeps the first picture as it
    // was, even if the canvas draws over its image.
    const auto firstPicture = canvas.getImage().createCopy();

    // Another file was shown before.
    ASSERT_TRUE (setDrawer (true));
    select (second, 12);
    ASSERT_TRUE (setDrawer (false));
    // A valid picture is not enough, because the old one may still be showing; it must also differ
    // from the first file's.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return canvas.getImage().isValid() && ! PixelHelpers::sameImages (canvas.getImage(), firstPicture); }));
}

TEST_F (RightPanelTest, TransformButtonCaptions)
{
    auto& p = makePanel (300);
    const struct
    {
        // Roots wrap around the octave in both directions: 14 is 2 and reads as D, and -3 is 9 and
        // reads as A. With the shift off, root and scale do not show.
        bool enabled;
        int root;
        const char* scale;
        const char* caption;
    } cases[] = {{true, 14, "mel_minor", "Key Shift\nD Mel minor"},
                 {true, 9, "major", "Key Shift\nA Major"},
                 {true, -3, "harm_minor", "Key Shift\nA Harm minor"},
                 {false, 9, "major", "Key Shift\nOFF"}};
    for (const auto& c : cases)
    {
        p.updateKeyShiftButtonText (c.enabled, c.root, c.scale);
        EXPECT_EQ (p.getKeyShiftButton().text, c.caption);
        EXPECT_EQ (p.getKeyShiftButton().isActive, c.enabled);
        EXPECT_FALSE (p.getKeyShiftButton().iconOnly);
    }

    // In a narrow panel the new caption shows as icon and tooltip.
    p.setSize (265, 900);
    // Forces the labelled form first, so the caption update itself has to bring the icon form back
    // in this narrow panel.
    p.getVivarOraButton().setIconOnly (false);
    p.updateVivarOraButtonText (true);
    EXPECT_TRUE (p.getVivarOraButton().iconOnly);
    EXPECT_EQ (p.getVivarOraButton().getTooltip(), "Chord Fit\nON");
    p.updateKeyShiftButtonText (true, 2, "dorian");
    EXPECT_EQ (p.getKeyShiftButton().getTooltip(), "Key Shift\nD Dorian");
}

TEST_F (RightPanelTest, PianoRollOffersADrumMappedNameOnlyWithDrumMappingOn)
{
    const juce::Time day (2026, 2, 9, 12, 0); // 9 March: months count from 0
    const struct
    {
        // The mapping loses its folder and its .csv in either case; when nothing is left,
        // "DrumMap" takes its place. Only the song's last extension is cut, so "v1.2 take.mid"
        // keeps its inner dot.
        const char* file;
        const char* mapping;
        const char* expected;
    } names[] = {{"Groove 12.mid", "/maps/Rock Kit.csv", "Groove 12_Rock Kit_20260309.mid"},
                 {"Groove 12.mid", "Rock Kit.CSV", "Groove 12_Rock Kit_20260309.mid"},
                 {"Groove 12.mid", "", "Groove 12_DrumMap_20260309.mid"},
                 {"v1.2 take.mid", ".csv", "v1.2 take_DrumMap_20260309.mid"},
                 {"NoExtension", "Jazz", "NoExtension_Jazz_20260309.mid"}};
    for (const auto& n : names)
        EXPECT_EQ (RightPanel::drumMappedDisplayName (n.file, n.mapping, day), n.expected) << n.file << " " << n.mapping;

    auto record = config->getConfiguration();
    record.activeDrumMappingFile = "Rock Kit.csv";
    record.drumMappingEnabled = false;
    config->saveConfiguration (record);
    auto& p = makePanel();
    auto alive = std::make_shared<bool> (false);
    FakePianoRoll* roll = nullptr;
    useFakePianoRolls (alive, roll);
    const auto file = writeMidi (scratch / "Groove 12.mid", {{10, 36}});
    select (file);
    p.openPianoRollModal();
    ASSERT_NE (roll, nullptr);
    // With the mapping off no name is offered, although a mapping file is chosen, and the piano
    // roll gets the library's own path.
    EXPECT_TRUE (roll->displayName.isEmpty());
    EXPECT_EQ (roll->displayPath, file.getFullPathName());
    p.closePianoRollModal();
    // Lets the first piano roll be deleted before a second one is made.
    pumpMessages();

    p.setDrumMappingToggleState (true);
    p.openPianoRollModal();
    EXPECT_EQ (roll->displayName,
               RightPanel::drumMappedDisplayName ("Groove 12.mid", "Rock Kit.csv", juce::Time::getCurrentTime()));
    p.closePianoRollModal();
}

TEST_F (RightPanelTest, ThePianoRollHearsWhatTheCopyItShowsHolds)
{
    auto record = config->getConfiguration();
    record.activeDrumMappingFile = "Rock Kit.csv";
    // The panel's own toggle off, whatever a test before left in the settings: the copy
    // maps through the processing settings below.
    record.drumMappingEnabled = false;
    config->saveConfiguration (record);
    auto& p = makePanel();
    auto alive = std::make_shared<bool> (false);
    FakePianoRoll* roll = nullptr;
    useFakePianoRolls (alive, roll);
    bool keyShift = false;
    // The flag is captured by reference, so each case below changes what the panel is told without
    // setting the callback again.
    p.getProcessingSettings = [&keyShift] {
        ProcessedCopyWriter::Settings s;
        s.drumMap[36] = {38};
        s.drumMappingEnabled = true;
        s.keyShiftEnabled = keyShift;
        s.algorithm = "transpose";
        s.targetRoot = 2;
        return s;
    };

    const struct
    {
        // Drum mapping applies to channel 10. The last case has key 36 on channel 1, so the map
        // finds nothing to change and its name must not be listed.
        std::vector<std::pair<int, int>> notes;
        bool keyShift;
        juce::StringArray holds;
    } cases[] = {
        {{{10, 36}, {1, 60}}, false, {"Rock Kit"}},
        {{{10, 36}, {1, 60}}, true, {"keyshift", "Rock Kit"}},
        {{{1, 36}, {1, 60}}, true, {"keyshift"}}, // a song without drums: the mapping changed nothing
    };
    for (const auto& c : cases)
    {
        keyShift = c.keyShift;
        // All cases use the same path, which works because writeMidi deletes the file before it
        // writes the new notes.
        select (writeMidi (scratch / "Song.mid", c.notes));
        p.openPianoRollModal();
        ASSERT_NE (roll, nullptr);
        EXPECT_TRUE (juce::File (roll->displayPath).getFileName().startsWith ("Tessaro_Processed_"));
        EXPECT_EQ (roll->displayName, "Song.mid") << "titled by the file, not the copy";
        EXPECT_EQ (roll->copyHolds, c.holds) << c.holds.joinIntoString (",");
        p.closePianoRollModal();
        pumpMessages();
    }

    // Following the selection it shows the library's own file, which holds nothing.
    p.openPianoRollModal();
    // Selecting while the piano roll is open passes the new file to it through setFile, and no
    // list of changes follows.
    select (writeMidi (scratch / "Other.mid", {{10, 36}}), 6);
    EXPECT_TRUE (roll->copyHolds.isEmpty());
    p.closePianoRollModal();
}

TEST_F (RightPanelTest, OutputChoiceFillsPresetsAndLaysOutWhatItShows)
{
    pluginConnected = true;
    auto& p = makePanel (300, 1000);
    AudioOutputManager output;
    // Sets the outputs up without an audio device; the internal synthesizer whose presets are
    // listed below comes with it.
    output.initialiseOffline (44100.0, 512);
    p.setAudioOutputManager (&output);
    auto& selector = p.getAudioModeSelector();
    // A real click moves the selector and then calls back. Both halves are done by hand, as
    // setting the segment alone would leave the panel's layout unchanged.
    const auto choose = [&] (int segment) {
        selector.setSelectedSegment (segment);
        selector.onSegmentSelected (segment);
    };
    // A visible control can still have empty bounds or lie outside the panel, so all of it is
    // checked: shown, sized, below the selector and inside.
    const auto placedBelowSelector = [&] (juce::Component& c) {
        return c.isVisible() && ! c.getBounds().isEmpty() && c.getY() >= selector.getBottom() &&
               p.getLocalBounds().contains (c.getBounds());
    };

    // Internal Synth lists the synthesizer's presets with the second one chosen.
    ASSERT_EQ (selector.getSelectedSegment(), 1);
    auto& grid = p.getPresetGrid();
    EXPECT_EQ ((int) grid.getButtons().size(), output.getInternalSynth()->getConfigurablePresetNames().size());
    EXPECT_GE (grid.getButtons().size(), 2u);
    EXPECT_EQ (grid.getSelectedIndex(), 1);
    EXPECT_TRUE (placedBelowSelector (grid));

    // A preset the user picked stays shown when the grid is refilled with the same names.
    int picked = -1;
    p.onSynthPresetChanged = [&] (int preset) { picked = preset; };
    grid.setSelectedIndex (3);
    grid.onPresetSelected (3);
    EXPECT_EQ (picked, 3);
    // Leaving the internal synthesizer and coming back fills the grid again, which must not return
    // it to the second preset.
    choose (3);
    choose (1);
    EXPECT_EQ (grid.getSelectedIndex(), 3);

    choose (2);
    EXPECT_FALSE (grid.isVisible());
    EXPECT_TRUE (placedBelowSelector (p.getInstrumentCombo()));

    choose (0);
    auto& sync = p.getDawSyncToggle();
    EXPECT_TRUE (placedBelowSelector (sync));
    EXPECT_FALSE (p.getForceSyncButton().isVisible());
    // The state is set silently and the callback run after it, the order a click on the toggle
    // follows. The Force Sync button appears only with sync on.
    sync.setToggleState (true, juce::dontSendNotification);
    sync.onClick();
    EXPECT_TRUE (placedBelowSelector (p.getForceSyncButton()));
    EXPECT_TRUE (placedBelowSelector (p.getDawTransportToggle()));
}

TEST_F (RightPanelTest, EveryControlCanBeScrolledToInAShortWindow)
{
    pluginConnected = true;
    auto& p = makePanel();
    AudioOutputManager output;
    output.initialiseOffline (44100.0, 512);
    p.setAudioOutputManager (&output);
    FakeDrawer drawer;
    p.setMidiStackComponent (&drawer);
    select (writeMidi (scratch / "Scrolled.mid", {{1, 60}}));
    auto& selector = p.getAudioModeSelector();
    auto record = config->getConfiguration();
    record.dawSyncEnabled = true; // the plug-in mode's fullest form
    config->saveConfiguration (record);

    RightPanelScroller scroller (p);
    auto& view = scroller.getViewport();

    // The right panel of a 900 x 600 window, then of the window at its smallest (400 x 300).
    for (const auto size : {juce::Point<int> (221, 576), juce::Point<int> (96, 276)})
    {
        // In the wide case each visible control must have a size. At 96 pixels some may be
        // squeezed to nothing, which is accepted.
        const bool roomy = size.x > 200;
        scroller.setSize (size.x, size.y);
        for (int segment : {0, 1, 2, 3})
        {
            SCOPED_TRACE (juce::String (size.x) + " wide, segment " + juce::String (segment));
            selector.setSelectedSegment (segment);
            selector.onSegmentSelected (segment);
            // If the panel fitted, nothing would scroll and the checks below would prove little.
            ASSERT_GT (p.getHeight(), size.y) << "the panel's layout is taller than the window here";
            // The scroll bar takes its width from the panel instead of covering the controls at
            // the right edge.
            EXPECT_EQ (p.getWidth(), size.x - view.getScrollBarThickness());

            for (auto* child : p.getChildren())
            {
                if (! child->isVisible() || child == &drawer)
                    continue;
                const auto bounds = child->getBounds();
                SCOPED_TRACE (child->getName() + " " + bounds.toString());
                EXPECT_TRUE (p.getLocalBounds().contains (bounds));
                // Brings the control's top to the top of the view, or as near as the end of the
                // scrolling range allows.
                view.setViewPosition (0, bounds.getY());
                // Dropping the width leaves a check of the height: the control must be visible
                // from top to bottom, unless it is taller than the window itself.
                EXPECT_TRUE (view.getViewArea().contains (bounds.withWidth (0)) || bounds.getHeight() > size.y);
                if (roomy)
                {
                    EXPECT_FALSE (bounds.isEmpty());
                }
            }
            if (roomy)
            {
                EXPECT_EQ (p.getRatingStars().getWidth(), 120); // the fifth star is whole
            }
            // The drawer bar stays at the foot, below the scrolling.
            EXPECT_EQ (scroller.getDrawerBar().getBounds(), juce::Rectangle<int> (0, size.y - 44, size.x, 44));
            // The scrolling part ends where the bar begins, so no control can be hidden behind it.
            EXPECT_EQ (view.getBottom(), size.y - 44);
        }
    }

    // A window tall enough shows the panel whole, without a scroll bar, above the bar.
    selector.setSelectedSegment (3);
    selector.onSegmentSelected (3);
    // Of the 1200 pixels 44 go to the bar, and the remaining 1156 hold the whole panel at its full
    // width.
    scroller.setSize (300, 1200);
    EXPECT_EQ (p.getBounds(), scroller.getLocalBounds().withTrimmedBottom (44));
    p.setMidiStackComponent (nullptr);
}

namespace
{
/** Whether a text in the panel's 12-pixel font shows whole in a box: on one line, or
    wrapped at the box's width into lines that all fit its height. */
bool showsWhole (const juce::String& text, float width, float height)
{
    // The size has to match the font the panel draws with, or the widths measured here say nothing
    // about the screen.
    const juce::Font font (12.0f);
    if (font.getStringWidthFloat (text) <= width)
        return height >= font.getHeight();

    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, text, 0.0f, 0.0f, width, juce::Justification::left);
    // Each line has a baseline of its own, so the number of distinct baselines is the number of
    // lines.
    std::set<float> baselines;
    for (const auto& glyph : glyphs)
    {
        // A single word wider than the box cannot wrap and sticks out at the right. The small
        // allowance absorbs rounding.
        if (glyph.getRight() > width + 0.01f)
            return false;
        baselines.insert (glyph.getBaselineY());
    }
    // Two lines of the 12 pixel font need 24 pixels of height.
    return (float) baselines.size() * font.getHeight() <= height;
}
} // namespace

TEST_F (RightPanelTest, PlugInRowsShowTheirWholeTexts)
{
    pluginConnected = true;
    auto& p = makePanel();
    AudioOutputManager output;
    output.initialiseOffline (44100.0, 512);
    p.setAudioOutputManager (&output);
    FakeDrawer drawer;
    p.setMidiStackComponent (&drawer);
    auto record = config->getConfiguration();
    record.dawSyncEnabled = true; // every row of the plug-in mode shows
    config->saveConfiguration (record);
    RightPanelScroller scroller (p);
    auto& selector = p.getAudioModeSelector();

    auto& sync = p.getDawSyncToggle();
    auto& transport = p.getDawTransportToggle();
    auto& force = p.getForceSyncButton();

    // The right panel of a first window on a 900 x 600 screen, then of the default window.
    for (const auto size : {juce::Point<int> (221, 576), juce::Point<int> (296, 732)})
    {
        SCOPED_TRACE (juce::String (size.x) + " wide");
        scroller.setSize (size.x, size.y);
        selector.setSelectedSegment (0);
        selector.onSegmentSelected (0);
        // Hidden rows would pass the measurements below without meaning anything, so their
        // presence comes first.
        ASSERT_TRUE (sync.isVisible() && transport.isVisible() && force.isVisible());

        // The toggles' text starts 23 pixels in and ends 2 before the edge.
        for (auto* toggle : {&sync, &transport})
            EXPECT_TRUE (showsWhole (toggle->getButtonText(), (float) toggle->getWidth() - 25.0f, (float) toggle->getHeight()))
                << toggle->getButtonText() << " in " << toggle->getBounds().toString();

        // Force Sync's caption has the width left of its 20-pixel icon column, inside 5-pixel margins.
        EXPECT_TRUE (showsWhole (force.text, (float) force.getWidth() - 30.0f, (float) force.getHeight() - 6.0f))
            << force.getBounds().toString();

        const juce::Rectangle<int> rows[] = {sync.getBounds(), transport.getBounds(), force.getBounds()};
        for (const auto& row : rows)
            EXPECT_TRUE (p.getLocalBounds().contains (row)) << row.toString();
        // Three rows make three pairs, and none may overlap.
        EXPECT_FALSE (rows[0].intersects (rows[1]) || rows[0].intersects (rows[2]) || rows[1].intersects (rows[2]));
        // The channel chooser starts below whichever of the two ends lower, so the check holds
        // whether they share a line or not.
        EXPECT_GE (p.getPreviewChannelCombo().getY(), juce::jmax (rows[1].getBottom(), rows[2].getBottom()));
    }
    p.setMidiStackComponent (nullptr);
}

TEST_F (RightPanelTest, TheClosedDrawersBarShowsAtTheFootOfAShortWindowAndOpensTheDrawer)
{
    TESSARO_REQUIRE_DISPLAY();
    auto& p = makePanel();
    FakeDrawer drawer;
    p.setMidiStackComponent (&drawer);
    select (writeMidi (scratch / "Short.mid", {{1, 60}}));

    // The right side of a 1200 x 800 window, then of one 600 high.
    for (const int height : {776, 576})
    {
        SCOPED_TRACE (height);
        // A new scroller for each height takes in the same panel, which must therefore be closed
        // again at the end of the round.
        RightPanelScroller scroller (p);
        scroller.setSize (300, height);

        // A click on the foot of the right side, as the window system delivers it, opens the drawer.
        DrawerTest::PeerPointer pointer (scroller);
        // The bar is 44 pixels high, so 22 above the foot is its middle.
        pointer.click ({150, height - 22});
        ASSERT_TRUE (p.midiStackVisible);
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return p.getMidiStackAnimProgress() >= 1.0f; }));

        // Open, the drawer takes the foot of the view, which no longer scrolls.
        EXPECT_FALSE (scroller.getDrawerBar().isVisible());
        // The panel now covers the whole scroller, including the 44 pixels that the bar had.
        EXPECT_EQ (p.getBounds(), scroller.getLocalBounds());
        EXPECT_EQ (drawer.getBottom(), height - 8);

        p.toggleMidiStack();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return p.getMidiStackAnimProgress() <= 0.0f; }));
        EXPECT_TRUE (scroller.getDrawerBar().isVisible());
    }
    p.setMidiStackComponent (nullptr);
}

// The tools and the Internal Synth's presets fill the whole right side of the shortest
// window the application allows: the open drawer must still show its header, the one
// place that closes it again.
TEST_F (RightPanelTest, TheOpenDrawerKeepsItsHeaderInTheShortestWindow)
{
    auto& p = makePanel();
    AudioOutputManager output;
    output.initialiseOffline (44100.0, 512);
    p.setAudioOutputManager (&output);
    // The internal synthesizer's preset grid makes this form tall, which leaves the drawer the
    // least room.
    p.getAudioModeSelector().setSelectedSegment (1);
    p.handleAudioModeChanged (1);
    FakeDrawer drawer;
    p.setMidiStackComponent (&drawer);

    // The right side of a window 300 high (its status bar takes 24), then of one a little taller.
    for (const auto size : {juce::Point<int> (200, 276), juce::Point<int> (300, 276), juce::Point<int> (200, 300)})
    {
        SCOPED_TRACE (size.toString());
        RightPanelScroller scroller (p);
        scroller.setSize (size.x, size.y);
        p.toggleMidiStack();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return p.getMidiStackAnimProgress() >= 1.0f; }));

        EXPECT_TRUE (drawer.isVisible());
        EXPECT_EQ (drawer.getBottom(), size.y - 8);
        // The drawer could end in the right place and still be squashed to nothing, so its height
        // is checked as well as its foot.
        EXPECT_GE (drawer.getHeight(), 44) << "a header strip of 28 and a margin show whole";

        // Toggling works from the current state, so the drawer has to be closed before the next
        // size opens it.
        p.toggleMidiStack();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return p.getMidiStackAnimProgress() <= 0.0f; }));
    }
    p.setMidiStackComponent (nullptr);
}

// The "Audio Output" heading and the Link toggle beside it share a row only where both
// fit; a narrower panel puts the toggle on a row of its own, with the drawer open or not.
TEST_F (RightPanelTest, TheLinkToggleNeverOverlapsTheAudioOutputHeading)
{
    auto& p = makePanel (300, 900);
    AudioOutputManager output;
    output.initialiseOffline (44100.0, 512);
    p.setAudioOutputManager (&output);
    p.getAudioModeSelector().setSelectedSegment (1);
    p.handleAudioModeChanged (1);
    FakeDrawer drawer;
    p.setMidiStackComponent (&drawer);

    // The heading is found by its component name, and the ASSERT below stops the test before a
    // null pointer is used.
    juce::Component* heading = nullptr;
    for (auto* child : p.getChildren())
        if (child->getName() == "AudioOutputLabel")
            heading = child;
    ASSERT_NE (heading, nullptr);
    const auto& link = p.getAbletonLinkToggle();
    const auto& selector = p.getAudioModeSelector();

    // 265 is the widest panel whose content is too narrow for both on one row.
    const std::pair<int, bool> widths[]{{200, true}, {265, true}, {266, false}, {300, false}};
    for (const bool open : {false, true})
    {
        if (open)
        {
            p.toggleMidiStack();
            ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return p.getMidiStackAnimProgress() >= 1.0f; }));
        }
        for (const auto& [width, ownRow] : widths)
        {
            SCOPED_TRACE (juce::String (open ? "open, " : "closed, ") + juce::String (width) + " wide");
            p.setSize (width, 900);
            // Changing the width must not alter the form, or the second round would measure the
            // closed layout again.
            ASSERT_EQ (p.isInDrawerForm(), open);
            ASSERT_TRUE (link.isVisible());

            EXPECT_FALSE (heading->getBounds().intersects (link.getBounds()))
                << heading->getBounds().toString() << " / " << link.getBounds().toString();
            // On a row of its own the toggle starts at or below the heading's bottom; sharing a
            // row it starts above that.
            EXPECT_EQ (link.getY() >= heading->getBottom(), ownRow) << link.getBounds().toString();
            // The selector follows the lower of the two, so an extra row pushes it down instead of
            // running into it.
            EXPECT_GE (selector.getY(), juce::jmax (heading->getBottom(), link.getBottom()));
            EXPECT_LE (link.getRight(), width);
        }
    }
    p.setMidiStackComponent (nullptr);
}

TEST_F (RightPanelTest, TheClosedDrawerBarMarksUnsavedSetChangesAsTheOpenDrawerDoes)
{
    auto& p = makePanel (300, 700);
    FakeDrawer drawer;
    p.setMidiStackComponent (&drawer);

    // The open drawer writes the set's name in 0xffd4a84a, with " *", while it is unsaved.
    const auto markedPixels = [&] (bool unsaved) {
        drawer.unsaved = unsaved;
        // Only the bar is painted, into an image of its own size, so nothing else in the panel can
        // add pixels of this colour.
        juce::Image image (juce::Image::ARGB, 300, 44, true);
        {
            // The inner scope ends the drawing before the pixels are read.
            juce::Graphics g (image);
            p.paintDrawerBar (g, image.getBounds());
        }
        int marked = 0;
        // Only the part from x = 130 on is searched. The tolerance of 12 takes in pixels that
        // smoothing has shifted slightly from the pure colour.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 130; x < image.getWidth(); ++x)
                if (PixelHelpers::near (image.getPixelAt (x, y), 0xffd4a84a, 12))
                    ++marked;
        return marked;
    };
    EXPECT_EQ (markedPixels (false), 0);
    EXPECT_GT (markedPixels (true), 0);

    p.setMidiStackComponent (nullptr);
}
