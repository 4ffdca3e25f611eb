/*
 * Runs the Chord Fit window, where a chord reference file and a mapping mode decide how the
 * selected MIDI file is previewed and played. The session holds the reference, its chords, the
 * mode and the on/off switch; the methods here change it, redraw the cards, labels and thumbnails
 * from it, and push it to the playback engine through applyChoice. Both loading a reference and
 * selecting a file end in regeneratePreviewWithMapping, which loops the shorter side and draws the
 * fitted notes. Callbacks that run later hold a copy of destroyedFlag and give up once it is set,
 * because the window may be gone by then. Layout depends on which buttons and labels are visible,
 * so visibility is settled before resized runs.
 */
#include "VivarOraModal.h"

#include "chordfit/ChordFitFiles.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "library/drives/AwayPlaces.h"
#include "library/store/SqliteDatabase.h"
#include "link/AppIPCServer.h"
#include "midi/GeneralMidiNames.h"
#include "platform/AppPaths.h"
#include "playback/AudioOutputManager.h"
#include "thumbnails/ThumbnailGenerator.h"

namespace
{
// Colours are ARGB. The selected card's fill has alpha 0x33, about 20 percent, so it tints the
// background, while its border is the same orange at full strength.
const juce::Colour kBackgroundColour (0xff2a2a2a), kHeaderColour (0xff333333), kSeparatorColour (0xff3a3a3a),
    kDropZoneBorderColour (0xff555555), kDropZoneHighlightColour (0xffff8c00), kCardBackgroundColour (0xff333333),
    kCardSelectedColour (0x33ff8c00), kCardSelectedBorderColour (0xffff8c00), kTextColour (0xffffffff),
    kSubtextColour (0xff888888), kChordListBackgroundColour (0xff232323), kChordListBorderColour (0xff3a3a3a);

// The instruments of the last closed window, for the next one in the same run.
int s_lastReferenceInstrument = 0;
// Both values are zero-based program numbers: 0 is shown as "001 - Acoustic Grand Piano". The
// constructor reads them and the destructor writes them back.
int s_lastPreviewInstrument = 0;

// The fixed texts of one mapping card. The pointers refer to string literals, so nothing here
// needs freeing.
struct CardText
{
    const char* title;
    const char* subtitle;
    // The number of the ChordMappingMode that selectCard casts to, or -1 for the card that
    // switches the mapping off.
    int mode;
    // File name inside the resources folder; loadImages draws a substitute when it cannot be
    // loaded.
    const char* image;
    const char* description;
};

// The order matters: the index here is also the index into cards, modeImages and the pitch table
// of drawnModePicture, and cardOfSession relies on entry 0 being the "Off" card.
const CardText kCards[4] = {
    {"Off", "Original playback", -1, "chord_mode_off.png", "Plays the original MIDI file without any note transformation."},
    {"Nearest Note", "Map to closest chord tone", 0, "chord_mode_nearest.png",
     "Maps every note to the closest chord tone. Creates tight harmonies but may alter melodic character."},
    {"Scale Aware", "Prefer scale tones", 1, "chord_mode_scale.png",
     "Keeps notes that fit the chord's scale, only corrects wrong notes. Best for melodies and lead lines."},
    {"Root Only", "All notes to root", 2, "chord_mode_root.png",
     "Maps all notes to the chord root note. Creates a monophonic bassline effect."}};

const char* const kHelpText = "Chord Fit Help\n\nCHORD REFERENCE FILE\n"
                              "Drop or browse for a MIDI file containing chord progressions.\n"
                              "The detected chords will be used to transform other MIDI files.\n\n"
                              "MAPPING MODES\nOff - Original playback without transformation\n"
                              "Nearest Note - Maps notes to closest chord tone\n"
                              "Scale Aware - Keeps scale-fitting notes, corrects wrong ones\n"
                              "Root Only - Maps all notes to the chord root\n\n"
                              "PREVIEWING\nUse the gutter buttons to play/stop individual files\n"
                              "Play Both plays reference and preview simultaneously\n"
                              "Click zoom icon to open Piano Roll view\n\n"
                              "PLAY BOTH LOOPING\nShorter files are looped to match the longer one.\n"
                              "Works best with even bar lengths (e.g., 4+4, 4+8, 8+16).\n"
                              "Odd lengths may have partial loops and unperfect playback.\n\n"
                              "TIPS\nDrums (channel 10) are excluded from transformation\n"
                              "Enable/Disable applies the mapping globally";

// Labels made here let clicks through to whatever lies beneath them. A label that should react to
// the mouse has to switch clicks on again afterwards, as the recent-file labels do.
void styleLabel (juce::Label& label, const juce::String& text, float size, bool bold, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (size, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::textColourId, colour);
    label.setInterceptsMouseClicks (false, false);
}

/** A small piano-roll picture of what a mode does, for when the shipped picture is missing:
    the notes as played (off), pulled onto chord tones, kept where they fit, or all on the root. */
juce::Image drawnModePicture (int card)
{
    // One row per card, in the order of kCards, with six note heights each. A height of 6 puts the
    // note at y = 36 - 30 = 6 and a height of 1 at y = 31, so all notes stay inside the 40 px
    // picture; the sixth note spans x = 42 to 49 of 50.
    static const int pitches[4][6] = {
        {2, 5, 3, 6, 4, 1}, {2, 4, 2, 6, 4, 2}, {2, 5, 3, 6, 4, 2}, {1, 1, 1, 1, 1, 1}};
    juce::Image image (juce::Image::ARGB, 50, 40, true);
    juce::Graphics g (image);
    g.setColour (card == 0 ? juce::Colour (0xff888888) : juce::Colour (0xffff8c00));
    for (int i = 0; i < 6; ++i)
        g.fillRoundedRectangle (2.0f + 8.0f * (float) i, 36.0f - 5.0f * (float) pitches[card][i], 7.0f, 4.0f, 1.5f);
    return image;
}

bool isMidiFileName (const juce::String& name)
{
    return AppPaths::hasMidiExtension (name);
}

// The absolute-path test comes before the File is built, because juce::File expects an absolute
// path and asserts in debug builds on a relative one. An empty path, a folder or a file that has
// since been removed all give false.
bool namesReadableFile (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

// Short names for the preview's info line. A value outside the three listed modes falls through
// the switch and gives an empty string.
juce::String modeName (MidiAlgorithms::ChordMappingMode mode)
{
    switch (mode)
    {
    case MidiAlgorithms::ChordMappingMode::NearestNote:
        return "Nearest";
    case MidiAlgorithms::ChordMappingMode::ScaleAware:
        return "Scale";
    case MidiAlgorithms::ChordMappingMode::RootOnly:
        return "Root";
    }
    return {};
}
} // namespace

//==============================================================================
VivarOraModal::VivarOraModal (const Services& s)
    : ownThumbnails (s.thumbnails == nullptr ? std::make_unique<ThumbnailGenerator>() : nullptr),
      services (s),
      session (s.config)
{
    // When the caller supplies no generator, the window's own one is put into services, so the
    // rest of the class can use services.thumbnails without caring who owns it.
    if (services.thumbnails == nullptr)
        services.thumbnails = ownThumbnails.get();
    // Restored before setupComponents, which writes the names of these instruments on the buttons
    // and sends them to the system synth.
    referenceInstrument = s_lastReferenceInstrument;
    previewInstrument = s_lastPreviewInstrument;
    setupComponents();
    loadImages();

    if (services.engine != nullptr)
        services.engine->addPlaybackListener (this);
    if (services.progress != nullptr)
        services.progress->addListener (this);

    // The host's transport start plays the selected file through the plug-ins.
    if (services.ipcServer != nullptr)
    {
        // Returns false, before any playback state has changed, when no file is selected or the
        // file cannot be read. Otherwise it sends the file to the plug-ins, switches progress to
        // plug-in mode and returns true.
        services.ipcServer->onModalAutoFollowStart = [this] {
            if (selectedMidiFilePath.isEmpty())
                return false;
            LogManager::info ("[VivarOra] DAW auto-follow: melody " + juce::File (selectedMidiFilePath).getFileName());
            juce::MidiFile file;
            if (! ChordFitFiles::read (selectedMidiFilePath, file))
                return false;
            if (services.engine != nullptr)
                services.engine->setModalPlaybackMode (true, this);
            services.ipcServer->sendMidiFileToAllPlugins (selectedMidiFilePath, file);
            syncLoopRegionToPlugins (selectedMidiFilePath, selectedMidiFilePath);
            if (services.progress != nullptr)
                services.progress->switchToPluginMode (0, selectedMidiFilePath,
                                                       ChordFitFiles::durationAt120 (selectedMidiFilePath));
            // Records that the plug-ins are the ones playing, and which file. The loop region
            // belongs to this single file and not to a merged one, hence loopOwnerIsMerged is
            // false.
            pluginPlaybackActive = true;
            pluginPlaybackPath = loopOwnerPath = selectedMidiFilePath;
            loopOwnerIsMerged = false;
            previewPlaying = true;
            // 16 ms gives roughly 60 ticks a second. The gutter is configured after previewPlaying
            // is set, so that it is set up from the new state.
            startTimer (16);
            configurePreviewGutter();
            return true;
        };
        services.ipcServer->onModalAutoFollowStop = [this] {
            LogManager::info ("[VivarOra] DAW stop");
            stopAllPlayback();
        };
    }

    setSize (620, 640);
}

// The order of the teardown matters. The flag goes up first so that pending asynchronous callbacks
// return early, the host callbacks that capture this are cleared next, and playback is stopped
// while the listeners are still registered and the services still reachable.
VivarOraModal::~VivarOraModal()
{
    destroyedFlag->store (true);

    if (services.ipcServer != nullptr)
    {
        services.ipcServer->onModalAutoFollowStart = nullptr;
        services.ipcServer->onModalAutoFollowStop = nullptr;
    }

    stopAllPlayback();

    if (pianoRollDetail != nullptr)
    {
        // The callback is cleared before the piano roll is destroyed, so that its closing cannot
        // call back into a window that is itself being destroyed.
        pianoRollDetail->onClose = nullptr;
        pianoRollDetail->dismissQuestion();
        pianoRollDetail.reset();
    }
    // An empty File means that no temporary file was recorded. The deletion comes after the piano
    // roll is gone, so the view is no longer there to use it.
    if (pianoRollTempFile != juce::File())
        pianoRollTempFile.deleteFile();

    // Kept for the next window of the same run; they are not written to the configuration here.
    s_lastReferenceInstrument = referenceInstrument;
    s_lastPreviewInstrument = previewInstrument;
    onClose = nullptr;
    onVivarOraEnabledChanged = nullptr;
    onLoopRegionChanged = nullptr;

    stopTimer();
    // The window registered itself as a listener in the constructor, and must deregister here, or
    // these longer-lived services would keep calling a destroyed object.
    if (services.progress != nullptr)
        services.progress->removeListener (this);
    if (services.engine != nullptr)
        services.engine->removePlaybackListener (this);
}

//==============================================================================
void VivarOraModal::setupComponents()
{
    const auto headingColour = juce::Colours::white.withAlpha ((juce::uint8) 0xe6);

    styleLabel (referenceLabel, "CHORD REFERENCE FILE", 13.0f, true, headingColour);
    styleLabel (referenceFileNameLabel, "No file loaded", 12.0f, false, kTextColour);
    styleLabel (referenceInfoLabel, {}, 11.0f, false, kSubtextColour);
    styleLabel (chordsLabel, "DETECTED CHORDS", 11.0f, true, kSubtextColour);
    styleLabel (recentLabel, "RECENT CHORD REFERENCE FILES", 11.0f, true, kSubtextColour);
    styleLabel (previewLabel, "MAPPED PREVIEW", 13.0f, true, headingColour);
    styleLabel (previewFileNameLabel, "Select a file to preview", 12.0f, false, kTextColour);
    styleLabel (previewInfoLabel, {}, 11.0f, false, kSubtextColour);
    styleLabel (navigateLabel, "Navigate file list:", 11.0f, false, kSubtextColour);
    styleLabel (modeLabel, "MAPPING MODE", 11.0f, true, kSubtextColour);

    // The recent-file labels and the cards are not in this list: the labels start hidden and the
    // cards are containers with children of their own, so both are added further down.
    for (auto* c : std::initializer_list<juce::Component*>{&referenceLabel, &referenceThumbnail, &referenceGutter,
                                                           &referenceFileNameLabel, &referenceInfoLabel, &chordsLabel,
                                                           &chordsViewport, &useSelectedButton, &recentLabel,
                                                           &previewLabel, &previewThumbnail, &previewGutter,
                                                           &previewFileNameLabel, &previewInfoLabel, &navigateLabel,
                                                           &navigateUpButton, &navigateDownButton, &modeLabel,
                                                           &playBothButton, &enableButton, &closeButton, &helpButton,
                                                           &referenceInstrumentButton, &previewInstrumentButton})
        addAndMakeVisible (c);

    referenceThumbnail.setProgressMode (ThumbnailCanvas::ProgressMode::Playhead);
    previewThumbnail.setProgressMode (ThumbnailCanvas::ProgressMode::Playhead);
    chordsViewport.setViewedComponent (&chordsContainer, false);
    chordsViewport.setScrollBarsShown (true, false);

    useSelectedButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
    useSelectedButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white.withAlpha ((juce::uint8) 0xe6));
    useSelectedButton.onClick = [this] {
        if (selectedMidiFilePath.isNotEmpty())
            loadReferenceFile (selectedMidiFilePath);
    };
    updateUseSelectedButton();

