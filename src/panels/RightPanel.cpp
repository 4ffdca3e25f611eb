#include "RightPanel.h"

#include "midi/GeneralMidiNames.h"
#include "config/LogManager.h"
#include "panels/RightPanelIcons.h"
#include "midi/MidiChannelUtils.h"
#include "platform/AtomicFileWriter.h"
#include "ui/TessaroMessageDialog.h"
#include "link/SafeLinkManager.h"
#include "platform/SystemOpener.h"
#include "playback/AudioOutputManager.h"
#include "playback/FluidSynthUnit.h"
#include "playback/LoopRegionCut.h"
#include "playback/OutputSegments.h"
#include "playback/PlaybackEngine.h"

namespace
{
const char* const keyNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr int autoItemId = 1, drumsItemId = 130;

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
    setSize (250, 600);
    if (configManager != nullptr)
        configManager->addChangeListener (this);
    constructionComplete = true;
    updatePluginAvailability();
}

RightPanel::~RightPanel()
{
    stopTimer();
    if (configManager != nullptr)
        configManager->removeChangeListener (this);
    dawSyncToggle.setLookAndFeel (nullptr);
    dawTransportToggle.setLookAndFeel (nullptr);
    instrumentCombo.setLookAndFeel (nullptr);
    thumbnailGutter.setButtons ({});

    if (pianoRollModal != nullptr)
    {
        for (auto* roll : {pianoRollModal.get()})
        {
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
    retiredPianoRolls.clear();

    if (thumbnailIntegrator != nullptr)
        thumbnailIntegrator->removeListener (this);
    if (progressCoordinator != nullptr)
        progressCoordinator->removeListener (this);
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
    setupStateIcons();
}

void RightPanel::setupThumbnailAndDetails()
{
    const auto white = juce::Colours::white, lightGrey = juce::Colour (0xffd3d3d3);

    styleLabel (thumbnailLabel, "ThumbnailLabel", "Thumbnail", 16, true, white);
    addAndMakeVisible (thumbnailLabel);
    LogManager::info ("ThumbnailRequestManager: Initialized");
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
        currentFileInfo->rating = r;
        updateFileDetails();
        if (onRatingChanged)
            onRatingChanged (currentFileInfo->filePath, r);
    };
    addAndMakeVisible (ratingStars);
    addAndMakeVisible (fileSizeLabel);
    addAndMakeVisible (fileSizeValue);
    addAndMakeVisible (notesLabel);

    notesEditor.setName ("NotesEditor");
    notesEditor.setMultiLine (true, true);
    notesEditor.setReturnKeyStartsNewLine (true);
    notesEditor.setScrollbarsShown (true);
    notesEditor.setInputRestrictions (500);
    notesEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff2a2a2a));
    notesEditor.setColour (juce::TextEditor::textColourId, white);
    notesEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff444444));
    notesEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffc27a30));
    notesEditor.setFont (13.0f);
    notesEditor.addListener (this);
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
    int index = 0;
    for (auto* icon : {"plugin_button.png", "knob_button.png", "synth_button.png", "drumkit_button.png"})
        audioModeSelector.setSegmentImage (index++, loadIcon (icon), 0.7f);
    // The user's choice goes to the owner, which switches the output.
    audioModeSelector.onSegmentSelected = [this] (int segment) {
        handleAudioModeChanged (segment);
        if (onAudioModeChanged)
            onAudioModeChanged (audioModeSelector.getSelectedSegment());
    };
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
    for (int family = 0; family < 16; ++family)
    {
        juce::PopupMenu sub;
        for (int p = family * 8; p < family * 8 + 8; ++p)
            sub.addItem (p + 2, instrumentItemText (p));
        static const char* const families[] = {"Piano", "Chromatic Perc", "Organ", "Guitar",
                                               "Bass", "Strings", "Ensemble", "Brass",
                                               "Reed", "Pipe", "Synth Lead", "Synth Pad",
                                               "Synth FX", "Ethnic", "Percussive", "Sound FX"};
        instrumentCombo.getRootMenu()->addSubMenu (families[family], sub);
    }
    instrumentCombo.setSelectedId (autoItemId, juce::dontSendNotification);
    instrumentCombo.onChange = [this] { handleInstrumentChosen (instrumentCombo.getSelectedId()); };
    addAndMakeVisible (instrumentCombo);
}

void RightPanel::setupSyncControls()
{
    abletonLinkToggle.onClick = [this] {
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
    for (int ch = 1; ch <= 16; ++ch)
        previewChannelCombo.addItem (ch == 10 ? "Ch 10 (Drums)" : "Ch " + juce::String (ch), ch);
    previewChannelCombo.setTooltip ("MIDI channel for preview playback and drag-to-DAW (Plugin in DAW mode)");
    previewChannelCombo.setJustificationType (juce::Justification::centred);
    previewChannelCombo.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff2a2a2a));
    previewChannelCombo.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff555555));
    previewChannelCombo.setColour (juce::ComboBox::textColourId, white);
    previewChannelCombo.setSelectedId (
        juce::jlimit (1, 16, config() != nullptr ? config()->rightPanelPreviewChannel : 1), juce::dontSendNotification);
    previewChannelCombo.onChange = [this] {
        const int channel = juce::jlimit (1, 16, previewChannelCombo.getSelectedId());
        saveConfig ([channel] (auto& c) { c.rightPanelPreviewChannel = channel; });
    };
    addAndMakeVisible (previewChannelCombo);

    const bool drumOn = config() != nullptr && config()->drumMappingEnabled;
    drumMapEditorButton.setIcon (loadIcon ("drum_white.png"), 0.75f);
    drumMapEditorButton.isActive = drumOn;
    addChildComponent (drumMapEditorButton);
    drumMappingToggle.setTooltip ("Enable drum mapping to translate MIDI notes according to the active mapping file");
    drumMappingToggle.setColour (juce::ToggleButton::tickColourId, juce::Colours::white.withAlpha (0.0f));
    drumMappingToggle.setToggleState (drumOn, juce::dontSendNotification);
    drumMappingToggle.onClick = [this] { handleDrumMappingToggleClicked(); };
    addChildComponent (drumMappingToggle);

    playStopButton.onClick = [this] { handlePlayStopButtonClicked(); };
    addAndMakeVisible (playStopButton);
    panicButton.setTooltip ("MIDI Panic - stops all notes. If plugin stops outputting MIDI, remove and re-add it in DAW.");
    panicButton.onClick = [this] {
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
    return configManager != nullptr ? &configManager->getConfiguration() : nullptr;
}

