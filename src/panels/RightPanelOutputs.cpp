/*
 * Keeps the output selector, the controls belonging to each output and the files handed to
 * playback or drag in step with one another. Segment 0 is the plugin, 1 the synthesizer with the
 * preset grid and 2 the system synth with its instrument list. An availability check may move the
 * selection and then passes through handleAudioModeChanged, while applyModeVisibility decides
 * which rows show and restores the stored instrument. Playback and drag take the selected file or
 * temporary copies of it, and an empty juce::File between these methods means that a copy could
 * not be made.
 */
#include "RightPanel.h"

#include "config/LogManager.h"
#include "library/drives/AwayPlaces.h"
#include "midi/GeneralMidiNames.h"
#include "midi/MidiChannelUtils.h"
#include "midi/MidiFileUtils.h"
#include "platform/AtomicFileWriter.h"
#include "playback/AudioOutputManager.h"
#include "playback/FluidSynthUnit.h"
#include "playback/LoopRegionCut.h"
#include "playback/OutputSegments.h"
#include "ui/TessaroMessageDialog.h"

//==============================================================================
// Output choice

bool RightPanel::pluginAvailable() const
{
    // Without a manager or without the callback the plugin counts as unavailable, so the callback
    // is asked only when its answer matters.
    return audioOutputManager != nullptr && isPluginAvailable && isPluginAvailable();
}

bool RightPanel::isSystemSynthAvailable() const
{
    // A callback that is set has the last word, even when it says no. Otherwise a provider is
    // created for this one question, so the answer is fresh at each call.
    if (isSystemSynthPresent)
        return isSystemSynthPresent();
    FluidSynthUnit::Provider provider;
    return provider.isPresent();
}

int RightPanel::currentOutputMode() const
{
    // -1 stands for "no manager".
    return audioOutputManager != nullptr ? (int) audioOutputManager->getOutputMode() : -1;
}

bool RightPanel::isLocalOutput() const
{
    // Every mode other than Plugin counts as local, and so does a panel that has no manager at
    // all.
    return audioOutputManager == nullptr || currentOutputMode() != AudioOutputManager::Plugin;
}

// Asks for the current offer, paints it on the selector, then moves the selection if its segment
// is not on offer. Safe to repeat: with nothing to correct, onAudioModeChanged stays silent.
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

    // A negative result means that the present selection can stay.
    const int corrected = OutputSegments::correctedSelection (audioModeSelector.getSelectedSegment(), offer);
    if (corrected >= 0)
    {
        LogManager::debug ("[RightPanel] Selected output unavailable, switching to segment " + juce::String (corrected));
        audioModeSelector.setSelectedSegment (corrected);
        if (onAudioModeChanged)
            onAudioModeChanged (corrected);
    }
    // Until construction is complete the work ends at the selector, so no preset refresh or layout
    // runs on a half-built panel. The selection is read again because the correction above may
    // have changed it.
    if (constructionComplete)
        handleAudioModeChanged (audioModeSelector.getSelectedSegment());
}

// Shows the tooltip of a disabled segment as a bubble beside that segment. The offer is computed
// anew, so the text gives the reason that holds at this moment.
void RightPanel::explainUnavailableOutput (int segment)
{
    const auto offer = OutputSegments::compute (audioOutputManager != nullptr, pluginAvailable(), isSystemSynthAvailable());
    // The range test has to come first, since it guards the array index after it. An enabled
    // segment has nothing to explain.
    if (! juce::isPositiveAndBelow (segment, OutputSegments::count) || offer.enabled[(size_t) segment])
        return;
    auto* window = getTopLevelComponent();
    // Created at the first explanation and then reused; 300 is the fade-out time in milliseconds.
    if (outputBubble == nullptr)
        outputBubble = std::make_unique<juce::BubbleMessageComponent> (300);
    // Over the whole window: the panel alone may be too narrow for the text.
    if (outputBubble->getParentComponent() != window)
        window->addChildComponent (*outputBubble);
    // Raised without taking the keyboard focus.
    outputBubble->toFront (false);
    // Kept as a member so that getShownOutputExplanation can give back the text while the bubble
    // is up.
    outputExplanation = offer.tooltips[(size_t) segment];
    juce::AttributedString text (outputExplanation);
    text.setColour (juce::Colours::white);
    text.setFont (juce::Font (13.0f));
    outputBubble->setColour (juce::BubbleComponent::backgroundColourId, juce::Colour (0xff2a2a2a));
    outputBubble->setColour (juce::BubbleComponent::outlineColourId, juce::Colour (0xff3d85c6));
    // The segment's bounds are relative to the selector, so adding its position makes them
    // relative to the panel: a segment at (100, 0) in a selector at (10, 40) lies at (110, 40).
    // getLocalArea then converts that to the window, the bubble's parent.
    const auto area = audioModeSelector.getSegmentBounds (segment).getSmallestIntegerContainer() + audioModeSelector.getPosition();
    // The bubble goes after six seconds or at a mouse click. The last argument stays false because
    // outputBubble owns the component, which must not delete itself.
    outputBubble->showAt (window->getLocalArea (this, area), text, 6000, true, false);
}

