/*
 * Holds the stack's shared rules: what sounds, how far the loop has run, what a change to the
 * settings restarts, and how long a bar lasts. The playing flag, active scope and live columns
 * describe the current playback, while the pending launch waits beside it. A settings change goes
 * through a refresh that starts the current scope again at a given phase. Work posted for later
 * tests a shared destroyed flag before it touches the coordinator.
 */
#include "stack/MidiStackCoordinator.h"

#include "config/LogManager.h"
#include "library/drives/AwayPlaces.h"
#include "link/AppIPCServer.h"
#include "link/ProgressCoordinator.h"
#include "playback/AudioOutputManager.h"
#include "playback/PlaybackEngine.h"

#include <mutex>
#include <thread>

MidiStackCoordinator::MidiStackCoordinator (AppIPCServer& ipcServer, SqliteDatabase& libraryDatabase)
    : ipc (ipcServer), database (libraryDatabase), clockMs ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    LogManager::info ("MidiStackCoordinator created");

    // The callbacks hold their own reference to the flag, so they can test it without going
    // through a coordinator that may be gone.
    auto flag = destroyedFlag;
    ipc.onSwapFailed = [this, flag] (juce::String pluginId, IpcProtocol::SwapFailedPayload failure) {
        if (! flag->load())
            handleSwapFailed (pluginId, failure);
    };
    ipc.onSwapDone = [this, flag] (juce::String pluginId, juce::uint32 swapId, double oldTick) {
        if (! flag->load())
            applyPendingSwapNotify (pluginId, swapId, oldTick);
    };

    // Posted rather than called, so the sweeps run from the message loop after construction
    // instead of delaying it.
    postToMessageThread ([this] {
        sweepOrphanedStackFiles();
        sweepDragExports();
    });
}

MidiStackCoordinator::~MidiStackCoordinator()
{
    // Set before anything is torn down, so a posted function or plug-in callback arriving later
    // returns without using members.
    destroyedFlag->exchange (true);
    inputAdapter.reset();
    LogManager::info ("MidiStackCoordinator destroyed");
}

//==============================================================================
void MidiStackCoordinator::postToMessageThread (std::function<void()> fn) const
{
    auto flag = destroyedFlag;
    juce::MessageManager::callAsync ([flag, fn = std::move (fn)] {
        if (! flag->load())
            fn();
    });
}

void MidiStackCoordinator::runOnWorker (std::function<void()> fn)
{
    workers.addJob (std::move (fn));
}

void MidiStackCoordinator::runLaunchJob (std::function<void()> fn)
{
    launchWorker.addJob (std::move (fn));
}

juce::uint32 MidiStackCoordinator::nextRandom()
{
    // JUCE's system random generator is one shared object without locking of its own, so the lock
    // is static too and covers callers on every thread.
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard (lock);
    return (juce::uint32) juce::Random::getSystemRandom().nextInt();
}

void MidiStackCoordinator::updateControllerLights()
{
    if (inputAdapter != nullptr)
        inputAdapter->updateLEDs();
}

int MidiStackCoordinator::currentOutputMode() const
{
    return audioOutput != nullptr ? (int) audioOutput->getOutputMode() : (int) AudioOutputManager::Plugin;
}

//==============================================================================
bool MidiStackCoordinator::isRowAudible (int row) const
{
    // One soloed row anywhere makes solo decide for all four: with row 2 soloed, an unmuted row 0
    // is silent, and a row both muted and soloed is heard. Mute counts only when nothing is
    // soloed.
    bool anySolo = false;
    for (auto s : model.rowSoloed)
        anySolo = anySolo || s;
    return anySolo ? model.rowSoloed[(size_t) row] : ! model.rowMuted[(size_t) row];
}

bool MidiStackCoordinator::isCellSounding (int row, int column) const
{
    // The row is range-checked before it indexes the array. The column is only compared, so any
    // value is acceptable.
    if (! playing || row < 0 || row > 3 || rowsLeftOut[(size_t) row])
        return false;
    // The whole-grid scope follows the model's active variations; the other scopes follow the
    // columns recorded at launch. Mute and solo play no part in this answer.
    if (activeScope == PlaybackScope::All)
        return model.activeVariation[(size_t) row] == column;
    if (activeScope == PlaybackScope::LiveCells || activeScope == PlaybackScope::Column)
        return liveColumns[(size_t) row] == column;
    return false;
}

juce::String MidiStackCoordinator::whyCellIsLeftOut (const MidiStack::Cell& cell)
{
    return cell.isEmpty() ? juce::String() : AwayPlaces::refusalOf (cell.filePath);
}

juce::String MidiStackCoordinator::cellName (int row, int column) const
{
    // Both indices are clamped, so an invalid cell still gets a name: column 2 gives "C", column
    // -1 gives "A".
    return model.rowLabels[(size_t) juce::jlimit (0, 3, row)] + " " + juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 3, column)));
}