void RightPanel::saveConfig (const std::function<void (ConfigurationManager::Configuration&)>& change)
{
    if (configManager == nullptr)
        return;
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

    if (configManager == nullptr)
        return;
    thumbnailPresenter =
        std::make_unique<ThumbnailPresenter> (&thumbnailCanvas, coordinator, &thumbnailRequestManager, configManager);
    LogManager::info ("ThumbnailPresenter: Registered as ProgressCoordinator listener");

    thumbnailCanvas.onSeek = [this] (float position) {
        if (onThumbnailSeek)
            onThumbnailSeek (position);
    };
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

void RightPanel::setSelectedFile (int fileId, const MidiFileInfo& info)
{
    saveDescription();
    currentFileInfo = std::make_unique<MidiFileInfo> (info);
    hasSelectedFile = true;
    selectedFileId = fileId;
    generateButton.setEnabled (true);
    splitMidiButton.setEnabled (true);
    updateFileDetails();
    refreshSelectedFileLoopRegionFromStore();
    refreshThumbnail();

    // An open piano roll follows the selection: its Up and Down keys step through the results.
    if (pianoRollModal != nullptr)
    {
        pianoRollModal->setFile (info.filePath, fileId, {}, info.filePath);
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
    hasSelectedFile = false;
    selectedFileId = -1;
    closePianoRollModal();
    thumbnailCanvas.setLoopRegion (0.0f, 1.0f, false);
    syncSelectedFileLoopRegionToProgressCoordinator();
    if (onLoopRegionChanged)
        onLoopRegionChanged();
    generateButton.setEnabled (false);
    splitMidiButton.setEnabled (false);
    if (thumbnailPresenter != nullptr)
        thumbnailPresenter->setMidiFile (0, {}, 0, 0);
    updateFileDetails();
    LogManager::debug ("RightPanel (clearSelection): Hiding zoom button");
    zoomButton.setVisible (false);
    legacyDrumIconButton.setVisible (false);
    configureGutterButtons();
}

juce::String RightPanel::formatFileSize (juce::int64 bytes)
{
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
    return bars <= 0.0 ? juce::String ("---") : juce::String (bars, 1) + " bars";
}

void RightPanel::updateFileDetails()
{
    const bool selected = hasSelectedFile && currentFileInfo != nullptr;
    const auto set = [] (juce::Label& l, const juce::String& t) { l.setText (t, juce::dontSendNotification); };
    if (selected)
    {
        const auto& f = *currentFileInfo;
        set (thumbnailLabel, f.fileName);
        set (durationValue, formatDuration (f.duration));
        updateTempoDisplay();
        if (audioOutputManager != nullptr && playbackEngine != nullptr && audioOutputManager->getOutputMode() == AudioOutputManager::InternalSynth && playbackEngine->getPlayState() != PlaybackEngine::Playing)
            playbackEngine->setTempo (f.tempo);
        set (keyValue, f.key);
        refreshKeyDisplay();
        set (tracksValue, juce::String (f.trackCount));
        ratingStars.setRating (f.rating);
        set (fileSizeValue, formatFileSize (f.fileSize));
        notesEditor.setText (f.description, false);
        set (pathValue, f.filePath);
        pathRevealButton.setFilePath (f.filePath);
    }
    else
    {
        set (thumbnailLabel, "No file selected");
        set (durationValue, "---");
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
    auto scale = settings.scaleName;
    if (scale == "harm_minor")
        scale = "Harm. Min";
    else if (scale == "mel_minor")
        scale = "Mel. Min";
    else if (scale.isNotEmpty())
        scale = scale.substring (0, 1).toUpperCase() + scale.substring (1);
    const int root = ((settings.targetRoot % 12) + 12) % 12;
    keyShiftedValue.setText ("--> " + juce::String (keyNames[root]) + " " + scale, juce::dontSendNotification);
    keyShiftedValue.setVisible (! collapsed);
}

void RightPanel::updateTempoDisplay()
{
    const double speed = playbackEngine != nullptr ? playbackEngine->getSpeedMultiplier() : 1.0;
    const bool master = playbackEngine != nullptr && playbackEngine->isMasterTempoEnabled();
    juce::String suffix;
    if (master)
        suffix = " (Master)";
    else if (std::abs (speed - 1.0) > 0.001)
        suffix = " (" + juce::String (speed, 2) + "x)";

    const int fileTempo = currentFileInfo != nullptr ? currentFileInfo->tempo : 0;
    juce::String text;
    juce::Colour colour = juce::Colours::white;
    const bool local = audioOutputManager != nullptr && currentOutputMode() != AudioOutputManager::Plugin;
    if (local && abletonLinkManager != nullptr && abletonLinkManager->isEnabled())
        text = juce::String (speed * abletonLinkManager->getTempo(), 1) + " BPM (Link)" + suffix,
        colour = juce::Colour (0xff90ee90);
    else if (! hasSelectedFile || fileTempo <= 0)
        text = "--- BPM", colour = juce::Colour (0xff808080);
    else if (master && playbackEngine != nullptr)
        text = juce::String ((int) playbackEngine->getEffectiveTempo()) + " BPM" + suffix,
        colour = juce::Colour (0xffffc864);
    else if (std::abs (speed - 1.0) > 0.001)
        text = juce::String ((int) (speed * fileTempo)) + " BPM" + suffix, colour = juce::Colour (0xffc8c8ff);
    else
        text = juce::String (fileTempo) + " BPM";
    tempoValue.setText (text, juce::dontSendNotification);
    tempoValue.setColour (juce::Label::textColourId, colour);
}

void RightPanel::saveDescription()
{
    if (! hasSelectedFile || currentFileInfo == nullptr)
        return;
    const auto text = notesEditor.getText().substring (0, 500);
    if (text == currentFileInfo->description)
        return;
    currentFileInfo->description = text;
    if (onDescriptionChanged)
        onDescriptionChanged (currentFileInfo->filePath, text);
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
// Layout

void RightPanel::setCollapsed (bool c)
{
    if (c == collapsed)
        return;
    collapsed = c;
    arrowButton.expanded = ! c;
    arrowButton.repaint();
    updateLayout();
    saveConfig ([c] (auto& record) { record.rightPanelCollapsed = c; });
    if (onCollapsedChanged)
        onCollapsedChanged (c);
    if (! c)
    {
        refreshThumbnail();
        repaintThumbnailArea();
    }
}

void RightPanel::resized()
{
    updateLayout();
}

void RightPanel::hideAllComponents()
{
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &thumbnailLabel, &fileDetailsLabel, &durationLabel, &durationValue, &tempoLabel, &tempoValue, &keyLabel,
             &keyValue, &tracksLabel, &tracksValue, &ratingLabel, &fileSizeLabel, &fileSizeValue, &keyShiftedValue,
             &ratingStars, &notesLabel, &notesEditor, &pathValue, &pathRevealButton, &audioOutputLabel,
             &audioModeSelector, &presetGrid, &abletonLinkToggle, &dawSyncToggle, &dawTransportToggle,
             &drumMapEditorButton, &drumMappingToggle, &keyShiftButton, &vivarOraButton, &instrumentLabel,
             &instrumentCombo, &playStopButton, &generateButton, &splitMidiButton, &thumbnailCanvas,
             &thumbnailGutter, &panicButton, &forceSyncButton, &previewChannelLabel, &previewChannelCombo,
             &zoomButton})
        c->setVisible (false);
    thumbnailArea = thumbnailImageArea = gutterArea = {};
}

void RightPanel::setToolButtonsCompact (int w0)
{
    for (auto* b : {&generateButton, &splitMidiButton, &drumMapEditorButton, &keyShiftButton, &vivarOraButton})
    {
        b->iconOnly = w0 < 250;
        // While the stack drawer holds chord fit, its button keeps the tooltip saying so.
        // Beside its icon a label can be cut short ("Generate Variati..."): the tooltip
        // always gives it whole.
        if (b != &vivarOraButton || ! vivarOraBlockedByMidiStack)
            b->setTooltip (b->text.replace ("\n", " "));
        b->repaint();
    }
    audioModeSelector.setIconOnly (w0 < 250);
}

int RightPanel::presetGridHeight (bool drawer) const
{
    auto* synth = audioOutputManager != nullptr ? audioOutputManager->getInternalSynth() : nullptr;
    if (synth == nullptr)
        return drawer ? 40 : 100;
    const int n = synth->getConfigurablePresetNames().size();
    return n < 4 ? 40 : n < 7 ? 80
                    : n < 10  ? 120
                              : 160;
}

void RightPanel::updateLayout()
{
    const int W = getWidth(), H = getHeight();
    const int cw = juce::jmax (0, W - 16), ch = juce::jmax (0, H - 16);
    const int a = juce::jmin (cw, 22), x0 = 8 + a, w0 = cw - a;

    arrowButton.setBounds (2, 2, 20, 30);
    arrowButton.setVisible (true);

    if (collapsed)
    {
        hideAllComponents();
        if (midiStackComponent != nullptr)
            midiStackComponent->setVisible (false);
        return;
    }

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &thumbnailLabel, &fileDetailsLabel, &durationLabel, &durationValue, &tempoLabel, &tempoValue, &keyLabel,
             &keyValue, &ratingLabel, &ratingStars, &notesLabel, &notesEditor, &pathRevealButton, &audioOutputLabel,
             &audioModeSelector, &generateButton, &splitMidiButton, &drumMapEditorButton, &drumMappingToggle,
             &keyShiftButton})
        c->setVisible (true);
    for (juce::Component* c : std::initializer_list<juce::Component*>{&tracksLabel, &tracksValue, &fileSizeLabel,
                                                                      &fileSizeValue, &pathValue})
        c->setVisible (false);
    refreshKeyDisplay();
    setToolButtonsCompact (w0);
    applyModeVisibility (audioModeSelector.getSelectedSegment());

    if (midiStackComponent != nullptr && midiStackAnimProgress > 0.01f)
        layoutDrawer (x0, w0, cw, ch, a);
    else
        layoutNormal (x0, w0, cw, a);

    // Fixed-width controls of a very narrow panel end at its edge instead of past it.
    for (auto* child : getChildren())
    {
        const auto b = child->getBounds();
        const int left = juce::jlimit (0, W, b.getX()), right = juce::jlimit (left, W, b.getRight());
        if (child != midiStackComponent && (left != b.getX() || right != b.getRight()))
            child->setBounds (left, b.getY(), right - left, b.getHeight());
    }

    if (onLayoutChanged)
        onLayoutChanged();
}

