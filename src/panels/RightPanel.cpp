/*
 * Shows the selected MIDI file's details, notes, thumbnail and loop region, and holds the controls
 * for output, sync, preview and tools. A selection is copied into currentFileInfo, and the labels,
 * loop region, thumbnail and any open piano roll are then brought up to date from that copy.
 * Controls store a lasting setting through saveConfig and then tell the owner through a callback,
 * which may be unset. Loop changes are stored first and then pushed to the engine, the progress
 * display and the gutter. The services arrive through setters as plain pointers and may be null.
 */
#include "RightPanel.h"

#include "midi/GeneralMidiNames.h"
#include "midi/MidiFileUtils.h"
#include "config/LogManager.h"
#include "library/drives/AwayPlaces.h"
#include "panels/RightPanelIcons.h"
#include "ui/TessaroMessageDialog.h"
#include "link/SafeLinkManager.h"
#include "platform/FileNameBytes.h"
#include "platform/SystemOpener.h"
#include "playback/AudioOutputManager.h"
#include "playback/FileTempoMap.h"
#include "playback/PlaybackEngine.h"

namespace
{
// Indexed by pitch class, 0 for C to 11 for B. The code that reads it first brings a root into
// that range with ((root % 12) + 12) % 12, so -1 gives 11, B, rather than an index below zero.
const char* const keyNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

void styleLabel (juce::Label& label, const juce::String& name, const juce::String& text, float height, bool bold,
                 juce::Colour colour)
{
    label.setName (name);
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (height, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::textColourId, colour);
}

juce::Image loadIcon (const juce::String& fileName)
{
    return RightPanelIcons::load (fileName);
}

/** The pressed tint: the hover orange darkened by 0.2 (0xffd48900). */
juce::Colour darkerOrange()
{
    return juce::Colour (0xffffa500).darker (0.2f);
}

/** A click handler that calls the owner's callback when one is set. */
std::function<void()> forwardTo (std::function<void()>& callback)
{
    // The callback is captured by reference because the owner may assign it after the buttons are
    // set up; a copy taken now would stay empty. This works as long as the callback lives at least
    // as long as the button, as two members of the same panel do.
    return [&callback] {
        if (callback)
            callback();
    };
}

juce::String instrumentItemText (int program)
{
    return GeneralMidiNames::getInstrumentName (program);
}
} // namespace

//==============================================================================
RightPanel::RightPanel (ConfigurationManager* config)
    : configManager (config)
{
    setWantsKeyboardFocus (true);
    setupComponents();
    loopRegionStore.load();
    // A change of size calls resized() at once, so the child components have to be set up before
    // this line.
    setSize (250, 600);
    if (configManager != nullptr)
        configManager->addChangeListener (this);
    constructionComplete = true;
    updatePluginAvailability();
}

RightPanel::~RightPanel()
{
    // The timer goes first, so that no tick arrives while the panel is being taken apart.
    stopTimer();
    if (configManager != nullptr)
        configManager->removeChangeListener (this);
    // The look-and-feel objects belong to the panel too. A component must let go of its
    // look-and-feel before that object is destroyed, whatever the order of the members is.
    dawSyncToggle.setLookAndFeel (nullptr);
    dawTransportToggle.setLookAndFeel (nullptr);
    instrumentCombo.setLookAndFeel (nullptr);
    thumbnailGutter.setButtons ({});

    if (pianoRollModal != nullptr)
    {
        for (auto* roll : {pianoRollModal.get()})
        {
            // These callbacks capture this panel. They are emptied before the piano roll is taken
            // down, so that closing it does not start a seek, a file step or retirePianoRoll from
            // inside the destructor.
            roll->onSeek = nullptr;
            roll->onClose = nullptr;
            roll->onPlayStop = nullptr;
            roll->onNextFile = nullptr;
            roll->onPreviousFile = nullptr;
            roll->onAudioModeChanged = nullptr;
            roll->onFileSaved = nullptr;
        }
        // The panel is going: an open question must not outlive the piano roll.
        pianoRollModal->dismissQuestion();
        closePianoRollNow();
    }
    // closePianoRollNow only parks the piano roll in this list. Clearing it here deletes the piano
    // roll while the members of the panel still exist.
    retiredPianoRolls.clear();

    if (thumbnailIntegrator != nullptr)
        thumbnailIntegrator->removeListener (this);
    if (progressCoordinator != nullptr)
        progressCoordinator->removeListener (this);
    // The presenter was built with pointers to the canvas, the coordinator and the request
    // manager, so it is deleted here, before the panel's own members go.
    thumbnailPresenter.reset();
}

//==============================================================================
void RightPanel::setupComponents()
{
    setupThumbnailAndDetails();
    setupOutputChoice();
    setupSyncControls();
    setupPreviewControls();
    setupTools();
    // Has to follow setupPreviewControls: the drum icon is chosen from the state of the drum
    // mapping toggle, which is read from the configuration there.
    setupStateIcons();
}

void RightPanel::setupThumbnailAndDetails()
{
    const auto white = juce::Colours::white, lightGrey = juce::Colour (0xffd3d3d3);

    styleLabel (thumbnailLabel, "ThumbnailLabel", "Thumbnail", 16, true, white);
    addAndMakeVisible (thumbnailLabel);
    LogManager::info ("ThumbnailRequestManager: Initialized");
    // addChildComponent leaves the component hidden, unlike addAndMakeVisible. The canvas and the
    // gutter stay out of sight until something else shows them.
    addChildComponent (thumbnailCanvas);
    thumbnailGutter.setButtonSpacing (4);
    addChildComponent (thumbnailGutter);

    styleLabel (fileDetailsLabel, "FileDetailsLabel", "File Details", 18, true, white);
    styleLabel (durationLabel, "DurationLabel", "Duration:", 14, false, lightGrey);
    styleLabel (durationValue, "DurationValue", "---", 14, false, white);
    styleLabel (tempoLabel, "TempoLabel", "Tempo:", 14, false, lightGrey);
    styleLabel (tempoValue, "TempoValue", "--- BPM", 14, false, white);
    styleLabel (keyLabel, "KeyLabel", "Key:", 14, false, lightGrey);
    styleLabel (keyValue, "KeyValue", "---", 14, false, white);
    styleLabel (keyShiftedValue, "KeyShiftedValue", {}, 14, false, juce::Colour (0xffc27a30));
    styleLabel (tracksLabel, "TracksLabel", "Tracks:", 14, false, lightGrey);
    styleLabel (tracksValue, "TracksValue", "---", 14, false, white);
    styleLabel (ratingLabel, "RatingLabel", "Rating:", 14, false, lightGrey);
    styleLabel (fileSizeLabel, "FileSizeLabel", "File Size:", 14, false, lightGrey);
    styleLabel (fileSizeValue, "FileSizeValue", "---", 14, false, white);
    styleLabel (notesLabel, "NotesLabel", "Notes:", 14, false, lightGrey);
    for (auto* label : {&fileDetailsLabel, &durationLabel, &durationValue, &tempoLabel, &tempoValue, &keyLabel,
                        &keyValue, &keyShiftedValue, &tracksLabel, &tracksValue, &ratingLabel})
        addAndMakeVisible (label);

    ratingStars.onRatingChanged = [this] (int r) {
        if (! hasSelectedFile || currentFileInfo == nullptr || r < 0 || r > 5)
            return;
        // The stars take no focus, so notes being typed are saved here. Only the stars
        // change: the rest of the file's details and its thumbnail stay as drawn.
        saveDescription();
        // The panel's own copy changes before the owner is told, so a later updateFileDetails
        // draws the new rating even if no new record arrives.
        currentFileInfo->rating = r;
        ratingStars.setRating (r);
        if (onRatingChanged)
            onRatingChanged (currentFileInfo->filePath, r);
    };
    // Quick rating mode hands the stars the focus for the digit keys; a click leaves it where it is.
    ratingStars.setWantsKeyboardFocus (true);
    ratingStars.setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (ratingStars);
    addAndMakeVisible (fileSizeLabel);
    addAndMakeVisible (fileSizeValue);
    addAndMakeVisible (notesLabel);

    notesEditor.setName ("NotesEditor");
    notesEditor.setMultiLine (true, true);
    notesEditor.setReturnKeyStartsNewLine (true);
    notesEditor.setScrollbarsShown (true);
    // saveDescription cuts the text at the same 500 characters. Change both together, or typed
    // notes would be shortened on saving.
    notesEditor.setInputRestrictions (500);
    notesEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff2a2a2a));
    notesEditor.setColour (juce::TextEditor::textColourId, white);
    notesEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff444444));
    notesEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffc27a30));
    notesEditor.setFont (13.0f);
    notesEditor.addListener (this);
    // Loss of focus also reaches saveDescription through textEditorFocusLost. The second call
    // finds the text equal to the stored description and returns, so the owner hears of a change
    // once.
    notesEditor.onFocusLost = [this] { saveDescription(); };
    addAndMakeVisible (notesEditor);

    pathRevealButton.setTooltip ("Reveal file in Finder/Explorer");
    pathRevealButton.onClick = [this] { revealSelectedFile(); };
    addAndMakeVisible (pathRevealButton);
    styleLabel (pathValue, "PathValue", "---", 14, false, white);
    pathValue.setJustificationType (juce::Justification::topLeft);
    pathValue.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (pathValue);
}

