/*
 * Runs the variations window: it shows a source MIDI file, reads the controls into settings,
 * starts a run on a worker thread and turns the results into cards to play, loop, drag, keep,
 * recycle or send to the stack. variations holds the results in order of arrival, and a card's
 * index is its position there; -1 stands for the source and -2 for no open piano roll. Events of
 * the run reach the window only as messages posted to the message thread. Results lie in a
 * temporary folder until keepInSession() copies them, and a new run or closing the window deletes
 * the temporary files.
 */
#include "VariationsModal.h"

#include "ThumbnailLoopBinder.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "generation/AlgorithmManager.h"
#include "generation/MagentaAIAlgorithm.h"
#include "library/drives/AwayPlaces.h"
#include "library/store/SqliteDatabase.h"
#include "link/AppIPCServer.h"
#include "midi/MidiFileUtils.h"
#include "panels/RightPanelIcons.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"
#include "playback/AudioOutputManager.h"
#include "playback/LoopRegionCut.h"
#include "playback/LoopRegionStore.h"
#include "playback/LoopRegionSync.h"
#include "playback/OutputKeys.h"
#include "playback/PlaybackSpan.h"
#include "table/DragOperationHandler.h"
#include "thumbnails/ThumbnailGenerator.h"
#include "ui/TessaroMessageDialog.h"
#include "variations/GenerationsManager.h"
#include "variations/VariationDrumCopy.h"
#include "variations/VariationRunner.h"
#include "variations/VariationStackRow.h"

#include <utility>

namespace
{
void logDebug (const juce::String& text)
{
    // Tested here so that nothing is written unless debug logging is on.
    if (LogManager::isDebugEnabled())
        LogManager::debug ("VariationsModal: " + text);
}

void styleLabel (juce::Label& label, const juce::String& text, float height, bool bold, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (height, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::textColourId, colour);
}

void styleBarButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
}

/** The file as every preview reads it: one too large for the application is refused. */
std::unique_ptr<juce::MidiFile> readMidi (const juce::File& file, juce::String* refusal = nullptr)
{
    auto midi = std::make_unique<juce::MidiFile>();
    const auto read = loadMidiFile (file, *midi);
    // Written on success too, when the message is empty, so a caller can show it without an older
    // text remaining.
    if (refusal != nullptr)
        *refusal = read.getErrorMessage();
    return read.wasOk() ? std::move (midi) : nullptr;
}

// The whole BPM of the first tempo event of each track, in track order.
std::vector<int> firstTempos (const juce::MidiFile& midi)
{
    // The break leaves only the event loop, so the search goes on with the next track. A track
    // without a tempo adds nothing, and the list can therefore be shorter than the track count.
    // The cast cuts the fraction: 0.7 seconds per quarter note is 85.7 BPM and gives 85.
    std::vector<int> tempos;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
            if (e->message.isTempoMetaEvent())
            {
                tempos.push_back ((int) (60.0 / e->message.getTempoSecondsPerQuarterNote()));
                break;
            }
    return tempos;
}

/** The sixteenths a picture of the file spans: what playback plays, to the bar line after
    its last note by the metre in force. */
double pictureSteps (const juce::MidiFile& midi)
{
    // A time format that is not positive holds frames per second instead of ticks per quarter
    // note, so 480 stands in for it. At 480 a sixteenth is 120 ticks, and an end tick of 7680
    // gives 64 steps, or four bars of 4/4.
    const auto ppq = midi.getTimeFormat() > 0 ? midi.getTimeFormat() : 480;
    return PlaybackSpan::endTick (midi) / (ppq / 4.0);
}

/** The same of a file on disk; 0 when it cannot be read. */
double pictureSteps (const juce::File& file)
{
    const auto midi = readMidi (file);
    return midi != nullptr ? pictureSteps (*midi) : 0.0;
}

/** Snaps a position fraction to the picture's sixteenths; no grid leaves it as it is. */
float snapToSteps (float x, double steps)
{
    // Written as a negated comparison so that a step count that is not a number also counts as no
    // grid, as 0 does. This also keeps the division below away from zero.
    if (! (steps > 0.0))
        return juce::jlimit (0.0f, 1.0f, x);
    // With 64 steps a position of 0.26 is step 16.64, which rounds to 17 and comes back as 17 /
    // 64, about 0.266.
    return (float) juce::jlimit (0.0, 1.0, std::round (x * steps) / steps);
}

int notedTrackCount (const juce::MidiFile& midi)
{
    int count = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto& track = *midi.getTrack (t);
        // Tracks holding only tempo, name or controller events do not count. isNoteOn() is also
        // false for a note-on of velocity 0, which MIDI uses as a note-off.
        count += std::any_of (track.begin(), track.end(), [] (const auto* e) { return e->message.isNoteOn(); }) ? 1 : 0;
    }
    return count;
}

/** The tempo a thumbnail is padded with: the first one that is not the default 120. */
int paddingTempo (const juce::MidiFile& midi)
{
    // Track order decides: tempos of 120, 95 and 140 give 95. A file that has no tempo event, or
    // only 120, gives 120.
    for (auto bpm : firstTempos (midi))
        if (bpm != 120)
            return bpm;
    return 120;
}
} // namespace

//==============================================================================
/** The styled "GENERATE!" button: acts only on a release inside it while enabled. */
class VariationsModal::GenerateButton : public juce::Component
{
public:
    std::function<void()> onClick;

    void mouseEnter (const juce::MouseEvent&) override
    {
        hovered = true;
        repaint();
    }
    void mouseExit (const juce::MouseEvent&) override
    {
        // Leaving also forgets a press, so both flags start afresh when the mouse comes back.
        hovered = pressed = false;
        repaint();
    }
    void mouseDown (const juce::MouseEvent& e) override
    {
        // Only a left press while enabled arms the button; a release without it does nothing.
        if (e.mods.isLeftButtonDown() && isEnabled())
        {
            pressed = true;
            repaint();
        }
    }
    void mouseUp (const juce::MouseEvent& e) override
    {
        // Worked out before pressed is cleared, since it depends on that flag. The callback comes
        // last, when the button's own state is settled.
        const auto fire = pressed && isEnabled() && getLocalBounds().contains (e.getPosition());
        pressed = false;
        repaint();
        if (fire && onClick)
            onClick();
    }
    void enablementChanged() override { repaint(); }

    void paint (juce::Graphics& g) override
    {
        const auto w = (float) getWidth(), h = (float) getHeight();
        const auto enabled = isEnabled();
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x33));
        g.fillRoundedRectangle (1.0f, 1.0f, w, h, 4.0f);
        juce::uint32 top = 0xff4a7aaa, bottom = 0xff3a6a9a;
        // The order of the cases matters: disabled hides a press, and a press hides the hover
        // colour.
        if (! enabled)
            top = 0xff3a3a3a, bottom = 0xff2a2a2a;
        else if (pressed)
            top = 0xff3a5a7a, bottom = 0xff2a4a6a;
        else if (hovered)
            top = 0xff5a8aba, bottom = 0xff4a7aaa;
        g.setGradientFill (juce::ColourGradient (juce::Colour (top), 0, 0, juce::Colour (bottom), 0, h, false));
        g.fillRoundedRectangle (0, 0, w, h, 4.0f);
        g.setColour (juce::Colour (enabled ? 0x805a8abau : 0xff555555u));
        g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
        g.setColour (enabled ? juce::Colours::white : juce::Colour (0xff808080));
        g.setFont (juce::Font (14.0f, juce::Font::bold));
        g.drawFittedText ("GENERATE!", getLocalBounds(), juce::Justification::centred, 1);
    }

private:
    bool hovered = false, pressed = false;
};

//==============================================================================
VariationsModal::VariationsModal (const juce::String& path)
    : VariationsModal (path, std::make_unique<GenerationsManager>(), std::make_shared<AlgorithmManager>())
{
}