int RightPanel::getContentBottom() const
{
    if (collapsed || isInDrawerForm())
        return getHeight(); // the drawer takes whatever height there is
    int bottom = 0;
    for (auto* child : getChildren())
        if (child->isVisible() && child != midiStackComponent)
            bottom = juce::jmax (bottom, child->getBottom());
    return bottom + 8 + (midiStackComponent != nullptr && ! drawerBarOutside ? 44 : 0);
}

bool RightPanel::isInDrawerForm() const noexcept
{
    return ! collapsed && midiStackComponent != nullptr && midiStackAnimProgress > 0.01f;
}

bool RightPanel::hasDrawerBar() const noexcept
{
    return midiStackComponent != nullptr && ! midiStackVisible && ! isInDrawerForm();
}

int RightPanel::getWantedWidth() const
{
    if (! isInDrawerForm())
        return 0;
    // The drawer spans the panel but for the arrow column and the right margin.
    const int drawerWidth = midiStackComponent->getComfortableWidth();
    return drawerWidth > 0 ? drawerWidth + 22 : 0;
}

void RightPanel::setDrawerBarOutside (bool outside)
{
    drawerBarOutside = outside;
    updateLayout();
}

void RightPanel::layoutNormal (int x0, int w0, int cw, int a)
{
    const int H = getHeight(), W = getWidth();
    thumbnailLabel.setBounds (x0, 8, w0, 20);

    const int tw = juce::jmin (w0, juce::jmax (w0, 208) - 8);
    const int tx = a + 4 + (w0 - tw) / 2;
    thumbnailArea = {tx, 32, tw, 170};
    thumbnailImageArea = {tx, 32, juce::jmax (tw, 30) - 30, 170};
    gutterArea = {tx + tw - 30, 32, 30, 170};
    thumbnailCanvas.setBounds (thumbnailImageArea);
    thumbnailCanvas.setVisible (true);
    if (thumbnailPresenter != nullptr && thumbnailPresenter->getFileId() > 0 && currentFileInfo != nullptr)
        thumbnailPresenter->setMidiFile (thumbnailPresenter->getFileId(), currentFileInfo->filePath,
                                         thumbnailImageArea.getWidth(), thumbnailImageArea.getHeight());
    thumbnailGutter.setBounds (gutterArea);
    thumbnailGutter.setVisible (true);
    zoomButton.setVisible (false);
    legacyDrumIconButton.setVisible (false);
    playStopButton.setVisible (false);

    const int B = ! thumbnailImageArea.isEmpty() ? thumbnailImageArea.getBottom()
                  : ! thumbnailArea.isEmpty()    ? thumbnailArea.getBottom()
                                                 : 206;
    panicButton.setBounds (gutterArea.getX() + (30 - 22) / 2, B + 6, 22, 22);
    panicButton.setVisible (true);
    separatorY1 = B + 17;
    fileDetailsLabel.setBounds (x0, B + 25, w0, 24);

    // A narrow panel gives the captions less room so that all five stars stay whole.
    const int lw = juce::jlimit (60, 85, w0 - 120);
    durationLabel.setBounds (x0, B + 57, lw, 22);
    durationValue.setBounds (x0 + lw, B + 57, w0 - lw, 22);
    tempoLabel.setBounds (x0, B + 85, lw, 22);
    tempoValue.setBounds (x0 + lw, B + 85, w0 - lw, 22);
    keyLabel.setBounds (x0, B + 113, lw, 22);
    keyValue.setBounds (x0 + lw, B + 113, 70, 22);
    keyShiftedValue.setBounds (x0 + lw + 70, B + 113, w0 - lw - 70, 22);
    ratingLabel.setBounds (x0, B + 141, lw, 22);
    ratingStars.setBounds (x0 + lw, B + 141, 120, 26);
    notesLabel.setBounds (x0, B + 169, lw, 22);
    notesEditor.setBounds (x0 + lw, B + 169, w0 - lw, 44);
    pathRevealButton.setBounds (x0, B + 219, w0, 26);
    separatorY2 = B + 259;

    const int bw = (w0 - 12) / 3;
    generateButton.setBounds (x0, B + 271, bw, 44);
    splitMidiButton.setBounds (x0 + bw + 6, B + 271, bw, 44);
    drumMapEditorButton.setBounds (x0 + 2 * bw + 12, B + 271, bw, 44);
    keyShiftButton.setBounds (x0, B + 321, bw, 44);
    vivarOraButton.setBounds (x0 + bw + 6, B + 321, bw, 44);
    vivarOraButton.setVisible (true);
    drumMappingToggle.setBounds (x0 + 2 * bw + 12, B + 331, bw, 24);
    separatorY3 = B + 377;

    const int yA = B + 389;
    int selectorTop = B + 417;
    if (! abletonLinkToggle.isVisible())
        audioOutputLabel.setBounds (x0, yA, 100, 24);
    else if (w0 <= 227)
    {
        audioOutputLabel.setBounds (x0, yA, w0, 24);
        abletonLinkToggle.setBounds (x0, B + 413, juce::jmin (w0, 120), 24);
        selectorTop = B + 441;
    }
    else
    {
        audioOutputLabel.setBounds (x0, yA, 100, 24);
        abletonLinkToggle.setBounds (cw - 112, yA, 120, 24);
    }
    audioModeSelector.setBounds (x0, selectorTop, w0, 44);
    int y = selectorTop + 50;

    if (presetGrid.isVisible())
    {
        const int h = presetGridHeight (false);
        presetGrid.setBounds (x0, y, w0, h);
        y += h + 8;
    }
    placeOptionalRows (x0, w0, y, false);
    midiStackToggleArea = midiStackComponent != nullptr && ! midiStackVisible && ! drawerBarOutside
                              ? juce::Rectangle<int> (0, juce::jmax (0, H) - 44, juce::jmax (0, W), 44)
                              : juce::Rectangle<int>();
}

