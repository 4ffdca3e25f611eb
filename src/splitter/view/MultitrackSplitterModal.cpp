/*
 * Splits one MIDI file into parts by channel, drum or voice, and lets the user hear, mute, loop
 * and drag them out. The source is loaded once; each rebuild makes the parts afresh from it, then
 * fills the mixer rows and writes one file and one card per part, so a part's index means the same
 * part in all three. Playback takes one of two routes, the local engine, which counts in seconds,
 * or connected plug-ins, which count in fractions of the file. What plays is held in playingIndex:
 * -2 for nothing, -1 for the source, 0 and up for a card. A start first stops whatever was
 * running, and the loop region and playhead follow the file that was started.
 */
#include "MultitrackSplitterModal.h"

#include "config/ConfigurationManager.h"
#include "library/drives/AwayPlaces.h"
#include "link/AppIPCServer.h"
#include "midi/MidiFileUtils.h"
#include "platform/AppPaths.h"
#include "playback/AudioOutputManager.h"
#include "playback/DrumMappingParser.h"
#include "panels/RightPanelIcons.h"
#include "platform/AtomicFileWriter.h"
#include "playback/LoopRegionCut.h"
#include "playback/LoopRegionStore.h"
#include "playback/SystemSynthEngine.h"
#include "splitter/DrumNames.h"
#include "stack/MidiStackPlacement.h"
#include "thumbnails/ThumbnailGenerator.h"

namespace
{
const juce::Colour kBackgroundColour (0xff1e1e1e);
const juce::Colour kPanelColour (0xff252525);
const juce::Colour kBorderColour (0xff3a3a3a);
const juce::Colour kTextColour (0xffcccccc);
const juce::Colour kTextDimColour (0xff888888);
const juce::Colour kPlayingColour (ChannelCardComponent::playingBorderColour);
const juce::Colour kIdleBorderColour (ChannelCardComponent::idleBorderColour);
// Picked by the voice's MIDI channel modulo 5 in rebuildForCurrentMode and createChannelCards, so
// the number of colours and the 5 in those two places must change together.
const juce::uint32 kVoicePalette[]{0xffe06060, 0xff4caf50, 0xffab47bc, 0xffff9800, 0xffe91e63};

void styleLabel (juce::Label& label, const juce::String& text, float size, bool bold, juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (size, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::textColourId, colour);
}

void styleFlatButton (juce::TextButton& b)
{
    b.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    b.setColour (juce::TextButton::textColourOffId, kTextColour);
}

// Indexed by the stack row, 0 to 3, that handleStackClicked ends up with; the order here has to
// match the row order of the occupancy grid.
const char* const kStackRowNames[]{"Drums", "Bass", "Harmony", "Melody"};
} // namespace

//==============================================================================
/** The divider between the panes; the modal draws its line. */
class MultitrackSplitterModal::SeparatorComponent : public juce::Component
{
public:
    explicit SeparatorComponent (MultitrackSplitterModal& owner)
        : modal (owner)
    {
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    }
    void mouseDown (const juce::MouseEvent& e) override { modal.beginSeparatorDrag (inModal (e)); }
    void mouseDrag (const juce::MouseEvent& e) override { modal.dragSeparatorTo (inModal (e)); }
    void mouseUp (const juce::MouseEvent&) override { modal.endSeparatorDrag(); }

private:
    // The divider moves while it is dragged, so a position in its own coordinates would shift
    // under the mouse. The modal's coordinates stay put.
    int inModal (const juce::MouseEvent& e) const { return juce::roundToInt (e.getEventRelativeTo (&modal).position.x); }
    MultitrackSplitterModal& modal;
};

//==============================================================================
/** "Drag Selected (n)": dragging it hands every selected part's file over at once. */
class SplitterDragButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    // Asked for at the moment a drag begins, so the list reflects the selection at that time. Both
    // callbacks are called without a check and must be set before the button is used; an empty
    // std::function throws when called.
    std::function<juce::StringArray()> collectFiles;
    std::function<void (const juce::StringArray&)> startDrag;

    void mouseDown (const juce::MouseEvent& e) override
    {
        started = false;
        juce::TextButton::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        // A press has to travel 6 pixels before it counts as a drag, which keeps a slightly shaky
        // click a click. Once started, further moves of the same press are ignored, so one press
        // starts at most one drag.
        if (started || ! isEnabled() || e.getDistanceFromDragStart() < 6)
            return;
        // Set before the files are collected: a press that was dragged but found no files still
        // counts as a drag, and mouseUp then leaves out the explanation.
        started = true;
        if (const auto paths = collectFiles(); ! paths.isEmpty())
            startDrag (paths);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        juce::TextButton::mouseUp (e);
        // A plain click does not export anything, so it explains what the button is for. Letting
        // go outside the button cancels that, as with an ordinary button.
        if (! started && isEnabled() && contains (e.getPosition()))
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Drag to Export",
                                                    "Drag this button to your DAW or desktop to export the selected MIDI files.");
    }

private:
    bool started = false;
};

//==============================================================================
MultitrackSplitterModal::MultitrackSplitterModal (const juce::String& path, Services servicesToUse)
    : sourceFilePath (path), source (SplitterSource::load (juce::File (path))),
      files (juce::File (path).getFileNameWithoutExtension()), services (servicesToUse)
{
    // A file that is missing or cannot be parsed is logged and construction carries on, so
    // everything below has to cope with a source without parts.
    if (! source.exists)
        juce::Logger::writeToLog ("MultitrackSplitter: File not found: " + path);
    else if (! source.loaded)
        juce::Logger::writeToLog ("MultitrackSplitter: Failed to parse MIDI file: " + path);

    // Without a generator from outside the window makes its own. ownGenerator keeps it alive,
    // while services holds a bare pointer to it like any borrowed one.
    if (services.thumbnailGenerator == nullptr)
    {
        ownGenerator = std::make_unique<ThumbnailGenerator>();
        services.thumbnailGenerator = ownGenerator.get();
    }
    extractedChannels = source.channelParts;
    splitMode = SplitterParts::initialMode (source.channelParts);

    if (auto* config = services.configManager)
    {
        // A stored width outside 280 to 600 is pulled to the nearer end: 100 becomes 280, 900
        // becomes 600.
        leftPanelWidth = juce::jlimit (280, 600, config->getConfiguration().splitterLeftPanelWidth);
        const auto& programs = config->getConfiguration().systemSynthChannelInstruments;
        // A stored list shorter than 16 is ignored as a whole and the mixer's own programs stay.
        // The entries are limited to 0-127, the range of MIDI programs.
        if (programs.size() >= 16)
            for (size_t ch = 0; ch < 16; ++ch)
                channelMixer.channelPrograms[ch] = juce::jlimit (0, 127, programs[(int) ch]);
    }

    setupComponents();
    if (auto* config = services.configManager)
    {
        const auto& c = config->getConfiguration();
        // This second look at the configuration has to wait for setupComponents, which adds the
        // items that are selected here. Without notification, because onChange would run a rebuild
        // before the mode's lists are filled.
        voiceCountCombo.setSelectedId (juce::jlimit (2, 5, c.voiceCount), juce::dontSendNotification);
        // Ids 2 and 3 stand for the two named directions; any other stored text, an empty one
        // included, selects id 1, \"Bottom Up\".
        voiceDirectionCombo.setSelectedId (c.voiceDirection == "TopDown" ? 2 : c.voiceDirection == "PitchRange" ? 3
                                                                                                                : 1,
                                           juce::dontSendNotification);
    }

    updateModeButtons();
    // Ends in resized(), which uses the separator and the drag button through their pointers, so
    // setupComponents must have created both by now.
    updateModeControlsVisibility();
    // The lists come before the rebuild, which reads the chosen source part and the chosen drum
    // mapping from them.
    if (splitMode != SplitMode::ByChannel)
    {
        populateSourcePartCombo();
        if (splitMode == SplitMode::ByDrum)
            populateDrumMappingCombo();
    }
    rebuildForCurrentMode();

    if (services.thumbnailGenerator != nullptr)
        originalThumbnail.setImage (services.thumbnailGenerator->generateImageFromFile (juce::File (path), 440, 120));
    // Joined last, so the stop inside the first rebuild does not come back to this window as a
    // listener call while it is still being built.
    if (services.playbackEngine != nullptr)
        services.playbackEngine->addPlaybackListener (this);
    setWantsKeyboardFocus (true);
}