    for (auto& label : recentFileLabels)
    {
        styleLabel (label, {}, 11.0f, false, juce::Colours::lightblue);
        // Undoes the click-through that styleLabel sets. The second argument stays false because
        // the label has no children that should take clicks.
        label.setInterceptsMouseClicks (true, false);
        label.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // A scale of 1 forbids squeezing the text, so a long file name is cut off instead of being
        // condensed.
        label.setMinimumHorizontalScale (1.0f);
        // Clicks on the label reach this window's mouseDown with the label as eventComponent,
        // which is how the right entry is found there.
        label.addMouseListener (this, false);
        // Added without being made visible; updateRecentFilesDisplay shows as many labels as there
        // are recent files.
        addChildComponent (label);
    }

    for (int i = 0; i < 4; ++i)
    {
        auto& card = cards[i];
        card.mode = kCards[i].mode;
        styleLabel (card.title, kCards[i].title, 11.0f, true, kTextColour);
        styleLabel (card.subtitle, kCards[i].subtitle, 9.0f, false, kSubtextColour);
        card.title.setTooltip (kCards[i].description);
        card.subtitle.setTooltip (kCards[i].description);
        card.image.setTooltip (kCards[i].description);
        card.image.setInterceptsMouseClicks (false, false);
        card.title.setJustificationType (juce::Justification::centred);
        card.subtitle.setJustificationType (juce::Justification::centred);
        card.container.addAndMakeVisible (card.image);
        card.container.addAndMakeVisible (card.title);
        card.container.addAndMakeVisible (card.subtitle);
        // The true asks for events from nested children too, so a click anywhere on the card
        // reaches mouseDown, whichever part of it was hit.
        card.container.addMouseListener (this, true);
        addAndMakeVisible (card.container);
    }