// The runner gets its share of the algorithm manager from the member, not from the parameter,
// which has been moved from by then. Members are initialised in the order of their declaration, so
// algorithmManager has to stay declared before runner.
VariationsModal::VariationsModal (const juce::String& path, std::unique_ptr<GenerationsManager> manager,
                                  std::shared_ptr<AlgorithmManager> algorithms)
    : sourcePath (path),
      sourceBaseName (juce::File (path).getFileNameWithoutExtension()),
      algorithmManager (std::move (algorithms)),
      runner (std::make_unique<VariationRunner> (algorithmManager)),
      generationsManager (std::move (manager))
{
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 700);
    setupComponents();

    // Without the helper every AI control is disabled and the four toggles explain it in their
    // tooltips. The melody toggle then gets a longer text in place of the short one.
    const auto aiAvailable = MagentaAIAlgorithm::isHelperAvailable();
    for (auto* c : std::initializer_list<juce::Component*>{&aiMelodyToggle, &aiChordsToggle, &aiTrioToggle, &aiDrumsToggle,
                                                           &aiTempLabel, &aiCreativitySlider})
        c->setEnabled (aiAvailable);
    for (auto* t : {&aiMelodyToggle, &aiChordsToggle, &aiTrioToggle, &aiDrumsToggle})
        t->setTooltip (aiAvailable ? juce::String() : juce::String ("AI helper not available"));
    if (! aiAvailable)
    {
        const auto bundled = juce::File::getSpecialLocation (juce::File::currentApplicationFile)
                                 .getChildFile ("Contents/Resources/bin/tessaro-ai");
        aiMelodyToggle.setTooltip ("AI helper not found. " + juce::String (bundled.existsAsFile() ? "AI model missing from application bundle."
                                                                                                  : "Install AI helper or check installation."));
    }

    loadSourceFileInfo();
    // Setting the size calls resized(), which places generateButton, so it has to come after
    // setupComponents().
    setSize (1000, 700);
    setWantsKeyboardFocus (true);
}

VariationsModal::~VariationsModal()
{
    // Taken down from the outside in: first the timer and the piano roll, then playback, then the
    // run. What can still call into this window is cut off before the members it would use are
    // destroyed.
    stopTimer();
    if (pianoRoll != nullptr)
    {
        pianoRoll->dismissQuestion();
        // Cleared so that taking the piano roll down cannot enter the close handler, which would
        // move it into closingPianoRoll and post a message.
        pianoRoll->onClose = nullptr;
    }
    pianoRoll.reset();
    closingPianoRoll.reset();
    if (pluginOutput())
    {
        if (services.ipcServer != nullptr)
            services.ipcServer->sendStopCommand();
        services.outputs->pluginPlaybackActive = false;
    }
    if (services.engine != nullptr)
    {
        // The engine is stopped only when this window is what plays; other playback goes on.
        // Leaving the modal mode and the listener list happens in either case, since the engine
        // can outlive the window.
        if (playingOriginal || playingVariationIndex >= 0)
            services.engine->stop();
        services.engine->setModalPlaybackMode (false, nullptr);
        services.engine->removePlaybackListener (this);
    }
    // This has to come before the mapped copy is deleted, because a run under way may still be
    // reading that file.
    runner.reset(); // cancels a run under way and waits for it
    if (drumMappedTempFile.existsAsFile())
        drumMappedTempFile.deleteFile();
}

void VariationsModal::setServices (Services s)
{
    // The old engine is left before the services are replaced, since its pointer is gone
    // afterwards. A second call therefore does not leave the window registered with two engines.
    if (services.engine != nullptr)
        services.engine->removePlaybackListener (this);
    services = std::move (s);
    if (services.engine != nullptr)
        services.engine->addPlaybackListener (this);
    // The gutter and the thumbnail were first built without services, so both are made again once
    // the mapping flag and the generator are there.
    drumMappingEnabled = services.config != nullptr && services.config->getConfiguration().drumMappingEnabled;
    configureOriginalGutter();
    refreshOriginalThumbnail();
}

juce::Component& VariationsModal::getGenerateButton()
{
    return *generateButton;
}

juce::ToggleButton* VariationsModal::methodToggle (int method) const
{
    using namespace VariationRun;
    // The entries have to follow the order of the Method enum, because the enum value is the
    // index. A new method needs its toggle at the same position here. The casts let this const
    // lookup serve callers that change a toggle as well as captureSettings(), which only reads.
    juce::ToggleButton* const toggles[methodCount] = {
        const_cast<juce::ToggleButton*> (&shrinkExpandToggle), const_cast<juce::ToggleButton*> (&swingHumanizeToggle),
        const_cast<juce::ToggleButton*> (&melodyYToggle), const_cast<juce::ToggleButton*> (&drumMutationToggle),
        const_cast<juce::ToggleButton*> (&markovToggle), const_cast<juce::ToggleButton*> (&shuffleToggle),
        const_cast<juce::ToggleButton*> (&bassFromChordToggle), const_cast<juce::ToggleButton*> (&aiMelodyToggle),
        const_cast<juce::ToggleButton*> (&aiChordsToggle), const_cast<juce::ToggleButton*> (&aiDrumsToggle),
        const_cast<juce::ToggleButton*> (&aiTrioToggle)};
    return method >= 0 && method < methodCount ? toggles[method] : nullptr;
}

void VariationsModal::setupComponents()
{
    styleLabel (titleLabel, "Original MIDI File", 16.0f, true, juce::Colours::white);
    helpButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff4a4a4a));
    helpButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    helpButton.setTooltip ("Show help for MIDI generation");
    helpButton.onClick = [this] { showHelp(); };
    styleLabel (fileNameLabel, sourceBaseName, 14.0f, false, juce::Colours::lightgrey);
    styleLabel (fileInfoLabel, "Duration: -- bars | Tempo: -- | Key: --", 12.0f, false, juce::Colours::grey);
    originalThumbnail.setProgressMode (ThumbnailCanvas::ProgressMode::Playhead);
    originalThumbnail.setPlaybackProgress (-1.0f);
    originalGutter.setButtonSpacing (4);
    styleLabel (methodsLabel, "Variation methods:", 14.0f, true, juce::Colours::white);
    styleLabel (amountLabel, "Amount:", 12.0f, false, juce::Colours::lightgrey);
    // Each item's id is the amount itself, so captureSettings() can use the selected id as the
    // number.
    for (int i = 1; i <= 8; ++i)
        amountCombo.addItem (juce::String (i), i);
    amountCombo.setSelectedId (3, juce::dontSendNotification);
    amountCombo.onChange = [this] { updateSelectionCount(); };
    ratioCombo.setComponentID ("shrinkExpandRatio");
    ratioCombo.addItemList ({"0.1x", "0.25x", "0.5x", "0.75x", "1.25x", "1.5x", "2.0x", "3.0x", "4.0x"}, 1);
    // Ids count from 1 here, which makes 5 the entry "1.25x".
    ratioCombo.setSelectedId (5, juce::dontSendNotification);
    for (auto* combo : {&amountCombo, &ratioCombo})
        combo->setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);

    const std::pair<juce::ToggleButton*, const char*> ids[] = {
        {&shrinkExpandToggle, "shrinkExpandCheck"}, {&swingHumanizeToggle, "swingHumanizeCheck"}, {&aiMelodyToggle, "aiMelodyContinueCheck"}, {&aiDrumsToggle, "aiDrumsCheck"}};
    for (const auto& [toggle, id] : ids)
        toggle->setComponentID (id);
    drumMutationToggle.setTooltip ("Subtractive variants tuned for drum content. Strongest variants first; non-drum "
                                   "sources fall back to velocity polish.");
    // The range matches the one methodToggle() accepts, so the pointer is not null.
    for (int m = 0; m < VariationRun::methodCount; ++m)
        methodToggle (m)->onClick = [this] { updateSelectionCount(); };

    styleLabel (aiTempLabel, "AI Creativity:", 12.0f, false, juce::Colours::white);
    aiCreativitySlider.setComponentID ("aiTemperatureSlider");
    aiCreativitySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    aiCreativitySlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    aiCreativitySlider.setRange (0.5, 1.5, 0.05);
    aiCreativitySlider.setValue (1.0, juce::dontSendNotification);
    aiCreativitySlider.setTooltip ("AI Creativity: Lower values (0.5) = conservative, Higher values (1.5) = creative");

    generateButton = std::make_unique<GenerateButton>();
    generateButton->onClick = [this] { startGeneration(); };
    generateButton->setEnabled (false);
    styleLabel (selectionCountLabel, "0 variations selected -> 0 files will be generated", 12.0f, false,
                juce::Colours::grey);
    selectionCountLabel.setJustificationType (juce::Justification::centred);
    styleLabel (resultsTitleLabel, "Generated Variations", 16.0f, true, juce::Colours::white);
    styleLabel (statusLabel, "0 files created", 12.0f, false, juce::Colours::grey);
    gridContainer.setComponentID ("gridContainer");
    // The viewport does not take ownership, since the container is a member of this window.
    resultsViewport.setViewedComponent (&gridContainer, false);
    resultsViewport.setScrollBarsShown (true, false);

    for (auto* b : {&selectAllButton, &saveSelectedButton, &saveAllButton, &dragSelectedButton, &closeButton})
        styleBarButton (*b);
    selectAllButton.onClick = [this] { handleSelectAllClicked(); };
    saveSelectedButton.onClick = [this] { saveSelected(); };
    saveAllButton.onClick = [this] { saveAll(); };
    dragSelectedButton.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // The selection is collected at the moment of the drag, from variations and not from the
    // cards. Passing false sends whole results, while the drag from a single card cuts to the
    // loop.
    dragSelectedButton.onClick = [this] {
        std::vector<int> selected;
        for (int i = 0; i < (int) variations.size(); ++i)
            if (variations[(size_t) i].isSelected)
                selected.push_back (i);
        dragOut (selected, false);
    };
    closeButton.onClick = [this] { handleCloseClicked(); };
    // There is nothing to select, save or drag until createVariationCards() has results to show.
    for (auto* b : {&selectAllButton, &saveSelectedButton, &saveAllButton, &dragSelectedButton})
        b->setEnabled (false);

    for (auto* c : std::initializer_list<juce::Component*>{
             &titleLabel, &helpButton, &fileNameLabel, &fileInfoLabel, &originalThumbnail, &originalGutter,
             &methodsLabel, &amountLabel, &amountCombo, &ratioCombo, &aiTempLabel, &aiCreativitySlider,
             generateButton.get(), &selectionCountLabel, &resultsTitleLabel, &statusLabel, &resultsViewport,
             &selectAllButton, &saveSelectedButton, &saveAllButton, &dragSelectedButton, &closeButton})
        addAndMakeVisible (c);
    for (int m = 0; m < VariationRun::methodCount; ++m)
        addAndMakeVisible (methodToggle (m));

    // Index -1 tells the seek that the position belongs to the source.
    originalThumbnail.onSeek = [this] (float position) { seekPlaying (-1, position); };
    ThumbnailLoopBinder::bind (
        &originalThumbnail, sourcePath,
        // The grid of the picture, which is padded to whole bars: the file's seconds end
        // elsewhere and would put the edges between its sixteenths.
        [this] (float x) { return snapToSteps (x, sourceGridSteps); },
        [this] { configureOriginalGutter(); },
        [this] (std::optional<std::pair<float, float>> region) {
            // A playing result counts too: without a loop region of its own it plays the source's,
            // so a change here can change what is heard.
            if (playingOriginal || playingVariationIndex >= 0)
                applyLoopRegionToPlayback();
            // The piano roll follows only while it shows the source. No region is passed on as the
            // whole range from 0 to 1.
            if (pianoRoll != nullptr && pianoRollIndex == -1)
                pianoRoll->setLoopRegionNormalized (region ? region->first : 0.0f, region ? region->second : 1.0f);
            if (onSourceLoopRegionChanged)
                onSourceLoopRegionChanged (sourcePath);
        });
    configureOriginalGutter();
    // Replaces the placeholder text set above and puts the Generate button in the state that fits
    // the toggles.
    updateSelectionCount();
}