MultitrackSplitterModal::~MultitrackSplitterModal()
{
    originalGutter.setButtons ({});
    channelMixer.onMuteSoloChanged = nullptr;
    channelMixer.onInstrumentChanged = nullptr;
    // A JUCE component keeps bare pointers to its key listeners, so the modal must take itself off
    // the top-level window before it goes away.
    if (keyListenerHost != nullptr)
        keyListenerHost->removeKeyListener (this);
    if (pianoRoll != nullptr)
    {
        // The close callback is dropped first, so that dismissing the question and destroying the
        // piano roll cannot call back into a window that is being taken down.
        pianoRoll->onClose = nullptr;
        pianoRoll->dismissQuestion();
        pianoRoll.reset();
    }
    stopTimer();
    // Besides silencing the sound this takes the engine out of modal mode, which was entered with
    // a pointer to this window. It updates cards, gutter and thumbnail, so it has to run in the
    // destructor body, while the members still exist.
    handleStopPlayback();
    if (services.playbackEngine != nullptr)
        services.playbackEngine->removePlaybackListener (this);
    saveSettings();
}

void MultitrackSplitterModal::saveSettings()
{
    auto* config = services.configManager;
    if (config == nullptr)
        return;
    // Works on a copy of the whole configuration and changes just the splitter's fields, so the
    // other settings are written back as they were read.
    auto c = config->getConfiguration();
    c.voiceCount = voiceCountCombo.getSelectedId() > 0 ? voiceCountCombo.getSelectedId() : 2;
    const int direction = voiceDirectionCombo.getSelectedId();
    c.voiceDirection = direction == 2 ? "TopDown" : direction == 3 ? "PitchRange"
                                                                   : "BottomUp";
    const int mapping = drumMappingCombo.getSelectedId();
    // The list stays empty until drum mode has been entered. Skipping it then keeps the stored
    // mapping from being wiped by a session that did not use drum mode. Ids are shifted by 2: id 4
    // saves drumMappingFiles[2], and id 1, the General MIDI entry, saves an empty name.
    if (drumMappingCombo.getNumItems() > 0)
        c.splitterDrumMapping = mapping >= 2 && mapping - 2 < drumMappingFiles.size() ? drumMappingFiles[mapping - 2] : juce::String();
    config->saveConfiguration (c);
}

void MultitrackSplitterModal::setupComponents()
{
    styleLabel (titleLabel, "Original MIDI File", 14.0f, true, kTextColour);
    styleLabel (fileNameLabel, juce::File (sourceFilePath).getFileName(), 12.0f, false, kTextDimColour);
    // The tempo is cut to a whole number, not rounded: 119.9 is shown as \"119 BPM\".
    styleLabel (fileInfoLabel,
                juce::String (SplitterParts::barCount (source.durationSeconds, source.tempoBpm)) + " bars | " + juce::String ((int) source.tempoBpm) + " BPM",
                11.0f, false, kTextDimColour);
    styleLabel (mixerHeaderLabel, "CHANNEL MIXER", 12.0f, true, kTextColour);
    styleLabel (sourcePartLabel, "Source:", 11.0f, false, kTextDimColour);
    styleLabel (drumMappingLabel, "Naming:", 11.0f, false, kTextDimColour);
    styleLabel (voiceCountLabel, "Voices:", 11.0f, false, kTextDimColour);
    styleLabel (voiceDirectionLabel, "Direction:", 11.0f, false, kTextDimColour);
    styleLabel (modeLabel, "Separation by MIDI Channel", 14.0f, true, kTextColour);
    styleLabel (partCountLabel, "0 parts", 12.0f, false, kTextDimColour);
    partCountLabel.setJustificationType (juce::Justification::centredRight);
    for (auto* l : {&titleLabel, &fileNameLabel, &fileInfoLabel, &mixerHeaderLabel, &modeLabel, &partCountLabel})
        addAndMakeVisible (l);
    // These labels are added hidden; updateModeControlsVisibility shows the ones that the current
    // mode uses.
    for (auto* l : {&sourcePartLabel, &drumMappingLabel, &voiceCountLabel, &voiceDirectionLabel})
        addChildComponent (l);

    originalThumbnail.setProgressMode (ThumbnailCanvas::ProgressMode::Playhead);
    originalThumbnail.onSeek = [this] (float fraction) {
        // A click on the picture while a card or nothing plays starts the source first. On the
        // local route the engine has then loaded the file, and the fraction is measured against
        // the right length.
        if (playingIndex != -1)
            handlePlayOriginal();
        // The plug-ins take the place as a fraction of the file, the engine takes it in seconds.
        if (pluginsConnected() && outputIsPlugin())
            services.ipcServer->sendSeekCommand (fraction);
        else if (auto* engine = services.playbackEngine)
            engine->setPosition (secondsAtPlace (fraction));
    };
    originalThumbnail.snapPosition = [this] (float f) { return snapToSixteenths (f); };
    originalThumbnail.onLoopRegionChanged = [this] (float start, float end) { setSourceLoopRegion (start, end); };
    originalThumbnail.onLoopRegionCleared = [this] { clearSourceLoopRegion(); };
    if (const auto region = loopRegionFor (sourceFilePath))
        originalThumbnail.setLoopRegion (region->first, region->second, true);
    addAndMakeVisible (originalThumbnail);
    originalGutter.setButtonSpacing (4);
    addAndMakeVisible (originalGutter);
    configureOriginalGutter();
    separator = std::make_unique<SeparatorComponent> (*this);
    addAndMakeVisible (*separator);

    helpButton.setTooltip ("Help");
    styleFlatButton (helpButton);
    helpButton.onClick = [this] {
        auto label = std::make_unique<juce::Label>();
        label->setText ("SPLIT MODES\nBy Channels - Split by MIDI channel\nBy Drums - Split by drum instrument\nBy Chords - "
                        "Split by pitch range\n  Each voice gets its own MIDI channel\n  (filterable in DAW)\n\nLEFT "
                        "PANEL\nOriginal file preview and mixer\nMute/Solo to control playback\n\nRIGHT PANEL\nCards per "
                        "split part\nPlay/Zoom/Drag per card\nSelect + Drag Selected for export",
                        juce::dontSendNotification);
        label->setFont (juce::Font (12.0f));
        label->setJustificationType (juce::Justification::topLeft);
        label->setColour (juce::Label::textColourId, juce::Colour (0xffcccccc));
        label->setColour (juce::Label::backgroundColourId, juce::Colour (0xff2a2a2a));
        label->setSize (270, 250);
        // The call-out box takes ownership of the label. With no parent component given, the box
        // sits on the desktop, which is why the button's bounds are passed in screen coordinates.
        juce::CallOutBox::launchAsynchronously (std::move (label), helpButton.getScreenBounds(), nullptr);
    };
    addAndMakeVisible (helpButton);

    channelMixer.onMuteSoloChanged = [this] { muteSoloChanged(); };
    channelMixer.onRemapChanged = [this] (int index, int picked) { remapChanged (index, picked); };
    channelMixer.onInstrumentChanged = [this] (int channel, int program) { setChannelInstrument (channel, program); };
    channelMixer.onAutoAssign = [this] { autoAssignInstruments(); };
    addAndMakeVisible (channelMixer);

    const std::pair<juce::TextButton*, SplitMode> modeButtons[]{
        {&byChannelButton, SplitMode::ByChannel}, {&byDrumButton, SplitMode::ByDrum}, {&byVoiceButton, SplitMode::ByVoice}};
    for (auto [button, mode] : modeButtons)
    {
        // A C++17 lambda may not capture a structured binding by name, hence the copy m.
        button->onClick = [this, m = mode] { switchMode (m); };
        addAndMakeVisible (button);
    }

    for (auto* combo : {&sourcePartCombo, &drumMappingCombo, &voiceCountCombo, &voiceDirectionCombo})
    {
        combo->setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
        combo->setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff444444));
        addChildComponent (combo);
    }
    // The item id is the voice count itself, so getSelectedId() can be used directly as the count;
    // 0 means nothing is selected and is replaced by 2 where the id is read.
    for (int n = 2; n <= 5; ++n)
        voiceCountCombo.addItem (juce::String (n) + " voices", n);
    voiceCountCombo.setSelectedId (2, juce::dontSendNotification);
    // These ids are cast straight to VoiceSplit in rebuildForCurrentMode and translated to text in
    // saveSettings. A new or reordered entry has to be followed in both, and in the constructor.
    voiceDirectionCombo.addItem ("Bottom Up", 1);
    voiceDirectionCombo.addItem ("Top Down", 2);
    voiceDirectionCombo.addItem ("Pitch Range", 3);
    voiceDirectionCombo.setSelectedId (1, juce::dontSendNotification);
    sourcePartCombo.onChange = [this] {
        // Item ids start at 1 because a JUCE combo box uses 0 for no selection, so the part index
        // is the id minus 1.
        selectedSourcePart = sourcePartCombo.getSelectedId() - 1;
        rebuildForCurrentMode();
    };
    for (auto* combo : {&drumMappingCombo, &voiceCountCombo, &voiceDirectionCombo})
        combo->onChange = [this] { rebuildForCurrentMode(); };

    // False leaves ownership with the modal: the viewport must not delete a container that the
    // modal holds itself.
    cardViewport.setViewedComponent (&cardContainer, false);
    cardViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (cardViewport);

    for (auto* b : {&closeButton, &selectAllButton})
    {
        styleFlatButton (*b);
        addAndMakeVisible (b);
    }
    closeButton.onClick = [this] {
        handleStopPlayback();
        if (onClosed)
            onClosed();
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->setVisible (false);
    };
    selectAllButton.onClick = [this] {
        // Clears the selection only when all cards are selected already; with 2 of 3 selected, a
        // click selects the third. The check for an empty list is needed because std::all_of is
        // true for no cards.
        const bool all = ! channelCards.isEmpty() && std::all_of (channelCards.begin(), channelCards.end(), [] (ChannelCardComponent* c) { return c->isSelected(); });
        for (auto* card : channelCards)
            card->setSelected (! all);
        updateDragButtonText();
    };

    auto drag = std::make_unique<SplitterDragButton> ("Drag Selected (0)");
    drag->collectFiles = [this] {
        juce::StringArray paths;
        // A selected card whose file could not be written has an empty path and is left out, so
        // fewer files may go out than the button's number says.
        for (auto* card : channelCards)
            if (card->isSelected() && card->getFilePath().isNotEmpty())
                paths.add (card->getFilePath());
        return paths;
    };
    drag->startDrag = [this] (const juce::StringArray& paths) { performExternalDragDropOfFiles (paths, false, this); };
    drag->setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    drag->setEnabled (false);
    styleFlatButton (*drag);
    dragSelectedButton = std::move (drag);
    addAndMakeVisible (*dragSelectedButton);
}

