/*
 * Plays the source or one variation at a time, either by sending the file to connected plug-ins or
 * through the engine, and draws the playhead from the positions reported back. Both play handlers
 * stop what is sounding, set the playing state and then call startAudition(), which picks the
 * route; if that fails, handleStopPlayback() undoes the state. Reports enter at positionChanged()
 * and go through followProgress() to showProgress(), which works in fractions of the picture
 * rather than seconds. The startingAudition flag keeps stop notices caused by this window's own
 * engine calls from ending an audition.
 */
#include "VariationsModal.h"

#include "link/AppIPCServer.h"
#include "playback/AudioOutputManager.h"
#include "playback/LoopRegionSync.h"
#include "table/DragOperationHandler.h"

// Audition: one file at a time, through the plug-ins in the DAW or through the engine.

std::optional<std::pair<float, float>> VariationsModal::loopRegionFor (const juce::String& path) const
{
    // A region set on the file's own card wins. Otherwise the source's region serves as fallback
    // for variations too, which works because regions are fractions and not seconds.
    if (const auto found = cardLoopRegions.find (path); found != cardLoopRegions.end())
        return found->second;
    const auto region = LoopRegionSync::pluginRegionFor (sourcePath);
    if (region.enabled)
        return std::make_pair (region.start, region.end);
    return std::nullopt;
}

void VariationsModal::applyLoopRegionToPlayback()
{
    if (currentPlaybackFile.isEmpty())
        return;
    const auto region = loopRegionFor (currentPlaybackFile);
    if (usesPluginRoute())
    {
        services.ipcServer->sendLoopRegionUpdateNormalized (currentPlaybackFile, region ? region->first : 0.0f,
                                                            region ? region->second : 1.0f, region.has_value());
        return;
    }
    auto* engine = services.engine;
    if (engine == nullptr)
        return;
    // With a region but a duration of 0, the engine's loop is left as it was, since a fraction has
    // no place in seconds yet.
    const auto duration = engine->duration.load();
    if (! region)
        engine->clearLoopRegion();
    else if (duration > 0.0)
    {
        // Places on the picture, whose time follows the file's tempo map.
        const auto start = juce::jlimit (0.0, duration, engine->positionAtFraction (region->first));
        // The end is limited from below by the start, so the region can't run backwards: with a
        // start at 6 s and an end that maps to 5 s, both become 6 s.
        engine->setLoopRegion (start, juce::jlimit (start, duration, engine->positionAtFraction (region->second)));
    }
}

bool VariationsModal::pluginOutput() const
{
    return services.outputs != nullptr && services.outputs->getOutputMode() == AudioOutputManager::Plugin;
}

bool VariationsModal::usesPluginRoute() const
{
    // Stricter than pluginOutput(): plug-in mode with no plug-in connected gives false here, and
    // startAudition() then uses the engine.
    return pluginOutput() && services.ipcServer != nullptr && services.ipcServer->getConnectedPluginCount() > 0;
}

bool VariationsModal::startAudition (const juce::String& path)
{
    if (usesPluginRoute())
        return startOnPlugins (path);
    if (services.engine == nullptr || ! juce::File (path).existsAsFile())
        return false;
    const juce::ScopedValueSetter<bool> starting (startingAudition, true);
    services.engine->setModalPlaybackMode (true, this);
    services.engine->startPlayback (path);
    currentPlaybackFile = path;
    // Must follow the assignment of currentPlaybackFile, because applyLoopRegionToPlayback()
    // returns at once while that is empty.
    applyLoopRegionToPlayback();
    return true;
}