void VariationsModal::configureOriginalGutter()
{
    // A source that is gone disables all four buttons at the end, but they are still built, so the
    // gutter keeps its layout.
    const auto usable = juce::File (sourcePath).existsAsFile();
    std::vector<ThumbnailGutter::ButtonConfig> buttons (4);
    auto& zoom = buttons[0];
    zoom.id = "zoom";
    zoom.label = "Zoom";
    zoom.tooltip = "View detailed piano roll";
    zoom.icon = RightPanelIcons::load ("zoom_button.png");
    zoom.onClick = [this] { openPianoRollModal (sourcePath, -1); };
    auto& drag = buttons[1];
    // Asked anew at each rebuild, which is why the handlers for loop changes call this method: the
    // drag button's id and texts depend on the answer.
    const auto looped = LoopRegionSync::pluginRegionFor (sourcePath).enabled;
    drag.id = looped ? "drag_loop" : "drag";
    drag.label = looped ? "Drag loop" : "Drag";
    drag.tooltip = looped ? "Drag loop region to DAW or desktop" : "Drag MIDI file to DAW or desktop";
    drag.onDragStart = [this] { dragSource(); };
    auto& drum = buttons[2];
    drum.id = "drum";
    drum.label = "Drum mapping";
    drum.tooltip = "Left-click to toggle drum mapping, right-click to open drum mapping window";
    drum.icon = RightPanelIcons::load (drumMappingEnabled ? "drum_white.png" : "drum_grey.png");
    drum.active = drumMappingEnabled;
    drum.onClick = [this] { toggleDrumMapping(); };
    drum.onDoubleClick = [] {}; // a quick second click does not switch it back
    drum.onRightClick = [this] {
        if (onOpenDrumMapping)
            onOpenDrumMapping();
    };
    auto& play = buttons[3];
    play.id = playingOriginal ? "stop" : "play";
    play.label = playingOriginal ? "Stop" : "Play";
    play.tooltip = playingOriginal ? "Stop preview" : "Play preview";
    play.onClick = [this] { toggleOriginalPlayback(); };
    for (auto& b : buttons)
        b.enabled = usable;
    originalGutter.setButtons (buttons);
}

juce::File VariationsModal::cutToLoopRegion (const juce::File& file, std::optional<std::pair<float, float>> region)
{
    // The whole file is the answer when there is no region, no temporary folder or no cut file.
    // Callers can go on with the returned file without a case for failure, and the given file
    // itself is not changed.
    if (! region)
        return file;
    const auto folder = AppPaths::getUserTempFolder();
    if (folder == juce::File())
        return file;
    const auto cut = LoopRegionCut::cutFile (file, region->first, region->second, 0.0,
                                             folder.getChildFile (file.getFileNameWithoutExtension() + "_loop.mid"));
    return cut.existsAsFile() ? cut : file;
}

bool VariationsModal::sourceMayBeRead (const juce::String& ending)
{
    // True means go on. When the place refuses, the reason is shown in a dialog, ended with the
    // caller's words about what did not happen, and the caller only has to return.
    return ! AwayPlaces::refuses (sourcePath, AwayPlaces::Act::read, ending, [this] (const juce::String& why) {
        TessaroMessageDialog::show (this, "File Unavailable", why, nullptr);
    });
}

void VariationsModal::dragSource()
{
    const juce::File source (sourcePath);
    // The existence test comes first, so a missing file ends quietly and only a refused place
    // brings up a dialog.
    if (! source.existsAsFile() || ! sourceMayBeRead (": nothing was dragged"))
        return;
    const auto stored = LoopRegionSync::pluginRegionFor (sourcePath);
    const auto region = stored.enabled ? std::optional (std::make_pair (stored.start, stored.end)) : std::nullopt;
    if (drumMappingEnabled)
    {
        // The mapping is applied before the cut, so that the loop is taken from the mapped notes.
        const auto mapped = createDrumMappedTempFile (source);
        const auto file = mapped.existsAsFile() ? cutToLoopRegion (mapped, region) : source;
        performExternalDragDropOfFiles ({file.getFullPathName()}, false, &originalGutter);
        return;
    }
    DragOperationHandler::performExternalDragWithTrackNames ({cutToLoopRegion (source, region).getFullPathName()},
                                                             &originalGutter);
}

juce::File VariationsModal::createDrumMappedTempFile (const juce::File& source) const
{
    // Without an engine there is no mapping to apply. The empty file fails existsAsFile(), which
    // is what the callers test.
    if (services.engine == nullptr)
        return {};
    return VariationDrumCopy::write (source, services.engine->getDrumMapping(),
                                     services.engine->getDrumMappingOctaveEquivalence(), AppPaths::getUserTempFolder());
}

void VariationsModal::toggleDrumMapping()
{
    auto* engine = services.engine;
    // Left before the flag changes, so the button and the engine cannot disagree when there is no
    // engine.
    if (engine == nullptr)
        return;
    drumMappingEnabled = ! drumMappingEnabled;
    if (auto* config = services.config)
    {
        // The whole record is read, one field changed and the record saved, so the other settings
        // keep their values.
        auto record = config->getConfiguration();
        record.drumMappingEnabled = drumMappingEnabled;
        config->saveConfiguration (record);
    }
    if (onDrumMappingToggled)
        onDrumMappingToggled (drumMappingEnabled);

    // Without an opener that reloads the mapping, the one switched off is given back.
    if (drumMappingEnabled)
    {
        // A mapping of 30 notes switched off here is saved with its octave setting, and switching
        // on puts both back. When none has been saved yet, the engine's present one is remembered
        // instead.
        if (! savedDrumMapping.empty())
            engine->setDrumMapping (savedDrumMapping, savedOctaveEquivalence);
        else
            savedDrumMapping = engine->getDrumMapping();
    }
    else
    {
        // The mapping has to be saved before the engine gets the empty one, or it would be lost.
        // The octave setting stays as it was.
        savedDrumMapping = engine->getDrumMapping();
        savedOctaveEquivalence = engine->getDrumMappingOctaveEquivalence();
        engine->setDrumMapping ({}, savedOctaveEquivalence);
    }
    configureOriginalGutter();
    refreshOriginalThumbnail();
    // renderThumbnail() reads the engine's mapping, so the pictures are redrawn only after it has
    // changed. Both sizes are tested because they can differ during a run: variations is emptied
    // at the start, and the cards are replaced at the end.
    for (int i = 0; i < variationCards.size() && i < (int) variations.size(); ++i)
    {
        const auto image = renderThumbnail (juce::File (variations[(size_t) i].filePath), 262, 140);
        if (image.isValid())
            variationCards[i]->setThumbnail (image);
    }
}