    for (auto* b : {&referenceInstrumentButton, &previewInstrumentButton})
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        b->setButtonText ("001 - Acoustic Grand Piano");
    }
    referenceInstrumentButton.onClick = [this] { showInstrumentMenu (true); };
    previewInstrumentButton.onClick = [this] { showInstrumentMenu (false); };

    navigateUpButton.setTooltip ("Previous file (Up arrow)");
    navigateDownButton.setTooltip ("Next file (Down arrow)");
    // Navigation goes through navigateAndReplay and not straight to the owner's callbacks, so that
    // what was playing before the step starts again after it.
    navigateUpButton.onClick = [this] { navigateAndReplay (true); };
    navigateDownButton.onClick = [this] { navigateAndReplay (false); };

    playBothButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a6e4d));
    playBothButton.onClick = [this] { toggleBothPlayback(); };
    enableButton.onClick = [this] { toggleEnabled(); };
    // Also called directly by keyPressed for Escape, so the key and the button close the window in
    // the same way: first the owner's callback, then the surrounding dialog, if there is one.
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->closeButtonPressed();
    };
    helpButton.setTooltip ("Help");
    helpButton.onClick = [this] { showHelp(); };

    updateInstrumentButtons();
    // Channel 1 carries the reference and channel 2 the preview, the same numbers
    // showInstrumentMenu uses. Setting them on opening means the first playback already sounds
    // with the remembered instruments.
    if (services.output != nullptr && services.output->getOutputMode() == AudioOutputManager::SystemSynth)
    {
        LogManager::info ("[VivarOra] MODAL_OPEN: Setting instruments early - refInstr=" + juce::String (referenceInstrument) + " prevInstr=" + juce::String (previewInstrument));
        services.output->setSystemSynthChannelInstrument (1, referenceInstrument);
        services.output->setSystemSynthChannelInstrument (2, previewInstrument);
        LogManager::info ("[VivarOra] MODAL_OPEN: Instruments set successfully");
    }
    else
    {
        LogManager::info ("[VivarOra] MODAL_OPEN: Not SystemSynth mode, skipping instrument sync");
    }

    // Needed for keyPressed to be called at all for Escape, the arrows and the output letters.
    setWantsKeyboardFocus (true);
    updateEnableButtonText();
}

// A picture that cannot be loaded comes back as an invalid Image. The cards and the arrows then
// get drawn substitutes, while zoomButtonImage is left as loaded.
void VivarOraModal::loadImages()
{
    const auto folder = AppPaths::getResourcesFolder();
    auto load = [&folder] (const char* name) { return juce::ImageFileFormat::loadFrom (folder.getChildFile (name)); };

    for (int i = 0; i < 4; ++i)
    {
        modeImages[i] = load (kCards[i].image);
        if (! modeImages[i].isValid())
            modeImages[i] = drawnModePicture (i);
        cards[i].image.setImage (modeImages[i], juce::RectanglePlacement::centred);
    }
    zoomButtonImage = load ("zoom_button.png");
    arrowUpImage = load ("button_arrow_up.png");
    arrowDownImage = load ("button_arrow_down.png");

    // Without the shipped pictures the arrows are drawn here, so navigation stays visible.
    auto drawnArrow = [] (bool up) {
        juce::Image image (juce::Image::ARGB, 16, 16, true);
        juce::Graphics g (image);
        juce::Path arrow;
        // The tip of the triangle is the third point: at y = 4 with the base at y = 12 for up, and
        // the other way round for down.
        arrow.addTriangle (2.0f, up ? 12.0f : 4.0f, 14.0f, up ? 12.0f : 4.0f, 8.0f, up ? 4.0f : 12.0f);
        g.setColour (kSubtextColour.brighter (0.4f));
        g.fillPath (arrow);
        return image;
    };
    if (! arrowUpImage.isValid())
        arrowUpImage = drawnArrow (true);
    if (! arrowDownImage.isValid())
        arrowDownImage = drawnArrow (false);
    // One picture serves all three button states; only its opacity changes, from 1.0 at rest to
    // 0.8 under the mouse and 0.6 while pressed.
    navigateUpButton.setImages (false, true, true, arrowUpImage, 1.0f, {}, arrowUpImage, 0.8f, {}, arrowUpImage, 0.6f, {});
    navigateDownButton.setImages (false, true, true, arrowDownImage, 1.0f, {}, arrowDownImage, 0.8f, {}, arrowDownImage,
                                  0.6f, {});
}