juce::String RightPanel::getShownOutputExplanation() const
{
    // The stored text outlives the bubble, so visibility decides whether it still counts as shown.
    return outputBubble != nullptr && outputBubble->isVisible() ? outputExplanation : juce::String();
}

void RightPanel::handleAudioModeChanged (int segment)
{
    // Falls back to segment 1 when the plugin cannot be used. The local variable changes along
    // with the selector, so the preset refresh below sees the corrected segment. Without a manager
    // the selection stays at 0.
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

// Sets visibility and toggle states for one segment. A collapsed panel hides all the rows handled
// here, whatever the segment.
void RightPanel::applyModeVisibility (int segment)
{
    const bool shown = ! collapsed;
    presetGrid.setVisible (shown && segment == 1);
    abletonLinkToggle.setVisible (shown && segment != 0);
    dawSyncToggle.setVisible (shown && segment == 0);
    // A missing configuration counts as sync off, which also hides the transport toggle and the
    // force button.
    const bool sync = config() != nullptr && config()->dawSyncEnabled;
    // Toggles are set without notification here and below, because this only displays stored
    // settings and must not run the handlers of a user's click.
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
        // Accepts the two special ids and 2 to 129, which stand for programs 0 to 127. Any other
        // stored value leaves the combo and the current instrument as they were.
        if (stored == autoItemId || stored == drumsItemId || (stored >= 2 && stored <= 129))
        {
            // -1 means automatic and -2 drums; otherwise the id is shifted by two, so id 2 gives
            // program 0 and id 129 gives program 127.
            currentSystemSynthInstrument = stored == autoItemId ? -1 : stored == drumsItemId ? -2
                                                                                             : stored - 2;
            instrumentCombo.setSelectedId (stored, juce::dontSendNotification);
        }
        // Coming back to the system synth sends the selected file's programs again, but only under
        // automatic assignment.
        if (stored == autoItemId && hasSelectedFile)
            applyAutoInstrumentAssignment();
    }
    if (midiStackComponent != nullptr)
    {
        // Called directly because setting unchanged bounds would not trigger a new layout of the
        // stack's children.
        midiStackComponent->resized();
        midiStackComponent->repaint();
    }
}

void RightPanel::updateAudioModeSelection (int outputMode)
{
    // A mode without a segment gives a negative number and leaves the selector alone.
    const int segment = OutputSegments::modeToSegment (outputMode);
    if (segment < 0)
        return;
    audioModeSelector.setSelectedSegment (segment);
    // Runs after the selection is set, so a segment that is not on offer is corrected straight
    // away.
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
    // The sizes are compared first, because std::equal takes its length from the shown buttons and
    // would otherwise read past the end of a shorter name list.
    if ((int) shown.size() == names.size() && std::equal (shown.begin(), shown.end(), names.begin(), [] (const auto& b, const auto& n) { return b.name == n; }))
        return;
    presetGrid.setPresets (names);
    // A newly filled grid starts on its second button, provided there are at least two.
    if (presetGrid.getButtons().size() >= 2 && presetGrid.getSelectedIndex() != 1)
        presetGrid.setSelectedIndex (1);
}