void VariationsModal::loadSourceFileInfo()
{
    const juce::File file (sourcePath);
    if (! file.existsAsFile())
        return;
    fileNameLabel.setText (file.getFileName(), juce::dontSendNotification);
    sourceDuration = VariationRun::durationSecondsOf (file);
    refreshOriginalThumbnail();

    juce::String refusal;
    const auto midi = readMidi (file, &refusal);
    // Zero steps switch snapping off for a file that cannot be read.
    sourceGridSteps = midi != nullptr ? pictureSteps (*midi) : 0.0;
    if (midi == nullptr)
    {
        // What every preview says of the file, in place of its length.
        fileInfoLabel.setText (refusal, juce::dontSendNotification);
        fileInfoLabel.setTooltip (refusal);
        return;
    }
    // Clears the refusal that an earlier source may have left there, as a recycle loads a new file
    // into the same labels.
    fileInfoLabel.setTooltip ({});
    sourceTempo = 120;
    // The value is kept at 1 or more because it divides just below.
    for (auto bpm : firstTempos (*midi)) // a later track's tempo wins
        sourceTempo = juce::jmax (1, bpm);
    // A bar is taken as four quarter notes: at 120 BPM it lasts 60 / 120 * 4 = 2 seconds, so 16
    // seconds show as 8 bars.
    const auto bars = (int) std::round (sourceDuration / (60.0 / sourceTempo * 4.0));
    fileInfoLabel.setText ("Duration: " + juce::String (bars) + " bars | Tempo: " + juce::String (sourceTempo) + " | Key: " + VariationRun::keyTextOf (*midi, file.getFileName()),
                           juce::dontSendNotification);
}

juce::Image VariationsModal::renderThumbnail (const juce::File& file, int width, int height) const
{
    // An empty image is the answer for a missing generator and for a file that cannot be read.
    // Callers test isValid() or accept an empty picture.
    if (services.thumbnails == nullptr)
    {
        logDebug ("ThumbnailGenerator not available");
        return {};
    }
    const auto midi = readMidi (file);
    if (midi == nullptr)
        return {};

    // Padded to the bars that play, so every card shows its bars at the same scale.
    const auto padded = padMidiToBarBoundary (*midi, pictureSteps (*midi) / 16.0, paddingTempo (*midi));
    const auto* engine = services.engine;
    // An engine with an empty mapping takes the plain path below, which is also the state after
    // drum mapping has been switched off.
    if (engine != nullptr && ! engine->getDrumMapping().empty())
        return services.thumbnails->generateWithUserMapping (padded, engine->getDrumMapping(),
                                                             engine->getDrumMappingOctaveEquivalence(), 0, width, height);
    return services.thumbnails->generateImageFromMidiData (padded, width, height);
}

void VariationsModal::refreshOriginalThumbnail()
{
    // A source no preview reads shows no picture, not the last one's.
    originalThumbnail.setImage (renderThumbnail (juce::File (sourcePath), 238, 150));
}

//==============================================================================
int VariationsModal::countSelectedAlgorithms() const
{
    return captureSettings().countSelected();
}

VariationRun::Settings VariationsModal::captureSettings() const
{
    VariationRun::Settings settings;
    // The position in selected is the Method value, the same index methodToggle() uses.
    for (int m = 0; m < VariationRun::methodCount; ++m)
        settings.selected[(size_t) m] = methodToggle (m)->getToggleState();
    // An empty choice reads as id 0, which would make the expected count zero, so 3 is used as in
    // the initial state.
    settings.amount = amountCombo.getSelectedId() > 0 ? amountCombo.getSelectedId() : 3;
    settings.ratioText = ratioCombo.getText().isNotEmpty() ? ratioCombo.getText() : juce::String ("1.25x");
    settings.creativity = aiCreativitySlider.getValue();
    // The source itself by default; startGeneration() puts the drum-mapped copy here when there is
    // one. baseName is not changed there.
    settings.readPath = sourcePath;
    settings.baseName = sourceBaseName;
    return settings;
}

void VariationsModal::updateSelectionCount()
{
    // The file count is methods times amount: 3 toggles with an amount of 4 announce 12 files. It
    // is an expectation, since failed results are not made.
    const auto settings = captureSettings();
    selectionCountLabel.setText (juce::String (settings.countSelected()) + " methods selected -> " + juce::String (settings.expectedCount()) + " files generated",
                                 juce::dontSendNotification);
    generateButton->setEnabled (settings.countSelected() > 0);
}

void VariationsModal::startGeneration()
{
    auto settings = captureSettings(); // the controls are read here, on the message thread only
    // The source check comes last because it can open a dialog, which should not appear when a run
    // is under way or nothing is selected.
    if (generating || settings.countSelected() == 0 || ! sourceMayBeRead (": nothing was generated"))
        return;

    // With a drum mapping the run reads the mapped copy; the names stay the source's.
    if (drumMappedTempFile.existsAsFile())
        drumMappedTempFile.deleteFile();
    drumMappedTempFile = createDrumMappedTempFile (juce::File (sourcePath));
    // When no copy could be written, readPath stays the source and the run goes on with the file
    // as it is.
    if (drumMappedTempFile.existsAsFile())
        settings.readPath = drumMappedTempFile.getFullPathName();

    // Playback ends before the old results are deleted, as one of them may be the file that plays.
    handleStopPlayback();
    // The events are called on the worker thread, which only copies this pointer into a message.
    // It is tested and used on the message thread, where the window is deleted, so it cannot
    // vanish between the test and the call.
    juce::Component::SafePointer<VariationsModal> safe (this);
    VariationRunner::Events events;
    events.onResult = [safe] (const VariationInfo& info, int completed, int total) {
        juce::MessageManager::callAsync ([safe, info, completed, total] {
            if (safe != nullptr)
                safe->resultArrived (info, completed, total);
        });
    };
    // The tick brings no new number. It applies the present fraction again, which repaints the
    // dialog during a long AI method.
    events.onAiTick = [safe] {
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
                safe->applyProgress (safe->progressFraction);
        });
    };
    events.onFailure = [safe] (const juce::String& reason) {
        juce::MessageManager::callAsync ([safe, reason] {
            if (safe != nullptr)
                safe->failureReasons.addIfNotAlreadyThere (reason);
        });
    };
    // The runner calls this last and messages are handled in the order they were posted, so the
    // cards are built after the final result has been added to variations.
    events.onEnd = [safe] (VariationRun::Outcome outcome) {
        juce::MessageManager::callAsync ([safe, outcome] {
            if (safe != nullptr)
                safe->runEnded (outcome);
        });
    };

    // The old results leave the grid at once; their files go with them (never the source,
    // which a recycle may have left in the temporary folder).
    variations.erase (std::remove_if (variations.begin(), variations.end(),
                                      [this] (const VariationInfo& v) { return v.filePath == sourcePath; }),
                      variations.end());
    // The folder limits the deletion: an entry whose path lies elsewhere is left on disk. The list
    // is needed for this, so it is cleared only afterwards.
    VariationRun::deleteResultFiles (variations, algorithmManager->getTempFolder());
    variations.clear();
    failureReasons.clear();
    // This takes the cards off the screen; variationCards holds on to them until
    // createVariationCards() clears it.
    gridContainer.removeAllChildren();
    updateCopyButtonText();
    progressFraction = 0.0;
    completedCount = 0;
    expectedCount = settings.expectedCount();

    if (! runner->start (settings, std::move (events)))
        return;
    // Set after a successful start without a race: messages from the worker wait until this
    // function has returned, so runEnded() cannot run before the flag and the dialog are in place.
    generating = true;

    progressDialog = std::make_unique<GenerationProgressDialog>();
    progressDialog->setStatus (GenerationProgressDialog::randomPhrase());
    progressDialog->setVariationCount (0, expectedCount);
    progressDialog->onCancel = [this] { cancelGeneration(); };
    // The dialog counts as 320 by 160, so in a window of 1000 by 700 it sits at 340, 270.
    progressDialog->setTopLeftPosition ((getWidth() - 320) / 2, (getHeight() - 160) / 2);
    addAndMakeVisible (*progressDialog);
    progressDialog->setAlwaysOnTop (true);
    progressDialog->toFront (false);
    // During a run the timer changes the dialog's phrase every six seconds.
    startTimer (6000);
}