void RightPanel::setupOutputChoice()
{
    const auto white = juce::Colours::white;

    styleLabel (audioOutputLabel, "AudioOutputLabel", "Audio Output", 18, true, white);
    addAndMakeVisible (audioOutputLabel);
    audioModeSelector.setSegmentLabels ({"Plugin\nin DAW", "Internal\nSynth", "System\nSynth", "Drumkit"});
    // The icons are in the order of the labels above, and the position is the segment number used
    // throughout: 0 is the plugin in the DAW, 1 the internal synth, 2 the system synth and 3 the
    // drumkit.
    int index = 0;
    for (auto* icon : {"plugin_button.png", "knob_button.png", "synth_button.png", "drumkit_button.png"})
        audioModeSelector.setSegmentImage (index++, loadIcon (icon), 0.7f);
    // The user's choice goes to the owner, which switches the output.
    audioModeSelector.onSegmentSelected = [this] (int segment) {
        handleAudioModeChanged (segment);
        // The selector is asked again instead of passing on the clicked segment, so the owner gets
        // whatever segment handleAudioModeChanged has left selected.
        if (onAudioModeChanged)
            onAudioModeChanged (audioModeSelector.getSelectedSegment());
    };
    audioModeSelector.onDisabledSegmentClicked = [this] (int segment) { explainUnavailableOutput (segment); };
    addAndMakeVisible (audioModeSelector);

    presetGrid.onPresetSelected = [this] (int preset) {
        if (onSynthPresetChanged)
            onSynthPresetChanged (preset);
    };
    addAndMakeVisible (presetGrid);

    styleLabel (instrumentLabel, "InstrumentLabel", "Instrument:", 13, false, white);
    addAndMakeVisible (instrumentLabel);
    instrumentCombo.setName ("SystemSynthInstrumentCombo");
    instrumentCombo.setLookAndFeel (&instrumentComboLAF);
    instrumentCombo.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff2a2a2a));
    instrumentCombo.setColour (juce::ComboBox::textColourId, juce::Colour (0xffe8e8e8));
    instrumentCombo.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff555555));
    instrumentCombo.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffb0b0b0));
    instrumentCombo.setColour (juce::ComboBox::buttonColourId, juce::Colour (0xff2a2a2a));
    instrumentCombo.addItem ("Auto assignment", autoItemId);
    instrumentCombo.addItem ("Drums", drumsItemId);
    // Sixteen families of eight programs make up the 128 General MIDI programs. Family 3, for
    // example, holds programs 24 to 31.
    for (int family = 0; family < 16; ++family)
    {
        juce::PopupMenu sub;
        // An item's id is its program plus 2, as a combo box uses id 0 for no selection. Program 0
        // becomes id 2 and program 127 becomes id 129, so autoItemId and drumsItemId have to stay
        // outside 2 to 129.
        for (int p = family * 8; p < family * 8 + 8; ++p)
            sub.addItem (p + 2, instrumentItemText (p));
        instrumentCombo.getRootMenu()->addSubMenu (GeneralMidiNames::getFamilyName (family), sub);
    }
    instrumentCombo.setSelectedId (autoItemId, juce::dontSendNotification);
    instrumentCombo.onChange = [this] { handleInstrumentChosen (instrumentCombo.getSelectedId()); };
    addAndMakeVisible (instrumentCombo);
}

void RightPanel::setupSyncControls()
{
    abletonLinkToggle.onClick = [this] {
        // The button has already flipped when onClick runs, so this is the new state. It is stored
        // before the callback, and an owner that reads the configuration there finds the new
        // value.
        const bool on = abletonLinkToggle.getToggleState();
        saveConfig ([on] (auto& c) { c.abletonLinkEnabled = on; });
        if (onAbletonLinkToggled)
            onAbletonLinkToggled (on);
    };
    addAndMakeVisible (abletonLinkToggle);

    dawSyncToggle.setTooltip ("Start/Stop from DAW starts/stops Tessaro (if enabled in Audio Settings). Quantize "
                              "playback start to DAW timing (configured in Audio Settings).");
    dawSyncToggle.setLookAndFeel (&fixedFontToggleLAF);
    dawSyncToggle.onClick = [this] {
        const bool on = dawSyncToggle.getToggleState();
        saveConfig ([on] (auto& c) { c.dawSyncEnabled = on; });
        if (onDawSyncChanged)
            onDawSyncChanged (on);
        // The segment is the same as before; its handler runs again because the sync setting has
        // changed, and only after that setting has been stored and announced.
        handleAudioModeChanged (audioModeSelector.getSelectedSegment());
    };
    LogManager::debug ("RightPanel: DAW Sync toggle created");
    addAndMakeVisible (dawSyncToggle);

    dawTransportToggle.setTooltip ("When enabled, the DAW transport starts/stops Tessaro (see Audio Settings)");
    dawTransportToggle.setLookAndFeel (&fixedFontToggleLAF);
    dawTransportToggle.onClick = [this] {
        const bool on = dawTransportToggle.getToggleState();
        saveConfig ([on] (auto& c) { c.autoFollowDAWTransport = on; });
        if (onAutoFollowDawTransportChanged)
            onAutoFollowDawTransportChanged (on);
    };
    addChildComponent (dawTransportToggle);

    forceSyncButton.tooltipText = "Force re-synchronization with DAW position";
    forceSyncButton.icon = loadIcon ("sync_button.png");
    forceSyncButton.onClick = [this] {
        thumbnailRepaintTicks = 12;
        startPanelTimer();
        if (onForceSyncRequested)
            onForceSyncRequested();
    };
    addChildComponent (forceSyncButton);
}

void RightPanel::setupPreviewControls()
{
    const auto white = juce::Colours::white;

    styleLabel (previewChannelLabel, "PreviewChLabel", "MIDI-Channel", 12, false, white);
    previewChannelLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (previewChannelLabel);
    // The item ids are the MIDI channels themselves, 1 to 16, so the selected id can be stored
    // without conversion.
    for (int ch = 1; ch <= 16; ++ch)
        previewChannelCombo.addItem (ch == 10 ? "Ch 10 (Drums)" : "Ch " + juce::String (ch), ch);
    previewChannelCombo.setTooltip ("MIDI channel for preview playback and drag-to-DAW (Plugin in DAW mode)");
    previewChannelCombo.setJustificationType (juce::Justification::centred);
    previewChannelCombo.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff2a2a2a));
    previewChannelCombo.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff555555));
    previewChannelCombo.setColour (juce::ComboBox::textColourId, white);
    // The stored channel is limited before it is used as an id: 0 would select nothing and 20 has
    // no item, so they become 1 and 16. Without a configuration manager channel 1 is chosen.
    previewChannelCombo.setSelectedId (
        juce::jlimit (1, 16, config() != nullptr ? config()->rightPanelPreviewChannel : 1), juce::dontSendNotification);
    previewChannelCombo.onChange = [this] {
        // getSelectedId returns 0 when no item is selected; the limit turns that into channel 1.
        const int channel = juce::jlimit (1, 16, previewChannelCombo.getSelectedId());
        saveConfig ([channel] (auto& c) { c.rightPanelPreviewChannel = channel; });
    };
    addAndMakeVisible (previewChannelCombo);

    // Read once for both the editor button and the toggle, so the two start in agreement.
    const bool drumOn = config() != nullptr && config()->drumMappingEnabled;
    drumMapEditorButton.setIcon (loadIcon ("drum_white.png"), 0.75f);
    drumMapEditorButton.isActive = drumOn;
    addChildComponent (drumMapEditorButton);
    drumMappingToggle.setTooltip ("Enable drum mapping to translate MIDI notes according to the active mapping file");
    // A fully transparent tick colour hides the tick, though the toggle still keeps its state.
    drumMappingToggle.setColour (juce::ToggleButton::tickColourId, juce::Colours::white.withAlpha (0.0f));
    drumMappingToggle.setToggleState (drumOn, juce::dontSendNotification);
    drumMappingToggle.onClick = [this] { handleDrumMappingToggleClicked(); };
    addChildComponent (drumMappingToggle);

    playStopButton.onClick = [this] { handlePlayStopButtonClicked(); };
    addAndMakeVisible (playStopButton);
    panicButton.setTooltip ("MIDI Panic - stops all notes. If plugin stops outputting MIDI, remove and re-add it in DAW.");
    panicButton.onClick = [this] {
        // The engine is preferred, and the output manager is asked directly only when there is no
        // engine. The owner is asked to stop in either case, even when both are null.
        if (playbackEngine != nullptr)
            playbackEngine->panic();
        else if (audioOutputManager != nullptr)
            audioOutputManager->panic();
        if (onStopRequested)
            onStopRequested();
    };
    addAndMakeVisible (panicButton);
}