void RightPanel::updateDawSyncTooltip()
{
    if (config() == nullptr)
        return;
    auto quantization = config()->playbackQuantization;
    // Stored before the fallback below, so an empty setting is remembered as empty and "bar"
    // appears only in the tooltip.
    lastQuantizationTooltip = quantization;
    if (quantization.isEmpty())
        quantization = "bar";
    dawSyncToggle.setTooltip ("Start/Stop from DAW starts/stops Tessaro (if enabled in Audio Settings). Quantize "
                              "playback start to DAW timing (" +
                              quantization + ").");
}

void RightPanel::updateAbletonLinkToggle (bool enabled)
{
    // Reflects a state decided elsewhere, so the toggle's own handler must not fire.
    abletonLinkToggle.setToggleState (enabled, juce::dontSendNotification);
}

//==============================================================================
// System Synth instruments

void RightPanel::handleInstrumentChosen (int itemId)
{
    // Id 0 is what a JUCE combo box reports when nothing is selected.
    if (itemId == 0)
        return;
    if (itemId == drumsItemId)
        currentSystemSynthInstrument = -2;
    else if (itemId == autoItemId)
        currentSystemSynthInstrument = -1;
    else
        currentSystemSynthInstrument = itemId - 2;
    // Must come before applyAutoInstrumentAssignment, which reads the selection back from the
    // configuration and returns unless it is automatic.
    saveConfig ([itemId] (auto& c) { c.systemSynthInstrumentSelection = itemId; });

    // A fixed instrument goes to all 16 channels, so id 26 sends program 24 to each. Choosing
    // drums sends no program here.
    if (itemId == autoItemId)
        applyAutoInstrumentAssignment();
    else if (itemId != drumsItemId)
        for (int channel = 1; channel <= 16; ++channel)
            sendProgram (channel, currentSystemSynthInstrument);
    // The preferred combo width depends on the chosen instrument's name, so the row is laid out
    // again.
    resized();
}

void RightPanel::applyAutoInstrumentAssignment()
{
    // Mirrors the two routes in sendProgram; with neither there is no point in working out an
    // assignment.
    const bool canSend = audioOutputManager != nullptr || setSystemSynthChannelInstrument != nullptr;
    if (! canSend || currentFileInfo == nullptr)
        return;
    // Makes the call harmless from any place: with drums or a fixed instrument chosen, nothing is
    // sent over that choice.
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
    // The callback takes precedence over the manager; with neither, the program is dropped.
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
        text = GeneralMidiNames::getInstrumentName (currentSystemSynthInstrument);
    // The text width is rounded up and 36 pixels are added, so 70.3 gives 107. A value outside the
    // known ones leaves the text empty and yields just the 36.
    return (int) std::ceil (juce::Font (12.0f).getStringWidthFloat (text)) + 36;
}

//==============================================================================
// Preview, drag and processed copies

int RightPanel::getPreviewChannel() const
{
    // No selection gives id 0, which is raised to 1. The result is therefore never 0, the value
    // prepareDragFile uses for "keep the channels".
    return juce::jlimit (1, 16, previewChannelCombo.getSelectedId());
}

// Takes the settings from the first source present: the callback, then the playback engine, then
// the configuration. With none of them the defaults stay.
ProcessedCopyWriter::Settings RightPanel::processingSettings() const
{
    ProcessedCopyWriter::Settings settings;
    if (getProcessingSettings)
        settings = getProcessingSettings();
    else if (playbackEngine != nullptr)
        settings = playbackEngine->getTransformSettings();
    else if (config() != nullptr)
        settings = ProcessedCopyWriter::fromConfiguration (*config(), currentFileInfo != nullptr ? currentFileInfo->key : juce::String());

    // The octave is the drag's alone: the piano roll sets its own transposition.
    settings.transposition = 0;
    // Set from the selected file whichever source supplied the rest; without a file it is false.
    settings.classedAsDrums = currentFileInfo != nullptr && OutputTransforms::classedAsDrums (*currentFileInfo);
    return settings;
}

ProcessedCopyWriter::Settings RightPanel::dragSettings() const
{
    auto settings = processingSettings();
    // Twelve semitones to the octave, so an offset of -1 gives -12.
    settings.transposition = currentFileInfo != nullptr ? 12 * currentFileInfo->octaveOffset : 0;
    return settings;
}