void VariationsModal::cancelGeneration()
{
    // Does nothing when no run is under way. The dialog stays with its new text until runEnded()
    // removes it, because the algorithm running now is allowed to end first.
    runner->cancel();
    if (progressDialog != nullptr)
        progressDialog->setStatus ("Cancelling...");
}

void VariationsModal::resultArrived (const VariationInfo& info, int completed, int total)
{
    // The position given here becomes the card's index, so the entries must not be reordered
    // afterwards.
    variations.push_back (info);
    expectedCount = total;
    // The third result of 12 gives 0.25, from which applyProgress() works out 12 * 0.25 = 3 again
    // for the dialog.
    applyProgress (total > 0 ? (double) completed / total : 0.0);
}

void VariationsModal::applyProgress (double fraction)
{
    progressFraction = fraction;
    // The count is derived from the fraction and expectedCount, so resultArrived() sets
    // expectedCount before it calls this.
    completedCount = juce::roundToInt (expectedCount * fraction);
    if (progressDialog != nullptr)
    {
        progressDialog->progress = juce::jlimit (0.0, 1.0, fraction);
        progressDialog->setVariationCount (completedCount, expectedCount);
        progressDialog->repaint();
    }
}

void VariationsModal::runEnded (VariationRun::Outcome outcome)
{
    stopTimer();
    // Cleared before the cards are built. A cancelled run takes the same path as a finished one,
    // so the results made so far get their cards too.
    generating = false;
    progressDialog.reset();
    createVariationCards();
    logDebug (outcome == VariationRun::Outcome::cancelled ? "run cancelled" : "run finished");
}

void VariationsModal::createVariationCards()
{
    // The regions are keyed by file path and belong to the results of the run before, so they go
    // with the old cards.
    cardLoopRegions.clear();
    // The container lets go of the cards before they are destroyed on the next line.
    gridContainer.removeAllChildren();
    variationCards.clear();
    for (int i = 0; i < (int) variations.size(); ++i)
    {
        const auto& info = variations[(size_t) i];
        auto* card = variationCards.add (new VariationCard (i, info.fileName, info.algorithmName, info.variantName));
        card->filePath = info.filePath;
        installCardCallbacks (*card);
        // An unreadable result gets no splitter icon, and its gutter then has three buttons
        // instead of four.
        if (const auto midi = readMidi (juce::File (info.filePath)))
            card->setSplitter (RightPanelIcons::load ("multitracksplitter_button.png"), notedTrackCount (*midi));
        const auto image = renderThumbnail (juce::File (info.filePath), 262, 140);
        if (image.isValid())
            card->setThumbnail (image);
        else
            logDebug ("Failed to generate thumbnail for variation " + juce::String (i));
        // A fresh result has no region of its own, so this is the source's when one is stored.
        const auto region = loopRegionFor (info.filePath);
        card->setLoopRegion (region ? region->first : 0.0f, region ? region->second : 1.0f, region.has_value());
        gridContainer.addAndMakeVisible (card);
    }
    const auto status = VariationRun::statusText ((int) variations.size(), failureReasons);
    statusLabel.setText (status, juce::dontSendNotification);
    // The line may be too long for its label when reasons are added, so the tooltip repeats it in
    // that case only.
    statusLabel.setTooltip (failureReasons.isEmpty() ? juce::String() : status);
    for (auto* b : {&selectAllButton, &saveSelectedButton, &saveAllButton})
        b->setEnabled (! variations.empty());
    updateCopyButtonText();
    saveAllButton.setEnabled (! variations.empty());
    // Called by hand because the window's size has not changed, yet layoutGrid() has to place the
    // new cards.
    resized();
    repaint();
}

void VariationsModal::installCardCallbacks (VariationCard& card)
{
    // The handlers capture the index and look the result up when they run. A reference into
    // variations would dangle once the vector grows or is cleared.
    const auto i = card.index;
    card.onPlay = [this, i] { handlePlayVariation (i); };
    card.onSave = [this, i] { copyFileToSession (i); };
    card.onRecycle = [this, i] { recycle (i); };
    card.onSendToStack = [this, i] { sendToStack (i); };
    card.onToggleSelected = [this, i] { toggleSelected (i); };
    card.onOpenPianoRoll = [this, i] (int) {
        if (isValidIndex (i))
            openPianoRollModal (variations[(size_t) i].filePath, i);
    };
    card.onDragOut = [this, i] { dragOut ({i}, true); };
    card.onOpenSplitter = [this, i] (int) {
        if (! isValidIndex (i) || variations[(size_t) i].filePath.isEmpty())
            return;
        // Playback ends before the splitter is opened for the same file.
        handleStopPlayback();
        logDebug ("Opening Multitrack Splitter for variation: " + variations[(size_t) i].filePath);
        if (onOpenMultitrackSplitter)
            onOpenMultitrackSplitter (variations[(size_t) i].filePath);
    };

    auto& canvas = card.getCanvas();
    canvas.onSeek = [this, i] (float position) { seekPlaying (i, position); };
    // A result's picture is padded to its own whole bars.
    const auto steps = isValidIndex (i) ? pictureSteps (juce::File (variations[(size_t) i].filePath)) : 0.0;
    // The step count is read from the file once, when the card is made, so that snapping during a
    // drag does not load the file again for each position.
    canvas.snapPosition = [steps] (float x) { return snapToSteps (x, steps); };
    canvas.onLoopRegionChanged = [this, i] (float start, float end) { setCardLoopRegion (i, std::make_pair (start, end)); };
    canvas.onLoopRegionCleared = [this, i] { setCardLoopRegion (i, std::nullopt); };
}

void VariationsModal::setCardLoopRegion (int index, std::optional<std::pair<float, float>> region)
{
    if (! isValidIndex (index) || variations[(size_t) index].filePath.isEmpty())
        return;
    const auto& path = variations[(size_t) index].filePath;
    // A result's region is held in memory for this window only, unlike the source's, which goes to
    // LoopRegionStore.
    if (region)
        cardLoopRegions[path] = *region;
    else
        cardLoopRegions.erase (path);
    // Without its own region a result shows (and plays) the source's.
    const auto shown = loopRegionFor (path);
    if (index < variationCards.size())
        variationCards[index]->setLoopRegion (shown ? shown->first : 0.0f, shown ? shown->second : 1.0f, shown.has_value());
    // The index test keeps an edit on one card from changing a piano roll that shows another file.
    if (pianoRoll != nullptr && pianoRollIndex == index)
        pianoRoll->setLoopRegionNormalized (region ? region->first : 0.0f, region ? region->second : 1.0f);
    if (playingVariationIndex == index)
        applyLoopRegionToPlayback();
}

void VariationsModal::pianoRollLoopChanged (int index, bool wholeFile, float start, float end)
{
    // Results are handled by the same method as a drag on their card, with the whole file meaning
    // that the region is removed.
    if (index >= 0)
        return setCardLoopRegion (index, wholeFile ? std::nullopt : std::optional (std::make_pair (start, end)));
    // What is left is the source; any other negative index, such as -2 for no open file, is
    // ignored.
    if (index != -1)
        return;
    {
        // The block ends with the region saved and the store gone, before
        // configureOriginalGutter() and playback ask for the region again.
        LoopRegionStore store;
        store.load();
        if (wholeFile)
            store.removeRegion (sourcePath);
        else
            store.setRegion (sourcePath, start, end);
        store.saveNow();
    }
    // A whole file is drawn as the inactive range from 0 to 1. The clamp keeps edges from the
    // piano roll inside the picture.
    originalThumbnail.setLoopRegion (wholeFile ? 0.0f : juce::jlimit (0.0f, 1.0f, start),
                                     wholeFile ? 1.0f : juce::jlimit (0.0f, 1.0f, end), ! wholeFile);
    configureOriginalGutter();
    // As with an edit on the thumbnail, a playing result may be using the source's region.
    if (playingOriginal || playingVariationIndex >= 0)
        applyLoopRegionToPlayback();
    if (onSourceLoopRegionChanged)
        onSourceLoopRegionChanged (sourcePath);
}

//==============================================================================
void VariationsModal::handleSelectAllClicked()
{
    if (variations.empty())
    {
        selectAllButton.setButtonText ("Select All");
        return;
    }
    // Anything short of a full selection selects everything: with 2 of 5 selected the click
    // selects all 5, and the next one clears them.
    const auto allSelected = std::all_of (variations.begin(), variations.end(), [] (const auto& v) { return v.isSelected; });
    for (int i = 0; i < (int) variations.size(); ++i)
    {
        variations[(size_t) i].isSelected = ! allSelected;
        if (i < variationCards.size())
            variationCards[i]->setSelected (! allSelected);
    }
    // The text names what the next click will do, not the present state.
    selectAllButton.setButtonText (allSelected ? "Select All" : "Unselect All");
    updateCopyButtonText();
}