//==============================================================================
void MultitrackSplitterModal::switchMode (SplitMode mode)
{
    // Choosing the current mode again does nothing, which keeps the cards, their selection and the
    // mute and solo choices that a rebuild would reset.
    if (mode == splitMode)
        return;
    handleStopPlayback();
    splitMode = mode;
    updateModeButtons();
    updateModeControlsVisibility();
    // Runs after splitMode has changed, because the default source part depends on the mode. An
    // earlier choice of source part is replaced by that default.
    if (mode != SplitMode::ByChannel)
        populateSourcePartCombo();
    if (mode == SplitMode::ByDrum)
        populateDrumMappingCombo();
    rebuildForCurrentMode();
}

void MultitrackSplitterModal::updateModeButtons()
{
    const std::pair<juce::TextButton*, SplitMode> modeButtons[]{
        {&byChannelButton, SplitMode::ByChannel}, {&byDrumButton, SplitMode::ByDrum}, {&byVoiceButton, SplitMode::ByVoice}};
    for (auto [button, mode] : modeButtons)
    {
        const bool current = mode == splitMode;
        button->setColour (juce::TextButton::buttonColourId, current ? juce::Colour (0xff4a90d9) : juce::Colour (0xff2d2d2d));
        button->setColour (juce::TextButton::textColourOffId, current ? juce::Colours::white : kTextDimColour);
    }
}

void MultitrackSplitterModal::updateModeControlsVisibility()
{
    const bool splitsOnePart = splitMode != SplitMode::ByChannel;
    // With a single part there is nothing to choose from, so the source chooser stays hidden even
    // in the modes that split one part.
    sourcePartLabel.setVisible (splitsOnePart && source.channelParts.size() > 1);
    sourcePartCombo.setVisible (splitsOnePart && source.channelParts.size() > 1);
    drumMappingLabel.setVisible (splitMode == SplitMode::ByDrum);
    drumMappingCombo.setVisible (splitMode == SplitMode::ByDrum);
    for (juce::Component* c : {(juce::Component*) &voiceCountLabel, (juce::Component*) &voiceCountCombo,
                               (juce::Component*) &voiceDirectionLabel, (juce::Component*) &voiceDirectionCombo})
        c->setVisible (splitMode == SplitMode::ByVoice);
    // The layout gives room to visible combos alone, so any change in visibility needs a new
    // layout.
    resized();
}

void MultitrackSplitterModal::populateSourcePartCombo()
{
    sourcePartCombo.clear (juce::dontSendNotification);
    for (size_t i = 0; i < source.channelParts.size(); ++i)
        sourcePartCombo.addItem (source.channelParts[i].name + " (" + juce::String (source.channelParts[i].noteCount) + " notes)",
                                 (int) i + 1);
    // The default depends on the new mode. It is stored directly, since selecting the item without
    // notification does not run onChange.
    selectedSourcePart = SplitterParts::defaultSourcePart (source.channelParts, splitMode);
    sourcePartCombo.setSelectedId (selectedSourcePart + 1, juce::dontSendNotification);
}

