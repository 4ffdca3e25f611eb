// The splitter's piano-roll detail view and the divider between its panes.
#include "MultitrackSplitterModal.h"

#include "config/ConfigurationManager.h"
#include "config/LogManager.h"

namespace
{
/** The detail view's file id: the path's 32-bit string hash. */
int pathId (const juce::String& path)
{
    // Unsigned arithmetic wraps on overflow, where a signed int would be undefined for a long
    // path. "ab" gives 97 * 31 + 98 = 3105.
    juce::uint32 id = 0;
    for (auto c : path)
        id = id * 31u + (juce::uint32) c;
    return (int) id;
}
} // namespace

void MultitrackSplitterModal::openPianoRollModal (const juce::String& path, int index)
{
    // Refusing here, before pianoRollIndex is touched, leaves a view that is already open on its
    // own file.
    if (path.isEmpty() || ! createPianoRoll || (path == sourceFilePath && ! sourceMayBeRead (": nothing was opened")))
        return;
    // One view is kept and handed the next file: the next and previous keys arrive from
    // inside the view, which must not be destroyed under its own call.
    if (pianoRoll == nullptr)
    {
        pianoRoll = createPianoRoll();
        if (pianoRoll == nullptr)
            return;
        wirePianoRoll();
    }
    // -1 stands for the source file, 0 and up for a channel card, and -2 for a closed view.
    pianoRollIndex = index;
    pianoRoll->setFile (path, pathId (path), {}, {});
    pianoRoll->setTempo (source.tempoBpm > 0.0 ? source.tempoBpm : 120.0);
    pianoRoll->setPlayhead (0.0f);
    if (auto* top = getTopLevelComponent(); top != nullptr && pianoRoll->getParentComponent() != top)
        pianoRoll->show (*top);
    else
        pianoRoll->toFront (true);
    // The source's region is asked for with an empty path. Without a region the view gets the
    // whole file, 0 to 1.
    const auto region = loopRegionFor (index == -1 ? juce::String() : path);
    pianoRoll->setLoopRegionNormalized (region ? region->first : 0.0f, region ? region->second : 1.0f);
}

void MultitrackSplitterModal::wirePianoRoll()
{
    // The modal may be gone when the queued message runs, so the lambda holds a SafePointer and
    // checks it first.
    pianoRoll->onClose = [safe = juce::Component::SafePointer (this)] {
        // The view is still inside its own close: let it return before it goes.
        juce::MessageManager::callAsync ([safe] {
            if (safe == nullptr)
                return;
            safe->pianoRoll.reset();
            safe->pianoRollIndex = -2;
        });
    };
    pianoRoll->onPlayStop = [this] {
        // With -2, or an index past the last card, neither branch runs and the key does nothing.
        const int index = pianoRollIndex;
        if (index == -1)
            playingIndex == -1 ? handleStopPlayback() : handlePlayOriginal();
        else if (index >= 0 && index < channelCards.size())
            playingIndex == index ? handleStopPlayback() : handlePlayChannel (index);
    };
    pianoRoll->onSeek = [this] (double fraction) {
        if (auto* engine = services.playbackEngine; engine != nullptr && (engine->duration.load() > 0.0 || source.durationSeconds > 0.0))
            engine->setPosition (secondsAtPlace (fraction));
    };
    pianoRoll->onNextFile = [this] { pianoRollStep (1); };
    pianoRoll->onPreviousFile = [this] { pianoRollStep (-1); };
    pianoRoll->onLoopRegionChanged = [this] (double, double, bool whole, float start, float end) {
        pianoRollLoopChanged (whole, start, end);
    };
}

void MultitrackSplitterModal::pianoRollStep (int step)
{
    const int next = pianoRollIndex + step;
    // The first test is for a closed view: -2 + 1 is -1, which would pass the range check and open
    // the source.
    if (pianoRollIndex < -1 || next < -1 || next >= channelCards.size())
        return;
    if (next == -1)
    {
        openPianoRollModal (sourceFilePath, -1);
        handlePlayOriginal();
        return;
    }
    // A part without a file path is not skipped over: the view and the playback stay as they are.
    if (const auto path = partFilePath (next); path.isNotEmpty())
    {
        openPianoRollModal (path, next);
        handlePlayChannel (next);
    }
}

void MultitrackSplitterModal::pianoRollLoopChanged (bool whole, float start, float end)
{
    if (pianoRollIndex == -1)
        whole ? clearSourceLoopRegion() : setSourceLoopRegion (start, end);
    else if (pianoRollIndex >= 0)
        setPartLoopRegion (pianoRollIndex, whole ? std::nullopt : std::optional (std::pair (start, end)));
}

//==============================================================================
void MultitrackSplitterModal::beginSeparatorDrag (int mouseX)
{
    isDraggingSeparator = true;
    dragStartX = mouseX;
    dragStartWidth = leftPanelWidth;
}

void MultitrackSplitterModal::dragSeparatorTo (int mouseX)
{
    if (! isDraggingSeparator)
        return;
    // Measured from the press and not from the last move, so clamping loses nothing: with width
    // 400 pressed at x 500, x 750 gives 650, held at 600, and going back to x 650 gives 550.
    leftPanelWidth = juce::jlimit (280, 600, dragStartWidth + mouseX - dragStartX);
    resized();
    repaint();
}

void MultitrackSplitterModal::endSeparatorDrag()
{
    if (! isDraggingSeparator)
        return;
    isDraggingSeparator = false;
    if (auto* config = services.configManager)
    {
        // The whole configuration is read, one field changed and the whole saved, so the other
        // settings keep their values.
        auto c = config->getConfiguration();
        c.splitterLeftPanelWidth = leftPanelWidth;
        config->saveConfiguration (c);
        LogManager::debug ("MultitrackSplitter: Panel resized to " + juce::String (leftPanelWidth) + "px");
    }
}