void VariationsModal::toggleSelected (int index)
{
    if (! isValidIndex (index))
        return;
    auto& v = variations[(size_t) index];
    v.isSelected = ! v.isSelected;
    // The entry in variations is what the save and drag buttons read; the card only shows it.
    if (index < variationCards.size())
        variationCards[index]->setSelected (v.isSelected);
    updateCopyButtonText();
}

void VariationsModal::updateCopyButtonText()
{
    const auto n = (int) std::count_if (variations.begin(), variations.end(), [] (const auto& v) { return v.isSelected; });
    saveSelectedButton.setButtonText ("Save Selected (" + juce::String (n) + ")");
    saveSelectedButton.setEnabled (n > 0);
    dragSelectedButton.setButtonText ("Drag Selected (" + juce::String (n) + ")");
    dragSelectedButton.setEnabled (n > 0);
    // With no results this would compare 0 with 0 and read "Unselect All", so an empty list is
    // left out.
    if (! variations.empty())
        selectAllButton.setButtonText (n == (int) variations.size() ? "Unselect All" : "Select All");
}

juce::String VariationsModal::keepInSession (VariationInfo& v)
{
    // This very result's own copy (a Recycle may have made it): a second keep of it, or a
    // same-named file of an earlier run, is never made or taken for it.
    if (juce::File (v.keptPath).existsAsFile())
        return v.keptPath;

    // The session folder is made at the first keep, so a window in which nothing is kept creates
    // none. Later keeps share it.
    if (sessionFolder.isEmpty())
        sessionFolder = generationsManager->beginSession();
    if (sessionFolder.isEmpty())
    {
        logDebug ("Failed to create session folder");
        return {};
    }
    // Only keptPath is set here, not isCopied: a recycled result has a copy but can still be saved
    // by the user, and keptPathOf() then sets the flag.
    const auto kept = generationsManager->keep (v.filePath, v.fileName);
    if (kept.isEmpty())
        logDebug ("Failed to copy variation: " + v.fileName);
    else
        v.keptPath = kept;
    return kept;
}

juce::String VariationsModal::keptPathOf (int index)
{
    if (! isValidIndex (index))
        return {};
    auto& v = variations[(size_t) index];
    // The file is looked for as well as the flag, so a copy removed from disk in the meantime is
    // made again.
    if (v.isCopied && juce::File (v.keptPath).existsAsFile())
        return v.keptPath;

    // After a recycle this returns the copy already made, so saving the result marks its card
    // without writing a second file.
    const auto kept = keepInSession (v);
    if (kept.isEmpty())
        return {};
    v.isCopied = true;
    if (index < variationCards.size())
        variationCards[index]->setCopied (true);
    if (onFilesCopied)
        onFilesCopied (sessionFolder);
    logDebug ("Copied variation: " + v.fileName);
    return kept;
}

void VariationsModal::copyFileToSession (int index)
{
    // The tests run from left to right and keptPathOf() does the saving, so an already copied
    // result is not touched and the message appears only for a failed save.
    if (isValidIndex (index) && ! variations[(size_t) index].isCopied && keptPathOf (index).isEmpty())
        showToast ("Could not save " + variations[(size_t) index].fileName);
}

void VariationsModal::saveSelected()
{
    for (int i = 0; i < (int) variations.size(); ++i)
        if (variations[(size_t) i].isSelected && ! variations[(size_t) i].isCopied)
            copyFileToSession (i);
}

void VariationsModal::saveAll()
{
    // handleSelectAllClicked() is a toggle and would clear a full selection, so it is called only
    // when something is not selected yet. An empty list counts as fully selected and is left
    // alone.
    if (! std::all_of (variations.begin(), variations.end(), [] (const auto& v) { return v.isSelected; }))
        handleSelectAllClicked();
    saveSelected();
}

int VariationsModal::smartRowForSource() const
{
    if (services.database == nullptr || sourcePath.isEmpty())
        return 3;
    // Without a database or a record of the source the answer is the melody row, the same as for a
    // classification that names no row.
    const auto record = services.database->getFileByPath (sourcePath);
    return record != nullptr ? VariationStackRow::rowForClassification (record->midiClassification) : 3;
}

void VariationsModal::sendToStack (int index)
{
    if (! onPushToStack || ! getStackOccupancy)
    {
        logDebug ("stack callbacks not wired");
        return;
    }
    // The result is kept first, so that the stack gets a path which outlives the temporary folder.
    // An invalid index gives an empty path as well, so the accesses to variations below are within
    // range.
    const auto kept = keptPathOf (index);
    if (kept.isEmpty())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Error",
                                                "The file could not be saved permanently.", "OK", this);
        return;
    }
    auto row = VariationStackRow::rowForAlgorithm (variations[(size_t) index].algorithmName);
    if (row == VariationStackRow::unknownRow)
        row = smartRowForSource();
    // The occupancy is asked for at this moment, after the save. No cell means the whole grid is
    // full, not only the preferred row.
    const auto cell = VariationStackRow::cellFor (row, getStackOccupancy());
    if (! cell)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, MidiStackPlacement::fullTitle,
                                                MidiStackPlacement::fullMessage, "OK", this);
        return;
    }
    LogManager::info ("VariationsModal: send to stack row=" + juce::String (cell->row) + " col=" + juce::String (cell->column) + " file=" + juce::File (kept).getFileName());
    onPushToStack (kept, cell->row, cell->column);
    if (index < variationCards.size())
        variationCards[index]->getSendToStackButton().showConfirmation (VariationStackRow::confirmation (*cell));
}

void VariationsModal::recycle (int index)
{
    if (! isValidIndex (index))
        return;
    // Playback and the piano roll may be using the present source, so both are closed before it is
    // replaced.
    handleStopPlayback();
    closePianoRollModal();
    const juce::File file (variations[(size_t) index].filePath);
    if (! file.existsAsFile())
    {
        // In the window, not on the desktop: it goes when the window goes.
        TessaroMessageDialog::show (this, "Cannot Recycle", "The variation file no longer exists.", {});
        return;
    }
    // The source must outlive the temporary folder: it is kept, as the result's one copy
    // that a later Save takes instead of writing a second.
    auto newSource = keepInSession (variations[(size_t) index]);
    // When the copy fails, the temporary file becomes the source. startGeneration() takes such an
    // entry out of the list before it deletes the old results.
    if (newSource.isEmpty())
        newSource = file.getFullPathName();
    sourcePath = newSource;
    // The next run builds its result names from this, so it has to change together with the path.
    sourceBaseName = juce::File (newSource).getFileNameWithoutExtension();
    loadSourceFileInfo();
    // The callbacks are bound again because they captured the old path. The empty mapper leaves
    // the first snapping in place, which reads sourceGridSteps at each call and so uses the grid
    // loadSourceFileInfo() has just set.
    ThumbnailLoopBinder::bind (&originalThumbnail, sourcePath, {}, [this] { configureOriginalGutter(); }, {});
    configureOriginalGutter();
    // 18 frames at 16 ms make a flash of roughly 0.3 seconds.
    flashFrames = 18;
    startTimer (16);
    LogManager::info ("Recycle: Flash triggered, frames=" + juce::String (flashFrames));
    // All cards are set, not only the new source, so that the badge leaves the card that had it
    // before.
    for (auto* card : variationCards)
        card->setSource (card->index == index);
}