// Brings a new window to the stored state. The selected file is set first, because loading the
// stored reference ends by drawing the preview, and that needs a selection to work on.
void VivarOraModal::openWithStoredChoice (const juce::String& selectedPath)
{
    if (selectedPath.isNotEmpty())
        setSelectedMidiFile (selectedPath);

    const auto storedReference = session.readStored();
    // The stored switch and mode are shown even when the stored reference no longer exists, so the
    // card and the button agree with the session in either case.
    selectedCard = cardOfSession();
    updateEnableButtonText();

    if (namesReadableFile (storedReference))
        loadReferenceFile (storedReference);

    updateRecentFilesDisplay();
    updateInstrumentButtons();
    resized();
    repaint();
}

//==============================================================================
// Reference and preview

void VivarOraModal::loadReferenceFile (const juce::String& path)
{
    // A path that is empty, relative or no longer on disk is ignored without a message and leaves
    // the present reference in place.
    if (! namesReadableFile (path))
        return;

    // Playback stops before the session takes the new chords, so nothing goes on sounding with the
    // old reference after the switch.
    stopAllPlayback();
    // A failure with an empty message ends quietly; only one that carries a text is shown to the
    // user.
    if (const auto loaded = session.loadReference (juce::File (path)); loaded.failed())
    {
        // Everything stays as it was: the old reference still fits what plays.
        if (loaded.getErrorMessage().isNotEmpty())
            warn ("Chord Detection", loaded.getErrorMessage());
        return;
    }

    updateRecentFilesDisplay();
    const juce::File file (path);
    referenceFileNameLabel.setText (file.getFileName(), juce::dontSendNotification);
    // The key has to be looked up before the info line is built from it, and
    // regeneratePreviewWithMapping uses it again when it rewrites that line for a looped
    // reference.
    referenceKey = libraryKey (path);
    referenceDurationSeconds = ChordFitFiles::durationAt120 (file);
    referenceInfoLabel.setText (session.referenceInfoLine (referenceKey), juce::dontSendNotification);

    // True binds loop editing for the reference side; setSelectedMidiFile passes false for the
    // preview side.
    bindLoopEditing (true);
    if (services.thumbnails != nullptr)
        referenceThumbnail.setImage (services.thumbnails->generateImageFromFile (file, 300, 120));

    rebuildChordList();
    configureReferenceGutter();
    // Decides whether the reference instrument button is visible, so it must come before resized,
    // which makes room for the button only when it is.
    updateInstrumentButtons();
    resized();
    regeneratePreviewWithMapping();
    // Comes after the preview has been redrawn; it hands the session to the engine and, with true,
    // reports the switch to the owner.
    applyChoice (true);
    updateEnableButtonText();
    repaint();
}

// Builds two labels for each chord row, the bar and then the chord. getChordRowTexts depends on
// that alternating order, so a third label per row would break it.
void VivarOraModal::rebuildChordList()
{
    // The array owns its labels, so clearing it deletes them, and a deleted component takes itself
    // out of its parent. Pointers to old labels are invalid from here on.
    chordLabels.clear();
    chordsContainer.removeAllChildren();

    int y = 5;
    for (const auto& row : session.chordRows())
    {
        auto* bar = chordLabels.add (new juce::Label());
        styleLabel (*bar, row.barText, 11.0f, false, kSubtextColour);
        bar->setBounds (5, y, 60, 24);

        auto* chord = chordLabels.add (new juce::Label());
        // Picks text and background colours together: orange for an unknown chord, blue for minor,
        // and green for every other kind.
        const auto [text, background] = row.kind == ChordFitSession::ChordRow::Kind::unknown
                                            ? std::pair (0xffffaa66u, 0xff4a3a2au)
                                        : row.kind == ChordFitSession::ChordRow::Kind::minor
                                            ? std::pair (0xff6699ffu, 0xff2a3a4au)
                                            : std::pair (0xffaaff66u, 0xff3a4a2au);
        styleLabel (*chord, row.chordText, 12.0f, true, juce::Colour (text));
        chord->setColour (juce::Label::backgroundColourId, juce::Colour (background));
        chord->setJustificationType (juce::Justification::centred);
        chord->setBounds (70, y + 2, 80, 20);

        chordsContainer.addAndMakeVisible (bar);
        chordsContainer.addAndMakeVisible (chord);
        y += 24;
    }

    // The 15 px leave room for the vertical scroll bar. Rows are 24 px high and start at 5, so
    // three rows end at y = 77 and give a height of 82; without rows the height is 10.
    chordsContainer.setSize (juce::jmax (0, chordsViewport.getWidth() - 15), y + 5);
}

// Reads the labels back in pairs, bar text then chord text. The bound i + 1 keeps the second
// access inside the array, and an empty list gives no rows.
juce::StringArray VivarOraModal::getChordRowTexts() const
{
    juce::StringArray rows;
    for (int i = 0; i + 1 < chordLabels.size(); i += 2)
        rows.add (chordLabels[i]->getText() + " " + chordLabels[i + 1]->getText());
    return rows;
}