// Call only when usesPluginRoute() is true: ipcServer and outputs are used below without a null
// check.
bool VariationsModal::startOnPlugins (const juce::String& path)
{
    juce::MidiFile midi;
    // The file is read before any state changes or commands go out, so an unreadable one returns
    // false without disturbing the plug-ins.
    if (! juce::File (path).existsAsFile() || ! DragOperationHandler::readMidiFile (juce::File (path), midi))
        return false;
    if (services.engine != nullptr)
        services.engine->setModalPlaybackMode (true, this); // the plug-ins' progress comes to this window
    currentPlaybackFile = path;
    auto& server = *services.ipcServer;
    server.sendStopCommand();
    juce::Thread::sleep (50); // the plug-ins let go of the old file first
    server.sendMidiFileToAllPlugins (path, midi);
    applyLoopRegionToPlayback();
    const auto region = loopRegionFor (path);
    // Playback begins at the loop's start. A region of 0.25 to 0.5 sends a seek to 0.25 before the
    // play command, and the playhead jumps there without waiting for a report.
    const auto start = region ? juce::jlimit (0.0f, 1.0f, region->first) : 0.0f;
    if (start > 0.0f)
        server.sendSeekCommand (start);
    server.sendPlayCommand();
    services.outputs->pluginPlaybackActive = true;
    playheadGlide.jumpTo (start);
    showProgress (start);
    return true;
}

void VariationsModal::handlePlayVariation (int index)
{
    if (! isValidIndex (index))
        return;
    // Read before handleStopPlayback(), which resets the index to -1. Playing the card that
    // already sounds therefore only stops it.
    const auto wasPlaying = playingVariationIndex == index;
    handleStopPlayback();
    if (wasPlaying)
        return;
    playingVariationIndex = index;
    variations[(size_t) index].isPlaying = true;
    if (index < variationCards.size())
        variationCards[index]->setPlaying (true);
    if (! startAudition (variations[(size_t) index].filePath))
        handleStopPlayback();
}

void VariationsModal::toggleOriginalPlayback()
{
    const auto wasPlaying = playingOriginal;
    handleStopPlayback();
    // The source is checked only when playback is about to start, so stopping it works even if it
    // may no longer be read.
    if (wasPlaying || ! sourceMayBeRead (": nothing was played"))
        return;
    playingOriginal = true;
    configureOriginalGutter();
    setSourceBorders (true);
    if (! startAudition (sourcePath))
        handleStopPlayback();
}

void VariationsModal::setSourceBorders (bool playing)
{
    const juce::Colour border (playing ? VariationCard::playingBorder : VariationCard::idleBorder);
    originalThumbnail.setBorderColour (border);
    originalGutter.setBorderColour (border);
}

void VariationsModal::handleStopPlayback()
{
    // Taken before the state is reset below. It limits the engine stop to auditions this window
    // started, while the plug-ins get their stop command whenever plug-in output is selected.
    const auto anything = playingOriginal || playingVariationIndex >= 0;
    if (isValidIndex (playingVariationIndex))
    {
        variations[(size_t) playingVariationIndex].isPlaying = false;
        if (playingVariationIndex < variationCards.size())
            variationCards[playingVariationIndex]->setPlaying (false);
    }
    playingVariationIndex = -1;
    playingOriginal = false;
    currentPlaybackFile.clear();
    playheadGlide.reset();
    // The timer is shared with the flash and with a generation run, so it stops only when neither
    // is active.
    if (flashFrames == 0 && ! generating)
        stopTimer();
    originalThumbnail.setPlaybackProgress (-1.0f);
    configureOriginalGutter();
    setSourceBorders (false);
    if (pluginOutput())
    {
        if (services.ipcServer != nullptr)
            services.ipcServer->sendStopCommand();
        services.outputs->pluginPlaybackActive = false;
    }
    if (anything && services.engine != nullptr)
    {
        const juce::ScopedValueSetter<bool> stopping (startingAudition, true);
        services.engine->stop();
        services.engine->setModalPlaybackMode (false, nullptr);
    }
}