//==============================================================================
void VariationsModal::openPianoRollModal (const juce::String& path, int index)
{
    // A piano roll with unsaved edits asks first; the new file opens once it has gone.
    if (pianoRoll != nullptr)
    {
        afterPianoRollCloses = [this, path, index] { openPianoRollModal (path, index); };
        closePianoRollModal();
        return;
    }
    // Only the source is checked for its place; results lie in the temporary folder.
    if (! services.createPianoRoll || (index == -1 && ! sourceMayBeRead (": nothing was opened")))
        return;
    pianoRoll = services.createPianoRoll();
    if (pianoRoll == nullptr)
        return;
    pianoRollIndex = index;
    pianoRoll->setFile (path, path.hashCode(), {}, {});
    if (sourceTempo > 0)
        pianoRoll->setTempo (sourceTempo);
    // The index is captured at opening, so the buttons act on the file this piano roll was opened
    // for.
    pianoRoll->onPlayStop = [this, index] {
        if (index == -1)
            toggleOriginalPlayback();
        else
            handlePlayVariation (index);
    };
    pianoRoll->onSeek = [this, index] (double p) { seekPlaying (index, p); };
    pianoRoll->onLoopRegionChanged = [this, index] (double, double, bool wholeFile, float start, float end) {
        pianoRollLoopChanged (index, wholeFile, start, end);
    };
    pianoRoll->onAudioModeChanged = [this] {
        if (onOutputModeChanged)
            onOutputModeChanged();
    };
    pianoRoll->onNextFile = [this] { stepPianoRoll (1); };
    pianoRoll->onPreviousFile = [this] { stepPianoRoll (-1); };
    pianoRoll->onClose = [this] {
        // The piano roll's last action: it is deleted once this call has returned.
        closingPianoRoll = std::move (pianoRoll);
        // From here the window counts as having no piano roll, although the object lives until the
        // message below is handled.
        pianoRollIndex = -2;
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<VariationsModal> (this)] {
            if (safe == nullptr)
                return;
            safe->closingPianoRoll.reset();
            // The stored step is taken out before it runs. It may store a new one itself, which
            // clearing it afterwards would wipe out.
            if (auto next = std::exchange (safe->afterPianoRollCloses, nullptr))
                next();
            else
                safe->grabKeyboardFocus();
        });
    };
    pianoRoll->show (*this);
    const auto region = loopRegionFor (path);
    pianoRoll->setLoopRegionNormalized (region ? region->first : 0.0f, region ? region->second : 1.0f);
    logDebug ("Piano roll modal opened for file: " + path);
}

void VariationsModal::closePianoRollModal()
{
    // This may only raise the question about unsaved edits. What follows the closing therefore
    // belongs in onClose or afterPianoRollCloses, not after this call.
    if (pianoRoll != nullptr)
        pianoRoll->close();
}

void VariationsModal::stepPianoRoll (int direction)
{
    // The source and the results form one row: with 3 results the targets run from -1 to 2,
    // without wrapping. The separate test for -2 is needed because one step forward from it gives
    // -1, which would pass as the source.
    const auto target = pianoRollIndex + direction;
    if (target < -1 || target >= (int) variations.size() || pianoRollIndex == -2)
        return;
    // The next file is opened and played only after the present piano roll has gone, as it may
    // first ask about unsaved edits.
    afterPianoRollCloses = [this, target] {
        openPianoRollModal (target == -1 ? sourcePath : variations[(size_t) target].filePath, target);
        if (target == -1)
            toggleOriginalPlayback();
        else
            handlePlayVariation (target);
    };
    closePianoRollModal();
}

//==============================================================================
void VariationsModal::dragOut (const std::vector<int>& indices, bool cutToLoop)
{
    // Without a private temporary folder nothing is dragged, since the dragged files are copies
    // made there.
    const auto folder = AppPaths::getPrivateTempSubfolder ("variation-drags");
    if (folder == juce::File())
        return;
    juce::StringArray files;
    for (auto i : indices)
    {
        if (! isValidIndex (i))
            continue;
        const auto& v = variations[(size_t) i];
        // One folder per drag keeps the result's own name for the receiving program.
        const auto dragFolder = folder.getChildFile (AppPaths::unguessableName ("drag", {}));
        // The display name may hold characters a file system refuses, so the file gets a legal
        // form of it, while the stem is taken from the name as it stands.
        const auto target = dragFolder.getChildFile (juce::File::createLegalFileName (v.fileName));
        const auto stem = juce::File (v.fileName).getFileNameWithoutExtension();
        const auto dragged = cutToLoop ? cutToLoopRegion (juce::File (v.filePath), loopRegionFor (v.filePath)) : juce::File (v.filePath);
        // A result whose folder or copy fails is left out and the others are still dragged. With
        // none left, no drag starts.
        if (dragFolder.createDirectory().wasOk() && GenerationsManager::writeCopy (dragged, target, stem,
                                                                                   GenerationsManager::TrackNames::always,
                                                                                   AtomicFileWriter::Access::ownerOnly))
            files.add (target.getFullPathName());
    }
    if (! files.isEmpty())
        performExternalDragDropOfFiles (files, false, this);
}

void VariationsModal::showHelp()
{
    if (helpOverlay == nullptr)
    {
        helpOverlay = std::make_unique<VariationsHelpModal>();
        helpOverlay->onClose = [this] {
            // The overlay is calling this from its own code, so deleting it has to wait for a
            // later message. The window may be gone by then, hence the safe pointer.
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<VariationsModal> (this)] {
                if (safe == nullptr)
                    return;
                safe->helpOverlay.reset();
                safe->originalGutter.setVisible (true);
                safe->repaint();
            });
        };
    }
    // A second request while the help is open changes nothing.
    if (helpOverlay->isShowing())
        return;
    // The gutter is hidden while the help is up; closing the help shows it again.
    originalGutter.setVisible (false);
    addAndMakeVisible (*helpOverlay);
    helpOverlay->setBounds (getLocalBounds());
    helpOverlay->toFront (true);
    helpOverlay->grabKeyboardFocus();
}

void VariationsModal::handleCloseClicked()
{
    // As the title bar's close: a piano roll inside is asked first, then the results.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->closeButtonPressed();
    else
        askBeforeClosing();
}

void VariationsModal::closeWindowOfWork()
{
    cancelGeneration();
    handleStopPlayback();
    // generating is cleared only by runEnded(), so right after a cancel it is still true and the
    // files are left alone: the worker may still be writing them.
    if (! generating)
        VariationRun::deleteResultFiles (variations, algorithmManager->getTempFolder());
    UnsavedWork::closeWindowOfWork();
}

bool VariationsModal::hasUnsavedWork() const
{
    // A discard settles the question even though the results are still listed. An empty list has
    // no unsaved work.
    return ! unkeptDiscarded && std::any_of (variations.begin(), variations.end(), [] (const auto& v) { return ! v.isCopied; });
}

juce::String VariationsModal::unkeptMessage() const
{
    const auto n = (int) std::count_if (variations.begin(), variations.end(), [] (const auto& v) { return ! v.isCopied; });
    return juce::String (n) + (n == 1 ? " variation" : " variations") + " of \"" + sourceBaseName + "\" " + (n == 1 ? "is" : "are") + " not kept: the results go with the Generate Variations window, and random ones cannot be made again. Keep them in the session folder?";
}

std::optional<UnsavedWork::Draft> VariationsModal::makeDraft() const
{
    if (! hasUnsavedWork())
        return std::nullopt;
    juce::Array<juce::var> results;
    for (const auto& v : variations)
    {
        juce::MemoryBlock bytes;
        // Results already kept need no draft, and one that cannot be read is skipped, so the draft
        // can hold fewer results than the window shows.
        if (v.isCopied || ! juce::File (v.filePath).loadFileAsData (bytes))
            continue;
        // The var made below takes a share in this reference-counted object, so it is not deleted
        // by hand.
        auto* result = new juce::DynamicObject();
        result->setProperty ("name", v.fileName);
        // The notes themselves are stored, not the path, so the draft does not depend on the
        // temporary file. This is JUCE's own Base64 form, which keepDraft() reads back with the
        // matching call.
        result->setProperty ("midi", bytes.toBase64Encoding());
        results.add (juce::var (result));
    }
    if (results.isEmpty())
        return std::nullopt;
    const auto n = results.size();
    const auto words = juce::String (n) + (n == 1 ? " variation" : " variations") + " of \"" + sourceBaseName + "\" not kept (Open keeps them)";
    return Draft{draftKind, words, juce::JSON::toString (results, false)};
}

juce::String VariationsModal::keepDraft (const juce::String& text, GenerationsManager& store)
{
    const auto results = juce::JSON::parse (text);
    const auto folder = AppPaths::getPrivateTempSubfolder ("variation-drafts");
    // The session is begun last, after the text has proved to be a list and a folder is there to
    // work in, so a damaged draft creates no session.
    if (! results.isArray() || folder == juce::File() || store.beginSession().isEmpty())
        return {};
    int kept = 0;
    for (const auto& result : *results.getArray())
    {
        juce::MemoryBlock bytes;
        const auto name = juce::File::createLegalFileName (result["name"].toString());
        // An entry without a usable name or with undecodable notes is skipped; the rest are still
        // kept.
        if (name.isEmpty() || ! bytes.fromBase64Encoding (result["midi"].toString()))
            continue;
        // Through the store's own keep, which names the results as a keep from the window does.
        const auto staged = folder.getChildFile (AppPaths::unguessableName ("result", ".mid"));
        if (AtomicFileWriter::writeBlock (staged, bytes, AtomicFileWriter::Access::ownerOnly).wasOk() && store.keep (staged.getFullPathName(), name).isNotEmpty())
            ++kept;
        // The staged file goes whether or not the keep worked, since the store has its own copy.
        staged.deleteFile();
    }
    // One kept result is enough for success; an empty path means that none was kept.
    return kept > 0 ? store.getSessionPath() : juce::String();
}