void RightPanel::layoutDrawer (int x0, int w0, int cw, int ch, int a)
{
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &thumbnailLabel, &thumbnailCanvas, &thumbnailGutter, &fileDetailsLabel, &durationLabel, &durationValue,
             &tempoLabel, &tempoValue, &keyLabel, &keyValue, &keyShiftedValue, &ratingLabel, &ratingStars, &notesLabel,
             &notesEditor, &pathRevealButton, &panicButton, &playStopButton})
        c->setVisible (false);

    const int bw = (w0 - 12) / 3;
    generateButton.setBounds (x0, 8, bw, 44);
    splitMidiButton.setBounds (x0 + bw + 6, 8, bw, 44);
    drumMapEditorButton.setBounds (x0 + 2 * bw + 12, 8, bw, 44);
    keyShiftButton.setBounds (x0, 56, bw, 44);
    vivarOraButton.setBounds (x0 + bw + 6, 56, bw, 44);
    vivarOraButton.setVisible (true);
    drumMappingToggle.setBounds (x0 + 2 * bw + 12, 66, bw, 24);
    audioOutputLabel.setBounds (x0, 106, 100, 20);
    if (abletonLinkToggle.isVisible())
        abletonLinkToggle.setBounds (cw - 112, 106, 120, 20);
    audioModeSelector.setBounds (x0, 128, w0, 38);

    int y = 170;
    if (presetGrid.isVisible())
    {
        const int h = presetGridHeight (true);
        presetGrid.setBounds (x0, 170, w0, h);
        y = 174 + h;
    }
    y = placeOptionalRows (x0, w0, y, true);
    separatorY1 = separatorY2 = -1;
    separatorY3 = y;

    const int hs = (int) ((float) (ch - y + 4) * midiStackAnimProgress);
    if (hs >= 21)
    {
        midiStackComponent->setBounds (a, ch - hs + 8, w0 + 16, hs);
        midiStackComponent->setVisible (true);
    }
    midiStackToggleArea = thumbnailArea = thumbnailImageArea = gutterArea = {};
}