void RightPanel::setupTools()
{
    // The tool buttons only forward to the owner, some with the selected file's path.
    const auto withPath = [this] (std::function<void (juce::String)>& callback) {
        // The path is read at the moment of the click, so the button acts on the file selected
        // then. The callback is held by reference for the same reason as in forwardTo: it may be
        // assigned later.
        return [this, &callback] {
            if (hasSelectedFile && currentFileInfo != nullptr && callback)
                callback (currentFileInfo->filePath);
        };
    };
    const auto setUpTool = [this] (GenerateButton& button, const char* icon, float scale, std::function<void()> action) {
        button.setIcon (loadIcon (icon), scale);
        button.onClick = std::move (action);
        addAndMakeVisible (button);
    };
    setUpTool (generateButton, "variations_button.png", 1.35f, withPath (onGenerateVariationsRequested));
    setUpTool (splitMidiButton, "multitracksplitter_button.png", 0.85f, withPath (onSplitMidiRequested));
    setUpTool (keyShiftButton, "keyfilter_button.png", 0.95f, forwardTo (onKeyShiftRequested));
    setUpTool (vivarOraButton, "vivarora_button.png", 0.75f, forwardTo (onVivarOraRequested));
    // Both tools need a file, so they start disabled. setSelectedFile enables them and
    // clearSelection disables them again.
    generateButton.setEnabled (false);
    splitMidiButton.setEnabled (false);
    drumMapEditorButton.onClick = forwardTo (onDrumMappingEditorRequested);

    arrowButton.tooltipText = "Collapse/Expand right panel";
    arrowButton.onClick = [this] { setCollapsed (! collapsed); };
    addAndMakeVisible (arrowButton);

    zoomButton.setTooltip ("Open detailed view");
    zoomButton.onClick = [this] { openPianoRollModal(); };
    zoomButton.setVisible (false);
    LogManager::debug ("RightPanel: Zoom button initially set to invisible");
    addChildComponent (zoomButton);
    LogManager::debug ("RightPanel: Zoom button added to component tree");
    reloadZoomButtonImage();
}

void RightPanel::setupStateIcons()
{
    const juce::Colour hoverOrange (0xffffa500), downOrange = darkerOrange();
    drumWhiteIcon = loadIcon ("drum_white.png");
    drumOrangeIcon = loadIcon ("drum_orange.png");
    drumGreyIcon = loadIcon ("drum_grey.png");
    drumWhiteOverIcon = createTintedIcon (drumWhiteIcon, hoverOrange);
    drumWhiteDownIcon = createTintedIcon (drumWhiteIcon, downOrange);
    drumGreyOverIcon = createTintedIcon (drumGreyIcon, hoverOrange);
    drumGreyDownIcon = createTintedIcon (drumGreyIcon, downOrange);
    if (drumWhiteIcon.isValid() && drumGreyIcon.isValid())
        LogManager::debug ("RightPanel: Drum white and grey icons loaded successfully");
    else
        LogManager::debug (juce::String ("RightPanel: Failed to load drum icons - white=") + (drumWhiteIcon.isValid() ? "OK" : "FAIL") + ", grey=" + (drumGreyIcon.isValid() ? "OK" : "FAIL"));

    legacyDrumIconButton.setTooltip ("Drum compatibility or mapping active");
    legacyDrumIconButton.onClick = forwardTo (onDrumMappingEditorRequested);
    addChildComponent (legacyDrumIconButton);
    refreshLegacyDrumIconButton();

    vivarOraOrangeIcon = loadIcon ("vivarora_orange.png");
    vivarOraIcon = loadIcon ("vivarora_button.png");
    vivarOraGreyIcon = loadIcon ("vivarora_grey.png");
    configureGutterButtons();
}

//==============================================================================
const ConfigurationManager::Configuration* RightPanel::config() const
{
    // Points into the manager's own record, not to a copy. Callers test it for null and read from
    // it at once; changes go through saveConfig.
    return configManager != nullptr ? &configManager->getConfiguration() : nullptr;
}

void RightPanel::saveConfig (const std::function<void (ConfigurationManager::Configuration&)>& change)
{
    if (configManager == nullptr)
        return;
    // auto makes a copy here, and the change is applied to the whole current record. Fields that
    // the change does not touch are therefore written back with their present values. Without a
    // manager nothing is stored, but the controls still call their callbacks.
    auto record = configManager->getConfiguration();
    change (record);
    configManager->saveConfiguration (record);
}

void RightPanel::setAudioOutputManager (AudioOutputManager* manager)
{
    audioOutputManager = manager;
    if (manager != nullptr)
        updatePluginAvailability();
}

void RightPanel::setPlaybackEngine (PlaybackEngine* engine)
{
    playbackEngine = engine;
    if (LogManager::isDebugEnabled())
        LogManager::debug ("RightPanel::setPlaybackEngine called with ptr = " + juce::String::toHexString ((juce::pointer_sized_int) engine));
}

void RightPanel::setAbletonLinkManager (SafeLinkManager* manager)
{
    if (LogManager::isDebugEnabled())
        LogManager::debug ("RightPanel::setAbletonLinkManager - Called with ptr = " + juce::String::toHexString ((juce::pointer_sized_int) manager));
    abletonLinkManager = manager;
    if (manager == nullptr)
        return;
    const bool enabled = manager->isEnabled();
    // Set without a notification, so taking over the manager's state does not run onClick, which
    // would write the configuration and call the owner as if the user had clicked.
    abletonLinkToggle.setToggleState (enabled, juce::dontSendNotification);
    LogManager::debug (juce::String ("RightPanel::setAbletonLinkManager - Set toggle state to: ") + (enabled ? "enabled" : "disabled"));
    updateTempoDisplay();
}

void RightPanel::setDatabase (SqliteDatabase* db)
{
    database = db;
    thumbnailRequestManager.setDatabase (db);
}

void RightPanel::setThumbnailIntegrator (ThumbnailIntegrator* integrator)
{
    // The panel leaves the old service before it takes the new one, so it is never registered with
    // both. Null is accepted and ends the connection.
    if (thumbnailIntegrator != nullptr)
        thumbnailIntegrator->removeListener (this);
    thumbnailIntegrator = integrator;

    // The panel's own thumbnails render with the service's generator; a running job must
    // be done with the old one before it can go.
    auto* generator = integrator != nullptr ? integrator->getService().getGenerator() : nullptr;
    if (thumbnailRequestManager.getGenerator() != generator)
    {
        thumbnailRequestManager.setGenerator (generator);
        if (generator == nullptr)
            thumbnailRequestManager.stopAllJobs();
        else
            LogManager::debug ("RightPanel: ThumbnailGenerator connected to ThumbnailRequestManager");
    }

    if (integrator == nullptr)
        return;
    integrator->addListener (this);

    refreshThumbnail();
    repaintThumbnailArea();
}

void RightPanel::setProgressCoordinator (ProgressCoordinator* coordinator)
{
    if (progressCoordinator != nullptr)
        progressCoordinator->removeListener (this);
    progressCoordinator = coordinator;
    if (coordinator == nullptr)
        return;
    coordinator->addListener (this);
    lastProgress = coordinator->getCurrentProgress();

    // Without a configuration manager the panel only listens for progress. No presenter is made
    // and no canvas callbacks are set, so refreshThumbnail has nothing to draw with and returns
    // early.
    if (configManager == nullptr)
        return;
    thumbnailPresenter =
        std::make_unique<ThumbnailPresenter> (&thumbnailCanvas, coordinator, &thumbnailRequestManager);
    LogManager::info ("ThumbnailPresenter: Registered as ProgressCoordinator listener");

    thumbnailCanvas.onSeek = [this] (float position) {
        if (onThumbnailSeek)
            onThumbnailSeek (position);
    };
    // The canvas works with positions from 0 to 1. The snap needs the file's tempo and length, so
    // without a selection the position comes back unchanged.
    thumbnailCanvas.snapPosition = [this] (float x) {
        return currentFileInfo == nullptr ? x
                                          : FileLoopRegions::snapToQuarterNotes (x, currentFileInfo->tempo,
                                                                                 currentFileInfo->duration);
    };
    thumbnailCanvas.onLoopRegionChanged = [this] (float s, float e) { handleCanvasLoopChanged (s, e); };
    thumbnailCanvas.onLoopRegionCleared = [this] { handleCanvasLoopCleared(); };
}