void MultitrackSplitterModal::populateDrumMappingCombo()
{
    drumMappingCombo.clear (juce::dontSendNotification);
    drumMappingFiles.clear();
    // Id 1 is the built-in naming and id i + 2 is drumMappingFiles[i]. The lookup and saveSettings
    // rely on this layout.
    drumMappingCombo.addItem ("(GM Standard)", 1);
    auto csvFiles = DrumMappingParser::mappingsFolder().findChildFiles (juce::File::findFiles, false, "*.csv");
    // findChildFiles promises no order, so the list is sorted to look the same each time.
    std::sort (csvFiles.begin(), csvFiles.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
    for (const auto& f : csvFiles)
    {
        drumMappingFiles.add (f.getFileName());
        // The name was added just before, so size() already counts it: the first file gets id 2,
        // the second id 3.
        drumMappingCombo.addItem (f.getFileNameWithoutExtension(), drumMappingFiles.size() + 1);
    }

    juce::String wanted;
    if (auto* config = services.configManager)
    {
        const auto& c = config->getConfiguration();
        // The splitter's own stored mapping comes first; without one, the application's active
        // mapping is taken if mappings are enabled. A name that no longer matches a file in the
        // folder falls back to id 1.
        wanted = c.splitterDrumMapping.isNotEmpty() ? c.splitterDrumMapping
                                                    : (c.drumMappingEnabled ? c.activeDrumMappingFile : juce::String());
    }
    const int index = wanted.isEmpty() ? -1 : drumMappingFiles.indexOf (wanted);
    drumMappingCombo.setSelectedId (index >= 0 ? index + 2 : 1, juce::dontSendNotification);
}

SplitterParts::NameLookup MultitrackSplitterModal::buildDrumNameLookup() const
{
    const int id = drumMappingCombo.getSelectedId();
    // Covers id 0, nothing selected, as well as id 1, the General MIDI entry.
    if (id <= 1)
        return DrumNames::generalMidi;
    if (id - 2 >= drumMappingFiles.size())
        return {};
    const auto file = DrumMappingParser::mappingFile (drumMappingFiles[id - 2]);
    if (! file.existsAsFile())
        return {};
    // The table is read once and moves into the returned function, which can therefore outlive
    // this call and does not read the file again per note. A note that the mapping leaves out gets
    // its General MIDI name.
    return [names = DrumNames::fromMappingFile (file)] (int note) {
        const auto it = names.find (note);
        return it != names.end() ? it->second : DrumNames::generalMidi (note);
    };
}

void MultitrackSplitterModal::rebuildForCurrentMode()
{
    // Playback is tied to a part index and a part's file, and both are about to be replaced.
    handleStopPlayback();
    SplitterParts::Request request;
    request.mode = splitMode;
    request.sourcePart = selectedSourcePart;
    request.voiceCount = voiceCountCombo.getSelectedId() > 0 ? voiceCountCombo.getSelectedId() : 2;
    // An id of 0, nothing selected, is raised to 1, so the cast cannot yield a value outside 1 to
    // 3.
    request.voiceSplit = (VoiceSplit) juce::jlimit (1, 3, voiceDirectionCombo.getSelectedId());
    request.ticksPerQuarter = source.ticksPerQuarter;
    if (splitMode == SplitMode::ByDrum)
        request.drumNames = buildDrumNameLookup();
    // Starts from the source's channel parts and not from the previous result, so switching
    // between modes does not split what was already split. The user's remaps and split points are
    // handed in separately and so outlive a rebuild.
    extractedChannels = SplitterParts::build (source.channelParts, request, channelRemaps, splitPoints);

    // The rows must be in place before createChannelCards, which asks the mixer for the silent
    // parts by index. New rows start without mute and solo.
    channelMixer.setChannels (extractedChannels);
    updateMixerColumns();
    std::vector<juce::Colour> accents;
    // The colour follows the voice's channel: channel 3 gives (3 - 1 + 5) % 5 = 2, the third
    // colour, and channel 6 starts again at the first. Adding 5 keeps the index from going
    // negative for channel 0. In the other modes the empty list clears the strips.
    if (splitMode == SplitMode::ByVoice)
        for (const auto& part : extractedChannels)
            accents.push_back (juce::Colour (kVoicePalette[(part.channel - 1 + 5) % 5]));
    channelMixer.setRowAccentColours (accents);
    // Indexed by the value of splitMode, so the order has to stay that of the SplitMode values:
    // channel, drum, voice.
    const char* labels[]{"Separation by MIDI Channel", "Separation by Drum Instrument", "Separation by Chord Voices"};
    modeLabel.setText (labels[(int) splitMode], juce::dontSendNotification);
    partCountLabel.setText (juce::String ((int) extractedChannels.size()) + " parts", juce::dontSendNotification);
    createChannelCards();
    resized();
}

void MultitrackSplitterModal::createChannelCards()
{
    channelCards.clear();
    // Part regions are keyed by the path of the card's file and go with the cards. A loop set on a
    // card is therefore lost on a rebuild and on a remap.
    partLoopRegions.clear();
    // Loaded once here and shared, so the image files are not read again for each card.
    const auto zoomIcon = RightPanelIcons::load ("zoom_button.png");
    const auto variationsIcon = RightPanelIcons::load ("variations_button.png");
    for (size_t i = 0; i < extractedChannels.size(); ++i)
    {
        const auto& part = extractedChannels[i];
        const int index = (int) i;
        auto* card = channelCards.add (new ChannelCardComponent (index, part));
        switch (splitMode)
        {
        case SplitMode::ByVoice:
            card->nameLabel.setText (part.name, juce::dontSendNotification);
            card->rangeLabel.setText ("Ch " + juce::String (part.channel), juce::dontSendNotification);
            card->accentColour = juce::Colour (kVoicePalette[(part.channel - 1 + 5) % 5]);
            break;
        case SplitMode::ByDrum:
            card->nameLabel.setText (part.name, juce::dontSendNotification);
            break;
        case SplitMode::ByChannel:
            break;
        }
        card->zoomIcon = zoomIcon;
        card->variationsIcon = variationsIcon;
        card->remapChannel = part.remapChannel;
        card->sourceChannel = part.extractedChannel;
        installCardCallbacks (*card);

        // Files are written for muted parts too; muting affects the playback of the source. If
        // nothing could be written the path is empty, and the thumbnail, play, zoom and drag code
        // check for that.
        card->setFilePath (files.writePart (part, splitMode, filesSource()));
        const auto& path = card->getFilePath();
        if (services.thumbnailGenerator != nullptr && path.isNotEmpty())
            card->thumbnail.setImage (services.thumbnailGenerator->generateImageFromFile (juce::File (path), 300, 90));
        // A part without a region of its own gets the source's region from loopRegionFor, so a new
        // card shows the source's loop if there is one.
        if (const auto region = loopRegionFor (path))
            card->setLoopRegion (region->first, region->second, true);
        cardContainer.addAndMakeVisible (card);
    }
    // Dims the new cards of silent parts. After a remap it also starts a playing source again, so
    // the new channel is heard at once; after a rebuild playback has been stopped and there is
    // nothing to restart.
    muteSoloChanged();
    updateDragButtonText();
    resized();
}

void MultitrackSplitterModal::installCardCallbacks (ChannelCardComponent& card)
{
    // The callbacks keep the index and not the card, and look the card or its path up when they
    // run.
    const int index = card.partIndex;
    card.onPlayClicked = [this, index] { playingIndex == index ? handleStopPlayback() : handlePlayChannel (index); };
    card.onZoomClicked = [this, index] {
        if (const auto path = partFilePath (index); path.isNotEmpty())
            openPianoRollModal (path, index);
    };
    card.onVariationsClicked = [this, index] { handleVariationsClicked (index); };
    card.onSendToStackClicked = [this, index] { handleStackClicked (index); };
    card.onSelectionToggled = [this] { updateDragButtonText(); };
    card.onDragRequested = [this, index] {
        if (const auto file = partFileToDragOut (index); file.existsAsFile())
            performExternalDragDropOfFiles ({file.getFullPathName()}, false, channelCards[index]);
    };
    card.setSeekCallback ([this, index] (double fraction) {
        // A seek on a card that is not playing starts it first, because secondsAtPlace measures
        // against the file the engine has loaded.
        if (playingIndex != index)
            handlePlayChannel (index);
        if (auto* engine = services.playbackEngine; engine != nullptr && ! playhead.onPluginRoute())
            engine->setPosition (secondsAtPlace ((float) fraction));
    });
    card.thumbnail.snapPosition = [this] (float f) { return snapToSixteenths (f); };
    card.thumbnail.onLoopRegionChanged = [this, index] (float start, float end) { setPartLoopRegion (index, std::pair (start, end)); };
    card.thumbnail.onLoopRegionCleared = [this, index] { setPartLoopRegion (index, std::nullopt); };
}

juce::String MultitrackSplitterModal::partFilePath (int index) const
{
    return index >= 0 && index < channelCards.size() ? channelCards[index]->getFilePath() : juce::String();
}

void MultitrackSplitterModal::updateDragButtonText()
{
    int n = 0;
    for (auto* card : channelCards)
        n += card->isSelected() ? 1 : 0;
    dragSelectedButton->setButtonText ("Drag Selected (" + juce::String (n) + ")");
    dragSelectedButton->setEnabled (n > 0);
}

void MultitrackSplitterModal::configureOriginalGutter()
{
    // Builds the whole set of buttons from the current state, so it has to be called after each
    // change of the playing part or of the source's loop region.
    std::vector<ThumbnailGutter::ButtonConfig> buttons;
    if (const auto zoomIcon = RightPanelIcons::load ("zoom_button.png"); zoomIcon.isValid())
    {
        ThumbnailGutter::ButtonConfig zoom;
        zoom.id = "zoom";
        zoom.label = "Zoom";
        zoom.tooltip = "View detailed piano roll";
        zoom.icon = zoomIcon;
        zoom.onClick = [this] { openPianoRollModal (sourceFilePath, -1); };
        buttons.push_back (zoom);
    }

    ThumbnailGutter::ButtonConfig drag;
    // An empty path skips the regions of the parts and asks for the source's stored region.
    const bool looped = loopRegionFor ({}).has_value();
    drag.id = looped ? "drag_loop" : "drag";
    drag.label = looped ? "Drag loop" : "Drag";
    drag.tooltip = looped ? "Drag loop region to DAW" : "Drag to DAW";
    drag.onDragStart = [this] { dragSource(); };
    buttons.push_back (drag);

    ThumbnailGutter::ButtonConfig play;
    const bool playing = playingIndex == -1;
    play.id = playing ? "stop" : "play";
    play.label = playing ? "||" : ">";
    play.tooltip = playing ? "Stop" : "Play";
    // Looks at playingIndex when clicked, not when the button was built.
    play.onClick = [this] { playingIndex == -1 ? handleStopPlayback() : handlePlayOriginal(); };
    buttons.push_back (play);
    originalGutter.setButtons (buttons);
}

bool MultitrackSplitterModal::sourceMayBeRead (const juce::String& ending) const
{
    // Asked before the source file itself is dragged or played. The message box is asynchronous,
    // so the answer is back with the caller before the user has closed it.
    return ! AwayPlaces::refuses (sourceFilePath, AwayPlaces::Act::read, ending, [] (const juce::String& why) {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "File Unavailable", why, "OK");
    });
}