int RightPanel::placeOptionalRows (int x0, int w0, int y, bool drawer)
{
    // The drawer form packs the same rows a little tighter.
    if (instrumentCombo.isVisible())
    {
        const int h = drawer ? 24 : 26;
        if (drawer)
            instrumentLabel.setVisible (true);
        instrumentLabel.setBounds (x0, y, 70, h);
        instrumentCombo.setBounds (
            x0 + 74, y, juce::jmin (getSystemSynthInstrumentComboPreferredWidth(), juce::jmax (w0, 134) - 74), h);
        y += drawer ? 28 : 34;
    }
    if (dawSyncToggle.isVisible() || dawTransportToggle.isVisible() || forceSyncButton.isVisible())
    {
        const int h = drawer ? 22 : 24, pitch = drawer ? 26 : 30;
        const int forceW = forceSyncButton.getWidthToFit (h);
        const int tW = juce::jmax (drawer ? 40 : 60, w0 - (dawSyncToggle.isVisible() ? 99 : 0) - (forceSyncButton.isVisible() ? forceW + 4 : 0));
        const auto& transportText = dawTransportToggle.getButtonText();
        // Where the transport toggle's text does not fit between the others, it takes a
        // row of its own below them, on two lines when one is too short.
        const bool ownRow = dawTransportToggle.isVisible() && FixedFontToggleLAF::heightToFit (transportText, tW, h) > h;
        int x = x0;
        if (dawSyncToggle.isVisible())
        {
            dawSyncToggle.setBounds (x0, y, 95, h);
            x = x0 + 99;
        }
        if (dawTransportToggle.isVisible() && ! ownRow)
        {
            dawTransportToggle.setBounds (x, y, tW, h);
            x += tW + 4;
        }
        if (forceSyncButton.isVisible())
        {
            // Too narrow for the whole row: Force Sync goes to a line of its own.
            if (x + forceW > x0 + w0 && x > x0)
            {
                x = x0;
                y += pitch;
            }
            forceSyncButton.setBounds (x, y, juce::jmin (forceW, w0), h);
        }
        if (ownRow)
        {
            if (x > x0 || forceSyncButton.isVisible())
                y += pitch;
            const int th = FixedFontToggleLAF::heightToFit (transportText, w0, h);
            dawTransportToggle.setBounds (x0, y, w0, th);
            y += th - h;
        }
        y += pitch;
    }
    if (previewChannelCombo.isVisible())
    {
        previewChannelLabel.setText ("MIDI-Channel", juce::dontSendNotification);
        previewChannelLabel.setBounds (x0, y, 90, 24);
        previewChannelCombo.setBounds (x0 + 96, y, 90, 24);
        if (drawer)
            y += 32;
    }
    return y;
}

void RightPanel::setPreviewChannelRowVisibility()
{
    const bool show = audioModeSelector.getSelectedSegment() == 0 && ! collapsed && ! midiStackVisible;
    previewChannelLabel.setVisible (show);
    previewChannelCombo.setVisible (show);
}

void RightPanel::toggleMidiStack()
{
    if (midiStackComponent == nullptr || collapsed)
        return;
    saveDescription();
    midiStackVisible = ! midiStackVisible;
    midiStackAnimating = true;
    midiStackAnimStartMs = juce::Time::getMillisecondCounterHiRes();
    if (midiStackVisible)
        midiStackComponent->setVisible (true);
    setPreviewChannelRowVisibility();
    startPanelTimer();
}

void RightPanel::startPanelTimer()
{
    startTimer (16);
}

void RightPanel::timerCallback()
{
    if (thumbnailRepaintTicks > 0)
    {
        --thumbnailRepaintTicks;
        repaintThumbnailArea();
    }
    if (midiStackAnimating)
    {
        const double t = juce::jlimit (0.0, 1.0, (juce::Time::getMillisecondCounterHiRes() - midiStackAnimStartMs) / 350.0);
        const double s = t * t * (3.0 - 2.0 * t);
        midiStackAnimProgress = (float) (midiStackVisible ? s : 1.0 - s);
        if (t >= 1.0)
        {
            midiStackAnimProgress = midiStackVisible ? 1.0f : 0.0f;
            midiStackAnimating = false;
            if (! midiStackVisible && midiStackComponent != nullptr)
                midiStackComponent->setVisible (false);
        }
        updateLayout();
        repaint();
    }
    if (thumbnailRepaintTicks <= 0 && ! midiStackAnimating)
        stopTimer();
}

void RightPanel::drawGradientSeparator (juce::Graphics& g, juce::Rectangle<int> area, int y)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0 || y < 0)
        return;
    juce::ColourGradient gradient (juce::Colours::transparentBlack, (float) area.getX(), 0.0f,
                                   juce::Colours::transparentBlack, (float) area.getRight(), 0.0f, false);
    gradient.addColour (0.5, juce::Colour (0xb48c8c8c));
    g.setGradientFill (gradient);
    g.fillRect (area.getX(), y, area.getWidth(), 1);
}

void RightPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2a2a2a));
    g.setColour (juce::Colour (0xff555555));
    g.drawRect (getLocalBounds(), 1);
    if (collapsed)
        return;
    const int cw = juce::jmax (0, getWidth() - 16), ch = juce::jmax (0, getHeight() - 16);
    const int a = juce::jmin (cw, 22);
    const juce::Rectangle<int> column (8 + a, 8, cw - a, ch);
    for (int y : {separatorY1, separatorY2, separatorY3})
        drawGradientSeparator (g, column, y);
}

void RightPanel::paintOverChildren (juce::Graphics& g)
{
    if (thumbnailRepaintTicks > 0 && ! thumbnailArea.isEmpty())
    {
        const float f = (float) thumbnailRepaintTicks / 18.0f * 0.3f;
        g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, f)));
        g.fillRect (thumbnailArea);
    }

    if (midiStackToggleArea.isEmpty() || midiStackComponent == nullptr || midiStackVisible)
        return;
    paintDrawerBar (g, midiStackToggleArea);
}

void RightPanel::paintDrawerBar (juce::Graphics& g, juce::Rectangle<int> r) const
{
    if (midiStackComponent == nullptr)
        return;
    const float x = (float) r.getX(), y = (float) r.getY(), w = (float) r.getWidth(), h = (float) r.getHeight();
    g.setColour (juce::Colour (0xff282828));
    g.fillRect (r);
    juce::ColourGradient line (juce::Colours::transparentBlack, x + 10, 0, juce::Colours::transparentBlack, x + w - 10, 0,
                               false);
    line.addColour (0.5, juce::Colour (0xc8a0a0a0));
    g.setGradientFill (line);
    g.fillRect (x + 10, y, w - 20, 2.0f);
    const juce::uint32 rows[] = {0xffe84040, 0xff4080e8, 0xff9050d8, 0xff40c880};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
        {
            g.setColour (juce::Colour (rows[row]));
            g.fillRect (x + 10 + col * 5.25f, (y + h / 2 - 10) + row * 5.25f, 4.25f, 4.25f);
        }
    g.setColour (juce::Colour (0xffe8e8e8));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText ("MidiStack", juce::Rectangle<float> (x + 38, y, juce::jmax (w - 38, 30.0f) - 30, h),
                juce::Justification::centredLeft, true);
    const auto setName = midiStackComponent->getCurrentSetName();
    if (setName.isNotEmpty())
    {
        g.setColour (juce::Colour (0xff8a8a9a));
        g.setFont (11.0f);
        g.drawText ("Set: " + setName, juce::Rectangle<float> (x + 130, y, juce::jmax (w - 130, 30.0f) - 30, h),
                    juce::Justification::centredLeft, true);
    }
    g.setColour (juce::Colour (0xff9898b8));
    g.setFont (12.0f);
    const float arrowWidth = juce::jmin (w, 24.0f);
    g.drawText (juce::String::fromUTF8 ("\xe2\x96\xb2"), juce::Rectangle<float> (x + w - arrowWidth, y, arrowWidth, h),
                juce::Justification::centred);
}