// Writes a copy with its notes on one channel and hands it to temporaryCopies under the given
// kind. An empty result means failure, and the callers must test for it.
juce::File RightPanel::remapToChannel (const juce::File& source, int channel, TemporaryCopies::Kind kind,
                                       const juce::String& label)
{
    if (temporaryFolder == juce::File())
        return {};
    const auto copy = temporaryFolder.getChildFile (AppPaths::unguessableName (source.getFileNameWithoutExtension() + label + juce::String (channel), ".mid"));
    // A failed write may leave something at the target, so that is deleted before reporting
    // failure.
    if (! MidiChannelUtils::remapFileChannel (source, copy, channel, AtomicFileWriter::Access::ownerOnly))
    {
        copy.deleteFile();
        return {};
    }
    // Reached only after a successful write, so a failed attempt leaves the earlier copy of this
    // kind registered.
    temporaryCopies.replace (kind, copy);
    return copy;
}

void RightPanel::handlePlayStopButtonClicked()
{
    // While playing, the same button stops, and no file needs to be selected for that.
    if (isPlaying)
    {
        if (onStopRequested)
            onStopRequested();
        return;
    }
    if (! hasSelectedFile || currentFileInfo == nullptr || ! onPlayButtonClicked)
        return;

    // Programs go out before the play request, so the channels have their instruments before the
    // first note.
    applyAutoInstrumentAssignment();
    // Starts as the file itself and is replaced only once a channel copy exists.
    auto playPath = currentFileInfo->filePath;
    // A row whose place holds another drive goes on as it is, to be refused with the reason.
    if (previewChannelCombo.isVisible() && ! AwayPlaces::holds (playPath))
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
    // The id still names the selected row, even when the path leads to a temporary copy.
    onPlayButtonClicked (selectedFileId, playPath);
}

juce::File RightPanel::createDrumMappedTempFile (const juce::File& source, TemporaryCopies::Kind kind,
                                                 ProcessedCopyWriter::Counts* counts)
{
    if (AwayPlaces::holds (source.getFullPathName()))
        return {};
    // The kind decides the octave: a dragged copy carries the row's octave offset, any other is
    // written untransposed.
    const auto settings = kind == TemporaryCopies::Kind::DragProcessed ? dragSettings() : processingSettings();
    const auto copy = ProcessedCopyWriter::write (source, settings, temporaryFolder, counts);
    if (copy != juce::File())
        temporaryCopies.replace (kind, copy);
    return copy;
}

// Builds the file to drag in up to three steps: processing, channel, loop. Each step reads the
// result of the one before, so the last copy holds all the changes. Any failure gives an empty
// file.
juce::File RightPanel::prepareDragFile()
{
    if (! hasSelectedFile || currentFileInfo == nullptr || currentFileInfo->filePath.isEmpty())
        return {};
    const juce::File source (currentFileInfo->filePath);
    if (! AwayPlaces::isRowsFile (source.getFullPathName()))
        return {};

    // Looked up by the original path before any copy is made, since the copies have names of their
    // own.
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

    // A file that leaves notes sounding or needed repair goes as the copy that plays.
    if (dragSettings().dragWantsProcessing() || needsEndedCopy (source))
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
        // Four quarters per unit of duration, so 8.0 becomes 32.0; a duration of zero or less is
        // passed on as 0.0.
        const double quarters = currentFileInfo->duration > 0.0 ? currentFileInfo->duration * 4.0 : 0.0;
        // Cuts from current, not source, so the loop keeps the processing and the channel chosen
        // above. Without a temporary folder the empty file leads to the failure below.
        const auto cut = temporaryFolder == juce::File()
                             ? juce::File()
                             : LoopRegionCut::cutFile (current, region->start, region->end, quarters,
                                                       temporaryFolder.getChildFile (AppPaths::unguessableName (source.getFileNameWithoutExtension() + "_loop", ".mid")));
        if (! cut.existsAsFile())
            return failed ("loop copy");
        temporaryCopies.replace (TemporaryCopies::Kind::DragLoop, cut);
        current = cut;
    }
    // When no step applied, this is still the original file.
    return current;
}

void RightPanel::reportCopyFailure (const juce::String& title, const juce::String& message)
{
    TessaroMessageDialog::show (this, title, message, nullptr);
}