juce::File MultitrackSplitterModal::sourceFileToDragOut()
{
    if (sourceFilePath.isEmpty())
        return {};
    auto file = juce::File (sourceFilePath);
    // Split by voice, what goes out is made of the parts; else the source file itself.
    if (splitMode != SplitMode::ByVoice && ! sourceMayBeRead (": nothing was dragged"))
        return {};
    if (splitMode == SplitMode::ByVoice)
    {
        // Each voice on its own channel, as heard: a copy of what sounds, under a name of its own.
        const auto filtered = files.writeFiltered (extractedChannels, mutedParts(), filesSource());
        if (filtered.isEmpty())
            return {};
        // A random number from 0 to 99998 goes into the name, as in \"song_export_4711.mid\", so
        // that a later drag rarely writes over a file another program may still be reading.
        const auto name = juce::File (sourceFilePath).getFileNameWithoutExtension() + "_export_" + juce::String (juce::Random::getSystemRandom().nextInt (99999)) + ".mid";
        const auto folder = AppPaths::getUserTempFolder();
        file = folder.getChildFile (name);
        juce::MemoryBlock bytes;
        // The conditions run from left to right: without a temporary folder nothing is read, and
        // unless the filtered copy could be read nothing is written. Any failure calls the drag
        // off by returning an empty file.
        if (folder == juce::File() || readMidiFileBytes (juce::File (filtered), bytes, MidiFileBytes::asStored).failed() || AtomicFileWriter::writeBlock (file, bytes, AtomicFileWriter::Access::ownerOnly).failed())
            return {};
    }
    if (! file.existsAsFile())
        return {};
    return cutToLoopRegion (file, loopRegionFor ({}));
}

juce::File MultitrackSplitterModal::partFileToDragOut (int index)
{
    const juce::File file (partFilePath (index));
    if (! file.existsAsFile())
        return {};
    // A part without a loop of its own is cut to the source's loop, the same one its card shows.
    return cutToLoopRegion (file, loopRegionFor (file.getFullPathName()));
}

juce::File MultitrackSplitterModal::cutToLoopRegion (const juce::File& file, std::optional<std::pair<float, float>> region)
{
    // Falls back to the whole file at each step: with no region, with no folder to write to, or
    // when the cut yields no file. The user then still gets something to drag.
    if (! region)
        return file;
    const auto folder = files.folder();
    if (folder == juce::File())
        return file;
    // Written into the splitter's own folder and not beside the original: \"bass.mid\" becomes
    // \"bass_loop.mid\". Dragging the same file again uses the same name.
    const auto cut = LoopRegionCut::cutFile (file, region->first, region->second, 0.0,
                                             folder.getChildFile (file.getFileNameWithoutExtension() + "_loop.mid"));
    return cut.existsAsFile() ? cut : file;
}

void MultitrackSplitterModal::dragSource()
{
    if (const auto file = sourceFileToDragOut(); file.existsAsFile())
        performExternalDragDropOfFiles ({file.getFullPathName()}, false, &originalGutter);
}

//==============================================================================
std::set<int> MultitrackSplitterModal::mutedParts() const
{
    return channelMixer.getEffectivelyMutedChannels();
}

void MultitrackSplitterModal::setMuted (int index, bool isMuted)
{
    // The mixer offers a toggle, so it is used only when the state differs. The comparison is with
    // the row's own mute flag: a part that is silent because another one is soloed counts as not
    // muted.
    if (channelMixer.isMuted (index) != isMuted)
        channelMixer.toggleMute (index);
}

void MultitrackSplitterModal::remapChanged (int index, int picked)
{
    if (index < 0 || index >= (int) extractedChannels.size())
        return;
    auto& part = extractedChannels[(size_t) index];
    // Picking the part's own channel means no remap and is stored as 0. For a part from channel 3,
    // a pick of 3 gives 0 and a pick of 5 gives 5.
    const int r = picked == part.extractedChannel && picked > 0 ? 0 : picked;
    part.remapChannel = r;
    // Kept per mode and per source channel, so a remap is still known after switching to another
    // mode and back. Entries for 0 are removed, which leaves only real remaps in the map.
    if (r == 0)
        channelRemaps[splitMode].erase (part.extractedChannel);
    else
        channelRemaps[splitMode][part.extractedChannel] = r;
    juce::Logger::writeToLog ("MultitrackSplitter: part " + juce::String (index) + " remapChannel=" + juce::String (r) + " (picked=" + juce::String (picked) + ", source=" + juce::String (part.extractedChannel) + ")");
    // Writes the part files again with the new channel. A full rebuild would also reset the
    // mixer's mute and solo.
    createChannelCards();
}

void MultitrackSplitterModal::updateMixerColumns()
{
    channelMixer.setShowInstrumentControls (showsInstruments());
    channelMixer.setShowRemapColumn (splitMode != SplitMode::ByDrum && outputIsPlugin());
}

void MultitrackSplitterModal::muteSoloChanged()
{
    // Takes solo into account: with part 2 soloed, all the other cards are dimmed and disabled,
    // whether muted or not.
    const auto silent = mutedParts();
    for (int i = 0; i < channelCards.size(); ++i)
    {
        channelCards[i]->setAlpha (silent.count (i) > 0 ? 0.5f : 1.0f);
        channelCards[i]->setEnabled (silent.count (i) == 0);
    }
    if (playingIndex == -1)
    {
        // The source is heard without the silent parts: write it again and go on from here.
        const double at = playhead.displayed();
        handlePlayOriginal();
        if (auto* engine = services.playbackEngine; engine != nullptr && ! playhead.onPluginRoute())
            engine->setPosition (secondsAtPlace (at));
        else if (services.ipcServer != nullptr && at > 0.01)
            services.ipcServer->sendSeekCommand (at);
    }
}

//==============================================================================
bool MultitrackSplitterModal::outputIsPlugin() const
{
    // Without an output manager the answer is no, and playback takes the local route.
    return services.audioOutputManager != nullptr && services.audioOutputManager->getOutputMode() == AudioOutputManager::Plugin;
}

bool MultitrackSplitterModal::showsInstruments() const
{
    return splitMode == SplitMode::ByChannel && services.audioOutputManager != nullptr && services.audioOutputManager->getOutputMode() == AudioOutputManager::SystemSynth;
}

void MultitrackSplitterModal::setChannelInstrument (int channel, int program)
{
    // A channel out of range is dropped, while a program out of range is limited: there is no
    // sensible neighbour for a wrong channel, and the index below needs 1 to 16.
    if (channel < 1 || channel > 16)
        return;
    program = juce::jlimit (0, 127, program);
    channelMixer.channelPrograms[(size_t) channel - 1] = program;
    channelMixer.repaintRows();
    if (auto* output = services.audioOutputManager)
        if (auto* synth = output->getSystemSynth())
        {
            synth->setProgramChange (channel, program);
            // Playback that is already running has to be routed again to go on through the
            // synthesizer; with nothing playing (-2) the program change is enough.
            if (output->getOutputMode() == AudioOutputManager::SystemSynth && services.playbackEngine != nullptr && playingIndex >= -1)
                services.playbackEngine->rerouteMidiToSystemSynth();
        }
    if (auto* config = services.configManager)
    {
        auto c = config->getConfiguration();
        // Brings a shorter stored list up to 16 first, because juce::Array::set appends when the
        // index lies past the end: setting channel 10 in an empty list would land at index 0.
        c.systemSynthChannelInstruments.resize (16);
        c.systemSynthChannelInstruments.set (channel - 1, program);
        config->saveConfiguration (c);
    }
}

void MultitrackSplitterModal::autoAssignInstruments()
{
    // Channels that no part uses stay at program 0 and are written as such below, so this replaces
    // earlier choices on all 16 channels.
    std::array<int, 16> programs{};
    for (const auto& part : extractedChannels)
    {
        if (part.channel < 1 || part.channel > 16)
            continue;
        int guess = -1;
        // With a single part the file name is asked first and the part's name second. After them
        // comes the program found in the file, and last program 0. If two parts share a channel,
        // the later one decides.
        if (extractedChannels.size() == 1)
            guess = SplitterParts::guessInstrumentFromName (juce::File (sourceFilePath).getFileNameWithoutExtension());
        if (guess < 0)
            guess = SplitterParts::guessInstrumentFromName (part.name);
        programs[(size_t) part.channel - 1] = guess >= 0 ? guess : (part.program >= 0 ? part.program : 0);
    }
    auto* synth = services.audioOutputManager != nullptr ? services.audioOutputManager->getSystemSynth() : nullptr;
    auto& chosen = channelMixer.channelPrograms;
    for (int ch = 1; ch <= 16; ++ch)
    {
        chosen[(size_t) ch - 1] = juce::jlimit (0, 127, programs[(size_t) ch - 1]);
        if (synth != nullptr)
            synth->setProgramChange (ch, chosen[(size_t) ch - 1]);
    }
    channelMixer.repaintRows();
    if (auto* config = services.configManager)
    {
        auto c = config->getConfiguration();
        // Emptied and refilled to exactly 16 entries, the least the constructor accepts when it
        // reads the list back.
        c.systemSynthChannelInstruments.clearQuick();
        for (auto p : chosen)
            c.systemSynthChannelInstruments.add (p);
        config->saveConfiguration (c);
    }
}