void RightPanel::mouseDown (const juce::MouseEvent& e)
{
    if (! midiStackToggleArea.isEmpty() && midiStackToggleArea.contains (e.getPosition()))
        toggleMidiStack();
    else if (notesEditor.hasKeyboardFocus (true))
        saveDescription();
}

void RightPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (configManager == nullptr || source != configManager)
        return;
    dawSyncToggle.setToggleState (config()->dawSyncEnabled, juce::dontSendNotification);
    dawTransportToggle.setToggleState (config()->autoFollowDAWTransport, juce::dontSendNotification);
    updateDawSyncTooltip();
}

//==============================================================================
// Output choice

bool RightPanel::pluginAvailable() const
{
    return audioOutputManager != nullptr && isPluginAvailable && isPluginAvailable();
}

bool RightPanel::isSystemSynthAvailable() const
{
    if (isSystemSynthPresent)
        return isSystemSynthPresent();
    FluidSynthUnit::Provider provider;
    return provider.isPresent();
}

int RightPanel::currentOutputMode() const
{
    return audioOutputManager != nullptr ? (int) audioOutputManager->getOutputMode() : -1;
}

bool RightPanel::isLocalOutput() const
{
    return audioOutputManager == nullptr || currentOutputMode() != AudioOutputManager::Plugin;
}

void RightPanel::updatePluginAvailability()
{
    const auto offer =
        OutputSegments::compute (audioOutputManager != nullptr, pluginAvailable(), isSystemSynthAvailable());
    for (int s = 0; s < OutputSegments::count; ++s)
    {
        audioModeSelector.setSegmentEnabled (s, offer.enabled[(size_t) s]);
        audioModeSelector.setSegmentTooltip (s, offer.tooltips[(size_t) s]);
    }
    audioModeSelector.repaint();

    const int corrected = OutputSegments::correctedSelection (audioModeSelector.getSelectedSegment(), offer);
    if (corrected >= 0)
    {
        LogManager::debug ("[RightPanel] Selected output unavailable, switching to segment " + juce::String (corrected));
        audioModeSelector.setSelectedSegment (corrected);
        if (onAudioModeChanged)
            onAudioModeChanged (corrected);
    }
    if (constructionComplete)
        handleAudioModeChanged (audioModeSelector.getSelectedSegment());
}

void RightPanel::handleAudioModeChanged (int segment)
{
    if (segment == 0 && audioOutputManager != nullptr && ! pluginAvailable())
    {
        audioModeSelector.setSelectedSegment (1);
        segment = 1;
    }
    if (segment == 1)
        updatePresetGridFromConfig();
    // Shown and hidden controls get their bounds at once, not at the next resize.
    updateLayout();
}

void RightPanel::applyModeVisibility (int segment)
{
    const bool shown = ! collapsed;
    presetGrid.setVisible (shown && segment == 1);
    abletonLinkToggle.setVisible (shown && segment != 0);
    dawSyncToggle.setVisible (shown && segment == 0);
    const bool sync = config() != nullptr && config()->dawSyncEnabled;
    if (segment == 0)
        dawSyncToggle.setToggleState (sync, juce::dontSendNotification);
    dawTransportToggle.setVisible (shown && segment == 0 && sync);
    if (config() != nullptr)
        dawTransportToggle.setToggleState (config()->autoFollowDAWTransport, juce::dontSendNotification);
    forceSyncButton.setVisible (shown && segment == 0 && sync);
    instrumentLabel.setVisible (shown && segment == 2);
    instrumentCombo.setVisible (shown && segment == 2);
    setPreviewChannelRowVisibility();

    if (segment == 2 && shown && config() != nullptr)
    {
        const int stored = config()->systemSynthInstrumentSelection;
        if (stored == autoItemId || stored == drumsItemId || (stored >= 2 && stored <= 129))
        {
            currentSystemSynthInstrument = stored == autoItemId ? -1 : stored == drumsItemId ? -2
                                                                                             : stored - 2;
            instrumentCombo.setSelectedId (stored, juce::dontSendNotification);
        }
        if (stored == autoItemId && hasSelectedFile)
            applyAutoInstrumentAssignment();
    }
    if (midiStackComponent != nullptr)
    {
        midiStackComponent->resized();
        midiStackComponent->repaint();
    }
}

void RightPanel::updateAudioModeSelection (int outputMode)
{
    const int segment = OutputSegments::modeToSegment (outputMode);
    if (segment < 0)
        return;
    audioModeSelector.setSelectedSegment (segment);
    updatePluginAvailability();
}

void RightPanel::updatePresetGridFromConfig()
{
    auto* synth = audioOutputManager != nullptr ? audioOutputManager->getInternalSynth() : nullptr;
    if (synth == nullptr)
    {
        LogManager::debug ("RightPanel::updatePresetGridFromConfig - No synthesizer available");
        return;
    }
    // The same names keep the user's choice: the synthesizer still plays it.
    const auto names = synth->getConfigurablePresetNames();
    const auto& shown = presetGrid.getButtons();
    if ((int) shown.size() == names.size() && std::equal (shown.begin(), shown.end(), names.begin(), [] (const auto& b, const auto& n) { return b.name == n; }))
        return;
    presetGrid.setPresets (names);
    if (presetGrid.getButtons().size() >= 2 && presetGrid.getSelectedIndex() != 1)
        presetGrid.setSelectedIndex (1);
}

void RightPanel::updateDawSyncTooltip()
{
    if (config() == nullptr)
        return;
    auto quantization = config()->playbackQuantization;
    lastQuantizationTooltip = quantization;
    if (quantization.isEmpty())
        quantization = "bar";
    dawSyncToggle.setTooltip ("Start/Stop from DAW starts/stops Tessaro (if enabled in Audio Settings). Quantize "
                              "playback start to DAW timing (" +
                              quantization + ").");
}

void RightPanel::updateAbletonLinkToggle (bool enabled)
{
    abletonLinkToggle.setToggleState (enabled, juce::dontSendNotification);
}

//==============================================================================
// System Synth instruments