void RightPanel::setMidiStackComponent (MidiStackDrawer* drawer)
{
    // The drawer belongs to its creator: the old one is taken out of the component tree but not
    // deleted.
    if (midiStackComponent != nullptr)
        removeChildComponent (midiStackComponent);
    midiStackComponent = drawer;
    if (drawer == nullptr)
        return;
    drawer->prepareForPanel();
    drawer->onToggleRequested = [this] { toggleMidiStack(); };
    drawer->onVisibilityChanged = [this] (bool shown) { setGlobalVivarOraBlockedByMidiStack (shown); };
    addChildComponent (drawer);

    // Open as it was at the last exit, without the slide.
    if (const auto* c = config(); c != nullptr && c->midiStackExpanded)
    {
        // The state is set straight to the end of the slide: visible, not animating and progress
        // 1.0. The drawer was added hidden just above, so it must also be shown explicitly.
        midiStackVisible = true;
        midiStackAnimating = false;
        midiStackAnimProgress = 1.0f;
        drawer->setVisible (true);
        setPreviewChannelRowVisibility();
        repaint();
    }
    resized();
}

//==============================================================================
// Selection and details

void RightPanel::refreshSelectedFileOffline()
{
    // A piano roll opened before its drive went says so, whatever row is chosen now.
    if (pianoRollModal != nullptr)
        pianoRollModal->refreshFileAway();
    if (! hasSelectedFile || currentFileInfo == nullptr)
        return;
    const bool offline = currentFileInfo->filePath.isNotEmpty() && ! AwayPlaces::isRowsFile (currentFileInfo->filePath);
    // exchange stores the new state and returns the old one. If false was stored and the drive has
    // gone, it returns false against true, and the details are redrawn. With equal values nothing
    // has changed and the work is skipped.
    if (std::exchange (selectedFileOffline, offline) == offline)
        return;
    selectedStartTempoPath = {}; // the file at the path may be another now
    updateFileDetails();
    refreshThumbnail();
}

void RightPanel::setSelectedFile (int fileId, const MidiFileInfo& info)
{
    // Must come before currentFileInfo is replaced. saveDescription compares the editor with the
    // current record and reports that record's path, so after the replacement the notes typed for
    // the old file would be saved to the new one.
    saveDescription();
    currentFileInfo = std::make_unique<MidiFileInfo> (info);
    selectedFileOffline = info.filePath.isNotEmpty() && ! AwayPlaces::isRowsFile (info.filePath);
    hasSelectedFile = true;
    selectedFileId = fileId;
    selectedStartTempoPath = {}; // read again: the file may have changed since
    generateButton.setEnabled (true);
    splitMidiButton.setEnabled (true);
    updateFileDetails();
    // Loads the new file's region into loopRegions under its id. The piano roll code below reads
    // the region from there, so this call has to come first.
    refreshSelectedFileLoopRegionFromStore();
    refreshThumbnail();

    // An open piano roll follows the selection: its Up and Down keys step through the results.
    if (pianoRollModal != nullptr)
    {
        pianoRollModal->setFile (info.filePath, fileId, {}, info.filePath);
        // A record without a tempo gives 0, which is no usable tempo for the piano roll, so 120
        // BPM takes its place.
        pianoRollModal->setTempo (info.tempo > 0 ? info.tempo : 120.0);
        float start = 0.0f, end = 1.0f;
        getSelectedFileLoopRegionNormalized (start, end);
        pianoRollModal->setLoopRegionNormalized (start, end);
        pianoRollModal->setPlayhead (0.0f);
        pianoRollModal->grabKeyboardFocus();
    }
}

void RightPanel::clearSelection()
{
    currentFileInfo.reset();
    // Lowered before the calls below because they read it: with no selection, the progress
    // coordinator is told that there is no loop region, and configureGutterButtons empties the
    // gutter.
    hasSelectedFile = false;
    selectedFileId = -1;
    // May leave the piano roll open: with unsaved changes it asks the user first and closes later
    // through onClose. The rest of the selection is cleared without waiting for that answer.
    closePianoRollModal();
    thumbnailCanvas.setLoopRegion (0.0f, 1.0f, false);
    syncSelectedFileLoopRegionToProgressCoordinator();
    if (onLoopRegionChanged)
        onLoopRegionChanged();
    generateButton.setEnabled (false);
    splitMidiButton.setEnabled (false);
    if (thumbnailPresenter != nullptr)
        thumbnailPresenter->setMidiFile (0, {}, {}, 0, 0);
    updateFileDetails();
    LogManager::debug ("RightPanel (clearSelection): Hiding zoom button");
    zoomButton.setVisible (false);
    legacyDrumIconButton.setVisible (false);
    configureGutterButtons();
}

juce::String RightPanel::formatFileSize (juce::int64 bytes)
{
    // Zero and negative sizes count as unknown. Of the others, 1023 gives "1023 B", 1536 gives
    // "1.5 KB" and 1048576 gives "1.0 MB". Just below that last limit rounding shows, as 1048575
    // gives "1024.0 KB".
    if (bytes < 1)
        return "---";
    if (bytes < 1024)
        return juce::String (bytes) + " B";
    if (bytes < 1048576)
        return juce::String ((double) bytes / 1024.0, 1) + " KB";
    return juce::String ((double) bytes / 1048576.0, 1) + " MB";
}

juce::String RightPanel::formatDuration (double bars)
{
    // The length is in bars, not seconds. Eight bars read "8.0 bars", and zero or less counts as
    // unknown.
    return bars <= 0.0 ? juce::String ("---") : juce::String (bars, 1) + " bars";
}

void RightPanel::updateFileDetails()
{
    const bool selected = hasSelectedFile && currentFileInfo != nullptr;
    const auto set = [] (juce::Label& l, const juce::String& t) { l.setText (t, juce::dontSendNotification); };
    if (selected)
    {
        const auto& f = *currentFileInfo;
        set (thumbnailLabel, selectedFileOffline ? f.fileName + " (offline)" : f.fileName);
        // A file cut short lasts as long as the tracks before the cut: its length says so.
        const auto inPart = readInPartText (f.tracksRead, f.tracksDeclared);
        set (durationValue, inPart.isEmpty() ? formatDuration (f.duration) : formatDuration (f.duration) + ", " + inPart);
        durationValue.setTooltip (inPart);
        updateTempoDisplay();
        // Under Link the session starts from the file's own tempo, so that the file plays on
        // its peers' beats. Without Link loading sets the engine's tempo from the file.
        const bool linkOn = abletonLinkManager != nullptr && abletonLinkManager->isEnabled();
        // Applies to the internal synth alone, and not during playback, where a mere selection
        // would change the tempo of what is being heard. A start tempo of 0 means unknown and
        // leaves the engine as it is.
        if (linkOn && audioOutputManager != nullptr && playbackEngine != nullptr && audioOutputManager->getOutputMode() == AudioOutputManager::InternalSynth && playbackEngine->getPlayState() != PlaybackEngine::Playing)
            if (const double start = selectedFileStartTempo(); start > 0.0)
                playbackEngine->setTempo (start);
        set (keyValue, f.key);
        refreshKeyDisplay();
        set (tracksValue, juce::String (f.trackCount));
        ratingStars.setRating (f.rating);
        set (fileSizeValue, formatFileSize (f.fileSize));
        // false keeps the editor from sending a change message, since this text comes from the
        // record and not from the user.
        notesEditor.setText (f.description, false);
        set (pathValue, f.filePath);
        pathRevealButton.setFilePath (f.filePath);
    }
    else
    {
        set (thumbnailLabel, "No file selected");
        set (durationValue, "---");
        durationValue.setTooltip ({});
        updateTempoDisplay();
        set (keyValue, "---");
        keyShiftedValue.setVisible (false);
        set (tracksValue, "---");
        ratingStars.setRating (0);
        set (fileSizeValue, "---");
        notesEditor.setText ({}, false);
        set (pathValue, "---");
        pathRevealButton.setFilePath ({});
    }
    repaint();
}

void RightPanel::refreshKeyDisplay()
{
    if (! hasSelectedFile || currentFileInfo == nullptr)
        return;
    keyValue.setText (currentFileInfo->key, juce::dontSendNotification);
    const auto settings = processingSettings();
    if (! settings.keyShiftEnabled)
    {
        keyShiftedValue.setVisible (false);
        return;
    }
    // Two scale names have fixed short forms. Any other name gets a capital first letter, so
    // "major" becomes "Major", and an empty name stays empty.
    auto scale = settings.scaleName;
    if (scale == "harm_minor")
        scale = "Harm. Min";
    else if (scale == "mel_minor")
        scale = "Mel. Min";
    else if (scale.isNotEmpty())
        scale = scale.substring (0, 1).toUpperCase() + scale.substring (1);
    // The remainder of a negative number is negative in C++, hence the added 12. A target root of
    // 14 gives 2, so with "major" the label reads "--> D Major".
    const int root = ((settings.targetRoot % 12) + 12) % 12;
    keyShiftedValue.setText ("--> " + juce::String (keyNames[root]) + " " + scale, juce::dontSendNotification);
    keyShiftedValue.setVisible (! collapsed);
}