bool MultitrackSplitterModal::pluginsConnected() const
{
    return services.ipcServer != nullptr && services.ipcServer->getConnectionCount() > 0;
}

void MultitrackSplitterModal::handleStopPlayback()
{
    // The single way to silence, used before each start, before a rebuild and on closing. It works
    // when nothing plays, so callers need not check first.
    if (outputIsPlugin())
    {
        if (services.ipcServer != nullptr)
            services.ipcServer->sendStopCommand();
        services.audioOutputManager->pluginPlaybackActive = false;
    }
    if (auto* engine = services.playbackEngine)
    {
        engine->stop();
        // A part played inside its source file leaves a solo mask behind; cleared here, it cannot
        // silence channels in what is played next.
        engine->channelMuteMask = 0;
        engine->channelSoloMask = 0;
        engine->setModalPlaybackMode (false, nullptr);
    }
    // Makes the ticket of a start that is still waiting out of date, so a stop within the delay is
    // not followed by sound.
    ++pendingPluginStart;
    currentPlaybackFile.clear();
    stopTimer();
    playhead.reset();
    updatePlaybackState (-2);
}

void MultitrackSplitterModal::startOnPlugins (const juce::String& path, int index)
{
    juce::MidiFile midi;
    // Parsed before anything is sent: if the file cannot be read, playback simply stays stopped.
    if (! loadMidiFileRobust (juce::File (path), midi))
        return;
    if (auto* engine = services.playbackEngine)
        engine->setModalPlaybackMode (true, this);
    services.ipcServer->sendStopCommand();
    // The plug-ins take the stop before the new file; the pause runs on a timer so the
    // window stays live, and a stop or another start in between cancels the send.
    const int ticket = ++pendingPluginStart;
    // The delayed call owns its copy of the MIDI data, and SafePointer turns null if the window
    // closes in the meantime. With ticket 7 waiting, a stop raises the counter to 8 and the call
    // for 7 does nothing.
    juce::Timer::callAfterDelay (50, [safe = juce::Component::SafePointer (this), ticket, path, index, midi] {
        if (safe != nullptr && safe->pendingPluginStart == ticket)
            safe->sendToPlugins (path, index, midi);
    });
}

void MultitrackSplitterModal::sendToPlugins (const juce::String& path, int index, const juce::MidiFile& midi)
{
    auto* server = services.ipcServer;
    server->sendMidiFileToAllPlugins (path, midi);
    const auto region = loopRegionFor (path);
    // Sent even without a region: the range 0 to 1 with the flag off takes away a loop left from
    // an earlier file. File, region, place and play command go out in that order, so that playing
    // starts with all of it known.
    server->sendLoopRegionUpdateNormalized (path, region ? region->first : 0.0f, region ? region->second : 1.0f,
                                            region.has_value());
    if (region && region->first > 0.0f)
        server->sendSeekCommand (region->first);
    server->sendPlayCommand();
    services.audioOutputManager->pluginPlaybackActive = true;
    // The state changes only now, after the delay; until then the window still shows that nothing
    // plays. No timer is started here, as the first report to positionChanged does that.
    currentPlaybackFile = path;
    playhead.begin (true, region ? region->first : 0.0);
    updatePlaybackState (index);
}

void MultitrackSplitterModal::startLocal (const juce::String& path, int index, juce::uint16 soloMask)
{
    auto* engine = services.playbackEngine;
    // handlePlayOriginal and handlePlayChannel have already stopped playback, so a failed load
    // leaves the window in its stopped state.
    if (engine == nullptr || ! engine->loadFileFromPath (path))
        return;
    engine->setModalPlaybackMode (true, this);
    engine->channelMuteMask = 0;
    engine->channelSoloMask = soloMask;
    currentPlaybackFile = path;
    playhead.begin (false);
    // Needs the three steps before it: the loaded file for its length, currentPlaybackFile to find
    // the region, and playhead.begin to settle the route. It comes before play so that the loop
    // holds from the start.
    applyLoopRegionToCurrentPlayback();
    engine->play();
    updatePlaybackState (index);
    // About 60 steps a second, for a smoothly moving playhead.
    startTimer (16);
}

void MultitrackSplitterModal::handlePlayOriginal()
{
    handleStopPlayback();
    // Written anew for each start, so the file holds the mute, solo and remap choices of this
    // moment. An empty path means that there is nothing to play.
    const auto path = files.writeFiltered (extractedChannels, mutedParts(), filesSource());
    if (path.isEmpty())
        return;
    if (SplitterPlayhead::usesPluginRoute (outputIsPlugin(), pluginsConnected() ? 1 : 0))
        startOnPlugins (path, -1);
    else
        startLocal (path, -1, 0);
}

void MultitrackSplitterModal::handlePlayChannel (int index)
{
    handleStopPlayback();
    if (index < 0 || index >= channelCards.size() || index >= (int) extractedChannels.size())
        return;
    const auto& part = extractedChannels[(size_t) index];
    auto path = channelCards[index]->getFilePath();
    if (path.isEmpty())
        return;

    // On the local route an unchanged channel part is heard by soloing its channel in the source
    // file. A remapped part, or one split by drum or voice, cannot be picked out of the source by
    // channel in this way and plays from its own file.
    if (SplitterPlayhead::usesPluginRoute (outputIsPlugin(), pluginsConnected() ? 1 : 0))
        startOnPlugins (path, index);
    else if (splitMode == SplitMode::ByChannel && part.remapChannel == 0 && part.channel >= 1 && part.channel <= 16)
    {
        // Bit channel - 1 stands for the channel: channel 10 gives 1 << 9 = 512. The range check
        // above keeps the shift between 0 and 15, within the 16-bit mask.
        if (sourceMayBeRead (": nothing was played"))
            startLocal (sourceFilePath, index, (juce::uint16) (1u << (part.channel - 1))); // the part, heard in its file
    }
    else
        startLocal (path, index, 0);
}

void MultitrackSplitterModal::updatePlaybackState (int index)
{
    // Set first, because configureOriginalGutter below chooses between the play and the stop
    // button by it.
    playingIndex = index;
    const bool original = index == -1;
    originalThumbnail.setBorderColour (original ? kPlayingColour : kIdleBorderColour);
    originalGutter.setBorderColour (original ? kPlayingColour : kIdleBorderColour);
    if (! original)
        originalThumbnail.setPlaybackProgress (0.0f);
    configureOriginalGutter();
    // For -1 and -2 no card matches, so all of them are shown as stopped.
    for (int i = 0; i < channelCards.size(); ++i)
        channelCards[i]->setPlaying (i == index);
}

void MultitrackSplitterModal::showPlayhead()
{
    const auto at = (float) playhead.displayed();
    if (playingIndex == -1)
        originalThumbnail.setPlaybackProgress (at);
    else if (playingIndex >= 0 && playingIndex < channelCards.size())
        channelCards[playingIndex]->thumbnail.setPlaybackProgress (at);
    // The piano roll follows whatever plays, be it the source or a part, and gets its place
    // limited to 0 to 1.
    if (pianoRoll != nullptr && playingIndex >= -1)
        pianoRoll->setPlayhead (juce::jlimit (0.0f, 1.0f, at));
}

void MultitrackSplitterModal::positionChanged (double position, double)
{
    // The position is in seconds on the local route and already a fraction from the plug-ins;
    // placeOnPicture evens that out. The playhead decides whether the report is to be shown at
    // once.
    if (playhead.report (placeOnPicture (position), 1.0) == SplitterPlayhead::Response::shown)
        showPlayhead();
    // On the plug-in route this is where the timer starts, which then moves the playhead between
    // two reports.
    if (! isTimerRunning())
        startTimer (16);
}

void MultitrackSplitterModal::timerCallback()
{
    // The engine's own reports can be held back (a Plugin output with nothing connected
    // plays here but reports nothing): ask it directly on the local route.
    if (auto* engine = services.playbackEngine; engine != nullptr && playingIndex >= -1 && ! playhead.onPluginRoute())
        if (playhead.report (placeOnPicture (engine->getCurrentPositionSeconds()), 1.0) == SplitterPlayhead::Response::shown)
            showPlayhead();
    const bool moving = playhead.step();
    showPlayhead();
    // While something plays the timer goes on even if the playhead stands still, because it is
    // also what asks the engine for its position.
    if (! moving && playingIndex < -1)
        stopTimer();
}

void MultitrackSplitterModal::playbackStopped()
{
    // Comes from the engine itself, so it tidies up the window's side and does not call
    // handleStopPlayback, which would stop the engine again.
    stopTimer();
    playhead.reset();
    updatePlaybackState (-2);
}