void RightPanel::handleInstrumentChosen (int itemId)
{
    if (itemId == 0)
        return;
    if (itemId == drumsItemId)
        currentSystemSynthInstrument = -2;
    else if (itemId == autoItemId)
        currentSystemSynthInstrument = -1;
    else
        currentSystemSynthInstrument = itemId - 2;
    saveConfig ([itemId] (auto& c) { c.systemSynthInstrumentSelection = itemId; });

    if (itemId == autoItemId)
        applyAutoInstrumentAssignment();
    else if (itemId != drumsItemId)
        for (int channel = 1; channel <= 16; ++channel)
            sendProgram (channel, currentSystemSynthInstrument);
    resized();
}

void RightPanel::applyAutoInstrumentAssignment()
{
    const bool canSend = audioOutputManager != nullptr || setSystemSynthChannelInstrument != nullptr;
    if (! canSend || currentFileInfo == nullptr)
        return;
    if (config() == nullptr || config()->systemSynthInstrumentSelection != autoItemId)
        return;

    const auto& assignment = instrumentAssigner.assignmentFor (juce::File (currentFileInfo->filePath));
    juce::String summary;
    for (const auto& cp : AutoInstrumentAssigner::programsToSend (assignment))
    {
        sendProgram (cp.channel, cp.program);
        summary << "ch" << cp.channel << "=" << cp.program << " ";
    }
    if (LogManager::isDebugEnabled())
        LogManager::debug ("[AutoInstr] Assigned: " + summary);
}

void RightPanel::sendProgram (int channel, int program)
{
    if (setSystemSynthChannelInstrument)
        setSystemSynthChannelInstrument (channel, program);
    else if (audioOutputManager != nullptr)
        audioOutputManager->setSystemSynthChannelInstrument (channel, program);
}

int RightPanel::getSystemSynthInstrumentComboPreferredWidth() const
{
    juce::String text;
    if (currentSystemSynthInstrument == -2)
        text = "Drums";
    else if (currentSystemSynthInstrument == -1)
        text = "Auto assignment";
    else if (currentSystemSynthInstrument >= 0 && currentSystemSynthInstrument <= 127)
        text = instrumentItemText (currentSystemSynthInstrument);
    return (int) std::ceil (juce::Font (12.0f).getStringWidthFloat (text)) + 36;
}

//==============================================================================
// Preview, drag and processed copies

int RightPanel::getPreviewChannel() const
{
    return juce::jlimit (1, 16, previewChannelCombo.getSelectedId());
}

ProcessedCopyWriter::Settings RightPanel::processingSettings() const
{
    if (getProcessingSettings)
        return getProcessingSettings();
    if (playbackEngine != nullptr)
        return playbackEngine->getTransformSettings();
    if (config() == nullptr)
        return {};
    return ProcessedCopyWriter::fromConfiguration (*config(),
                                                   currentFileInfo != nullptr ? currentFileInfo->key : juce::String());
}

juce::File RightPanel::remapToChannel (const juce::File& source, int channel, TemporaryCopies::Kind kind,
                                       const juce::String& label)
{
    if (temporaryFolder == juce::File())
        return {};
    const auto copy = temporaryFolder.getChildFile (AppPaths::unguessableName (source.getFileNameWithoutExtension() + label + juce::String (channel), ".mid"));
    if (! MidiChannelUtils::remapFileChannel (source, copy, channel, AtomicFileWriter::Access::ownerOnly))
    {
        copy.deleteFile();
        return {};
    }
    temporaryCopies.replace (kind, copy);
    return copy;
}

void RightPanel::handlePlayStopButtonClicked()
{
    if (isPlaying)
    {
        if (onStopRequested)
            onStopRequested();
        return;
    }
    if (! hasSelectedFile || currentFileInfo == nullptr || ! onPlayButtonClicked)
        return;

    applyAutoInstrumentAssignment();
    auto playPath = currentFileInfo->filePath;
    if (previewChannelCombo.isVisible())
    {
        const int channel = getPreviewChannel();
        const auto copy = remapToChannel (juce::File (playPath), channel, TemporaryCopies::Kind::Preview, "_preview_ch");
        if (copy != juce::File())
        {
            playPath = copy.getFullPathName();
            LogManager::info ("RightPanel[PreviewCh]: Remap OK -> ch" + juce::String (channel) + " tempPath=" + playPath);
        }
        else
        {
            // Playing the file on its own channels instead would be another file than asked for.
            LogManager::info ("RightPanel[PreviewCh]: Remap FAILED for ch" + juce::String (channel) + " -> not played");
            reportCopyFailure ("Preview Failed", "The copy of \"" + currentFileInfo->fileName + "\" on channel " + juce::String (channel) + " could not be written, so nothing was played.");
            return;
        }
    }
    LogManager::info ("RightPanel[PreviewCh]: Sending to onPlayButtonClicked path=" + playPath);
    onPlayButtonClicked (selectedFileId, playPath);
}

juce::File RightPanel::createDrumMappedTempFile (const juce::File& source, TemporaryCopies::Kind kind)
{
    auto settings = processingSettings();
    const auto copy = ProcessedCopyWriter::write (source, settings, temporaryFolder);
    if (copy != juce::File())
        temporaryCopies.replace (kind, copy);
    return copy;
}

juce::File RightPanel::prepareDragFile()
{
    if (! hasSelectedFile || currentFileInfo == nullptr || currentFileInfo->filePath.isEmpty())
        return {};
    const juce::File source (currentFileInfo->filePath);
    if (! source.existsAsFile())
        return {};

    const auto region = loopRegionStore.getRegion (source.getFullPathName());
    const int channel = previewChannelCombo.isVisible() ? getPreviewChannel() : 0;
    auto current = source;

    // A copy that was asked for and not written ends the drag: handing over the file
    // without it (the whole file for a loop) would give the user something else.
    auto failed = [this, &source] (const juce::String& what) {
        LogManager::info ("RightPanel drag: " + what + " of " + source.getFileName() + " could not be written; nothing dragged");
        reportCopyFailure ("Drag Failed", "The " + what + " of \"" + source.getFileName() + "\" could not be written, so nothing was dragged.");
        return juce::File();
    };

    if (processingSettings().dragWantsProcessing())
    {
        const auto processed = createDrumMappedTempFile (source, TemporaryCopies::Kind::DragProcessed);
        if (! processed.existsAsFile())
            return failed ("processed copy");
        current = processed;
    }
    if (channel > 0)
    {
        const auto remapped = remapToChannel (current, channel, TemporaryCopies::Kind::Drag, "_drag_ch");
        if (remapped == juce::File())
            return failed ("copy on channel " + juce::String (channel));
        LogManager::info ("RightPanel drag: remap ch" + juce::String (channel) + " -> " + remapped.getFileName());
        current = remapped;
    }
    if (region)
    {
        const double quarters = currentFileInfo->duration > 0.0 ? currentFileInfo->duration * 4.0 : 0.0;
        const auto cut = temporaryFolder == juce::File()
                             ? juce::File()
                             : LoopRegionCut::cutFile (current, region->start, region->end, quarters,
                                                       temporaryFolder.getChildFile (AppPaths::unguessableName (source.getFileNameWithoutExtension() + "_loop", ".mid")));
        if (! cut.existsAsFile())
            return failed ("loop copy");
        temporaryCopies.replace (TemporaryCopies::Kind::DragLoop, cut);
        current = cut;
    }
    return current;
}

