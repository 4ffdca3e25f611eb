#pragma once

#include "panels/RightPanelParts.h"
#include "playback/PlaybackEngine.h"
#include "splitter/SplitterFiles.h"
#include "splitter/SplitterPlayhead.h"
#include "splitter/SplitterSource.h"
#include "splitter/view/ChannelCardComponent.h"
#include "splitter/view/ChannelMixerComponent.h"
#include "thumbnails/view/ThumbnailCanvas.h"
#include "thumbnails/view/ThumbnailGutter.h"
#include "ui/BriefText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

class AppIPCServer;
class AudioOutputManager;
class ConfigurationManager;
class ThumbnailGenerator;

/** "Split MIDI": one MIDI file shown as parts (by channel, drum note or chord voice),
    each auditioned, muted or soloed, dragged out or sent to the MIDI stack. */
class MultitrackSplitterModal : public juce::Component,
                                public juce::DragAndDropContainer,
                                public juce::KeyListener,
                                public PlaybackEngine::PlaybackListener,
                                private juce::Timer
{
public:
    using StackOccupancy = std::array<std::array<bool, 4>, 4>;

    struct Services
    {
        PlaybackEngine* playbackEngine = nullptr;
        AudioOutputManager* audioOutputManager = nullptr;
        AppIPCServer* ipcServer = nullptr;
        ConfigurationManager* configManager = nullptr;
        ThumbnailGenerator* thumbnailGenerator = nullptr;
    };

    MultitrackSplitterModal (const juce::String& sourcePath, Services services);
    ~MultitrackSplitterModal() override;

    std::function<void()> onClosed;
    std::function<void (const juce::String& path, int row, int column)> onSendToStack;
    std::function<StackOccupancy()> getStackOccupancy;
    /** The source file's stored loop region changed. */
    std::function<void (const juce::String& path)> onLoopRegionChanged;
    /** A key of the window chose another audio output. */
    std::function<void()> onOutputModeChanged;
    /** A part's "Variations": the window opens the variations modal on the part file. */
    std::function<void (const juce::String& path)> onOpenVariations;
    /** Makes the piano roll of the detail view; without it there is no detail view. */
    std::function<std::unique_ptr<PianoRollView>()> createPianoRoll;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    /** Space plays or stops, Left and Right seek a tenth of what plays, A, S, D and F
        choose the output. Keys reach the window from anywhere in its dialog. */
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    bool keyPressed (const juce::KeyPress& key) override;

    void playbackStopped() override;
    void playbackFinished() override;
    void positionChanged (double position, double beats) override;

    void switchMode (SplitMode mode);
    void handlePlayOriginal();
    void handlePlayChannel (int index);
    void handleStopPlayback();
    void handleStackClicked (int index);
    void handleVariationsClicked (int index);
    /** The piano-roll detail on the source (index -1) or on a part. */
    void openPianoRollModal (const juce::String& path, int index);
    int getPianoRollIndex() const noexcept { return pianoRollIndex; }
    PianoRollView* getPianoRoll() const noexcept { return pianoRoll.get(); }

    // The divider between the panes, in the modal's coordinates.
    void beginSeparatorDrag (int mouseX);
    void dragSeparatorTo (int mouseX);
    void endSeparatorDrag();
    int getLeftPanelWidth() const noexcept { return leftPanelWidth; }

    // Read by tests and the window.
    SplitMode getSplitMode() const noexcept { return splitMode; }
    const std::vector<ChannelInfo>& parts() const noexcept { return extractedChannels; }
    int getPlayingIndex() const noexcept { return playingIndex; }
    double getDisplayedProgress() const noexcept { return playhead.displayed(); }
    juce::String getFileInfoText() const { return fileInfoLabel.getText(); }
    juce::String partFilePath (int index) const;
    void setMuted (int index, bool muted);
    ChannelMixerComponent& getMixer() noexcept { return channelMixer; }
    ThumbnailGutter& getSourceGutter() noexcept { return originalGutter; }
    /** The notice an output key shows for a second; empty when none is shown. */
    juce::String getToastText() const { return toast.isVisible() ? toast.getText() : juce::String(); }

    /** What a drag of the source hands out: the source, or in "By Chords" a copy of what
        sounds ("<stem>_export_<n>.mid"), cut to the source's stored loop region. */
    juce::File sourceFileToDragOut();
    /** What a drag of a part hands out: its file cut to its own or the source's loop region. */
    juce::File partFileToDragOut (int index);
    /** The loop region a file plays with: a part's own, else the source's stored one. */
    std::optional<std::pair<float, float>> loopRegionFor (const juce::String& path) const;
    void setSourceLoopRegion (float start, float end);
    void clearSourceLoopRegion();
    void setPartLoopRegion (int index, std::optional<std::pair<float, float>> region);
    /** The system synthesizer's program for a channel (1-16), stored in config.json. */
    void setChannelInstrument (int channel, int program);
    /** Guesses every channel's program from the part (or, for one part, the file) names. */
    void autoAssignInstruments();
    int getChannelProgram (int channel) const
    {
        return channel >= 1 && channel <= 16 ? channelMixer.channelPrograms[(size_t) channel - 1] : 0;
    }

private:
    class SeparatorComponent;

    /** False, with why in playback's words and the ending, when the source file may not be
        read now (its drive gone since it was split); the parts, made from it then, may. */
    bool sourceMayBeRead (const juce::String& ending) const;

    void setupComponents();
    void populateSourcePartCombo();
    void populateDrumMappingCombo();
    SplitterParts::NameLookup buildDrumNameLookup() const;
    void rebuildForCurrentMode();
    void createChannelCards();
    void installCardCallbacks (ChannelCardComponent& card);
    void updateModeButtons();
    void updateModeControlsVisibility();
    void updatePlaybackState (int index);
    void updateDragButtonText();
    void configureOriginalGutter();
    void updateMixerColumns();
    void remapChanged (int index, int picked);
    bool useKey (const juce::KeyPress& key);
    void seekBy (double fraction);
    void dragSource();
    juce::File cutToLoopRegion (const juce::File& file, std::optional<std::pair<float, float>> region);
    void muteSoloChanged();
    std::set<int> mutedParts() const;
    bool outputIsPlugin() const;
    bool showsInstruments() const;
    bool pluginsConnected() const;
    void startLocal (const juce::String& path, int index, juce::uint16 soloMask);
    void startOnPlugins (const juce::String& path, int index);
    void sendToPlugins (const juce::String& path, int index, const juce::MidiFile& midi);
    void wirePianoRoll();
    void pianoRollLoopChanged (bool whole, float start, float end);
    void pianoRollStep (int step);
    void showPlayhead();
    void applyLoopRegionToCurrentPlayback();
    float snapToSixteenths (float fraction) const;
    /** Where a reported position stands on the pictures: the plug-ins report a fraction,
        the engine seconds, which the file's tempo map places. */
    double placeOnPicture (double position) const;
    /** The engine's seconds at a place on the pictures (a click). */
    double secondsAtPlace (double fraction) const;
    void timerCallback() override;
    SplitterFiles::Source filesSource() const { return {source.globalEvents, source.ticksPerQuarter}; }
    void saveSettings();

    juce::String sourceFilePath;
    SplitterSource source;
    SplitterFiles files;
    Services services;
    std::unique_ptr<ThumbnailGenerator> ownGenerator; // when the opener hands none

    SplitMode splitMode = SplitMode::ByChannel;
    std::vector<ChannelInfo> extractedChannels;
    int selectedSourcePart = -1;
    std::vector<int> splitPoints;
    SplitterParts::Remaps channelRemaps;
    juce::StringArray drumMappingFiles;
    std::map<juce::String, std::pair<float, float>> partLoopRegions; // part file -> start, end

    int playingIndex = -2;
    juce::String currentPlaybackFile;
    SplitterPlayhead playhead;
    int leftPanelWidth = 480;
    bool isDraggingSeparator = false;
    int dragStartX = 0, dragStartWidth = 0;
    int pendingPluginStart = 0; // a start waiting for the plug-ins to take the stop
    std::unique_ptr<PianoRollView> pianoRoll;
    int pianoRollIndex = -2;

    juce::Label titleLabel, fileNameLabel, fileInfoLabel, mixerHeaderLabel, sourcePartLabel, drumMappingLabel,
        voiceCountLabel, voiceDirectionLabel, modeLabel, partCountLabel;
    ThumbnailCanvas originalThumbnail;
    ThumbnailGutter originalGutter{30};
    juce::TextButton byChannelButton{"By Channels"}, byDrumButton{"By Drums"}, byVoiceButton{"By Chords"},
        closeButton{"Close"}, selectAllButton{"Select All"}, helpButton{"?"};
    juce::ComboBox sourcePartCombo, drumMappingCombo, voiceCountCombo, voiceDirectionCombo;
    ChannelMixerComponent channelMixer;
    juce::Viewport cardViewport;
    juce::Component cardContainer;
    juce::OwnedArray<ChannelCardComponent> channelCards;
    std::unique_ptr<juce::TextButton> dragSelectedButton;
    std::unique_ptr<SeparatorComponent> separator;
    juce::TooltipWindow tooltipWindow{this, 700};
    BriefText toast;
    juce::Component::SafePointer<juce::Component> keyListenerHost;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultitrackSplitterModal)
};