UnsavedWork::Question VariationsModal::describeUnsavedWork() const
{
    return {"Unkept Variations", unkeptMessage(), "Keep All", "Discard"};
}

void VariationsModal::saveUnsavedWork (std::function<void (bool)> done)
{
    bool keptAll = true;
    // The loop goes on after a failure, so one bad file does not cost the others. done is called
    // once at the end, and false tells the caller that something is still unkept.
    for (int i = 0; i < (int) variations.size(); ++i)
        if (! variations[(size_t) i].isCopied && keptPathOf (i).isEmpty())
        {
            // The window stays with what could not be kept, and says so.
            showToast ("Could not save " + variations[(size_t) i].fileName);
            keptAll = false;
        }
    done (keptAll);
}

bool VariationsModal::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        // Escape works from the innermost thing outwards: the piano roll, then a run, then the
        // window itself.
        if (pianoRoll != nullptr)
            closePianoRollModal();
        else if (generating)
            cancelGeneration();
        else
            handleCloseClicked();
        return true;
    }
    if (key == juce::KeyPress::spaceKey)
    {
        // Space acts on whatever plays, the result before the source, and starts the source when
        // nothing does.
        if (playingVariationIndex >= 0)
            handlePlayVariation (playingVariationIndex);
        else if (playingOriginal)
            handleStopPlayback();
        else
            toggleOriginalPlayback();
        return true;
    }
    if (key == juce::KeyPress::leftKey || key == juce::KeyPress::rightKey)
    {
        seekBy (key == juce::KeyPress::leftKey ? -0.1 : 0.1);
        return true;
    }

    // With Ctrl the letters are other shortcuts.
    const auto k = key.getModifiers().isCommandDown() ? std::nullopt : outputForKey (key.getTextCharacter());
    if (! k)
        return false;
    // The key is used up although nothing changes: plugin output makes no sense without a
    // connected plugin. Returning false would hand the key on to other components.
    if (services.outputs == nullptr || (k->mode == AudioOutputManager::Plugin && (services.ipcServer == nullptr || services.ipcServer->getConnectedPluginCount() == 0)))
        return true;
    services.outputs->setOutputMode (k->mode);
    if (onOutputModeChanged)
        onOutputModeChanged();
    showToast (k->toast);
    return true;
}

void VariationsModal::showToast (const juce::String& text)
{
    toast.show (*this, text);
}

void VariationsModal::timerCallback()
{
    // One timer serves three tasks, and the flash goes first because it needs its short interval.
    // When it ends, a run gets its six second interval back; otherwise the timer stops.
    if (flashFrames > 0)
    {
        --flashFrames;
        repaint();
        if (flashFrames == 0)
            generating ? startTimer (6000) : stopTimer();
        return;
    }
    if (generating)
    {
        if (progressDialog != nullptr)
            progressDialog->setStatus (GenerationProgressDialog::randomPhrase());
        return;
    }
    // Outside a flash and a run the timer moves the playhead, and it stops itself once the glide
    // has nothing more to show.
    if (playheadGlide.tick())
        showProgress ((float) playheadGlide.shown());
    else
        stopTimer();
}

//==============================================================================
void VariationsModal::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2a2a2a));
    g.setColour (juce::Colours::darkgrey);
    // These lines share their numbers with resized(): the left column ends at 326, and the button
    // bar takes the lowest 60 pixels.
    g.drawLine (326.0f, 10.0f, 326.0f, (float) getHeight() - 60.0f, 1.0f);
    g.drawLine (0.0f, (float) getHeight() - 60.0f, (float) getWidth(), (float) getHeight() - 60.0f, 1.0f);
}

void VariationsModal::paintOverChildren (juce::Graphics& g)
{
    if (flashFrames > 0)
    {
        // The white fades in a straight line: 18 frames left give an opacity of 0.3, and 9 give
        // 0.15.
        g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, flashFrames / 18.0f * 0.3f)));
        g.fillRect (originalThumbnail.getBounds());
    }
    toast.paintCentred (g, getLocalBounds());
}

void VariationsModal::layoutGrid()
{
    // A card is 300 wide with a gap of 12. The last column needs no gap, so 12 is added before
    // dividing: a viewport of 664 gives 676 / 312, cut to 2 columns. At least one column avoids a
    // division by zero in the next line.
    const auto columns = juce::jmax (1, (resultsViewport.getWidth() + 12) / 312);
    // Rounds up: 5 cards in 2 columns give (5 + 1) / 2 = 3 rows, 726 pixels high.
    const auto rows = ((int) variationCards.size() + columns - 1) / columns;
    for (int i = 0; i < variationCards.size(); ++i)
        variationCards[i]->setBounds ((i % columns) * 312, (i / columns) * 242, 300, 230);
    gridContainer.setSize (resultsViewport.getWidth(), juce::jmax (resultsViewport.getHeight(), rows * 242));
}

void VariationsModal::resized()
{
    const auto w = getWidth(), h = getHeight();
    // At a height of 700 this runs from 5 to 640, just where the line above the button bar is
    // drawn.
    juce::Rectangle<int> content (0, 5, w, juce::jmax (0, h - 65));
    auto column = content.withWidth (juce::jmin (326, w)).reduced (20, 10);
    // Takes no more than is left, so in a low window the last controls get an empty height instead
    // of running into the button bar.
    auto take = [&column] (int height) { return column.removeFromTop (juce::jmin (height, column.getHeight())); };

    auto titleRow = take (25);
    helpButton.setBounds (titleRow.removeFromRight (25));
    titleRow.removeFromRight (5);
    titleLabel.setBounds (titleRow);
    fileNameLabel.setBounds (take (20));
    fileInfoLabel.setBounds (take (20));
    // The column is 326 - 40 = 286 wide, the row 270, and without the gutter's 32 the thumbnail
    // gets 238 by 150, the size refreshOriginalThumbnail() renders.
    auto thumbRow = take (150).withWidth (juce::jmin (270, column.getWidth()));
    originalGutter.setBounds (thumbRow.removeFromRight (32));
    originalThumbnail.setBounds (thumbRow);
    take (10);
    auto methodsRow = take (25);
    methodsLabel.setBounds (methodsRow.removeFromLeft (140));
    amountCombo.setBounds (methodsRow.removeFromRight (50));
    amountLabel.setBounds (methodsRow.removeFromRight (55));
    take (5);
    for (auto* t : {&bassFromChordToggle, &markovToggle, &melodyYToggle, &drumMutationToggle, &shuffleToggle})
        t->setBounds (take (25));
    auto shrinkRow = take (25);
    shrinkExpandToggle.setBounds (shrinkRow.removeFromLeft (150));
    ratioCombo.setBounds (shrinkRow.removeFromLeft (85));
    swingHumanizeToggle.setBounds (take (25));
    take (10);
    for (auto* t : {&aiMelodyToggle, &aiChordsToggle, &aiTrioToggle, &aiDrumsToggle})
        t->setBounds (take (25));
    auto aiRow = take (25).withTrimmedLeft (20);
    aiTempLabel.setBounds (aiRow.removeFromLeft (80));
    aiCreativitySlider.setBounds (aiRow.removeFromLeft (100));
    take (10);
    const auto gx = column.getX() + (column.getWidth() - 200) / 2;
    generateButton->setBounds (gx, column.getY(), 200, 35);
    selectionCountLabel.setBounds (gx, column.getY() + 35, 200, 20);

    juce::Rectangle<int> right (331, 25, juce::jmax (0, w - 336), juce::jmax (0, h - 105));
    resultsTitleLabel.setBounds (right.removeFromTop (25));
    statusLabel.setBounds (right.removeFromTop (20));
    right.removeFromTop (10);
    resultsViewport.setBounds (right);
    layoutGrid();

    const auto barY = h - 45;
    closeButton.setBounds (20, barY, juce::jmin (80, juce::jmax (0, w - 40)), 30);
    // The middle of the results area, 663 in a window 1000 wide. The four buttons reach from c -
    // 255 to c + 255, so a change to one width has to be balanced to keep them centred.
    const auto c = 331 + juce::jmax (0, w - 336) / 2;
    selectAllButton.setBounds (c - 255, barY, 90, 30);
    saveSelectedButton.setBounds (c - 155, barY, 130, 30);
    saveAllButton.setBounds (c - 15, barY, 130, 30);
    dragSelectedButton.setBounds (c + 125, barY, 130, 30);

    // The dialog and the help overlay exist only at times, so both are tested before they follow
    // the new size.
    if (progressDialog != nullptr)
        progressDialog->setTopLeftPosition ((w - 320) / 2, (h - 160) / 2);
    if (helpOverlay != nullptr && helpOverlay->isVisible())
        helpOverlay->setBounds (getLocalBounds());
}