// Redraws the preview thumbnail and info line for the current selection, reference and mode. It
// changes pictures and texts only; neither the files on disk nor the session are altered.
void VivarOraModal::regeneratePreviewWithMapping()
{
    if (! namesReadableFile (selectedMidiFilePath) || services.thumbnails == nullptr)
        return;

    const juce::File selected (selectedMidiFilePath);
    const auto originalKey = libraryKey (selectedMidiFilePath);
    const auto keyText = "Original Key: " + (originalKey.isNotEmpty() ? originalKey : juce::String ("?"));

    // Without an active mapping the file is drawn as it is, and the line shows only its key, since
    // durations in bars depend on the reference's bar length.
    if (! session.isActive())
    {
        previewThumbnail.setImage (services.thumbnails->generateImageFromFile (selected, 300, 120));
        previewInfoLabel.setText (keyText, juce::dontSendNotification);
        return;
    }

    juce::MidiFile melody;
    if (! ChordFitFiles::read (selected, melody))
        return;

    const auto& chords = session.getChords();
    // Measured before any looping, so the info line below can still name the melody's own length
    // after melody has been replaced by its extended version.
    const int64_t melodyTicks = ChordFitFiles::lengthTicks (melody);
    const int64_t melodyPpq = ChordFitFiles::ticksPerQuarter (melody);
    // A missing resolution falls back to 480 ticks per quarter, which also keeps the divisions by
    // refPpq away from zero.
    const int64_t refPpq = chords.ppq > 0 ? chords.ppq : 480;
    const int64_t barTicks = chords.barLengthTicks;
    const int64_t progTicks = chords.progressionLengthTicks;
    bool looped = false;

    if (progTicks >= 1)
    {
        // The two files may count different numbers of ticks per quarter, so lengths are converted
        // before they are compared. With a reference at 480 and a melody at 96, a progression of
        // 7680 ticks is 7680 * 96 / 480 = 1536 melody ticks, and a melody of 768 ticks is 768 *
        // 480 / 96 = 3840 reference ticks. Multiplying before dividing keeps the integer result
        // exact where it can be.
        const auto chordInMelodyPpq = progTicks * melodyPpq / refPpq;
        const auto melodyInRefPpq = melodyTicks * refPpq / melodyPpq;
        LogManager::debug ("[VivarOra] looping: melodyTicks=" + juce::String (melodyTicks) + " chordTicks=" + juce::String (progTicks) + " melodyInRefPPQ=" + juce::String (melodyInRefPpq) + " chordInMelPPQ=" + juce::String (chordInMelodyPpq));

        // The melody is the shorter side, so it is repeated up to the progression's length. In the
        // example above 768 is below 1536, so the melody is extended to 1536 ticks and fitted at
        // that length.
        if (melodyTicks < chordInMelodyPpq)
        {
            melody = ChordFitFiles::extend (melody, (int) chordInMelodyPpq, 0);
            looped = true;
        }
        else if (progTicks < melodyInRefPpq && barTicks > 0)
        {
            juce::MidiFile reference;
            if (ChordFitFiles::read (session.getReferencePath(), reference))
            {
                // The progression is the shorter side, so the reference thumbnail shows it
                // repeated. This serves the picture and the label: the chords used for fitting are
                // not touched. With 1920 ticks to a bar, 7680 ticks against a melody of 15360
                // reads "4 -> 8 bars (looped)". The barTicks test above protects these divisions.
                const auto extended = ChordFitFiles::extend (reference, (int) melodyInRefPpq, (int) progTicks);
                referenceThumbnail.setImage (services.thumbnails->generateImageFromMidiData (extended, 300, 120));
                referenceInfoLabel.setText ("Key: " + (referenceKey.isNotEmpty() ? referenceKey : juce::String ("?")) + " | Duration: " + juce::String (juce::roundToInt ((double) progTicks / barTicks)) + " -> " + juce::String (juce::roundToInt ((double) melodyInRefPpq / barTicks)) + " bars (looped)",
                                            juce::dontSendNotification);
            }
        }
    }

    // Works on melody as it stands now, extended or not, so the picture shows the same length as
    // the loop.
    const auto fitted = MidiAlgorithms::VivarOraProcessor::applyVivarOraToFile (melody, chords, session.getMode(), true, true);
    previewThumbnail.setImage (services.thumbnails->generateImageFromMidiData (fitted, 300, 120));

    auto info = keyText;
    if (barTicks > 0)
    {
        // Converts to reference ticks first, because barTicks is counted in them. A melody of 768
        // ticks at 96 per quarter gives 3840, and 3840 / 1920 is 2 bars. If it was looped to a
        // progression of 7680 ticks, the text becomes "2 -> 4 bars (looped)".
        const auto melodyBars = juce::roundToInt ((double) (refPpq * melodyTicks / melodyPpq) / (double) barTicks);
        const auto progBars = juce::roundToInt ((double) progTicks / (double) barTicks);
        info << " | Duration: " << melodyBars;
        // When both lengths round to the same number of bars, the arrow would say nothing, so the
        // plain form is used even though the melody was extended.
        if (looped && melodyBars != progBars)
            info << " -> " << progBars << " bars (looped)";
        else
            info << " bars";
    }
    info << " | Mode: " << modeName (session.getMode());
    previewInfoLabel.setText (info, juce::dontSendNotification);
}

// Stores the path first, because the calls below read selectedMidiFilePath. A readable file fills
// the preview and an empty path clears it; a path that is neither leaves the preview's texts and
// picture as they are.
void VivarOraModal::setSelectedMidiFile (const juce::String& path)
{
    selectedMidiFilePath = path;

    if (namesReadableFile (path))
    {
        previewFileNameLabel.setText (juce::File (path).getFileName(), juce::dontSendNotification);
        previewDurationSeconds = ChordFitFiles::durationAt120 (juce::File (path));
        bindLoopEditing (false);
        configurePreviewGutter();
        regeneratePreviewWithMapping();
    }
    else if (path.isEmpty())
    {
        previewFileNameLabel.setText ("Select a file to preview", juce::dontSendNotification);
        previewInfoLabel.setText ({}, juce::dontSendNotification);
        previewThumbnail.setImage ({});
        bindLoopEditing (false);
        configurePreviewGutter();
    }

    updateInstrumentButtons();
    // Follows updateInstrumentButtons, since the preview instrument button may just have appeared
    // or gone and the navigation row moves by 28 px with it.
    resized();
    updateUseSelectedButton();
}

// Hands the session's current state to the engine. The owner's callback is optional, and a caller
// that wants to report later passes false, as selectCard does.
void VivarOraModal::applyChoice (bool tellOwner)
{
    session.apply (services.engine);
    if (tellOwner && onVivarOraEnabledChanged)
        onVivarOraEnabledChanged (session.isEnabled());
}

// Turns the session's state into a card index. The search starts at 1 because card 0 stands for
// "off": when enabled with mode 1 the result is 2, "Scale Aware". A disabled session, or a mode
// with no card, gives 0.
int VivarOraModal::cardOfSession() const
{
    if (session.isEnabled())
        for (int i = 1; i < 4; ++i)
            if (cards[i].mode == (int) session.getMode())
                return i;
    return 0;
}

// Flips the switch and derives the card from the session afterwards, so the highlighted card and
// the button text cannot disagree.
void VivarOraModal::toggleEnabled()
{
    session.setEnabled (! session.isEnabled());
    // The tiles show the same switch: "Off" when off, the mode's tile when on.
    selectedCard = cardOfSession();
    repaint();
    updateEnableButtonText();
    applyChoice (true);
}

// An index outside 0 to 3 changes nothing. The session is updated first, since the button text,
// the preview and the engine are all refreshed from it.
void VivarOraModal::selectCard (int card)
{
    if (card < 0 || card > 3)
        return;

    // The "Off" card has mode -1, which is no valid ChordMappingMode, so it must be caught before
    // the cast in the other branch.
    if (cards[card].mode < 0)
        session.setEnabled (false);
    else
        session.chooseMode ((MidiAlgorithms::ChordMappingMode) cards[card].mode);

    selectedCard = card;
    repaint();
    updateEnableButtonText();
    regeneratePreviewWithMapping();
    // False here because the owner is told at the very end, once playback has been restarted, and
    // so hears of the choice once instead of twice.
    applyChoice (false);

    // The sound follows the new mapping at once.
    if (bothPlaying || previewPlaying)
    {
        // Remembered before stopAllPlayback, because which kind of playback to start again can no
        // longer be read from the flags once it has been stopped.
        const bool both = bothPlaying;
        stopAllPlayback();
        both ? toggleBothPlayback() : togglePreviewPlayback();
    }

    if (onVivarOraEnabledChanged)
        onVivarOraEnabledChanged (session.isEnabled());
}