double RightPanel::selectedFileStartTempo()
{
    if (! hasSelectedFile || currentFileInfo == nullptr)
        return 0.0;

    // The file is read once for each path, since updateTempoDisplay asks for this value whenever
    // it redraws. Code that suspects another file at the same path empties selectedStartTempoPath
    // to force a new read.
    if (selectedStartTempoPath != currentFileInfo->filePath)
    {
        // Stored before the read, so a failed read is remembered as well: the 0.0 stays cached and
        // the disk is not asked again at every redraw.
        selectedStartTempoPath = currentFileInfo->filePath;
        // Another drive's file at the row's path is not read for it.
        selectedStartTempo = AwayPlaces::isRowsFile (selectedStartTempoPath) ? FileTempoMap::readStartBpm (juce::File (selectedStartTempoPath)) : 0.0;
    }
    // A file that cannot be read now (its drive is away) keeps the tempo the library holds.
    return selectedStartTempo > 0.0 ? selectedStartTempo : juce::jmax (0.0, (double) currentFileInfo->tempo);
}

void RightPanel::updateTempoDisplay()
{
    const double speed = playbackEngine != nullptr ? playbackEngine->getSpeedMultiplier() : 1.0;
    const bool master = playbackEngine != nullptr && playbackEngine->isMasterTempoEnabled();
    juce::String suffix;
    // Master tempo takes precedence over the speed suffix. A speed within 0.001 of 1 counts as
    // normal, so 1.0005 adds nothing, while 1.25 adds " (1.25x)".
    if (master)
        suffix = " (Master)";
    else if (std::abs (speed - 1.0) > 0.001)
        suffix = " (" + juce::String (speed, 2) + "x)";

    // The tempo heard: at the playhead of the file the engine holds, else at the start of
    // the selected one with the settings in force, cut to a whole BPM as the table's is.
    const double start = selectedFileStartTempo();
    // The test for start above 0 also guards the last comparison. selectedFileStartTempo returns 0
    // without a record, so currentFileInfo is not null by the time its path is read. Keep this
    // test first.
    const bool loaded = start > 0.0 && playbackEngine != nullptr && playbackEngine->sequence.getNumEvents() > 0 && playbackEngine->currentFilePath == currentFileInfo->filePath;
    const double heard = playbackEngine == nullptr ? start * speed
                         : loaded                  ? playbackEngine->getHeardTempo()
                                                   : playbackEngine->getHeardTempoForStart (start);

    juce::String text;
    juce::Colour colour = juce::Colours::white;
    // Link is shown only when the output is not the plugin. This branch comes before the test for
    // an unknown tempo, so the session's tempo appears even with no file selected.
    const bool local = audioOutputManager != nullptr && currentOutputMode() != AudioOutputManager::Plugin;
    if (local && abletonLinkManager != nullptr && abletonLinkManager->isEnabled())
    {
        // The file's own tempo changes ride on the session's tempo.
        const double effective = loaded ? playbackEngine->getEffectiveTempo() : 0.0;
        // The ratio of heard to effective tempo carries the file's own changes. With a heard tempo
        // of 90 and an effective one of 100 it is 0.9, so at normal speed a session at 120 reads
        // "108.0 BPM (Link)". If the file is not loaded, effective is 0 and the ratio stays 1,
        // which also avoids dividing by zero.
        const double changes = effective > 0.0 ? heard / effective : 1.0;
        text = juce::String (speed * abletonLinkManager->getTempo() * changes, 1) + " BPM (Link)" + suffix;
        colour = juce::Colour (0xff90ee90);
    }
    else if (start <= 0.0)
        text = "--- BPM", colour = juce::Colour (0xff808080);
    else if (master && playbackEngine != nullptr)
        text = juce::String (wholeBpm (heard)) + " BPM" + suffix, colour = juce::Colour (0xffffc864);
    else if (std::abs (speed - 1.0) > 0.001)
        text = juce::String (wholeBpm (heard)) + " BPM" + suffix, colour = juce::Colour (0xffc8c8ff);
    else
        text = juce::String (wholeBpm (heard)) + " BPM";
    tempoValue.setText (text, juce::dontSendNotification);
    tempoValue.setColour (juce::Label::textColourId, colour);
}

void RightPanel::saveDescription()
{
    if (! hasSelectedFile || currentFileInfo == nullptr)
        return;
    const auto text = notesEditor.getText().substring (0, 500);
    // Several events lead here, among them loss of focus, a new selection and a click on the
    // stars. This comparison makes repeated calls harmless, and the record is updated before the
    // callback so that the next call finds no difference.
    if (text == currentFileInfo->description)
        return;
    currentFileInfo->description = text;
    if (onDescriptionChanged)
        onDescriptionChanged (currentFileInfo->filePath, text);
}

void RightPanel::showStoredNotes (const juce::String& path, const juce::String& notes)
{
    // The notes may arrive after the user has moved on, so they are taken only if their path is
    // still the selected one.
    if (! hasSelectedFile || currentFileInfo == nullptr || currentFileInfo->filePath != path)
        return;
    // The record changes together with the editor. Otherwise the next saveDescription would see a
    // difference and report these notes as if the user had typed them.
    currentFileInfo->description = notes;
    if (notesEditor.getText() != notes)
        notesEditor.setText (notes, juce::dontSendNotification);
}

void RightPanel::textEditorFocusLost (juce::TextEditor& editor)
{
    if (&editor == &notesEditor)
        saveDescription();
}

void RightPanel::revealSelectedFile()
{
    if (! hasSelectedFile || currentFileInfo == nullptr || currentFileInfo->filePath.isEmpty())
        return;
    const juce::File file (currentFileInfo->filePath);
    if (! file.existsAsFile())
        return;
    LogManager::info ("Revealing file: " + file.getFullPathName());
    SystemOpener::getInstance().revealFile (file);
}

void RightPanel::startQuickRatingMode()
{
    juce::Logger::writeToLog ("RightPanel::startQuickRatingMode() called");
    if (! hasSelectedFile || currentFileInfo == nullptr)
    {
        juce::Logger::writeToLog (juce::CharPointer_UTF8 ("\xe2\x9a\xa0\xef\xb8\x8f No file selected or star rating component not available"));
        return;
    }
    // Works because setupThumbnailAndDetails lets the stars take keyboard focus, although a click
    // on them does not give it.
    ratingStars.grabKeyboardFocus();
    juce::Logger::writeToLog (juce::CharPointer_UTF8 ("\xe2\x9c\x85 Quick rating mode activated - star rating component focused"));
    TessaroMessageDialog::show (this, "Quick Rating Mode", "Use number keys 1-5 to rate the current file, or click stars.",
                                nullptr);
}

void RightPanel::startQuickTagMode()
{
    juce::Logger::writeToLog ("RightPanel::startQuickTagMode() called");
    juce::Logger::writeToLog (juce::CharPointer_UTF8 ("\xe2\x9a\xa0\xef\xb8\x8f No file selected or tag editor not available"));
}

//==============================================================================
// Thumbnail, gutter and loop regions

bool RightPanel::isChordFitActive() const
{
    return processingSettings().chordFitActive();
}

void RightPanel::showPlaying (bool playing)
{
    // Set before the gutter is rebuilt, because configureGutterButtons takes the id, caption and
    // tooltip of its last button from this flag.
    isPlaying = playing;
    playStopButton.setPlaying (playing);
    configureGutterButtons();
}