void VariationsModal::positionChanged (double position, double)
{
    // The plug-ins report a fraction of the file, the engine seconds, which go to the
    // place on the picture where the file's tempo map puts them.
    if (pluginOutput())
        followProgress ((float) juce::jlimit (0.0, 1.0, position));
    else if (services.engine != nullptr && services.engine->duration.load() > 0.0)
        followProgress ((float) services.engine->fractionAtPosition (position));
    else if (const auto duration = playingLength(); duration > 0.0)
        followProgress ((float) juce::jlimit (0.0, 1.0, position / duration));
}

void VariationsModal::followProgress (float fraction)
{
    // A report can arrive after the stop; without this check it would start the timer again with
    // nothing playing.
    if (! playingOriginal && ! isValidIndex (playingVariationIndex))
        return;
    // A run's timer changes its phrase every 6 s: during a run the playhead steps as reported.
    if (generating)
    {
        // Returning early also keeps startTimer() below from replacing the run's own interval.
        playheadGlide.jumpTo (fraction);
        showProgress (fraction);
        return;
    }
    if (playheadGlide.report (fraction))
        showProgress ((float) playheadGlide.shown());
    startTimer ((int) PlayheadGlide::tickMs);
}

double VariationsModal::playingLength() const
{
    // The engine's loaded length comes first; the stored durations serve only while it has none.
    const auto loaded = services.engine != nullptr ? services.engine->duration.load() : 0.0;
    if (loaded > 0.0)
        return loaded;
    return playingOriginal || ! isValidIndex (playingVariationIndex) ? sourceDuration
                                                                     : variations[(size_t) playingVariationIndex].durationSeconds;
}

void VariationsModal::showProgress (float fraction)
{
    if (playingOriginal)
        originalThumbnail.setPlaybackProgress (fraction);
    else if (juce::isPositiveAndBelow (playingVariationIndex, variationCards.size()))
        variationCards[playingVariationIndex]->setPlaybackProgress (fraction);
    if (pianoRoll != nullptr && (pianoRollIndex == playingVariationIndex || (pianoRollIndex == -1 && playingOriginal)))
        pianoRoll->setPlayhead (fraction);
}

void VariationsModal::playbackStopped()
{
    if (! startingAudition)
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<VariationsModal> (this)] {
            // By the time this runs the window may be gone or another audition may have started,
            // so both the pointer and the engine's state are checked again.
            if (safe != nullptr && safe->services.engine != nullptr && safe->services.engine->getPlayState() == PlaybackEngine::Stopped)
                safe->handleStopPlayback();
        });
}

void VariationsModal::playbackFinished()
{
    playbackStopped();
}

void VariationsModal::seekPlaying (int index, double position)
{
    // Index -1 means the source. A seek from a card that isn't playing is ignored.
    const auto playing = index == -1 ? playingOriginal
                                     : index == playingVariationIndex && isValidIndex (index) && variations[(size_t) index].isPlaying;
    if (! playing)
        return;
    if (usesPluginRoute())
        return services.ipcServer->sendSeekCommand (position);
    auto* engine = services.engine;
    if (engine == nullptr)
        return;
    // The position is a fraction, but the engine wants seconds. Without a loaded duration the
    // tempo map is left out and the step is linear: 0.25 of 8 s gives 2 s.
    if (engine->duration.load() > 0.0)
        engine->setPosition (engine->positionAtFraction (position));
    else if (const auto duration = playingLength(); duration > 0.0)
        engine->setPosition (position * duration);
}

void VariationsModal::seekBy (double fractionOfLength)
{
    auto* engine = services.engine;
    if (engine == nullptr || ! (playingOriginal || playingVariationIndex >= 0))
        return;
    // The limit keeps a jump inside the file: at 7.5 s of 8 s, a step of 0.1 would reach 8.3 s and
    // ends at 8 s.
    if (const auto length = playingLength(); length > 0.0)
        engine->setPosition (juce::jlimit (0.0, length, engine->getPosition() + fractionOfLength * length));
}