void VivarOraModal::updateEnableButtonText()
{
    // The switch as it stands, whether or not a reference is loaded yet for it to fit with.
    const bool on = session.isEnabled();
    const juce::String text = on ? "Disable" : "Enable";
    enableButton.setColour (juce::TextButton::buttonColourId,
                            on ? juce::Colour (0xffaa3333)
                               : getLookAndFeel().findColour (juce::TextButton::buttonColourId));
    if (enableButton.getButtonText() != text)
        enableButton.setButtonText (text);
}

// Shows up to five recent references and hides the labels left over. Without a configuration there
// is no list to read and the labels stay as they were.
void VivarOraModal::updateRecentFilesDisplay()
{
    if (services.config == nullptr)
        return;

    const auto recent = session.getRecentFiles();
    recentLabel.setVisible (! recent.isEmpty());
    for (int i = 0; i < 5; ++i)
    {
        auto& label = recentFileLabels[i];
        label.setVisible (i < recent.size());
        if (i < recent.size())
        {
            label.setText (juce::File (recent[i]).getFileName(), juce::dontSendNotification);
            // The tooltip does more than help the user: it holds the full path, and mouseDown
            // loads the file from it, as the label's own text is just the file name.
            label.setTooltip (recent[i]);
        }
    }
    // Hidden labels take no space in the layout, so the rows have to be placed again whenever
    // their number may have changed.
    resized();
}

void VivarOraModal::updateUseSelectedButton()
{
    useSelectedButton.setEnabled (selectedMidiFilePath.isNotEmpty());
    if (selectedMidiFilePath.isEmpty())
    {
        useSelectedButton.setButtonText ("Use selected file");
        return;
    }

    auto name = juce::File (selectedMidiFilePath).getFileNameWithoutExtension();
    // Keeps the button text short. A name of 25 characters becomes its first 17 plus three dots,
    // 20 in all, and one of exactly 20 is left whole.
    if (name.length() > 20)
        name = name.substring (0, 17) + "...";
    useSelectedButton.setButtonText ("Use selected '" + name + "'");
}

// Looks the key up in the library and does not analyse the file. It is empty without a database,
// for an empty path or for a file the library does not know; the callers here show a question mark
// for that.
juce::String VivarOraModal::libraryKey (const juce::String& path) const
{
    if (services.database == nullptr || path.isEmpty())
        return {};
    const auto record = services.database->getFileByPath (path);
    return record != nullptr ? record->key : juce::String();
}

// A showWarning hook, when set, takes the place of the message box. The box is asynchronous, so
// the code after a warning runs on without waiting for the user.
void VivarOraModal::warn (const juce::String& title, const juce::String& message)
{
    if (showWarning)
        showWarning (title, message);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}

// Turns the refusal around: true means that reading may go ahead. When it is refused, the reason
// is passed to the callback and shown as a warning, so a caller need not report it again.
bool VivarOraModal::mayBeRead (const juce::String& path, const juce::String& ending)
{
    return ! AwayPlaces::refuses (path, AwayPlaces::Act::read, ending, [this] (const juce::String& why) { warn ("File Unavailable", why); });
}

//==============================================================================
// Input

void VivarOraModal::browseForReferenceFile()
{
    // The chooser must live until the dialog is answered, which is after this method returns. The
    // callback therefore holds a shared pointer to it.
    auto chooser = std::make_shared<juce::FileChooser> ("Select MIDI Chord Reference", AppPaths::getMusicFolder(),
                                                        "*.mid;*.midi;*.MID;*.MIDI");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, chooser, alive = destroyedFlag] (const juce::FileChooser& fc) {
                              // Despite its name, alive holds true once the window has been
                              // destroyed, so a true value means that this must not be touched.
                              // The same pattern is used in the other deferred callbacks.
                              if (alive->load())
                                  return;
                              // Cancelling gives an empty File, which does not exist, so nothing
                              // is loaded.
                              const auto file = fc.getResult();
                              if (file.existsAsFile())
                                  loadReferenceFile (file.getFullPathName());
                          });
}

// Receives clicks on the window itself and, through the listeners added in setupComponents, those
// on the recent-file labels and on the cards with their children. The position is converted to
// window coordinates first, as the event may be relative to any of these.
void VivarOraModal::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo (this).getPosition();

    // The drop zone is painted and is no component of its own, so a click on it arrives with this
    // window as its eventComponent.
    if (dropZoneBounds.contains (p) && e.eventComponent == this)
        return browseForReferenceFile();

    for (auto& label : recentFileLabels)
    {
        if (label.isVisible() && e.eventComponent == &label)
        {
            const auto path = label.getTooltip();
            // The file may have been moved or deleted since the list was made; the click is then
            // ignored.
            if (namesReadableFile (path))
                loadReferenceFile (path);
            return;
        }
    }

    // Card bounds are in window coordinates, like p, so one test covers the container and whatever
    // child was hit.
    for (int i = 0; i < 4; ++i)
        if (cards[i].container.getBounds().contains (p))
            return selectCard (i);
}

// Judges a drag by its first file alone, which is also the only one filesDropped loads. Paths
// listed in ownDragCopies are turned away even if they are MIDI files.
bool VivarOraModal::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! files.isEmpty() && isMidiFileName (juce::File (files[0]).getFileName()) && ! ownDragCopies.contains (files[0]);
}

void VivarOraModal::fileDragEnter (const juce::StringArray&, int, int)
{
    // paint reads this flag to highlight the drop zone. Leaving and dropping both have to clear
    // it, or the highlight would stay on.
    isFileDragOver = true;
    repaint();
}

void VivarOraModal::fileDragExit (const juce::StringArray&)
{
    isFileDragOver = false;
    repaint();
}

void VivarOraModal::filesDropped (const juce::StringArray& files, int, int)
{
    isFileDragOver = false;
    repaint();
    if (isInterestedInFileDrag (files))
        loadReferenceFile (files[0]);
}