void RightPanel::configureGutterButtons()
{
    // The list is built anew from the current state on each call. Whatever changes the selection,
    // loop region, drum mapping, Chord Fit or play state therefore has to call this afterwards, or
    // the gutter keeps its old icons and captions. Zoom, drum and chord buttons are left out when
    // their images did not load; drag and play need no image.
    if (! hasSelectedFile)
    {
        thumbnailGutter.setButtons ({});
        thumbnailGutter.repaint();
        return;
    }
    const bool drumState = drumMappingToggle.getToggleState();
    std::vector<ThumbnailGutter::ButtonConfig> buttons;

    if (zoomImage.isValid())
    {
        ThumbnailGutter::ButtonConfig zoom;
        zoom.id = "zoom";
        zoom.label = "Zoom";
        zoom.tooltip = "View detailed piano roll";
        zoom.icon = zoomImage;
        zoom.onClick = [this] { openPianoRollModal(); };
        zoom.onDoubleClick = [this] {
            if (hasSelectedFile && currentFileInfo != nullptr && onGenerateVariationsRequested)
                onGenerateVariationsRequested (currentFileInfo->filePath);
        };
        buttons.push_back (zoom);
    }

    ThumbnailGutter::ButtonConfig drag;
    // Looked up by path in the store, not by file id. A loop change must reach the store before
    // the gutter is rebuilt, or the button would still offer to drag the whole file.
    const bool hasLoop = currentFileInfo != nullptr && loopRegionStore.getRegion (currentFileInfo->filePath).has_value();
    drag.id = hasLoop ? "drag_loop" : "drag";
    drag.label = hasLoop ? "Drag loop" : "Drag file";
    drag.tooltip = hasLoop ? "Drag loop region to DAW or desktop" : "Drag MIDI file to DAW or desktop";
    // The file is prepared when the drag begins, not when the button is built, so it reflects the
    // settings of that moment. If no file results, no drag starts. The false argument tells the
    // receiver that it may copy the file but not move it.
    drag.onDragStart = [this] {
        const auto file = prepareDragFile();
        if (file.existsAsFile())
            juce::DragAndDropContainer::performExternalDragDropOfFiles ({file.getFullPathName()}, false,
                                                                        &thumbnailGutter);
    };
    buttons.push_back (drag);

    if (drumOrangeIcon.isValid() && drumGreyIcon.isValid())
    {
        ThumbnailGutter::ButtonConfig drum;
        drum.id = "drum";
        drum.label = "Drum mapping";
        drum.tooltip = "Left-click to toggle drum mapping, right-click to open drum mapping window";
        drum.icon = drumState ? drumOrangeIcon : drumGreyIcon;
        drum.onClick = [this] { toggleDrumMappingFromGutter(); };
        drum.onRightClick = [this] {
            if (onDrumMappingEditorRequested)
                onDrumMappingEditorRequested();
        };
        drum.active = drumState;
        drum.activeIcon = drumWhiteIcon;
        buttons.push_back (drum);
    }

    if (vivarOraOrangeIcon.isValid() && vivarOraGreyIcon.isValid())
    {
        ThumbnailGutter::ButtonConfig chord;
        chord.id = "vivarora";
        chord.label = "Chord Fit";
        chord.tooltip = "Left-click to toggle, right-click for settings";
        const bool active = isChordFitActive();
        chord.icon = active ? vivarOraOrangeIcon : vivarOraGreyIcon;
        chord.onClick = [this] { toggleChordFitFromGutter(); };
        chord.onRightClick = [this] {
            if (onVivarOraRequested)
                onVivarOraRequested();
        };
        chord.active = active;
        chord.activeIcon = vivarOraIcon;
        buttons.push_back (chord);
    }

    ThumbnailGutter::ButtonConfig play;
    play.id = isPlaying ? "stop" : "play";
    play.label = isPlaying ? "Stop" : "Play";
    play.tooltip = isPlaying ? "Click to stop playback" : "Click to play file";
    play.onClick = [this] {
        // The flag is read at the click, so the button acts on the present state even if its
        // caption was made earlier.
        if (isPlaying)
        {
            if (onStopRequested)
                onStopRequested();
        }
        else
            handlePlayStopButtonClicked();
    };
    buttons.push_back (play);
    thumbnailGutter.setButtons (buttons);
}

void RightPanel::toggleDrumMappingFromGutter()
{
    // Goes through the real toggle, so its state flips and handleDrumMappingToggleClicked stores
    // and announces the change, just as for a click on the toggle itself.
    drumMappingToggle.triggerClick();
}

void RightPanel::handleDrumMappingToggleClicked()
{
    const bool on = drumMappingToggle.getToggleState();
    // The setting is stored and the owner told first. Layout, thumbnail, gutter and icons are then
    // rebuilt with the new state already in force.
    saveConfig ([on] (auto& c) { c.drumMappingEnabled = on; });
    if (onDrumMappingToggled)
        onDrumMappingToggled (on);
    LogManager::debug (juce::String ("Drum Mapping: ") + (on ? "ON" : "OFF"));
    updateLayout();
    if (hasSelectedFile)
        repaintThumbnailArea();
    thumbnailRepaintTicks = 18;
    startPanelTimer();
    refreshThumbnail();
    configureGutterButtons();
    refreshLegacyDrumIconButton();
    drumMapEditorButton.setActive (on);
}

void RightPanel::toggleChordFitFromGutter()
{
    if (playbackEngine == nullptr || configManager == nullptr)
        return;
    // A copy of the record is edited in either branch and saved at the end. Switching on needs a
    // reference file that exists and contains chords; if either is lacking, the engine and the
    // setting stay off, and the texts below are refreshed with that state.
    auto record = configManager->getConfiguration();
    if (isChordFitActive())
    {
        playbackEngine->clearVivarOra();
        record.vivarOraEnabled = false;
    }
    else
    {
        const juce::File reference (record.vivarOraReferenceFile);
        if (record.vivarOraReferenceFile.isNotEmpty() && reference.existsAsFile())
        {
            const auto chords = MidiAlgorithms::VivarOraData::fromMidiFile (reference);
            if (! chords.isEmpty())
            {
                playbackEngine->setVivarOra (true, chords, MidiAlgorithms::ChordMappingMode::NearestNote, true, true);
                record.vivarOraEnabled = true;
            }
        }
    }
    configManager->saveConfiguration (record);
    refreshThumbnail();
    repaintThumbnailArea();
    updateVivarOraButtonText (isChordFitActive());
    // The gutter's own click handler leads here. The rebuild waits for the next message, so the
    // button whose handler is still running is not replaced under it.
    postGutterRebuild();
}

void RightPanel::setDrumMappingToggleState (bool state)
{
    // For a state that comes from outside. No notification is sent, so unlike a click this neither
    // saves the configuration nor calls onDrumMappingToggled.
    drumMappingToggle.setToggleState (state, juce::dontSendNotification);
    legacyDrumIconButton.setVisible (state && hasSelectedFile && ! collapsed);
    // Repaints the smallest area known. Before the first layout both rectangles are empty, and the
    // whole panel is repainted instead.
    if (! gutterArea.isEmpty())
        repaint (gutterArea);
    else if (! thumbnailArea.isEmpty())
        repaint (thumbnailArea);
    else
        repaint();
    configureGutterButtons();
    refreshLegacyDrumIconButton();
    drumMapEditorButton.setActive (state);
}

void RightPanel::refreshLegacyDrumIconButton()
{
    const bool on = drumMappingToggle.getToggleState();
    const auto& normal = on ? drumWhiteIcon : drumGreyIcon;
    // Without the plain icon the button keeps the images it has. A missing tinted version is less
    // serious: the plain icon then stands in for the hover or pressed state.
    if (! normal.isValid())
        return;
    const auto& over = on ? drumWhiteOverIcon : drumGreyOverIcon;
    const auto& down = on ? drumWhiteDownIcon : drumGreyDownIcon;
    legacyDrumIconButton.setImages (false, true, true, normal, 1.0f, {}, over.isValid() ? over : normal, 1.0f, {},
                                    down.isValid() ? down : normal, 1.0f, {});
}

void RightPanel::setGlobalVivarOraBlockedByMidiStack (bool blocked)
{
    if (blocked == vivarOraBlockedByMidiStack)
        return;
    vivarOraBlockedByMidiStack = blocked;
    vivarOraButton.setEnabled (! blocked);
    // A greyed button says why on its own second line, not only in its tooltip.
    vivarOraButton.setText (blocked ? "Chord Fit\nin MidiStack" : vivarOraShownOn ? "Chord Fit\nON"
                                                                                  : "Chord Fit\nOFF");
    vivarOraButton.setTooltip (blocked ? "VivarOra is controlled by the MidiStack while it is open." : juce::String());
    postGutterRebuild();
}

juce::Image RightPanel::createTintedIcon (const juce::Image& image, juce::Colour colour)
{
    return RightPanelIcons::createTintedIcon (image, colour);
}

void RightPanel::reloadZoomButtonImage()
{
    zoomImage = loadIcon ("zoom_button.png");
    if (! zoomImage.isValid())
    {
        LogManager::debug ("RightPanel: Failed to load zoom image");
        return;
    }
    zoomOverImage = createTintedIcon (zoomImage, juce::Colour (0xffffa500));
    zoomDownImage = createTintedIcon (zoomImage, darkerOrange());
    zoomButton.setImages (false, true, true, zoomImage, 1.0f, {}, zoomOverImage.isValid() ? zoomOverImage : zoomImage,
                          1.0f, {}, zoomDownImage.isValid() ? zoomDownImage : zoomImage, 1.0f, {});
    LogManager::debug ("RightPanel: Zoom button image reloaded");
}

void RightPanel::refreshThumbnail()
{
    if (thumbnailPresenter == nullptr || ! hasSelectedFile || currentFileInfo == nullptr)
        return;
    // The image area is preferred, with the whole thumbnail area in its place while that is empty.
    // Before a layout neither has a size and no picture is requested, so a later call has to ask
    // again.
    const auto area = ! thumbnailImageArea.isEmpty() ? thumbnailImageArea : thumbnailArea;
    if (area.getWidth() > 0 && area.getHeight() > 0)
        // The notes a drag of this row carries: playback's transforms at the row's octave.
        thumbnailPresenter->setMidiFile (selectedFileId, currentFileInfo->filePath, thumbnailVersion(), area.getWidth(),
                                         area.getHeight(), dragSettings());
}