void MidiStackCoordinator::tellCellsLeftOut (const juce::StringArray& leftOutWhy, const juce::String& ending)
{
    if (leftOutWhy.isEmpty())
        return;
    // The window shows those rows silent, as the output plays them.
    const auto text = leftOutWhy.joinIntoString ("; ") + (ending.isNotEmpty() ? ending : leftOutWhy.size() == 1 ? ": it was left out of what plays"
                                                                                                                : ": they were left out of what plays");
    LogManager::info ("MidiStack: " + text);
    if (onPlaybackNotice)
        onPlaybackNotice (text);
}

float MidiStackCoordinator::getPlaybackProgress() const
{
    if (! playing)
        return 0.0f;

    // In plug-in mode the reported progress is preferred over the local clock. When the report
    // belongs to another mode, the clock calculation below is used.
    if (audioOutput != nullptr && audioOutput->getOutputMode() == AudioOutputManager::Plugin && progressCoordinator != nullptr)
    {
        const auto data = progressCoordinator->getCurrentProgress();
        if (data.mode == PlaybackMode::Plugin)
            return juce::jlimit (0.0f, 1.0f, data.progress);
    }

    const double now = nowMs();
    const double length = loopEndMs - loopStartMs;
    if (length <= 0.0 || now < loopStartMs)
        return 0.0f;
    // The remainder folds elapsed time into one loop: a loop from 1000 to 5000 ms read at 10000 ms
    // gives 9000 mod 4000 = 1000, so 0.25. The checks above exclude a zero length and a loop that
    // starts in the future.
    return (float) (std::fmod (now - loopStartMs, length) / length);
}

void MidiStackCoordinator::dropPending (bool advanceBuildGeneration)
{
    // Advancing the counters makes results already on their way out of date; stopping the timer
    // alone wouldn't reach them.
    ++pendingGeneration;
    if (advanceBuildGeneration)
        buildGeneration->fetch_add (1);

    // Read before the reset wipes it, so listeners are told only when something was really
    // dropped. They're called last and therefore see the cleared state.
    const bool wasPending = pending.kind != LaunchNone || pending.payload != nullptr;
    pending = PendingTransport{};

    if (boundaryTimer != nullptr)
        boundaryTimer->stopTimer();

    if (wasPending && onStateChanged)
        onStateChanged();
}

void MidiStackCoordinator::clearAllPending()
{
    dropPending (true);
}

void MidiStackCoordinator::refreshByScope (float phase)
{
    switch (activeScope)
    {
    case PlaybackScope::All:
        playAllImmediate (phase);
        break;
    case PlaybackScope::Column:
        // A column scope without a column has nothing to restart; only the controller lights are
        // updated.
        if (activeColumn >= 0)
            playColumnImmediate (activeColumn, phase);
        break;
    case PlaybackScope::LiveCells:
        rebuildLiveCellPlayback (phase);
        break;
    case PlaybackScope::None:
        break;
    }
    updateControllerLights();
}

void MidiStackCoordinator::refreshLivePlaybackImmediate (float startPhase)
{
    refreshByScope (startPhase);
}

void MidiStackCoordinator::setGlobalKeyShift (const GlobalKeyShiftSnapshot& snapshot)
{
    // An unchanged snapshot returns early, so sending the same settings again neither cancels a
    // pending launch nor restarts playback.
    if (snapshot == globalKeyShift)
        return;

    globalKeyShift = snapshot;
    LogManager::info ("MidiStack KeyShift: global snapshot updated enabled=" + juce::String (snapshot.enabled ? 1 : 0) + " algo=" + snapshot.algorithm + " target=" + juce::String (snapshot.targetRoot) + " scale=" + snapshot.scale + " foreign=" + snapshot.foreignNotesMode);
    if (onKeyShiftChanged)
        onKeyShiftChanged();

    // The pending launch is dropped before the rebuild, as its merge may have been made with the
    // old shift. Passing the current progress lets the loop go on from where it was.
    clearAllPending();
    if (playing)
        refreshByScope (getPlaybackProgress());
}

void MidiStackCoordinator::toggleVivarOra()
{
    vivarOraEnabled = ! vivarOraEnabled;
    LogManager::info (juce::String ("MidiStack VivarOra: ") + (vivarOraEnabled ? "enabled" : "disabled"));
    if (onVivarOraChanged)
        onVivarOraChanged();
    // Phase zero restarts the loop from its beginning, whereas a key shift change keeps the
    // position.
    if (playing)
        refreshByScope (0.0f);
}

//==============================================================================
double MidiStackCoordinator::launchTempo() const
{
    if (playbackEngine == nullptr)
        return model.masterTempo;
    // The speed multiplier applies to whichever tempo is chosen: 120 BPM at 1.5 launches at 180.
    // Without an engine the model's tempo is returned unscaled.
    const double base = playbackEngine->isMasterTempoEnabled() ? playbackEngine->getMasterTempoBpm() : model.masterTempo;
    return base * playbackEngine->getSpeedMultiplier();
}

double MidiStackCoordinator::barMs() const
{
    const double tempo = launchTempo();
    // A bar is taken as four beats, so 120 BPM gives 2000 ms. A tempo of zero or less gives 0,
    // which callers must not use as a divisor.
    return tempo > 0.0 ? 60000.0 / tempo * 4.0 : 0.0;
}