// Stops, lets the owner choose the neighbouring file, then starts the same kind of playback again.
// The two flags are copied first because the stop comes before they are needed.
void VivarOraModal::navigateAndReplay (bool up)
{
    const bool both = bothPlaying, preview = previewPlaying;
    stopAllPlayback();

    if (up && onNavigatePrevious)
        onNavigatePrevious();
    else if (! up && onNavigateNext)
        onNavigateNext();

    // The restart is posted to the message queue, so it runs after the current call has finished
    // and not in the middle of the owner's navigation. The window could be closed in between,
    // hence the flag test.
    if (both || preview)
        juce::MessageManager::callAsync ([this, both, alive = destroyedFlag] {
            if (alive->load())
                return;
            both ? toggleBothPlayback() : togglePreviewPlayback();
        });
}

// Returning true marks the key as used up; false passes it on to the parent component. Escape and
// the arrows work only without modifier keys.
bool VivarOraModal::keyPressed (const juce::KeyPress& key)
{
    const auto plain = ! key.getModifiers().isAnyModifierKeyDown();

    if (key == juce::KeyPress::escapeKey && plain)
    {
        closeButton.onClick();
        return true;
    }

    // Letters pick the output as the main window's do; with Ctrl they are other shortcuts.
    const juce::juce_wchar letter =
        key.getModifiers().isCommandDown() ? 0 : juce::CharacterFunctions::toUpperCase (key.getTextCharacter());
    switch (letter)
    {
    case 'A':
        // The plug-in output is chosen only while at least one plug-in is connected. The key
        // counts as handled either way, so it does not travel on to the parent.
        if (services.output != nullptr && services.ipcServer != nullptr && services.ipcServer->getConnectedPluginCount() > 0)
        {
            services.output->setOutputMode (AudioOutputManager::Plugin);
            showFeedback ("Plugin in DAW");
        }
        return true;
    case 'D':
    case 'F':
    case 'S':
    {
        const auto c = letter;
        if (services.output != nullptr)
        {
            services.output->setOutputMode (c == 'D'   ? AudioOutputManager::SystemSynth
                                            : c == 'F' ? AudioOutputManager::Drumkit
                                                       : AudioOutputManager::InternalSynth);
            showFeedback (c == 'D' ? "System Synth" : c == 'F' ? "Drumkit Samples"
                                                               : "Internal Synth");
        }
        return true;
    }
    default:
        break;
    }

    if (! plain || (key.getKeyCode() != juce::KeyPress::upKey && key.getKeyCode() != juce::KeyPress::downKey))
        return false;
    navigateAndReplay (key.getKeyCode() == juce::KeyPress::upKey);
    return true;
}

void VivarOraModal::showFeedback (const juce::String& text)
{
    navigationFeedback.show (*this, text);
}

// The call-out box takes ownership of the label. With no parent component given, it opens on the
// desktop, which is why the button's bounds are passed in screen coordinates.
void VivarOraModal::showHelp()
{
    auto label = std::make_unique<juce::Label>();
    label->setText (kHelpText, juce::dontSendNotification);
    label->setFont (juce::Font (12.0f));
    label->setJustificationType (juce::Justification::topLeft);
    label->setColour (juce::Label::textColourId, juce::Colour (0xffcccccc));
    label->setColour (juce::Label::backgroundColourId, juce::Colour (0xff2a2a2a));
    label->setSize (320, 360);
    juce::CallOutBox::launchAsynchronously (std::move (label), helpButton.getScreenBounds(), nullptr);
}

//==============================================================================
// Instruments of the system synthesizer

void VivarOraModal::updateInstrumentButtons()
{
    // Refreshes names and visibility only and does not move anything. loadReferenceFile,
    // setSelectedMidiFile and openWithStoredChoice therefore call resized after it. A button shows
    // only when the system synth is the output and its side has a file.
    referenceInstrumentButton.setButtonText (GeneralMidiNames::getInstrumentName (referenceInstrument));
    previewInstrumentButton.setButtonText (GeneralMidiNames::getInstrumentName (previewInstrument));
    const bool systemSynth = services.output != nullptr && services.output->getOutputMode() == AudioOutputManager::SystemSynth;
    referenceInstrumentButton.setVisible (systemSynth && session.getReferencePath().isNotEmpty());
    previewInstrumentButton.setVisible (systemSynth && selectedMidiFilePath.isNotEmpty());
}

// Offers the 128 General MIDI programs as 16 families of 8: family 3, for instance, holds programs
// 24 to 31.
void VivarOraModal::showInstrumentMenu (bool reference)
{
    const int current = reference ? referenceInstrument : previewInstrument;
    juce::PopupMenu menu;
    for (int family = 0; family < 16; ++family)
    {
        juce::PopupMenu sub;
        // Item ids are the program plus one, because a popup menu reports 0 when it is dismissed,
        // and program 0 must stay distinguishable from that.
        for (int program = family * 8; program < family * 8 + 8; ++program)
            sub.addItem (program + 1, GeneralMidiNames::getInstrumentName (program), true, program == current);
        menu.addSubMenu (GeneralMidiNames::getFamilyName (family), sub);
    }

    auto& button = reference ? referenceInstrumentButton : previewInstrumentButton;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&button),
                        [this, reference, alive = destroyedFlag] (int id) {
                            // An id below 1 means that the menu was closed without a choice.
                            // Otherwise id - 1 is the program again, so id 25 selects program 24.
                            if (alive->load() || id < 1)
                                return;
                            (reference ? referenceInstrument : previewInstrument) = id - 1;
                            updateInstrumentButtons();
                            if (services.output != nullptr)
                                services.output->setSystemSynthChannelInstrument (reference ? 1 : 2, id - 1);
                        });
}

// Does nothing unless the system synth is the current output, so callers need not test the mode
// themselves.
void VivarOraModal::setSynthInstrument (int channel, int program)
{
    if (services.output != nullptr && services.output->getOutputMode() == AudioOutputManager::SystemSynth)
        services.output->setSystemSynthChannelInstrument (channel, program);
}

//==============================================================================
// Layout and painting