void MultitrackSplitterModal::playbackFinished()
{
    playbackStopped();
}

//==============================================================================
void MultitrackSplitterModal::handleVariationsClicked (int index)
{
    const auto path = partFilePath (index);
    if (path.isNotEmpty() && onOpenVariations)
        onOpenVariations (path);
}

void MultitrackSplitterModal::handleStackClicked (int index)
{
    if (! onSendToStack || ! getStackOccupancy)
    {
        juce::Logger::writeToLog ("MultitrackSplitterModal: stack callbacks not wired");
        return;
    }
    if (index < 0 || index >= (int) extractedChannels.size())
        return;

    const auto& part = extractedChannels[(size_t) index];
    const auto root = AppPaths::getMusicFolder().getChildFile ("Tessaro-Generations").getChildFile ("splits");
    // The stack gets a copy in the music folder, because the card's own file belongs to the
    // splitter and can be replaced by the next rebuild.
    const auto copy = files.writeDurable (root, part, splitMode, filesSource());
    if (! copy.existsAsFile())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Error",
                                                "The channel could not be saved permanently.", "OK");
        return;
    }

    const auto occupied = getStackOccupancy();
    // The row that suits the part is tried first, from left to right. A column of -1 means that no
    // place is found yet, and it also ends the loops.
    int row = SplitterParts::stackRowFor (part, splitMode), column = -1;
    for (int c = 0; c < 4 && column < 0; ++c)
        if (! occupied[(size_t) row][(size_t) c])
            column = c;
    // With the preferred row full, the first free cell of the whole grid is taken. If row 1 is
    // full and row 0 has a gap at column 2, the part goes to row 0, column 2. If there is none,
    // column stays at -1.
    for (int r = 0; r < 4 && column < 0; ++r)
        for (int c = 0; c < 4 && column < 0; ++c)
            if (! occupied[(size_t) r][(size_t) c])
            {
                row = r;
                column = c;
            }
    if (column < 0)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, MidiStackPlacement::fullTitle,
                                                MidiStackPlacement::fullMessage, "OK");
        return;
    }

    juce::Logger::writeToLog ("MultitrackSplitterModal: send channel " + juce::String (index) + " -> row=" + juce::String (row) + " col=" + juce::String (column) + " file=" + copy.getFileName());
    onSendToStack (copy.getFullPathName(), row, column);
    // Columns are counted from 1 for the user: row 1, column 2 reads \"-> Bass 3\".
    if (index < channelCards.size())
        channelCards[index]->sendToStackButton.showConfirmation ("-> " + juce::String (kStackRowNames[row]) + " " + juce::String (column + 1));
}

//==============================================================================
void MultitrackSplitterModal::parentHierarchyChanged()
{
    // Keys reach the window wherever the focus is in its dialog (a card, the mixer, the
    // piano roll over it): it listens at the top.
    if (keyListenerHost != nullptr)
        return;
    // Until the modal sits in a window, the top-level component is the modal itself; it then waits
    // for the next change in the hierarchy.
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
    {
        top->addKeyListener (this);
        keyListenerHost = top;
    }
}

bool MultitrackSplitterModal::keyPressed (const juce::KeyPress& key)
{
    return useKey (key);
}

bool MultitrackSplitterModal::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // The listener's side, for keys that arrive at the top-level window; the overload above serves
    // the modal's own focus. Both give the same answer, and true keeps the key from going any
    // further.
    return useKey (key);
}

bool MultitrackSplitterModal::useKey (const juce::KeyPress& key)
{
    const bool plain = ! key.getModifiers().isAnyModifierKeyDown();
    const bool somethingPlays = playingIndex >= -1;
    if (plain && (key.getKeyCode() == juce::KeyPress::leftKey || key.getKeyCode() == juce::KeyPress::rightKey))
    {
        auto* engine = services.playbackEngine;
        const double duration = engine != nullptr && engine->duration.load() > 0.0 ? engine->duration.load() : source.durationSeconds;
        // The arrows are used up only while something plays. Otherwise the key falls through to
        // the letters, matches none of them and is left to others.
        if (engine != nullptr && somethingPlays && duration > 0.0)
        {
            seekBy (key.getKeyCode() == juce::KeyPress::leftKey ? -0.1 : 0.1);
            return true;
        }
    }
    if (plain && key.getKeyCode() == juce::KeyPress::spaceKey)
    {
        if (somethingPlays)
            handleStopPlayback();
        else
            handlePlayOriginal();
        return true;
    }

    // With Ctrl the letters are other shortcuts.
    if (key.getModifiers().isCommandDown())
        return false;
    struct OutputKey
    {
        juce::juce_wchar letter;
        AudioOutputManager::OutputMode mode;
        const char* notice;
    };
    static const OutputKey outputKeys[]{{'A', AudioOutputManager::Plugin, "Plugin in DAW"},
                                        {'D', AudioOutputManager::SystemSynth, "System Synth"},
                                        {'F', AudioOutputManager::Drumkit, "Drumkit Samples"},
                                        {'S', AudioOutputManager::InternalSynth, "Internal Synth"}};
    // Upper case on both sides, so the shortcuts work with or without Shift and Caps Lock.
    const auto letter = juce::CharacterFunctions::toUpperCase (key.getTextCharacter());
    const auto* chosen = std::find_if (std::begin (outputKeys), std::end (outputKeys), [letter] (const OutputKey& k) { return k.letter == letter; });
    if (chosen == std::end (outputKeys))
        return false;
    auto* output = services.audioOutputManager;
    // Plugin output needs a connected plug-in to be heard. Without one the mode stays as it is and
    // the key counts as unused.
    if (chosen->mode == AudioOutputManager::Plugin && (output == nullptr || ! pluginsConnected()))
        return false;
    if (output != nullptr)
    {
        output->setOutputMode (chosen->mode);
        // The system synthesizer can take a moment to come up: the columns follow the choice.
        channelMixer.setShowInstrumentControls (splitMode == SplitMode::ByChannel && chosen->mode == AudioOutputManager::SystemSynth);
        channelMixer.setShowRemapColumn (splitMode != SplitMode::ByDrum && chosen->mode == AudioOutputManager::Plugin);
        if (onOutputModeChanged)
            onOutputModeChanged();
    }
    toast.show (*this, chosen->notice);
    return true;
}

void MultitrackSplitterModal::seekBy (double fraction)
{
    // Needs an engine; useKey checks for one before it calls.
    auto* engine = services.playbackEngine;
    const double duration = engine->duration.load() > 0.0 ? engine->duration.load() : source.durationSeconds;
    // A step is a share of the whole length: with 200 seconds, 0.1 moves by 20. From 195 that
    // would be 215 and stops at 200; going back from 10 stops at 0.
    engine->setPosition (juce::jlimit (0.0, duration, engine->getCurrentPositionSeconds() + fraction * duration));
}

void MultitrackSplitterModal::paintOverChildren (juce::Graphics& g)
{
    // Painted after the children, since the cards and the mixer would otherwise cover the notice.
    toast.paintCentred (g, getLocalBounds());
}

void MultitrackSplitterModal::paint (juce::Graphics& g)
{
    g.fillAll (kBackgroundColour);
    g.setColour (kPanelColour);
    g.fillRect (getLocalBounds().removeFromLeft (leftPanelWidth));
    g.setColour (kBorderColour);
    // The separator is 5 pixels wide to be easy to grab; the line is drawn down its middle.
    g.drawVerticalLine (separator->getX() + 2, (float) separator->getY(), (float) separator->getBottom());
}