juce::String RightPanel::thumbnailVersion() const
{
    // The file's stamp, and the length in bars and tempo its picture is padded to.
    if (currentFileInfo == nullptr)
        return {};
    // The slashes keep neighbouring fields apart: without them a stamp of 12 with size 3 would
    // read the same as a stamp of 1 with size 23. A change in one of the four values gives a new
    // version.
    return juce::String (currentFileInfo->lastModified) + "/" + juce::String (currentFileInfo->fileSize) + "/" + juce::String (currentFileInfo->duration) + "/" + juce::String (currentFileInfo->tempo);
}

void RightPanel::repaintThumbnailArea()
{
    // The stored area may be from an earlier layout, so it is cut to the present bounds before
    // use.
    const auto area = thumbnailArea.getIntersection (getLocalBounds());
    if (! area.isEmpty())
        repaint (area);
}

void RightPanel::postGutterRebuild()
{
    // The weak reference becomes null when the panel is deleted, so a message delivered after that
    // does nothing.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<RightPanel> (this)] {
        if (safe != nullptr)
            safe->configureGutterButtons();
    });
}

void RightPanel::storeLoopRegionForFile (int fileId, double startSeconds, double endSeconds, bool clear,
                                         float startNormalized, float endNormalized)
{
    loopRegions.storeForFile (fileId, currentFileInfo != nullptr ? currentFileInfo->filePath : juce::String(),
                              startSeconds, endSeconds, clear, startNormalized, endNormalized);
}

void RightPanel::handleCanvasLoopChanged (float start, float end)
{
    if (! hasSelectedFile || currentFileInfo == nullptr || selectedFileId < 0)
        return;
    const double tempo = currentFileInfo->tempo, bars = currentFileInfo->duration;
    double length = FileLoopRegions::lengthSeconds (tempo, bars);
    // A record that lacks tempo or bars gives no length, so the engine's duration is used instead.
    // If that is missing too, the positions cannot be turned into seconds and the change is
    // dropped.
    if (length <= 0.0 && playbackEngine != nullptr)
        length = playbackEngine->duration.load();
    if (length <= 0.0)
        return;
    if (tempo > 0 && bars > 0)
    {
        start = FileLoopRegions::snapToQuarterNotes (start, tempo, bars);
        end = FileLoopRegions::snapToQuarterNotes (end, tempo, bars);
    }
    // A region that covers practically the whole file counts as no loop: 0.0005 to 0.9995 is
    // stored as cleared, while 0.0 to 0.5 is a real region.
    const bool clear = start <= 0.001f && end >= 0.999f;
    // The region is stored in both units. In a file of 16 seconds, 0.25 to 0.5 becomes 4 to 8
    // seconds. The calls below read the stored region back, so this has to come first.
    storeLoopRegionForFile (selectedFileId, start * length, end * length, clear, start, end);
    syncSelectedFileLoopRegionToPlaybackEngine (true);
    syncSelectedFileLoopRegionToProgressCoordinator();
    configureGutterButtons();
    if (onLoopRegionChanged)
        onLoopRegionChanged();
    if (pianoRollModal != nullptr)
        pianoRollModal->setLoopRegionNormalized (start, end);
}

void RightPanel::handleCanvasLoopCleared()
{
    if (! hasSelectedFile || currentFileInfo == nullptr || selectedFileId < 0)
        return;
    loopRegions.clearForFile (selectedFileId, currentFileInfo->filePath);
    applySelectedFileLoopRegionToThumbnail();
    syncSelectedFileLoopRegionToPlaybackEngine (true);
    syncSelectedFileLoopRegionToProgressCoordinator();
    configureGutterButtons();
    if (onLoopRegionChanged)
        onLoopRegionChanged();
    if (pianoRollModal != nullptr)
        pianoRollModal->setLoopRegionNormalized (0.0f, 1.0f);
}

void RightPanel::applySelectedFileLoopRegionToThumbnail()
{
    // The region is found by file id. Without one the canvas gets the full range with false as the
    // last argument, meaning that no loop is shown.
    const auto region = hasSelectedFile ? loopRegions.get (selectedFileId) : std::nullopt;
    if (region)
        thumbnailCanvas.setLoopRegion (region->startNormalized, region->endNormalized, true);
    else
        thumbnailCanvas.setLoopRegion (0.0f, 1.0f, false);
}

void RightPanel::syncSelectedFileLoopRegionToPlaybackEngine (bool force)
{
    if (! hasSelectedFile || currentFileInfo == nullptr)
        return;
    loopRegions.syncToEngine (playbackEngine, isLocalOutput(), selectedFileId, currentFileInfo->filePath, force);
}

void RightPanel::syncSelectedFileLoopRegionToProgressCoordinator()
{
    if (progressCoordinator == nullptr)
        return;
    const auto region = hasSelectedFile ? loopRegions.get (selectedFileId) : std::nullopt;
    if (region)
        progressCoordinator->setLoopRegionDisplay (true, region->startNormalized, region->endNormalized);
    else
        progressCoordinator->setLoopRegionDisplay (false, 0.0f, 1.0f);
}

void RightPanel::refreshSelectedFileLoopRegionFromStore()
{
    if (! hasSelectedFile || currentFileInfo == nullptr || selectedFileId < 0)
        return;
    // Must come before the calls below. They look the region up by file id in loopRegions, and
    // until it has been refreshed they could show or play an older one.
    loopRegions.refreshFromStore (selectedFileId, currentFileInfo->filePath, currentFileInfo->tempo,
                                  currentFileInfo->duration);
    applySelectedFileLoopRegionToThumbnail();
    syncSelectedFileLoopRegionToPlaybackEngine (true);
    syncSelectedFileLoopRegionToProgressCoordinator();
    configureGutterButtons();
    if (pianoRollModal != nullptr)
    {
        const auto region = loopRegions.get (selectedFileId);
        pianoRollModal->setLoopRegionNormalized (region ? region->startNormalized : 0.0f,
                                                 region ? region->endNormalized : 1.0f);
    }
    if (onLoopRegionChanged)
        onLoopRegionChanged();
}

bool RightPanel::getSelectedFileLoopRegionNormalized (float& start, float& end) const
{
    // The outputs are set to the whole file before anything can fail. Callers such as
    // openPianoRollModal can therefore ignore the result and still pass on a valid range.
    start = 0.0f;
    end = 1.0f;
    const auto region = hasSelectedFile ? loopRegions.get (selectedFileId) : std::nullopt;
    if (! region)
        return false;
    start = region->startNormalized;
    end = region->endNormalized;
    return true;
}

void RightPanel::updateThumbnailDisplay()
{
    refreshThumbnail();
    repaintThumbnailArea();
}

void RightPanel::thumbnailRendered (int fileId, double)
{
    // Renders for other files are reported here too; only the one for the selected file needs a
    // repaint.
    if (hasSelectedFile && fileId == selectedFileId)
        repaintThumbnailArea();
}

void RightPanel::thumbnailGenerationStarted (int fileId)
{
    if (fileId == selectedFileId)
        repaintThumbnailArea();
}

void RightPanel::thumbnailGenerationCompleted (int fileId, bool)
{
    if (fileId == selectedFileId)
        repaintThumbnailArea();
}

void RightPanel::progressUpdated (const ProgressCoordinator::ProgressData& data)
{
    lastProgress = data;
    // Progress can arrive faster than the panel can paint. The pending flag lets one message stand
    // for all updates until it runs, so five reports in a row cause a single repaint.
    if (hasSelectedFile && currentFileInfo != nullptr && data.filePath == currentFileInfo->filePath && ! thumbnailRepaintPending && ! thumbnailArea.isEmpty())
    {
        thumbnailRepaintPending = true;
        juce::MessageManager::callAsync ([safe = juce::WeakReference<RightPanel> (this)] {
            if (safe == nullptr)
                return;
            // Lowered in the message itself, so the next progress report can post a new repaint.
            // If it stayed up, the thumbnail would no longer follow the playback.
            safe->thumbnailRepaintPending = false;
            safe->repaintThumbnailArea();
        });
    }
    if (pianoRollModal != nullptr)
        pianoRollModal->setPlayhead (juce::jlimit (0.0f, 1.0f, data.progress));
}

void RightPanel::playbackStateChanged (PlaybackMode mode)
{
    playStopButton.setPlaying (mode != PlaybackMode::None);
    if (mode == PlaybackMode::None)
    {
        // The last progress would otherwise remain in place after the stop. It is put back to the
        // start here, and so is the playhead of an open piano roll.
        lastProgress.progress = 0.0f;
        lastProgress.isPulsating = false;
        repaintThumbnailArea();
        if (pianoRollModal != nullptr)
            pianoRollModal->setPlayhead (0.0f);
    }
}

//==============================================================================
// Tools and the piano roll