void VivarOraModal::resized()
{
    // At the constructor's size of 620 x 640, E is 580, L is 320, gap is 15, rightX is 355 and R
    // is 245. The jmin and jmax calls keep widths from going negative when the window is narrower:
    // the left column takes what there is first, and the right one gets the rest.
    const int W = getWidth(), H = getHeight();
    const int E = juce::jmax (0, W - 40), L = juce::jmin (E, 320);
    const int gap = juce::jmin (E - L, 15);
    const int rightX = 20 + L + gap, R = E - L - gap;
    const int gutterWidth = juce::jmin (E, 30);

    // Left column: reference.
    int y = 20;
    referenceLabel.setBounds (20, y, L, 16);
    y += 21;
    referenceThumbnail.setBounds (20, y, L - gutterWidth, 120);
    referenceGutter.setBounds (20 + L - gutterWidth, y, gutterWidth, 120);
    y += 120;
    referenceFileNameLabel.setBounds (20, y, L, 16);
    y += 16;
    referenceInfoLabel.setBounds (20, y, L, 14);
    y += 16;
    if (referenceInstrumentButton.isVisible())
    {
        referenceInstrumentButton.setBounds (20, y, 200, 24);
        y += 28;
    }
    // A 5 px gap, then a 40 px slot with the 30 px zone in its middle.
    y += 8;
    dropZoneBounds = {20, y, L, 30};
    y += 40;
    useSelectedButton.setBounds (20, y, L, 28);
    // Taken from the window height and not from y, so the preview half keeps its place whether or
    // not the instrument button pushes the left column down. At height 640 it is 20 + 274 = 294.
    const int referenceBottom = 20 + juce::jmin (274, juce::jmax (0, H - 100));

    // Right column: chords and recent references.
    chordsLabel.setBounds (rightX, 20, juce::jmin (R, 200), 16);
    // At height 640 this is min(250, 499) - 100 = 150, so the recent files start at 41 + 150 + 10
    // = 201. Small windows bring it down to 0, never below.
    const int chordListHeight = juce::jmax (0, juce::jmin (250, H - 100 - 41) - 100);
    chordListBounds = {rightX, 41, juce::jmin (R, 200), chordListHeight};
    chordsViewport.setBounds (chordListBounds);
    // Only the width follows the viewport; the height was set by rebuildChordList from the number
    // of rows and has to be kept.
    chordsContainer.setSize (juce::jmax (0, chordsViewport.getWidth() - 15), chordsContainer.getHeight());
    int ry = 41 + chordListHeight + 10;
    recentLabel.setBounds (rightX, ry, juce::jmin (R, 200), 14);
    if (recentLabel.isVisible())
        ry += 14;
    for (auto& label : recentFileLabels)
    {
        if (! label.isVisible())
            continue;
        label.setBounds (rightX, ry, juce::jmin (R, 190), 16);
        ry += 16;
    }

    // Preview and mapping, below the separator.
    int py = referenceBottom + 30;
    previewLabel.setBounds (20, py, L, 16);
    modeLabel.setBounds (rightX, py, R, 16);
    py += 21;
    previewThumbnail.setBounds (20, py, L - gutterWidth, 120);
    previewGutter.setBounds (20 + L - gutterWidth, py, gutterWidth, 120);
    const int cardWidth = juce::jmax (0, (R - 8) / 2);
    for (int i = 0; i < 4; ++i)
    {
        auto& card = cards[i];
        // i % 2 is the column and i / 2 the row; 98 is the card height of 90 plus a gap of 8. With
        // cards 118 wide, card 3 lands at x = 355 + 126 = 481 and ends at 599, inside the 20 px
        // margin.
        card.container.setBounds (rightX + (i % 2) * (cardWidth + 8), py + (i / 2) * 98, cardWidth, 90);
        const int w = card.container.getWidth();
        card.title.setBounds (8, 8, w - 16, 14);
        card.subtitle.setBounds (8, 70, w - 16, 12);
        if (i == 0)
            card.image.setBounds ((w - 35) / 2, 32, 35, 28);
        else
            card.image.setBounds ((w - 50) / 2, 26, 50, 40);
    }
    py += 120;
    previewFileNameLabel.setBounds (20, py, L, 16);
    py += 16;
    previewInfoLabel.setBounds (20, py, L, 14);
    py += 16;
    if (previewInstrumentButton.isVisible())
    {
        previewInstrumentButton.setBounds (20, py, 200, 24);
        py += 28;
    }
    navigateLabel.setBounds (20, py, 100, 18);
    navigateUpButton.setBounds (122, py, 16, 16);
    navigateDownButton.setBounds (140, py, 16, 16);

    // The row hangs on the window's centre and bottom edge. At 620 wide the three buttons start at
    // 130, 260 and 390, while the help button keeps to the right edge.
    playBothButton.setBounds (W / 2 - 180, H - 45, 100, 30);
    enableButton.setBounds (W / 2 - 50, H - 45, 100, 30);
    closeButton.setBounds (W / 2 + 80, H - 45, 100, 30);
    helpButton.setBounds (W - 50, H - 45, 30, 30);
}

void VivarOraModal::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (kBackgroundColour);
    g.setColour (kSeparatorColour);
    // Placed from the preview label's position, so the line follows whatever resized decided and
    // needs no number of its own to keep in step.
    g.fillRect (20, previewLabel.getY() - 16, W - 40, 1);
    g.fillRect (0, H - 60, W, 1);
    g.setColour (kHeaderColour);
    g.fillRect (0, H - 59, W, 59);

    const auto zone = dropZoneBounds.toFloat();
    if (isFileDragOver)
    {
        g.setColour (kDropZoneHighlightColour.withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle (zone, 6.0f);
    }
    juce::Path outline, dashed;
    outline.addRoundedRectangle (zone, 6.0f);
    const float dashes[] = {6.0f, 4.0f};
    // Turns the outline into a path made of separate dashes, 6 px on and 4 px off. Those are
    // already closed shapes, so the result is filled and not stroked.
    juce::PathStrokeType (1.5f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (isFileDragOver ? kDropZoneHighlightColour : kDropZoneBorderColour);
    g.fillPath (dashed);
    g.setColour (kSubtextColour);
    g.setFont (juce::Font (12.0f));
    g.drawText (session.getReferencePath().isEmpty() ? "Drop MIDI file here or click to browse"
                                                     : "Drop MIDI file to replace",
                dropZoneBounds, juce::Justification::centred, true);

    for (int i = 0; i < 4; ++i)
    {
        // The card backgrounds are painted here by the window, beneath the containers; the
        // pictures and texts are children and appear on top.
        const auto r = cards[i].container.getBounds().toFloat();
        g.setColour (i == selectedCard ? kCardSelectedColour : kCardBackgroundColour);
        g.fillRoundedRectangle (r, 8.0f);
        if (i == selectedCard)
        {
            g.setColour (kCardSelectedBorderColour);
            g.drawRoundedRectangle (r, 8.0f, 2.0f);
        }
    }

    g.setColour (kChordListBackgroundColour);
    // Drawn behind the chord viewport, which has the same bounds, so the rounded panel shows
    // wherever the rows do not cover it.
    g.fillRoundedRectangle (chordListBounds.toFloat(), 8.0f);
    g.setColour (kChordListBorderColour);
    g.drawRoundedRectangle (chordListBounds.toFloat(), 8.0f, 1.0f);
}

// Runs after the children have been painted, so the message from showFeedback lies over the
// thumbnails and cards and is not hidden by them.
void VivarOraModal::paintOverChildren (juce::Graphics& g)
{
    navigationFeedback.paintCentred (g, getLocalBounds());
}