void MultitrackSplitterModal::resized()
{
    auto bounds = getLocalBounds();
    // In a window narrower than the stored width the left pane takes what there is, and the rest
    // of the layout works with empty areas.
    auto left = bounds.removeFromLeft (juce::jmin (leftPanelWidth, bounds.getWidth()));
    separator->setBounds (bounds.removeFromLeft (juce::jmin (5, bounds.getWidth())));
    left = left.reduced (10);
    auto right = bounds.reduced (10);

    auto header = left.removeFromTop (22);
    helpButton.setBounds (header.removeFromRight (24));
    titleLabel.setBounds (header);
    fileNameLabel.setBounds (left.removeFromTop (18));
    fileInfoLabel.setBounds (left.removeFromTop (16));
    left.removeFromTop (6);
    auto thumb = left.removeFromTop (120);
    originalGutter.setBounds (thumb.removeFromRight (32));
    originalThumbnail.setBounds (thumb);
    left.removeFromTop (10);
    mixerHeaderLabel.setBounds (left.removeFromTop (20));
    auto modes = left.removeFromTop (28);
    const int third = modes.getWidth() / 3;
    byChannelButton.setBounds (modes.removeFromLeft (third).reduced (1));
    byDrumButton.setBounds (modes.removeFromLeft (third).reduced (1));
    // Takes what is left and so absorbs the remainder of the division: 100 pixels give 33, 33 and
    // 34.
    byVoiceButton.setBounds (modes.reduced (1));
    left.removeFromTop (4);

    auto comboRow = [&left] (juce::Label& label, juce::ComboBox& combo) {
        // A hidden combo takes no height, so the rows below move up and the mixer gets the space.
        if (! combo.isVisible())
            return;
        auto r = left.removeFromTop (26);
        label.setBounds (r.removeFromLeft (70));
        combo.setBounds (r.reduced (0, 1));
    };
    comboRow (sourcePartLabel, sourcePartCombo);
    comboRow (drumMappingLabel, drumMappingCombo);
    comboRow (voiceCountLabel, voiceCountCombo);
    comboRow (voiceDirectionLabel, voiceDirectionCombo);
    left.removeFromTop (4);
    channelMixer.setBounds (left);

    auto top = right.removeFromTop (28);
    partCountLabel.setBounds (top.removeFromRight (100));
    modeLabel.setBounds (top);
    auto bottom = right.removeFromBottom (32);
    closeButton.setBounds (bottom.removeFromRight (90).reduced (2));
    selectAllButton.setBounds (bottom.removeFromLeft (100).reduced (2));
    dragSelectedButton->setBounds (bottom.removeFromLeft (180).reduced (2));
    right.removeFromBottom (6);
    cardViewport.setBounds (right);

    const int width = right.getWidth() - cardViewport.getScrollBarThickness();
    // A card is 180 by 188 with a gap of 12, hence steps of 192 and 200. A width of 600 gives 3
    // columns, and card 4 then sits in column 1 of row 1, at (192, 200). At least one column
    // remains however narrow the pane is, which also rules out a division by zero.
    const int columns = juce::jmax (1, width / 192);
    for (int i = 0; i < channelCards.size(); ++i)
        channelCards[i]->setBounds ((i % columns) * 192, (i / columns) * 200, 180, 188);
    // The number of rows is rounded up: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows, or 600
    // pixels. With no cards the height is 1.
    cardContainer.setSize (width, juce::jmax (1, ((channelCards.size() + columns - 1) / columns) * 200));
}

//==============================================================================
double MultitrackSplitterModal::placeOnPicture (double position) const
{
    // Turns a reported position into a fraction of the file. Plug-in reports already are
    // fractions; dividing them by the length would pin the playhead near the start.
    if (playhead.onPluginRoute())
        return position;
    if (const auto* engine = services.playbackEngine; engine != nullptr && engine->duration.load() > 0.0)
        return engine->fractionAtPosition (position);
    // With no length known to the engine the source's own is used: 30 of 120 seconds give 0.25. A
    // length of 0 gives 0 instead of a division by zero.
    return source.durationSeconds > 0.0 ? position / source.durationSeconds : 0.0;
}

double MultitrackSplitterModal::secondsAtPlace (double fraction) const
{
    // The way back from placeOnPicture for the local route; it always yields seconds, so it must
    // not be used for what goes to the plug-ins.
    if (const auto* engine = services.playbackEngine; engine != nullptr && engine->duration.load() > 0.0)
        return engine->positionAtFraction (fraction);
    return juce::jlimit (0.0, 1.0, fraction) * source.durationSeconds;
}

float MultitrackSplitterModal::snapToSixteenths (float fraction) const
{
    const double length = source.durationSeconds > 0.0 ? source.durationSeconds : 1.0;
    const double beat = source.tempoBpm > 0.0 ? 60.0 / source.tempoBpm : 0.5;
    // Four steps to a beat. At 120 BPM a beat lasts 0.5 seconds, so 8 seconds hold 64 steps; 0.26
    // is step 16.64, rounds to 17 and gives 17 / 64 = 0.265625. Without a length or tempo, 1
    // second and 0.5 seconds a beat stand in.
    double steps = length / beat * 4.0;
    if (steps <= 0.0)
        steps = 1.0;
    return (float) juce::jlimit (0.0, 1.0, std::round (fraction * steps) / steps);
}

std::optional<std::pair<float, float>> MultitrackSplitterModal::loopRegionFor (const juce::String& path) const
{
    // A part's own region wins; any other path, such as that of the filtered copy, gets the region
    // of the source. Both ends are fractions of the file.
    if (path.isNotEmpty())
        if (const auto it = partLoopRegions.find (path); it != partLoopRegions.end())
            return it->second;
    if (sourceFilePath.isEmpty())
        return std::nullopt;
    // Read from the store on each call, so a region that was saved elsewhere in the meantime is
    // seen as well.
    LoopRegionStore store;
    store.load();
    if (const auto region = store.getRegion (sourceFilePath))
        return std::pair (region->start, region->end);
    return std::nullopt;
}

void MultitrackSplitterModal::setSourceLoopRegion (float start, float end)
{
    {
        // The block ends the store's life before loopRegionFor below loads one of its own.
        LoopRegionStore store;
        store.load();
        store.setRegion (sourceFilePath, start, end);
        store.saveNow();
    }
    const auto region = loopRegionFor ({});
    originalThumbnail.setLoopRegion (region ? region->first : 0.0f, region ? region->second : 1.0f, region.has_value());
    configureOriginalGutter();
    // A piano roll opened on a part (index 0 and up) keeps its own view; -1 means that it shows
    // the source.
    if (pianoRoll != nullptr && pianoRollIndex == -1)
        pianoRoll->setLoopRegionNormalized (start, end);
    applyLoopRegionToCurrentPlayback();
    if (onLoopRegionChanged)
        onLoopRegionChanged (sourceFilePath);
}

void MultitrackSplitterModal::clearSourceLoopRegion()
{
    {
        LoopRegionStore store;
        store.load();
        store.removeRegion (sourceFilePath);
        store.saveNow();
    }
    originalThumbnail.setLoopRegion (0.0f, 1.0f, false);
    configureOriginalGutter();
    // The full range 0 to 1 stands for no loop here, as this call has no separate flag.
    if (pianoRoll != nullptr && pianoRollIndex == -1)
        pianoRoll->setLoopRegionNormalized (0.0f, 1.0f);
    // The region is gone from the store by now, so this lookup finds none and a running loop ends.
    applyLoopRegionToCurrentPlayback();
    if (onLoopRegionChanged)
        onLoopRegionChanged (sourceFilePath);
}

void MultitrackSplitterModal::setPartLoopRegion (int index, std::optional<std::pair<float, float>> region)
{
    if (index < 0 || index >= channelCards.size() || channelCards[index]->getFilePath().isEmpty())
        return;
    auto* card = channelCards[index];
    // Part regions live in memory and not in the store, so they last until the cards are made
    // again.
    if (region)
        partLoopRegions[card->getFilePath()] = *region;
    else
        partLoopRegions.erase (card->getFilePath());
    // Looked up again and not taken from the argument: after clearing the part's own region, the
    // source's shows through, and the card may still have a loop.
    const auto shown = loopRegionFor (card->getFilePath());
    card->setLoopRegion (shown ? shown->first : 0.0f, shown ? shown->second : 1.0f, shown.has_value());
    if (playingIndex == index)
        applyLoopRegionToCurrentPlayback();
}

void MultitrackSplitterModal::applyLoopRegionToCurrentPlayback()
{
    if (currentPlaybackFile.isEmpty())
        return;
    const auto region = loopRegionFor (currentPlaybackFile);
    if (playhead.onPluginRoute())
    {
        // Plug-ins get the region as fractions, with a flag that says whether there is one; the
        // engine below gets seconds.
        if (services.ipcServer != nullptr)
            services.ipcServer->sendLoopRegionUpdateNormalized (currentPlaybackFile, region ? region->first : 0.0f,
                                                                region ? region->second : 1.0f, region.has_value());
        return;
    }
    auto* engine = services.playbackEngine;
    if (engine == nullptr)
        return;
    const double length = engine->duration.load();
    // A length of 0 leaves nothing to measure the fractions against, so it is treated like having
    // no region.
    if (! region || length <= 0.0)
    {
        engine->clearLoopRegion();
        return;
    }
    const double start = juce::jlimit (0.0, length, secondsAtPlace (region->first));
    // The end is limited from below by the start, so it cannot come before it. On 120 seconds, a
    // region from 0.25 to 0.5 becomes 30 to 60.
    engine->setLoopRegion (start, juce::jlimit (start, length, secondsAtPlace (region->second)));
}