void RightPanel::openPianoRollModal()
{
    if (! hasSelectedFile || currentFileInfo == nullptr || ! createPianoRoll)
        return;
    if (pianoRollModal != nullptr)
        return; // one piano roll at a time; a second zoom click does nothing

    // The piano roll comes from a factory supplied by the owner. The factory may be unset or
    // return nothing, and in both cases nothing opens.
    auto roll = createPianoRoll();
    if (roll == nullptr)
        return;
    const juce::File source (currentFileInfo->filePath);
    auto displayPath = source.getFullPathName();
    const auto settings = processingSettings();
    bool processedCopy = false;
    ProcessedCopyWriter::Counts counts;
    if (settings.dragWantsProcessing() || settings.keyShiftActive())
    {
        // The piano roll shows the notes as a drag would carry them, which takes a temporary copy
        // with the transforms written in. If no copy results, displayPath still names the source
        // file. The counts report what was changed and are needed for the title and save name
        // below.
        const auto processed = createDrumMappedTempFile (source, TemporaryCopies::Kind::PianoRoll, &counts);
        processedCopy = processed.existsAsFile();
        if (processedCopy)
            displayPath = processed.getFullPathName();
    }
    // A processed copy is a temporary file: the title names the file the user chose.
    const auto displayName =
        drumMappingToggle.getToggleState() && config() != nullptr
            ? drumMappedDisplayName (currentFileInfo->fileName, config()->activeDrumMappingFile, juce::Time::getCurrentTime())
        : processedCopy ? source.getFileName()
                        : juce::String();

    // Moved into the member before the callbacks are set, since they and the methods they call
    // work on pianoRollModal. The plain pointer is only a shorthand for use within this method.
    pianoRollModal = std::move (roll);
    auto* p = pianoRollModal.get();
    p->onSeek = [this] (double position) {
        if (onThumbnailSeek)
            onThumbnailSeek (position);
    };
    p->onClose = [this] { retirePianoRoll(); };
    p->onPlayStop = [this] { handlePlayStopButtonClicked(); };
    p->onLoopRegionChanged = [this] (double startSeconds, double endSeconds, bool whole, float s, float e) {
        // The region arrives in seconds and in normalized form, so no conversion is needed here.
        // The whole flag takes the place of clear: a loop over the whole file removes the stored
        // region.
        storeLoopRegionForFile (selectedFileId, startSeconds, endSeconds, whole, s, e);
        applySelectedFileLoopRegionToThumbnail();
        syncSelectedFileLoopRegionToPlaybackEngine (true);
        syncSelectedFileLoopRegionToProgressCoordinator();
        configureGutterButtons();
        if (onLoopRegionChanged)
            onLoopRegionChanged();
    };
    p->onNextFile = [this] {
        if (onNextFileRequested)
            onNextFileRequested();
    };
    p->onPreviousFile = [this] {
        if (onPreviousFileRequested)
            onPreviousFileRequested();
    };
    p->onAudioModeChanged = [this] { updatePluginAvailability(); };
    p->onFileSaved = [this] (juce::String path) {
        if (onPianoRollFileSaved)
            onPianoRollFileSaved (path);
    };
    p->setFile (displayPath, selectedFileId, displayName, source.getFullPathName());
    // The copy's own transforms: its save names them, and the drum mapping is drawn once.
    if (processedCopy)
    {
        // The mapping is named only if it changed at least one note. When notes were mapped but
        // the file name is empty, "DrumMap" is passed instead, so the piano roll still knows that
        // a mapping is in the copy.
        const auto mapping = counts.mapped > 0 && config() != nullptr
                                 ? juce::File::createFileWithoutCheckingPath (config()->activeDrumMappingFile).getFileNameWithoutExtension()
                                 : juce::String();
        // A transpose to the file's own key changes nothing, as the copy's name says.
        const bool keyShift = settings.keyShiftActive() && ! (settings.algorithm == "transpose" && settings.targetRoot == settings.sourceRoot);
        p->showsProcessedCopy (settings.chordFitActive(), keyShift,
                               counts.mapped > 0 && mapping.isEmpty() ? juce::String ("DrumMap") : mapping);
    }
    p->setTempo (currentFileInfo->tempo > 0 ? currentFileInfo->tempo : 120.0);
    float start = 0.0f, end = 1.0f;
    getSelectedFileLoopRegionNormalized (start, end);
    p->setLoopRegionNormalized (start, end);
    // Shown last, when the file, tempo and loop region are already in place.
    if (auto* host = getTopLevelComponent())
        p->show (*host);
}

bool RightPanel::closePianoRollModal()
{
    // The result tells whether the piano roll is gone. True is returned when there was none, and
    // false while unsaved changes keep it open.
    if (pianoRollModal == nullptr)
        return true;
    if (pianoRollModal->hasUnsavedChanges())
    {
        // Its question decides; onClose arrives once the answer lets it go.
        if (! pianoRollModal->isAskingToSave())
            pianoRollModal->close();
        return false;
    }
    // Closing may call onClose, and retirePianoRoll then moves the object out of pianoRollModal.
    // closePianoRollNow therefore has to accept a null pointer, and does.
    pianoRollModal->close();
    closePianoRollNow();
    return pianoRollModal == nullptr;
}

void RightPanel::retirePianoRoll()
{
    // Called from inside the piano roll's own onClose: it may still be running, so it is
    // only parked here and deleted on the next message.
    if (pianoRollModal == nullptr)
        return;
    retiredPianoRolls.push_back (std::move (pianoRollModal));
    // The piano roll's temporary copy is given up together with the view that showed it.
    temporaryCopies.release (TemporaryCopies::Kind::PianoRoll);
    juce::MessageManager::callAsync ([safe = juce::WeakReference<RightPanel> (this)] {
        if (safe != nullptr)
            safe->retiredPianoRolls.clear();
    });
}

void RightPanel::closePianoRollNow()
{
    if (pianoRollModal != nullptr)
    {
        if (auto* parent = pianoRollModal->getParentComponent())
            parent->removeChildComponent (pianoRollModal.get());
        // Parked like in retirePianoRoll instead of deleted here, because a caller may still be
        // inside one of the piano roll's methods. The destructor and the message posted by
        // retirePianoRoll empty the list.
        retiredPianoRolls.push_back (std::move (pianoRollModal));
    }
    temporaryCopies.release (TemporaryCopies::Kind::PianoRoll);
}

void RightPanel::updateVivarOraButtonText (bool enabled)
{
    // Remembered even while the MidiStack blocks the button, so that
    // setGlobalVivarOraBlockedByMidiStack can restore the right caption afterwards.
    vivarOraShownOn = enabled;
    vivarOraButton.setText (vivarOraBlockedByMidiStack ? "Chord Fit\nin MidiStack" : enabled ? "Chord Fit\nON"
                                                                                             : "Chord Fit\nOFF");
    vivarOraButton.setActive (enabled);
    compactIfNarrow (vivarOraButton);
    thumbnailRepaintTicks = 18;
    startPanelTimer();
}

juce::String RightPanel::drumMappedDisplayName (const juce::String& fileName, const juce::String& mappingFile,
                                                juce::Time day)
{
    // "beat.mid" with the mapping "Rock.csv" becomes "beat_Rock_", then the day as eight digits,
    // then ".mid". The ".csv" ending is dropped in any letter case, and without a mapping file
    // "DrumMap" stands in its place.
    auto mapping = juce::File::createFileWithoutCheckingPath (mappingFile).getFileName();
    if (mapping.endsWithIgnoreCase (".csv"))
        mapping = mapping.dropLastCharacters (4);
    if (mapping.isEmpty())
        mapping = "DrumMap";
    // Only the last ending is cut, so "my.loop.mid" keeps "my.loop". A name without a dot is used
    // whole.
    const auto stem = fileName.containsChar ('.') ? fileName.upToLastOccurrenceOf (".", false, false) : fileName;
    return stem + "_" + mapping + "_" + day.formatted ("%Y%m%d") + ".mid";
}

void RightPanel::compactIfNarrow (GenerateButton& button)
{
    // A new caption in a narrow panel shows as icon and tooltip until the next layout.
    if (getWidth() <= 265)
    {
        button.setIconOnly (true);
        button.setTooltip (button.text);
    }
}

void RightPanel::updateKeyShiftButtonText (bool enabled)
{
    keyShiftButton.setText (enabled ? "Key Shift\nON" : "Key Shift\nOFF");
    keyShiftButton.setActive (enabled);
}

void RightPanel::updateKeyShiftButtonText (bool enabled, int targetRoot, const juce::String& scale)
{
    if (! enabled)
    {
        updateKeyShiftButtonText (false);
        return;
    }
    // Underscores become spaces here: root 13 with "harm_minor" reads "C# Harm minor" on the
    // second line. refreshKeyDisplay shortens the same scale to "Harm. Min", so the two texts
    // differ.
    const auto shown = scale.substring (0, 1).toUpperCase() + scale.substring (1).replace ("_", " ");
    keyShiftButton.setText ("Key Shift\n" + juce::String (keyNames[((targetRoot % 12) + 12) % 12]) + " " + shown);
    keyShiftButton.setActive (true);
    compactIfNarrow (keyShiftButton);
}