void RightPanel::reportCopyFailure (const juce::String& title, const juce::String& message)
{
    TessaroMessageDialog::show (this, title, message, nullptr);
}

//==============================================================================
// Thumbnail, gutter and loop regions

bool RightPanel::isChordFitActive() const
{
    return processingSettings().chordFitActive();
}

void RightPanel::showPlaying (bool playing)
{
    isPlaying = playing;
    playStopButton.setPlaying (playing);
    configureGutterButtons();
}

void RightPanel::configureGutterButtons()
{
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
    const bool hasLoop = currentFileInfo != nullptr && loopRegionStore.getRegion (currentFileInfo->filePath).has_value();
    drag.id = hasLoop ? "drag_loop" : "drag";
    drag.label = hasLoop ? "Drag loop" : "Drag file";
    drag.tooltip = hasLoop ? "Drag loop region to DAW or desktop" : "Drag MIDI file to DAW or desktop";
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
    drumMappingToggle.triggerClick();
}

void RightPanel::handleDrumMappingToggleClicked()
{
    const bool on = drumMappingToggle.getToggleState();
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
    postGutterRebuild();
}

void RightPanel::setDrumMappingToggleState (bool state)
{
    drumMappingToggle.setToggleState (state, juce::dontSendNotification);
    legacyDrumIconButton.setVisible (state && hasSelectedFile && ! collapsed);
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
    const auto area = ! thumbnailImageArea.isEmpty() ? thumbnailImageArea : thumbnailArea;
    if (area.getWidth() > 0 && area.getHeight() > 0)
        thumbnailPresenter->setMidiFile (selectedFileId, currentFileInfo->filePath, area.getWidth(), area.getHeight());
}

void RightPanel::repaintThumbnailArea()
{
    const auto area = thumbnailArea.getIntersection (getLocalBounds());
    if (! area.isEmpty())
        repaint (area);
}

void RightPanel::postGutterRebuild()
{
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
    if (length <= 0.0 && playbackEngine != nullptr)
        length = playbackEngine->duration.load();
    if (length <= 0.0)
        return;
    if (tempo > 0 && bars > 0)
    {
        start = FileLoopRegions::snapToQuarterNotes (start, tempo, bars);
        end = FileLoopRegions::snapToQuarterNotes (end, tempo, bars);
    }
    const bool clear = start <= 0.001f && end >= 0.999f;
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
    if (hasSelectedFile && currentFileInfo != nullptr && data.filePath == currentFileInfo->filePath && ! thumbnailRepaintPending && ! thumbnailArea.isEmpty())
    {
        thumbnailRepaintPending = true;
        juce::MessageManager::callAsync ([safe = juce::WeakReference<RightPanel> (this)] {
            if (safe == nullptr)
                return;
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

    auto roll = createPianoRoll();
    if (roll == nullptr)
        return;
    const juce::File source (currentFileInfo->filePath);
    auto displayPath = source.getFullPathName();
    if (processingSettings().dragWantsProcessing() || processingSettings().keyShiftActive())
    {
        const auto processed = createDrumMappedTempFile (source, TemporaryCopies::Kind::PianoRoll);
        if (processed.existsAsFile())
            displayPath = processed.getFullPathName();
    }
    const auto displayName =
        drumMappingToggle.getToggleState() && config() != nullptr
            ? drumMappedDisplayName (currentFileInfo->fileName, config()->activeDrumMappingFile, juce::Time::getCurrentTime())
            : juce::String();

    pianoRollModal = std::move (roll);
    auto* p = pianoRollModal.get();
    p->onSeek = [this] (double position) {
        if (onThumbnailSeek)
            onThumbnailSeek (position);
    };
    p->onClose = [this] { retirePianoRoll(); };
    p->onPlayStop = [this] { handlePlayStopButtonClicked(); };
    p->onLoopRegionChanged = [this] (double startSeconds, double endSeconds, bool whole, float s, float e) {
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
    p->setTempo (currentFileInfo->tempo > 0 ? currentFileInfo->tempo : 120.0);
    float start = 0.0f, end = 1.0f;
    getSelectedFileLoopRegionNormalized (start, end);
    p->setLoopRegionNormalized (start, end);
    if (auto* host = getTopLevelComponent())
        p->show (*host);
}

bool RightPanel::closePianoRollModal()
{
    if (pianoRollModal == nullptr)
        return true;
    if (pianoRollModal->hasUnsavedChanges())
    {
        // Its question decides; onClose arrives once the answer lets it go.
        if (! pianoRollModal->isAskingToSave())
            pianoRollModal->close();
        return false;
    }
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
        retiredPianoRolls.push_back (std::move (pianoRollModal));
    }
    temporaryCopies.release (TemporaryCopies::Kind::PianoRoll);
}

void RightPanel::updateVivarOraButtonText (bool enabled)
{
    vivarOraButton.setText (enabled ? "Chord Fit\nON" : "Chord Fit\nOFF");
    vivarOraButton.setActive (enabled);
    compactIfNarrow (vivarOraButton);
    thumbnailRepaintTicks = 18;
    startPanelTimer();
}

juce::String RightPanel::drumMappedDisplayName (const juce::String& fileName, const juce::String& mappingFile,
                                                juce::Time day)
{
    auto mapping = juce::File::createFileWithoutCheckingPath (mappingFile).getFileName();
    if (mapping.endsWithIgnoreCase (".csv"))
        mapping = mapping.dropLastCharacters (4);
    if (mapping.isEmpty())
        mapping = "DrumMap";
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
    const auto shown = scale.substring (0, 1).toUpperCase() + scale.substring (1).replace ("_", " ");
    keyShiftButton.setText ("Key Shift\n" + juce::String (keyNames[((targetRoot % 12) + 12) % 12]) + " " + shown);
    keyShiftButton.setActive (true);
    compactIfNarrow (keyShiftButton);
}
