#include "PluginProcessor.h"

#include "ApplicationProbe.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
juce::String buildStamp()
{
    return juce::String (__DATE__) + " " + __TIME__;
}

juce::String executablePath()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
}

std::atomic<int> liveInstances{0};

int noteIndex (int channel, int note) noexcept
{
    return (channel - 1) * 128 + note;
}

const char* modeName (int mode) noexcept
{
    return mode == 1 ? "Beat" : (mode == 2 ? "Bar" : "Immediate");
}

// A host position this close to a beat or bar line counts as on it.
constexpr double gridTolerance = 0.001;

/** Hands on the events of the played tracks that are due and before the end tick, all
    tracks merged in time order and, at one tick, the note-offs first: a note that ends
    where another track strikes its key again ends before that note-on. Each track's own
    order is kept. */
template <typename Due, typename Emit>
void forEachInWindow (const PlaybackFile& file, Due due, double endTick, Emit emit) noexcept
{
    const size_t tracks = std::min (file.tracks.size(), (size_t) PlaybackFile::maxPlayedTracks);
    std::array<size_t, PlaybackFile::maxPlayedTracks> next{}, last{};
    for (size_t t = 0; t < tracks; ++t)
    {
        const auto& events = file.tracks[t];
        size_t i = 0;
        while (i < events.size() && events[i].tick < endTick && ! due (events[i].tick))
            ++i;
        size_t j = i;
        while (j < events.size() && events[j].tick < endTick)
            ++j;
        next[t] = i;
        last[t] = j;
    }

    for (;;)
    {
        const PlaybackFile::Event* first = nullptr;
        size_t from = 0;
        for (size_t t = 0; t < tracks; ++t)
        {
            if (next[t] == last[t])
                continue;
            const auto& e = file.tracks[t][next[t]];
            if (first == nullptr || e.tick < first->tick || (e.tick == first->tick && e.isNoteOff() && ! first->isNoteOff()))
            {
                first = &e;
                from = t;
            }
        }
        if (first == nullptr)
            return;
        ++next[from];
        emit (*first);
    }
}
} // namespace

//==============================================================================
TessaroConnectorPluginAudioProcessor::TessaroConnectorPluginAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    const auto log = PluginLogManager::getInstance();
    debugLogging = log->isDebugEnabled();
    wallClock = [] { return juce::Time::currentTimeMillis(); };

    // A version-4 UUID as 32 lowercase hex digits.
    instanceId = juce::Uuid().toString();
    logTag = "[" + instanceId.substring (0, 8) + "] ";
    ++liveInstances;
    pendingEvents.ensureSize (8192);
    pendingCarry.ensureSize (8192);

    ipcManager = std::make_unique<IPCManager> (*this);

    log->writeLog (PluginLogManager::INFO, logTag + "Tessaro Connector Plugin initialized - ID: " + instanceId);
    log->writeLog (PluginLogManager::INFO,
                   logTag + "[BUILD] Compiled: " + buildStamp() + " | SeekRemap: YES | LoopPreferenceDiagnostics: YES | Executable: " + executablePath());
    if (log->isDebugEnabled())
    {
        log->writeLog (PluginLogManager::DEBUG, logTag + "Instance ID: " + instanceId);
        log->writeLog (PluginLogManager::DEBUG,
                       logTag + "JUCE version: " + juce::String (JUCE_MAJOR_VERSION) + "." + juce::String (JUCE_MINOR_VERSION));
    }

    applicationProbe = std::make_unique<ApplicationProbe>();
    checkStandaloneAppStatus();
    startTimer (250);
}

TessaroConnectorPluginAudioProcessor::~TessaroConnectorPluginAudioProcessor()
{
    stopTimer();
    if (ipcManager != nullptr)
        ipcManager->autoReconnect = false;

    drainAudioLog();
    TESSARO_PLUGIN_LOG_DEBUG (logTag + "Tessaro Connector Plugin destroyed - Instance ID: " + instanceId);
    TESSARO_PLUGIN_LOG_DEBUG (logTag + "Plugin shutdown complete");
    // Instances in one host share the log; it closes with the last of them.
    if (--liveInstances == 0)
        PluginLogManager::shutdown();

    ipcManager.reset();
    applicationProbe.reset();

    // The audio thread has stopped: every file still held goes now.
    Command command;
    while (commands.pop (command))
        delete command.file;
    drainRetiredFiles();
    publishedCurrent = nullptr;
    delete current;
    delete queued;
}

//==============================================================================
void TessaroConnectorPluginAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto log = PluginLogManager::getInstance();
    log->writeLog (PluginLogManager::INFO, logTag + "DAW preparing plugin - Sample rate: " + juce::String (sampleRate, 1) + "Hz");

    juce::PluginHostType host;
    auto hostName = juce::String (host.getHostDescription());
    if (hostName.isEmpty())
        hostName = "Unknown";

    if (log->isDebugEnabled())
    {
        log->writeLog (PluginLogManager::DEBUG,
                       logTag + "prepareToPlay called - Sample Rate: " + juce::String (sampleRate) + ", Buffer Size: " + juce::String (maximumExpectedSamplesPerBlock));
        log->writeLog (PluginLogManager::DEBUG, logTag + "DAW detection starting...");
        log->writeLog (PluginLogManager::DEBUG, logTag + "DAW: " + hostName);
    }

    const auto binary = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    log->writeLog (PluginLogManager::INFO, logTag + "Plugin path: " + binary.getFullPathName());
    log->writeLog (PluginLogManager::INFO, logTag + "Plugin binary date: " + binary.getLastModificationTime().toString (true, true));
    if (log->isDebugEnabled())
        log->writeLog (PluginLogManager::DEBUG, logTag + "Compilation date: " + buildStamp());

    // Set while the audio thread is not running (the host's contract for prepareToPlay).
    if (sampleRate > 0.0)
        currentSampleRate = sampleRate;

    checkStandaloneAppStatus();
}

void TessaroConnectorPluginAudioProcessor::checkStandaloneAppStatus()
{
    if (applicationProbe != nullptr)
        applicationProbe->check();
}

juce::AudioProcessorEditor* TessaroConnectorPluginAudioProcessor::createEditor()
{
    return new TessaroVST3Editor (*this);
}

void TessaroConnectorPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::uint8 byte = persistedFlag.load() ? 1 : 0;
    destData.replaceAll (&byte, 1);
}

void TessaroConnectorPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    persistedFlag = data != nullptr && sizeInBytes > 0 && static_cast<const juce::uint8*> (data)[0] != 0;
}

bool TessaroConnectorPluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    return input == juce::AudioChannelSet::stereo() || input.isDisabled();
}

juce::String TessaroConnectorPluginAudioProcessor::getCurrentFileName() const
{
    const auto* file = publishedCurrent.load();
    return file != nullptr ? file->name : juce::String();
}

int TessaroConnectorPluginAudioProcessor::getCurrentTrackCount() const
{
    const auto* file = publishedCurrent.load();
    return file != nullptr ? file->numTracks : 0;
}

//==============================================================================
// Message thread

void TessaroConnectorPluginAudioProcessor::post (const Command& command)
{
    drainRetiredFiles();
    if (! commands.push (command))
    {
        // The audio thread has not run for a long time; the command cannot wait.
        delete command.file;
        TESSARO_PLUGIN_LOG_INFO (logTag + "Command dropped - audio processing is not running");
    }
}

void TessaroConnectorPluginAudioProcessor::drainRetiredFiles()
{
    PlaybackFile* file = nullptr;
    while (retiredFiles.pop (file))
        delete file;
}

void TessaroConnectorPluginAudioProcessor::drainAudioLog()
{
    LogLine line;
    if (audioLog.isEmpty())
        return;

    const auto log = PluginLogManager::getInstance();
    while (audioLog.pop (line))
        log->writeLog (line.level, logTag + juce::String::fromUTF8 (line.text), line.timeMs);
}

void TessaroConnectorPluginAudioProcessor::setReceivedMidiFile (const juce::String& path,
                                                                const juce::MidiFile& file,
                                                                const juce::String& displayName,
                                                                const juce::String& sourcePath)
{
    if (file.getNumTracks() == 0)
    {
        TESSARO_PLUGIN_LOG_DEBUG (logTag + "ERROR: Received invalid MIDI file with no tracks");
        return;
    }

    if (debugLogging)
    {
        int events = 0;
        for (int t = 0; t < file.getNumTracks(); ++t)
            events += file.getTrack (t)->getNumEvents();

        const auto format = (int) file.getTimeFormat();
        const double rawBeats = format > 0 ? getMidiEndTick (file) / format : 0.0;
        const double appBeats = 4.0 * appBars.load();
        if (appBeats > 0.0 && rawBeats > appBeats + 1.0)
            TESSARO_PLUGIN_LOG_DEBUG (logTag + "MIDI EoT length check: " + displayName + " | app=" + juce::String (appBeats, 3) + " beats raw=" + juce::String (rawBeats, 3) + " beats events=" + juce::String (events));
    }

    Command command;
    command.type = Command::fileReceived;
    command.file = PlaybackFile::fromMidiFile (file, path, displayName, sourcePath).release();
    command.flag = queuedLoopPlaybackEnabled.exchange (true);
    post (command);
}

void TessaroConnectorPluginAudioProcessor::startPlayback()
{
    Command command;
    command.type = Command::start;
    command.timeMs = wallClock();
    post (command);
    TESSARO_PLUGIN_LOG_DEBUG (logTag + "=== Start Playback Requested ===");
}

void TessaroConnectorPluginAudioProcessor::stopPlayback()
{
    Command command;
    command.type = Command::stop;
    post (command);
}

void TessaroConnectorPluginAudioProcessor::pausePlayback()
{
    Command command;
    command.type = Command::pause;
    post (command);
}

void TessaroConnectorPluginAudioProcessor::forceSync()
{
    Command command;
    command.type = Command::forceSync;
    post (command);
}

void TessaroConnectorPluginAudioProcessor::seekToPosition (double normalizedPosition)
{
    TESSARO_PLUGIN_LOG_DEBUG (logTag + "=== Seek To Position ===");
    TESSARO_PLUGIN_LOG_DEBUG (logTag + "Normalized position: " + juce::String (normalizedPosition, 6));

    const double value = juce::jlimit (0.0, 1.0, std::isfinite (normalizedPosition) ? normalizedPosition : 0.0);
    const auto now = wallClock();
    const auto elapsed = now - lastSeekRequestMs;

    if (lastSeekRequestMs > 0 && elapsed <= 99 && std::abs (value - lastSeekNormalized) < 0.000001)
    {
        TESSARO_PLUGIN_LOG_DEBUG (logTag + "[SEEK] Ignored duplicate (dt=" + juce::String (elapsed) + "ms, norm=" + juce::String (value, 6) + ")");
        return;
    }

    lastSeekRequestMs = now;
    lastSeekNormalized = value;

    Command command;
    command.type = Command::seek;
    command.a = value;
    command.timeMs = now;
    post (command);
}

void TessaroConnectorPluginAudioProcessor::armSwapAtNextBar (juce::uint32 expectedTicks,
                                                             juce::uint32 launchMask,
                                                             juce::uint32 swapIdentifier)
{
    Command command;
    command.type = Command::armSwap;
    command.u1 = expectedTicks;
    command.u2 = launchMask;
    command.u3 = swapIdentifier;
    post (command);
    TESSARO_PLUGIN_LOG_DEBUG (logTag + "[MidiStack] ARM_SWAP_AT_NEXT_BAR armed | expectedTicks=" + juce::String (expectedTicks) + " launchMask=0x" + juce::String::toHexString ((juce::int64) launchMask) + " swapId=" + juce::String (swapIdentifier));
}

void TessaroConnectorPluginAudioProcessor::refuseReceivedFile (IpcProtocol::FileRefusal reason)
{
    Command command;
    command.type = Command::fileRefused;
    command.u1 = (juce::uint32) reason;
    post (command);
}

void TessaroConnectorPluginAudioProcessor::applyLoopRegionUpdate (bool enabled,
                                                                  double startBeats,
                                                                  double endBeats,
                                                                  double fileLengthBeats)
{
    Command command;
    command.type = Command::loopRegion;
    command.flag = enabled;
    command.a = startBeats;
    command.b = endBeats;
    command.c = fileLengthBeats;
    post (command);
}

void TessaroConnectorPluginAudioProcessor::runTimerTick()
{
    drainAudioLog();
    drainRetiredFiles();

    auto* ipc = ipcManager.get();
    const bool connected = ipc != nullptr && ipc->isConnected.load();

    if (connected != lastConnectionState)
    {
        lastConnectionState = connected;
        TESSARO_PLUGIN_LOG_INFO (logTag + "Connection state changed: " + juce::String (connected ? "Connected" : "Disconnected"));
    }

    // Shared by every instance in the process: they only thin the log.
    static int pluginHeartbeatCount = 0;
    static int heartbeatCheckCount = 0;

    if (connected)
    {
        ++pluginHeartbeatCount;
        ipc->sendMessage (IPCManager::MessageType::TEXT_COMMAND,
                          IpcProtocol::pluginHeartbeatText,
                          std::strlen (IpcProtocol::pluginHeartbeatText));
        if (pluginHeartbeatCount % 100 == 0)
            TESSARO_PLUGIN_LOG_DEBUG (logTag + "Plugin sent heartbeat #" + juce::String (pluginHeartbeatCount) + " to app");

        const double now = ipc->now();
        const double timeSince = now - ipc->lastAppHeartbeatSeconds;
        if (++heartbeatCheckCount % 200 == 0)
            TESSARO_PLUGIN_LOG_DEBUG (logTag + "Heartbeat check #" + juce::String (heartbeatCheckCount) + ": currentTime=" + juce::String (now, 3) + ", lastHeartbeat=" + juce::String (ipc->lastAppHeartbeatSeconds, 3) + ", timeSince=" + juce::String (timeSince, 3) + "s");

        if (timeSince > 10.0)
        {
            TESSARO_PLUGIN_LOG_DEBUG (logTag + "Connection appears stale (no heartbeat for " + juce::String (timeSince, 1) + "s) - disconnecting");
            TESSARO_PLUGIN_LOG_DEBUG (logTag + "Debug: currentTime=" + juce::String (now, 3) + ", lastHeartbeat=" + juce::String (ipc->lastAppHeartbeatSeconds, 3));
            // Marked down first, so the loss that follows does not stop playback.
            ipc->isConnected = false;
            ipc->disconnect();
        }
        return;
    }

    if (ipc == nullptr || ! ipc->autoReconnect.load())
        return;

    const double now = ipc->now();
    if (now - ipc->lastReconnectAttemptSeconds < ipc->reconnectDelaySeconds)
        return;

    TESSARO_PLUGIN_LOG_DEBUG (logTag + "Reconnection attempt " + juce::String (ipc->reconnectAttempts + 1) + " (delay: " + juce::String (ipc->reconnectDelaySeconds, 1) + "s, no limit)");
    ipc->lastReconnectAttemptSeconds = now;

    if (! ipc->juce::InterprocessConnection::isConnected() && ! ipc->connectToApplication())
    {
        ++ipc->reconnectAttempts;
        ipc->reconnectDelaySeconds = juce::jmin (2.0 * ipc->reconnectDelaySeconds, 30.0);
        TESSARO_PLUGIN_LOG_DEBUG (logTag + "Reconnection failed - next attempt in " + juce::String (ipc->reconnectDelaySeconds, 1) + "s");
        return;
    }

    TESSARO_PLUGIN_LOG_INFO (logTag + "Reconnection successful - connection restored with Tessaro app");
    ipc->reconnectAttempts = 0;
    ipc->reconnectDelaySeconds = 1.0;
}

//==============================================================================
// Audio thread

void TessaroConnectorPluginAudioProcessor::logFromAudio (PluginLogManager::LogLevel level, const char* format, ...) noexcept
{
    if (level == PluginLogManager::DEBUG && ! debugEnabled())
        return;

    LogLine line;
    line.level = level;
    line.timeMs = wallClock();
    va_list args;
    va_start (args, format);
    std::vsnprintf (line.text, sizeof (line.text), format, args);
    va_end (args);
    audioLog.push (line);
}

void TessaroConnectorPluginAudioProcessor::retire (PlaybackFile* file) noexcept
{
    // Deleted on the message thread; if that thread is gone for good, the file leaks
    // rather than being freed here.
    if (file != nullptr)
        retiredFiles.push (file);
}

void TessaroConnectorPluginAudioProcessor::publishPosition() noexcept
{
    displayTickPosition.store (currentTickPosition, std::memory_order_relaxed);
}

void TessaroConnectorPluginAudioProcessor::emitEvent (juce::MidiBuffer& midi, const PlaybackFile::Event& event, int sample) noexcept
{
    midi.addEvent (event.bytes, event.size, sample);
    const int channel = event.channel();

    if (event.isNoteOn())
        activeNotes.set ((size_t) noteIndex (channel, event.bytes[1] & 0x7f));
    else if (event.isNoteOff())
        activeNotes.reset ((size_t) noteIndex (channel, event.bytes[1] & 0x7f));

    if (event.isController() && event.size >= 3 && event.bytes[1] == 64)
        sustainHeld[(size_t) channel] = event.bytes[2] >= 64;

    const auto kind = event.bytes[0] & 0xf0;
    if (kind == 0x80 || kind == 0x90 || kind == 0xb0)
        lastMidiOutputSeconds.store (juce::Time::getMillisecondCounterHiRes() / 1000.0, std::memory_order_relaxed);
}

void TessaroConnectorPluginAudioProcessor::releaseAllNotes (juce::MidiBuffer& midi, int sample) noexcept
{
    for (size_t i = 0; i < activeNotes.size(); ++i)
    {
        if (! activeNotes.test (i))
            continue;
        const juce::uint8 noteOff[3] = {(juce::uint8) (0x80 + i / 128), (juce::uint8) (i % 128), 0};
        midi.addEvent (noteOff, 3, sample);
    }
    activeNotes.reset();
}

void TessaroConnectorPluginAudioProcessor::releaseNotesEndingAtTheWrap (juce::MidiBuffer& midi, int sample) noexcept
{
    // Only a whole file plays on across its end; a loop region's notes end at its end.
    std::bitset<16 * 128> endedAfterTheWrap;
    if (current != nullptr && ! currentLoop.enabled)
    {
        for (const auto& events : current->tracks)
        {
            // A key the track holds at the cycle's end whose first event is a note-off: the
            // note goes on across the end, and that note-off ends it in the next pass.
            std::bitset<16 * 128> held, seen, endsFirst;
            for (const auto& event : events)
            {
                if (event.tick >= loopEndTick)
                    break;
                if (! event.isNoteOn() && ! event.isNoteOff())
                    continue;
                const auto index = (size_t) noteIndex (event.channel(), event.bytes[1] & 0x7f);
                if (! seen.test (index))
                {
                    seen.set (index);
                    endsFirst.set (index, event.isNoteOff());
                }
                held.set (index, event.isNoteOn());
            }
            endedAfterTheWrap |= held & endsFirst;
        }
    }

    const auto goesOn = activeNotes & endedAfterTheWrap;
    activeNotes &= ~endedAfterTheWrap;
    releaseAllNotes (midi, sample);
    activeNotes = goesOn;
}

void TessaroConnectorPluginAudioProcessor::addSilence (juce::MidiBuffer& midi, int sample, bool spaced) noexcept
{
    // All notes off, all sound off, reset controllers on every channel, then a note-off
    // for every note still sounding.
    for (int channel = 0; channel < 16; ++channel)
    {
        const juce::uint8 status = (juce::uint8) (0xb0 + channel);
        const juce::uint8 allNotesOff[3] = {status, 123, 0};
        const juce::uint8 allSoundOff[3] = {status, 120, 0};
        const juce::uint8 resetControllers[3] = {status, 121, 0};
        midi.addEvent (allNotesOff, 3, spaced ? 0 : sample);
        midi.addEvent (allSoundOff, 3, spaced ? 1 : sample);
        midi.addEvent (resetControllers, 3, spaced ? 2 : sample);
    }

    int position = spaced ? 3 : sample;
    for (size_t i = 0; i < activeNotes.size(); ++i)
    {
        if (! activeNotes.test (i))
            continue;
        const juce::uint8 noteOff[3] = {(juce::uint8) (0x80 + i / 128), (juce::uint8) (i % 128), 0};
        midi.addEvent (noteOff, 3, position);
        if (spaced)
            ++position;
    }
    activeNotes.reset();
}

void TessaroConnectorPluginAudioProcessor::promoteQueuedFile() noexcept
{
    retire (current);
    current = queued;
    queued = nullptr;
    publishedCurrent.store (current);

    loopPlaybackEnabled = queuedLoopFlag;
    currentLoop = queuedLoop;
    queuedLoopFlag = true;
    queuedLoop = {};
}

void TessaroConnectorPluginAudioProcessor::applyCurrentLoopStateForMidi() noexcept
{
    const int q = ticksPerQuarter();
    const double rawEnd = current != nullptr ? current->endTick : 0.0;
    const auto ticks = applyLoopStateForMidi (currentLoop, q, rawEnd);

    if (ticks.usesAppLength && std::abs (lastAppliedEffectiveEnd - ticks.effectiveEndTick) > 0.5)
        logFromAudio (PluginLogManager::DEBUG,
                      "MIDI timing: using app full-file length %.3f beats instead of raw MIDI %.3f beats",
                      ticks.effectiveEndTick / q,
                      rawEnd / q);

    lastAppliedEffectiveEnd = ticks.effectiveEndTick;
    effectiveEndTick.store (ticks.effectiveEndTick);
    loopStartTick = ticks.loopStartTick;
    loopEndTick = ticks.loopEndTick;
    cycleLengthTicks = ticks.cycleLengthTicks;
}

void TessaroConnectorPluginAudioProcessor::runCommand (const Command& command, juce::MidiBuffer&, int) noexcept
{
    switch (command.type)
    {
    case Command::fileReceived:
        runFileReceived (command);
        break;
    case Command::start:
        runStart (command);
        break;
    case Command::stop:
        runStop();
        break;
    case Command::pause:
        if (playState.load() == playing)
        {
            playState = paused;
            logFromAudio (PluginLogManager::DEBUG, "Playback paused at tick position: %g", currentTickPosition);
        }
        break;
    case Command::seek:
        runSeek (command);
        break;
    case Command::forceSync:
        seekOffsetBeats = 0.0;
        logFromAudio (PluginLogManager::DEBUG,
                      "Force Sync: seekOffsetBeats reset, accumulatedDAWBeats=%.2f",
                      accumulatedDAWBeats);
        break;
    case Command::loopRegion:
        runLoopRegion (command);
        break;
    case Command::armSwap:
        swapExpectedTicks = command.u1;
        swapLaunchMask = command.u2;
        swapId = command.u3;
        swapWaitBeats = 0.0;
        if (lastFileRefused)
        {
            // Answered at once: the application must not show a set the DAW never got.
            swapArmed = false;
            if (ipcManager != nullptr)
                ipcManager->sendSwapFailed (swapId, IpcProtocol::SwapFailure::fileRefused, playState.load() == playing, lastRefusal);
            logFromAudio (PluginLogManager::INFO,
                          "[MidiStack] armed-swap failed - %s",
                          IpcProtocol::describeSwapFailure (IpcProtocol::SwapFailure::fileRefused, lastRefusal));
            break;
        }
        if (playState.load() != playing)
        {
            // A file that arrives while nothing plays is current at once: the swap is made.
            swapArmed = false;
            if (ipcManager != nullptr)
                ipcManager->sendSwapDone (swapId, 0.0);
            logFromAudio (PluginLogManager::DEBUG, "[MidiStack] armed-swap committed at once - not playing");
            break;
        }
        swapArmed = true;
        break;
    case Command::fileRefused:
        retire (queued);
        queued = nullptr;
        lastFileRefused = true;
        lastRefusal = (IpcProtocol::FileRefusal) command.u1;
        break;
    case Command::none:
        break;
    }
}

void TessaroConnectorPluginAudioProcessor::runFileReceived (const Command& command) noexcept
{
    retire (queued);
    queued = command.file;
    queuedLoopFlag = command.flag;
    lastFileRefused = false;

    if (playState.load() == playing)
    {
        logFromAudio (PluginLogManager::DEBUG,
                      "MIDI queued while playing | loopPlaybackEnabled=%s",
                      queuedLoopFlag ? "true" : "false");
        queuedLoop = {};
        return;
    }

    // Stopped or paused: the file is current at once; the queued region stays as it is.
    appPhaseTicks = 0.0;
    retire (current);
    current = queued;
    queued = nullptr;
    publishedCurrent.store (current);
    loopPlaybackEnabled = queuedLoopFlag;
    currentLoop = {};
    queuedLoopFlag = true;
}

void TessaroConnectorPluginAudioProcessor::runLoopRegion (const Command& command) noexcept
{
    const double fileLength = command.c;
    const double start = juce::jmin (command.a, fileLength);
    const double end = command.b < start ? start : juce::jmin (command.b, fileLength);
    const bool active = command.flag && start < end;

    const bool toQueued = playState.load() == playing && queued != nullptr && queued->numTracks > 0;
    auto& target = toQueued ? queuedLoop : currentLoop;
    target.fileLengthBeats = fileLength;
    target.enabled = active;
    target.startBeats = active ? start : 0.0;
    target.endBeats = active ? end : fileLength;

    if (! toQueued && current != nullptr && current->numTracks > 0)
    {
        applyCurrentLoopStateForMidi();
        currentTickPosition = clampIntoCycle (currentTickPosition, loopStartTick, loopEndTick);
    }

    if (command.flag)
        logFromAudio (PluginLogManager::DEBUG,
                      "IPC: Applied %s loop region | beats=%.3f-%.3f / %.3f",
                      toQueued ? "queued" : "current",
                      start,
                      end,
                      fileLength);
}

void TessaroConnectorPluginAudioProcessor::runStart (const Command& command) noexcept
{
    if (lastFileRefused)
    {
        // The PLAY was meant for the refused file: nothing else is started in its place, and
        // the application is told, or it would show the file playing while the DAW is silent.
        const bool playsOn = playState.load() == playing;
        manualStopRequested = false;
        waitingForSync = false;
        if (ipcManager != nullptr)
            ipcManager->sendFileRefused (lastRefusal, playsOn);
        logFromAudio (PluginLogManager::INFO,
                      "Playback NOT started - %s",
                      IpcProtocol::describeFileRefusal (lastRefusal));
        return;
    }

    if (playState.load() == playing)
    {
        manualStopRequested = false;
        waitingForSync = false;
        logFromAudio (PluginLogManager::DEBUG,
                      "StartPlayback ignored - already playing (session=%d)",
                      playbackSessionId.load());
        return;
    }

    manualStopRequested = false;
    waitingForSync = false;

    if (playState.load() == paused)
    {
        playState = playing;
        logFromAudio (PluginLogManager::INFO, "Playback resumed");
        logFromAudio (PluginLogManager::DEBUG, "Resumed playback (session=%d)", playbackSessionId.load());
        return;
    }

    const bool keepSeek = lastSeekTimeMs > 0 && command.timeMs - lastSeekTimeMs <= 199 && pendingSeekNormalized > 0.0;
    if (keepSeek)
    {
        logFromAudio (PluginLogManager::DEBUG,
                      "[SEEK] Preserving primed seek for playback start | target=%.4f | offset=%.2f",
                      pendingSeekNormalized,
                      seekOffsetBeats);
    }
    else
    {
        seekArmed = false;
        pendingSeekNormalized = 0.0;
        seekOffsetBeats = 0.0;
    }

    appPhaseTicks = 0.0;
    bool promoted = false;
    if (queued != nullptr && queued->numTracks > 0)
    {
        promoteQueuedFile();
        promoted = true;
    }

    if (current == nullptr || current->numTracks == 0)
    {
        logFromAudio (PluginLogManager::DEBUG, "Playback NOT started - no MIDI file loaded");
        return;
    }

    activeNotes.reset();

    const double bars = appBars.load();
    if (! promoted && currentLoop.fileLengthBeats <= 0.0 && bars > 0.0)
        currentLoop.fileLengthBeats = 4.0 * bars;

    applyCurrentLoopStateForMidi();

    const double effectiveEnd = effectiveEndTick.load();
    if (keepSeek && effectiveEnd > 0.0)
    {
        currentTickPosition = clampIntoCycle (pendingSeekNormalized * effectiveEnd, loopStartTick, loopEndTick);
        positionPrimed = true;
    }
    else
    {
        currentTickPosition = loopStartTick;
        positionPrimed = false;
    }
    accumulatedDAWBeats = 0.0;

    const int mode = quantizationMode.load();
    if (mode != 0 && hostHasPosition && hostPlaying && hostHasPpq)
    {
        waitingForSync = true;
        const int numerator = timeSigNumerator;
        const double target = nextGridLine (mode);

        logFromAudio (PluginLogManager::DEBUG,
                      "[SYNC] Quantizing to %s | PPQ: %.2f \xe2\x86\x92 %.2f | Bar start: %.2f | Tempo: %.1f BPM | Time sig: %d/4",
                      mode == 2 ? "bar" : "beat",
                      hostPpq,
                      target,
                      hostLastBarStartPpq,
                      hostBpmLocal,
                      numerator);
        logFromAudio (PluginLogManager::INFO, "Playback ready, waiting for %s sync", mode == 2 ? "bar" : "beat");
        return;
    }

    playState = playing;
    const int session = ++playbackSessionId;
    logFromAudio (PluginLogManager::INFO, "Playback started: %s @ %.1f BPM", current->name.toRawUTF8(), hostBpm.load());
    logFromAudio (PluginLogManager::INFO, "Playback loop preference: %s", loopPlaybackEnabled ? "enabled" : "disabled");
    logFromAudio (PluginLogManager::DEBUG,
                  "MIDI timing: %d ticks/quarter, FullFile: %.1f ticks, ActiveLoop: %.1f-%.1f",
                  ticksPerQuarter(),
                  effectiveEnd,
                  loopStartTick,
                  loopEndTick);
    logFromAudio (PluginLogManager::DEBUG, "Playback session started: %d", session);

    if (hostHasPosition)
        previousHostPpq = hostHasPpq ? hostPpq : 0.0;
}

void TessaroConnectorPluginAudioProcessor::runStop() noexcept
{
    if (playState.load() == stopped)
    {
        clearPendingStarts();
        sustainHeld.fill (false);
        return;
    }

    logFromAudio (PluginLogManager::INFO, "Playback stopped");
    manualStopRequested = true;

    pendingEvents.clear();
    addSilence (pendingEvents, 0, true);
    pendingFlush = true;
    enterStopped();
}

void TessaroConnectorPluginAudioProcessor::releaseOnHostStop (juce::MidiBuffer& midi) noexcept
{
    // The host's transport stopped: every note the plug-in holds ends in this block,
    // without waiting for the application's STOP.
    releaseAllNotes (midi, 0);
    for (int channel = 1; channel <= 16; ++channel)
    {
        if (! sustainHeld[(size_t) channel])
            continue;
        const juce::uint8 sustainOff[3] = {(juce::uint8) (0xb0 + channel - 1), 64, 0};
        midi.addEvent (sustainOff, 3, 0);
    }

    logFromAudio (PluginLogManager::INFO, "Playback stopped - DAW transport stopped");
    enterStopped();
}

void TessaroConnectorPluginAudioProcessor::clearPendingStarts() noexcept
{
    waitingForSync = false;
    seekArmed = false;
    pendingSeekNormalized = 0.0;
    seekOffsetBeats = 0.0;
    swapArmed = false;
    swapWaitBeats = 0.0;
    carriedNotes.reset();
    hasCarriedNotes = false;
}

void TessaroConnectorPluginAudioProcessor::enterStopped() noexcept
{
    clearPendingStarts();
    sustainHeld.fill (false);
    playState = stopped;
    currentTickPosition = 0.0;
    accumulatedDAWBeats = 0.0;
    dawInfoPlayingCounter = 0;
    cycleLengthTicks = 0.0;
    sendDAWInfoToApp();
}

void TessaroConnectorPluginAudioProcessor::runSeek (const Command& command) noexcept
{
    const double value = command.a;
    const int q = ticksPerQuarter();
    const double effectiveEnd = effectiveEndTick.load();

    if (current == nullptr || current->numTracks == 0 || effectiveEnd <= 0.0 || cycleLengthTicks <= 0.0)
    {
        logFromAudio (PluginLogManager::DEBUG, "Cannot seek - no MIDI file loaded or invalid loop length");
        return;
    }

    const double target = clampIntoCycle (value * effectiveEnd, loopStartTick, loopEndTick);
    logFromAudio (PluginLogManager::DEBUG, "Current tick position: %.2f", currentTickPosition);
    logFromAudio (PluginLogManager::DEBUG, "Target tick position: %.2f", target);
    logFromAudio (PluginLogManager::DEBUG, "Full file length: %.2f ticks", effectiveEnd);
    logFromAudio (PluginLogManager::DEBUG, "Active loop: %.2f-%.2f ticks", loopStartTick, loopEndTick);

    currentTickPosition = target;

    const int mode = quantizationMode.load();
    double desired = (target - loopStartTick) / q;
    if (mode == 2)
        desired = std::round (desired / 4.0) * 4.0;
    else if (mode == 1)
        desired = std::round (desired);

    const double loopBeats = cycleLengthTicks / q;
    const bool moving = transportMoving.load();
    logFromAudio (PluginLogManager::DEBUG,
                  "[SEEK] Request | Mode: %s | DAWAdv: %s | DAW_PPQ: %.4f | AccBeats: %.4f | LoopBeats: %.4f | DesiredBeats: %.4f",
                  modeName (mode),
                  moving ? "Y" : "N",
                  hostPpq,
                  accumulatedDAWBeats,
                  loopBeats,
                  desired);

    if (mode != 0 && moving)
    {
        pendingSeekNormalized = value;
        seekArmed = true;
        lastSeekTimeMs = command.timeMs;
        manualStopRequested = false;
        logFromAudio (PluginLogManager::DEBUG,
                      "[SEEK] Armed | Mode: %s | Norm: %.4f | AccBeats: %.2f",
                      modeName (mode),
                      value,
                      accumulatedDAWBeats);
    }
    else
    {
        seekOffsetBeats = std::fmod (desired - accumulatedDAWBeats, loopBeats);
        seekArmed = false;
        pendingSeekNormalized = value;
        lastSeekTimeMs = command.timeMs;
        logFromAudio (PluginLogManager::DEBUG,
                      "[SEEK] Applied immediately | Norm: %.4f | Offset: %.2f | AccBeats: %.2f",
                      value,
                      seekOffsetBeats,
                      accumulatedDAWBeats);
    }

    if (activeNotes.any())
    {
        logFromAudio (PluginLogManager::DEBUG, "Clearing %d active notes before seek", (int) activeNotes.count());
        pendingEvents.clear();
        releaseAllNotes (pendingEvents, 0);
        pendingFlush = true;
    }

    if (hostBpm.load() > 0.0)
        logFromAudio (PluginLogManager::DEBUG,
                      "Seeked to: %.2f seconds (at %g BPM)",
                      target / q * 60.0 / hostBpm.load(),
                      hostBpm.load());

    logFromAudio (PluginLogManager::DEBUG,
                  playState.load() == playing ? "Seek completed - playback will continue from new position"
                                              : "Seek completed - playback is stopped/paused");
    publishPosition();
    sendDAWInfoToApp();
}

void TessaroConnectorPluginAudioProcessor::flushPendingEvents (juce::MidiBuffer& midi, int n, bool replaceBlock) noexcept
{
    if (replaceBlock)
        midi.clear();

    pendingCarry.clear();
    for (const auto meta : pendingEvents)
    {
        if (meta.samplePosition < 0)
            continue;
        if (meta.samplePosition < n)
            midi.addEvent (meta.data, meta.numBytes, meta.samplePosition);
        else
            pendingCarry.addEvent (meta.data, meta.numBytes, meta.samplePosition - n);
    }

    pendingEvents.swapWith (pendingCarry);
    pendingCarry.clear();
}

void TessaroConnectorPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    // Host transport.
    hostHasPosition = false;
    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            hostHasPosition = true;
            if (const auto bpm = position->getBpm())
            {
                hostBpm = *bpm;
                hostBpmLocal = *bpm;
            }

            const auto ppq = position->getPpqPosition();
            hostHasPpq = ppq.hasValue();
            if (hostHasPpq)
                hostPpq = *ppq;

            if (const auto bar = position->getPpqPositionOfLastBarStart())
            {
                hostLastBarStartPpq = *bar;
                hasLastBarStart = true;
            }
            else
            {
                hasLastBarStart = false;
            }

            const auto signature = position->getTimeSignature();
            timeSigNumerator = signature.hasValue() && signature->numerator > 0 ? signature->numerator : 4;
            hostBarBeats = signature.hasValue() && signature->numerator > 0 && signature->denominator > 0
                               ? signature->numerator * 4.0 / signature->denominator
                               : 4.0;
            hostWasPlaying = hostPlaying;
            hostPlaying = position->getIsPlaying();

            const double delta = hostPpq - previousHostPpq.load();
            const double blockBeats =
                currentSampleRate > 0.0 ? n / currentSampleRate * (hostBpmLocal > 0.0 ? hostBpmLocal / 60.0 : 2.0) : 0.0;

            if (playState.load() == playing)
            {
                double advance = delta;
                if (delta < -0.0001)
                {
                    advance = blockBeats;
                    const auto loop = position->getLoopPoints();
                    if (position->getIsLooping() && loop.hasValue())
                        advance = juce::jmax (loop->ppqEnd - loop->ppqStart, 0.0) + delta;
                }
                if (advance > 0.0)
                    accumulatedDAWBeats += advance;
            }

            transportMoving = std::abs (delta) > 0.0001;
            previousHostPpq = hostPpq;

            if (hostHasPpq)
                barGrid.follow (hostPpq, hostBarBeats, hasLastBarStart ? std::optional<double> (hostLastBarStartPpq) : std::nullopt, blockBeats);

            previousBlockEndPpq = blockEndPpq;
            hasPreviousBlockEnd = hasBlockEnd;
            blockEndPpq = hostPpq + blockBeats;
            hasBlockEnd = hostHasPpq && hostPlaying;
        }
    }

    Command command;
    while (commands.pop (command))
        runCommand (command, midi, n);

    // Events prepared by a stop or a seek replace this block's incoming MIDI; whatever
    // does not fit follows in the next blocks, so no note-off is lost to a short block.
    if (pendingFlush)
    {
        flushPendingEvents (midi, n, true);
        pendingFlush = false;
        if (playState.load() == playing)
            startSampleOffset = juce::jmax (startSampleOffset, 3);
    }
    else if (! pendingEvents.isEmpty())
    {
        flushPendingEvents (midi, n, false);
    }

    if (hostHasPosition && hostWasPlaying && ! hostPlaying && playState.load() == playing)
        releaseOnHostStop (midi);

    const int incomingEvents = midi.getNumEvents();

    if (waitingForSync.load() && playState.load() == stopped)
    {
        bool endBlock = false;
        completeQuantisedStart (midi, n, endBlock);
        if (endBlock)
        {
            publishPosition();
            return;
        }
    }

    static int externalPassthroughCounter = 0;
    static int outputHealthCounter = 0;

    if (playState.load() == playing)
    {
        const bool swapped = swapArmed.load() && runArmedSwapBlock (midi, n);
        if (! swapped)
            outputMidiFileToDAW (midi, n);

        carriedNotes.reset();
        hasCarriedNotes = false;

        if (++outputHealthCounter % 500 == 0)
            logFromAudio (PluginLogManager::DEBUG, "MIDI output: %d events in buffer", midi.getNumEvents());
    }
    else if (incomingEvents > 0 && ++externalPassthroughCounter % 100 == 0)
    {
        logFromAudio (PluginLogManager::DEBUG,
                      "Passing through %d external MIDI events (IPC playback stopped)",
                      incomingEvents);
    }

    const bool connected = ipcManager != nullptr && ipcManager->isConnected.load();
    if (playState.load() == playing)
    {
        if (connected && dawInfoPlayingCounter++ > 0)
        {
            sendDAWInfoToApp();
            dawInfoPlayingCounter = 0;
        }
    }
    else
    {
        dawInfoPlayingCounter = 0;
        if (dawInfoIdleCounter++ >= 19)
        {
            dawInfoIdleCounter = 0;
            sendDAWInfoToApp();
        }
    }

    publishPosition();
}

void TessaroConnectorPluginAudioProcessor::completeQuantisedStart (juce::MidiBuffer&, int n, bool& endBlock) noexcept
{
    if (manualStopRequested)
    {
        waitingForSync = false;
        logFromAudio (PluginLogManager::DEBUG, "Auto-restart prevented - manual stop requested");
        endBlock = true;
        return;
    }

    if (! hostHasPosition)
        return;

    if (! hostPlaying)
    {
        waitingForSync = false;
        logFromAudio (PluginLogManager::DEBUG, "DAW stopped - canceling quantized start");
        endBlock = true;
        return;
    }

    if (! hostHasPpq)
        return;

    const double tempo = hostBpmLocal > 0.0 ? hostBpmLocal : 120.0;
    const double blockBeats = (n > 0 && tempo > 0.0 && currentSampleRate > 0.0) ? tempo / 60.0 * n / currentSampleRate : 0.01;
    startSampleOffset = 0;

    // The start waits for the block that holds the next beat or bar line and begins at
    // its sample; a bar start the host reports ahead of its playhead is not used.
    const int mode = quantizationMode.load();
    if (mode != 1 && mode != 2)
        return;

    const double target = nextGridLine (mode);
    if (target >= hostPpq + blockBeats)
        return;
    startSampleOffset = juce::jlimit (0, n - 1, (int) std::lround ((target - hostPpq) / blockBeats * n));

    waitingForSync = false;
    playState = playing;
    const int session = ++playbackSessionId;
    currentTickPosition = loopStartTick;
    accumulatedDAWBeats = 0.0;
    previousHostPpq = hostPpq;

    // The first block plays only the samples from the offset on; from the next block
    // the host-following position lands on the same file time.
    startWindowPending = true;
    seekOffsetBeats = -(double) startSampleOffset / n * blockBeats;
    logFromAudio (PluginLogManager::DEBUG,
                  "[SYNC] Started at PPQ %.2f | Target: %.2f | Mode: %s | Session: %d",
                  hostPpq,
                  target,
                  mode == 2 ? "Bar" : "Beat",
                  session);
}

double TessaroConnectorPluginAudioProcessor::nextGridLine (int mode) const noexcept
{
    if (mode != 2)
        return std::ceil (hostPpq - gridTolerance);
    return barGrid.lineAtOrAfter (hostPpq - gridTolerance);
}

void TessaroConnectorPluginAudioProcessor::outputMidiFileToDAW (juce::MidiBuffer& midi, int n, double swapAt) noexcept
{
    static int noOutputCounter = 0;
    static int seekWaitLogCounter = 0;

    if (playState.load() != playing)
        return;

    if (current == nullptr || current->numTracks == 0)
    {
        if (++noOutputCounter % 100 == 0)
            logFromAudio (PluginLogManager::DEBUG,
                          "WARN: Playing but hasReceivedMidiFile=false, tracks=%d",
                          current != nullptr ? current->numTracks : 0);
        return;
    }

    const int q = ticksPerQuarter();
    const double tempo = hostBpm.load();
    const double sr = currentSampleRate;
    const double effectiveEnd = effectiveEndTick.load();
    // A host tempo of 0 would make every time division undefined: nothing plays then.
    if (tempo <= 0.0 || sr <= 0.0 || effectiveEnd <= 0.0 || cycleLengthTicks <= 0.0)
        return;

    const double ticksPerSecond = tempo / 60.0 * q;
    const double ticksPerSample = ticksPerSecond / sr;

    int S = 0;
    bool seekApplied = false;
    double seekTick = 0.0;

    if (seekArmed)
    {
        const double blockBeats = ticksPerSample * n / q;
        const int mode = quantizationMode.load();
        const double boundary = mode == 1 || mode == 2 ? nextGridLine (mode) : hostPpq;

        if (boundary >= hostPpq + blockBeats)
        {
            currentTickPosition = clampIntoCycle (pendingSeekNormalized * effectiveEnd, loopStartTick, loopEndTick);
            if (++seekWaitLogCounter % 50 == 0)
                logFromAudio (PluginLogManager::DEBUG,
                              "[SEEK] Waiting | Mode: %s | PPQ: %.3f | Target: %.4f",
                              mode == 2 ? "Bar" : "Beat",
                              hostPpq,
                              pendingSeekNormalized);
            // The 3-sample shift after a flush belongs to the flushed block only; carried
            // to the boundary it would put the resumed notes off the bar line.
            startSampleOffset = 0;
            return;
        }

        const double d = juce::jmax (boundary - hostPpq, 0.0);
        S = blockBeats > 0.0 ? juce::jlimit (0, n, (int) std::round (d / blockBeats * n)) : 0;

        const double norm = juce::jlimit (0.0, 1.0, pendingSeekNormalized);
        const double t = clampIntoCycle (norm * effectiveEnd, loopStartTick, loopEndTick);
        // In bar mode the file goes on from a bar of its own, so its bars stay on the host's.
        const double loopBeats = cycleLengthTicks / q;
        const double grid = mode == 2 ? 4.0 : 1.0;
        const double rounded = std::round ((t - loopStartTick) / q / grid) * grid;
        const double beats = loopPlaybackEnabled ? wrapInto (rounded, loopBeats) : rounded;
        seekOffsetBeats = std::fmod (beats - (d + accumulatedDAWBeats), loopBeats);
        seekTick = clampIntoCycle (beats * q + loopStartTick, loopStartTick, loopEndTick);
        currentTickPosition = seekTick;
        seekArmed = false;
        lastSeekTimeMs = wallClock();
        seekApplied = true;
        logFromAudio (PluginLogManager::DEBUG,
                      "[SEEK] Applied at boundary | Norm: %.4f | PPQ: %.2f | Offset: %.2f",
                      norm,
                      boundary,
                      seekOffsetBeats);
    }

    const bool startWindow = startWindowPending;
    startWindowPending = false;
    const int windowSamples = n - S - (startWindow ? juce::jlimit (0, n - S, startSampleOffset) : 0);
    const double blockTicks = ticksPerSample * windowSamples;
    const bool primed = positionPrimed;
    positionPrimed = false;

    double start;
    if (seekApplied)
        start = seekTick;
    else if (primed || startWindow)
        start = currentTickPosition;
    else if (transportMoving.load())
        start = loopStartTick + wrapInto ((accumulatedDAWBeats + seekOffsetBeats) * q, cycleLengthTicks);
    else
        start = currentTickPosition;

    // Each event plays once: while the file plays on, a block takes up the events where the
    // block before left off, however the host's position wavers by a few samples between
    // blocks (an overlap would strike a note twice, a gap lose it).
    const double playedUpTo = playedUpToTick;
    playedUpToTick = -1.0;
    const bool looping = loopPlaybackEnabled;
    // A block that goes on from the last one across the cycle's end, on either side of it
    // (the host's position and the plug-in's count meet at a wrap only give or take a few
    // samples): the position is taken on the last block's side, so the pass's end and the
    // next pass's first tick each play once.
    if (looping && playedUpTo >= 0.0 && playedUpToFile == current && ! seekApplied && ! primed && ! startWindow && transportMoving.load())
    {
        if (start - playedUpTo < -cycleLengthTicks / 2.0)
            start += cycleLengthTicks;
        else if (start - playedUpTo > cycleLengthTicks / 2.0)
            start -= cycleLengthTicks;
    }
    const bool playsOn = playedUpTo >= 0.0 && playedUpToFile == current && ! seekApplied && ! primed && ! startWindow && transportMoving.load() && std::abs (start - playedUpTo) < juce::jmax (blockTicks, 1.0);
    const auto due = [&] (double tick) { return playsOn ? tick >= playedUpTo : tick + 0.001 >= start; };

    const double end = start + blockTicks;
    currentTickPosition = looping ? loopStartTick + wrapInto (start - loopStartTick + blockTicks, cycleLengthTicks)
                                  : clampIntoCycle (start + blockTicks, loopStartTick, loopEndTick);

    const int tracks = (int) current->tracks.size();
    const int baseSample = startSampleOffset + S;

    if (seekApplied || primed)
    {
        // Notes that began before the start tick sound again at the first sample.
        const int primeSample = juce::jlimit (0, juce::jmax (n, 1) - 1, baseSample);
        int restruck = 0;
        for (int t = 0; t < tracks; ++t)
        {
            std::array<juce::uint8, 16 * 128> held{};
            for (const auto& event : current->tracks[(size_t) t])
            {
                if (! (event.tick + 0.001 < start))
                    break;
                const int index = noteIndex (event.channel(), event.bytes[1] & 0x7f);
                if (event.isNoteOn())
                    held[(size_t) index] = event.bytes[2];
                else if (event.isNoteOff())
                    held[(size_t) index] = 0;
            }

            for (size_t index = 0; index < held.size(); ++index)
            {
                if (held[index] == 0)
                    continue;
                PlaybackFile::Event noteOn;
                noteOn.bytes[0] = (juce::uint8) (0x90 + index / 128);
                noteOn.bytes[1] = (juce::uint8) (index % 128);
                noteOn.bytes[2] = (juce::uint8) juce::jmin<int> (held[index], 127);
                noteOn.size = 3;
                emitEvent (midi, noteOn, primeSample);
                ++restruck;
            }
        }
        if (restruck > 0)
            logFromAudio (PluginLogManager::DEBUG,
                          "[LOOP_START] Primed held notes: %d | Tick: %.1f | Sample: %d",
                          restruck,
                          start,
                          primeSample);
    }

    // A block that ends on the cycle's end, give or take the rounding of the host's
    // position, leaves the wrap to the next block's first sample.
    const bool reachesEnd = end >= loopEndTick + 1.0e-6;
    double firstPartEnd = juce::jmin (loopEndTick, end);

    // Before a swap the file plays nothing of its bar line: where it runs a hair ahead of the
    // host's bars, the bar line falls in this slice, and it is the new file's.
    double barLineAtSwap = -1.0;
    if (swapAt >= 0.0)
    {
        const double atSwap = start + (swapAt - startSampleOffset - S) * ticksPerSample;
        const double barTicks = q * (hostBarBeats > 0.0 ? hostBarBeats : 4.0);
        const double barLine = loopStartTick + std::round ((atSwap - loopStartTick) / barTicks) * barTicks;
        if (std::abs (atSwap - barLine) <= 1.0 && barLine < end)
        {
            barLineAtSwap = barLine;
            firstPartEnd = juce::jmin (firstPartEnd, barLine);
        }
    }
    const bool stopsAtBarLine = barLineAtSwap >= 0.0 && barLineAtSwap <= loopEndTick + 1.0e-6;

    auto sampleFor = [&] (double secondsOffset) { return baseSample + (int) std::nearbyint (secondsOffset * sr); };
    // An event before the block's end is played in it: one that rounds to the next block's
    // first sample, or lies in a gap the host left, stays in this one.
    const int lastSample = juce::jmax (n, 1) - 1;
    const int firstSample = juce::jlimit (0, lastSample, baseSample);

    // The cycle up to its end.
    forEachInWindow (*current, due, firstPartEnd, [&] (const PlaybackFile::Event& event) {
        emitEvent (midi, event, juce::jlimit (firstSample, lastSample, sampleFor ((event.tick - start) / ticksPerSecond)));
    });

    if (! reachesEnd)
    {
        playedUpToTick = end;
        playedUpToFile = current;
        startSampleOffset = 0;
        return;
    }

    logFromAudio (PluginLogManager::DEBUG,
                  "[LOOP_DECISION] loopPlaybackEnabled=%s startTick=%.3f endTick=%.3f loopEndTick=%.3f currentTick=%.3f",
                  looping ? "true" : "false",
                  start,
                  end,
                  loopEndTick,
                  currentTickPosition);

    // Negative where the block began past the cycle's end, going on from the last block.
    const double fromStartToLoopEnd = (loopEndTick - start) / ticksPerSecond;
    const double secondsToLoopEnd = juce::jmax (fromStartToLoopEnd, 0.0);
    const int endSample = juce::jlimit (0, juce::jmax (n, 1) - 1, sampleFor (secondsToLoopEnd));

    if (! looping)
    {
        naturalStop (midi, endSample);
        startSampleOffset = 0;
        return;
    }

    logFromAudio (PluginLogManager::DEBUG, "[LOOP] tick: %.1f/%.1f-%.1f", start, loopStartTick, loopEndTick);

    // Every note still sounding ends at the wrap: a note-off that sits exactly on the
    // cycle end, or beyond a loop region's end, would otherwise never come. Where the file
    // goes on, a note the next pass ends sounds on to its own note-off: a row that starts
    // elsewhere than the file holds its notes across the file's end.
    const bool takeOver = ! swapArmed.load() && queued != nullptr && queued->numTracks > 0;
    if (takeOver || stopsAtBarLine)
        releaseAllNotes (midi, endSample);
    else
        releaseNotesEndingAtTheWrap (midi, endSample);
    if (stopsAtBarLine)
    {
        startSampleOffset = 0;
        return;
    }

    if (takeOver)
    {
        logFromAudio (PluginLogManager::DEBUG, "Loading queued MIDI file during loop");
        promoteQueuedFile();
        applyCurrentLoopStateForMidi();
        currentTickPosition = loopStartTick;
        appPhaseTicks = 0.0;

        // The new file plays from its cycle start at the wrap sample, and the host-following
        // position continues from there.
        const int newQ = ticksPerQuarter();
        const double blockBeats = n / sr * tempo / 60.0;
        seekOffsetBeats = -(double) endSample / n * blockBeats - accumulatedDAWBeats;
        renderSlice (midi, endSample, n, tempo / 60.0 * newQ, false);
        continueFromSlice();
        startSampleOffset = 0;
        return;
    }

    // The old file goes on from its cycle start.
    const double wrappedEnd = loopStartTick + wrapInto (end - loopEndTick, cycleLengthTicks);
    const double wrappedUntil = barLineAtSwap >= 0.0 ? juce::jmin (wrappedEnd, loopStartTick + barLineAtSwap - loopEndTick) : wrappedEnd;
    const auto fromLoopStart = [this] (double tick) { return tick + 0.001 >= loopStartTick; };
    forEachInWindow (*current, fromLoopStart, wrappedUntil, [&] (const PlaybackFile::Event& event) {
        const int sample = sampleFor (fromStartToLoopEnd + (event.tick - loopStartTick) / ticksPerSecond);
        emitEvent (midi, event, juce::jlimit (endSample, lastSample, sample));
    });

    playedUpToTick = wrappedEnd;
    playedUpToFile = current;
    startSampleOffset = 0;
}

void TessaroConnectorPluginAudioProcessor::naturalStop (juce::MidiBuffer& midi, int stopSample) noexcept
{
    logFromAudio (PluginLogManager::DEBUG, "[LOOP_DECISION] natural stop sample=%d", stopSample);

    waitingForSync = false;
    seekArmed = false;
    pendingSeekNormalized = 0.0;
    seekOffsetBeats = 0.0;
    manualStopRequested = false;

    addSilence (midi, stopSample, false);
    sustainHeld.fill (false);

    playState = stopped;
    currentTickPosition = loopEndTick;
    accumulatedDAWBeats = 0.0;
    dawInfoPlayingCounter = 0;
    cycleLengthTicks = 0.0;

    logFromAudio (PluginLogManager::INFO, "Playback stopped at end (loop disabled)");
    sendDAWInfoToApp();
}

void TessaroConnectorPluginAudioProcessor::renderSlice (juce::MidiBuffer& midi,
                                                        int fromSample,
                                                        int n,
                                                        double ticksPerSecond,
                                                        bool skipCarried,
                                                        double startsAt) noexcept
{
    if (startsAt < 0.0)
        startsAt = fromSample;
    const double sr = currentSampleRate;
    if (n - fromSample <= 0 || ticksPerSecond <= 0.0 || sr <= 0.0 || current == nullptr || current->numTracks == 0)
        return;

    const double pos = currentTickPosition;
    const double sliceEnd = pos + (n - startsAt) / sr * ticksPerSecond;
    const double end = (pos < loopEndTick && loopEndTick < sliceEnd) ? loopEndTick : sliceEnd;
    int added = 0;

    // The rule of every other block: the events from the position up to the slice's end,
    // each in this block even where it rounds to the next block's first sample.
    const auto due = [pos] (double tick) { return tick + 0.001 >= pos; };
    forEachInWindow (*current, due, end, [&] (const PlaybackFile::Event& event) {
        const double rel = event.tick - pos;
        if (skipCarried && hasCarriedNotes && std::abs (rel) < 0.5 && event.isNoteOn() && carriedNotes.test ((size_t) noteIndex (event.channel(), event.bytes[1] & 0x7f)))
            return;
        emitEvent (midi, event, juce::jlimit (fromSample, n - 1, (int) std::nearbyint (startsAt + rel / ticksPerSecond * sr)));
        ++added;
    });

    currentTickPosition = (pos < loopEndTick && end > loopEndTick - 0.0001) ? loopEndTick - 0.0001 : end;
    logFromAudio (PluginLogManager::DEBUG,
                  "[MidiStack] armed-swap NEW slice rendered | events=%d | sliceSamples=[%d..%d) | startTick=%.1f | endTick=%.1f",
                  added,
                  fromSample,
                  n,
                  pos,
                  end);
}

bool TessaroConnectorPluginAudioProcessor::runArmedSwapBlock (juce::MidiBuffer& midi, int n) noexcept
{
    const double tempo = hostBpm.load();
    const double sr = currentSampleRate;
    if (n <= 0)
        return false;

    if (queued == nullptr || queued->numTracks == 0)
    {
        waitForArmedSwap (n, IpcProtocol::SwapFailure::noFile);
        return false;
    }
    if (tempo <= 0.0 || sr <= 0.0)
    {
        waitForArmedSwap (n, IpcProtocol::SwapFailure::noTempo);
        return false;
    }

    const double beatsPerSecond = tempo / 60.0;
    const double blockBeats = n / sr * beatsPerSecond;
    const bool moving = transportMoving.load();
    bool lineOpensNextBlock = false;
    const double swapPoint = findSwapPoint (n, blockBeats, &lineOpensNextBlock);
    if (swapPoint < 0.0)
    {
        waitForArmedSwap (n, IpcProtocol::SwapFailure::noBarLine);
        if (! lineOpensNextBlock || ! swapArmed.load())
            return false;
        // The bar line on the next block's first sample is the new file's: the old file
        // plays nothing of it here, however its position rounds.
        outputMidiFileToDAW (midi, n, (double) n);
        return true;
    }
    const int S = juce::jlimit (0, n - 1, (int) std::nearbyint (swapPoint));

    // The old file plays up to the swap point and never past it: what lies on the bar
    // line is the new file's.
    const int oldSamples = juce::jlimit (0, n - 1, (int) std::floor (swapPoint + 1.0e-9));
    if (oldSamples > 0)
        outputMidiFileToDAW (midi, oldSamples, swapPoint);

    // The old file may have stopped on its own before the bar line.
    if (playState.load() != playing)
        return true;

    // Where the old file stands at the swap point itself, between two samples; at a bar
    // line the host skipped between two blocks, where it stood at that bar line.
    // The new file's bar line then lies where the host has it, and the file follows the
    // host from there.
    double ahead = (swapPoint - oldSamples) / sr * beatsPerSecond;
    double barLineBeats = swapPoint / n * blockBeats; // from the block's start
    if (oldSamples == 0 && moving && hasPreviousBlockEnd)
    {
        const double line = barGrid.lineAtOrBefore (hostPpq + 0.0001);
        if (line <= hostPpq + 0.0001)
        {
            ahead = line - previousBlockEndPpq;
            barLineBeats = line - hostPpq;
        }
    }
    if (cycleLengthTicks > 0.0)
        currentTickPosition = loopStartTick + wrapInto (currentTickPosition - loopStartTick + ahead * ticksPerQuarter(), cycleLengthTicks);

    performArmedSwapInBlock (midi, S);

    const int newQ = ticksPerQuarter();
    seekOffsetBeats = (currentTickPosition - loopStartTick) / newQ - barLineBeats - accumulatedDAWBeats;
    renderSlice (midi, S, n, beatsPerSecond * newQ, true, swapPoint);
    continueFromSlice();

    swapArmed = false;
    swapWaitBeats = 0.0;
    if (ipcManager != nullptr)
        ipcManager->sendSwapDone (swapId, swapOldTick);

    logFromAudio (PluginLogManager::DEBUG,
                  "[MidiStack] armed-swap committed | swapSample=%d | mode=%s | nextBarPpq=%.3f | curPpq=%.3f",
                  S,
                  moving ? "host-ppq" : "internal-loop",
                  nextGridLine (2),
                  hostPpq);
    return true;
}

double TessaroConnectorPluginAudioProcessor::findSwapPoint (int n, double blockBeats, bool* lineOpensNextBlock) const noexcept
{
    auto toSample = [n] (double fraction) { return juce::jlimit (0.0, (double) (n - 1), fraction * n); };
    const double barBeats = hostBarBeats > 0.0 ? hostBarBeats : 4.0;

    if (transportMoving.load())
    {
        // Bars counted from the host's position and meter (barGrid): hosts report the
        // coming bar line as the last bar start, one of four quarters a bar, or none at all.
        if (blockBeats <= 0.0)
            return -1.0;

        // A bar line the last block held has gone by: the swap waits for the next one rather
        // than come partway into the bar. One the host skipped, in a gap between the last
        // block's end and this block's start, comes at once.
        const auto inAGap = [&] (double line) {
            if (line > hostPpq + 0.0001 || hostPpq - line >= blockBeats + 0.0001)
                return false;
            return ! hasPreviousBlockEnd || line >= previousBlockEndPpq - 0.0001;
        };
        const double lastLine = barGrid.lineAtOrBefore (hostPpq + 0.0001);
        if (inAGap (lastLine))
            return 0.0;
        const double line = lastLine + barBeats;
        // A bar line that rounds to the next block's first sample is that block's.
        const double at = juce::jmax (line - hostPpq, 0.0) / blockBeats * n;
        if (at < n - 0.5)
            return toSample (at / n);
        if (lineOpensNextBlock != nullptr)
            *lineOpensNextBlock = at < n + 0.5;
        return -1.0;
    }

    // The host stands still: bars of the old file counted from its loop start.
    const int oldQ = ticksPerQuarter();
    const double pos = currentTickPosition;
    const double ticksPerBar = oldQ * barBeats;
    const double nextBar =
        loopStartTick + (std::floor (juce::jmax (pos - loopStartTick, 0.0) / juce::jmax (ticksPerBar, 1.0)) + 1.0) * ticksPerBar;
    const double boundary = nextBar > loopEndTick - 0.0001 ? loopEndTick : nextBar;
    const double blockTicks = oldQ * blockBeats;
    if (! (blockTicks > 0.0 && loopEndTick > loopStartTick && boundary > pos + 0.0001 && boundary <= pos + blockTicks + 0.0001))
        return -1.0;
    return toSample (juce::jmax (boundary - pos, 0.0) / blockTicks);
}

void TessaroConnectorPluginAudioProcessor::waitForArmedSwap (int n, IpcProtocol::SwapFailure reason) noexcept
{
    // Counted in the host's beats, at 120 BPM while it reports no tempo.
    const double tempo = hostBpm.load() > 0.0 ? hostBpm.load() : 120.0;
    if (currentSampleRate > 0.0)
        swapWaitBeats += n / currentSampleRate * tempo / 60.0;

    const double barBeats = hostBarBeats > 0.0 ? hostBarBeats : 4.0;
    if (swapWaitBeats <= 2.0 * barBeats)
        return;

    logFromAudio (PluginLogManager::INFO,
                  "[MidiStack] armed-swap failed after %.2f beats - %s",
                  swapWaitBeats,
                  IpcProtocol::describeSwapFailure (reason));
    swapArmed = false;
    swapWaitBeats = 0.0;
    if (ipcManager != nullptr)
        ipcManager->sendSwapFailed (swapId, reason, true);
}

void TessaroConnectorPluginAudioProcessor::continueFromSlice() noexcept
{
    // A slice cut short at the cycle end leaves the wrap to the next block's own rule.
    const bool reachedEnd = currentTickPosition >= loopEndTick - 0.001;
    playedUpToTick = reachedEnd ? -1.0 : currentTickPosition;
    playedUpToFile = current;
}

namespace
{
/** A position on a bar line of its cycle where it lies within a tick of one, wrapped into
    the cycle; a hair before the cycle's end is its start. */
double ontoBarLine (double tick, double cycleStart, double cycleLength, double barTicks) noexcept
{
    if (barTicks > 0.0)
    {
        const double intoBar = wrapInto (tick - cycleStart, barTicks);
        const double toBar = intoBar < barTicks / 2.0 ? -intoBar : barTicks - intoBar;
        if (std::abs (toBar) <= 1.0)
            tick += toBar;
    }
    const double wrapped = cycleStart + wrapInto (tick - cycleStart, cycleLength);
    return cycleStart + cycleLength - wrapped < 0.001 ? cycleStart : wrapped;
}

/** Every row of a set starts afresh at a swap: each played track that holds events is
    named in the launch mask (track 0, the conductor's, never is). */
bool startsAfresh (const PlaybackFile& file, juce::uint32 mask) noexcept
{
    if (mask == 0)
        return false;
    for (size_t t = 0; t < file.tracks.size(); ++t)
        if (! file.tracks[t].empty() && (t == 0 || (mask & (1u << (t - 1))) == 0))
            return false;
    return true;
}
} // namespace

void TessaroConnectorPluginAudioProcessor::performArmedSwapInBlock (juce::MidiBuffer& midi, int S) noexcept
{
    const double oldTick = currentTickPosition;
    // The swap is on a bar line: where the old file runs a little off the host's bars (as a
    // wavering host position leaves it), it stands on its own bar line, and at its cycle's
    // end on its start. Counted where the application counts the old set, whose every later
    // set goes on in phase with that count.
    const double barBeats = hostBarBeats > 0.0 ? hostBarBeats : 4.0;
    const double appTick = cycleLengthTicks > 0.0 ? ontoBarLine (oldTick + appPhaseTicks, loopStartTick, cycleLengthTicks, ticksPerQuarter() * barBeats) : oldTick;
    swapOldTick = appTick;
    const auto sounding = activeNotes;

    // Where the new file continues: the same phase of its own cycle.
    const int newQ = queued->ticksPerQuarter;
    const double rawEnd = queued->endTick;
    double cycleStart = 0.0, cycleEnd = rawEnd;
    if (queuedLoop.enabled)
    {
        cycleStart = juce::jlimit (0.0, rawEnd, queuedLoop.startBeats * newQ);
        cycleEnd = juce::jlimit (0.0, rawEnd, queuedLoop.endBeats * newQ);
    }
    const double cycleLength = cycleEnd - cycleStart;
    // The new file goes on from the same place of its cycle, on its own bar line.
    double newTick = cycleLength > 0.0 ? ontoBarLine (appTick, cycleStart, cycleLength, newQ * barBeats) : cycleStart;

    // A set whose every row starts afresh plays from its own first tick with its own
    // position, so it wraps at its own end; the application's count goes on in phase.
    const bool afresh = startsAfresh (*queued, swapLaunchMask);
    appPhaseTicks = afresh ? newTick - cycleStart : 0.0;
    if (afresh)
        newTick = cycleStart;

    // Notes the new file holds at that point (launched tracks start afresh).
    std::bitset<16 * 128> heldInNew;
    for (size_t t = 0; t < queued->tracks.size(); ++t)
    {
        if (t >= 1 && (swapLaunchMask & (1u << (t - 1))) != 0)
            continue;
        std::bitset<16 * 128> held;
        for (const auto& event : queued->tracks[t])
        {
            if (! (event.tick + 1.0 < newTick))
                break;
            const auto index = (size_t) noteIndex (event.channel(), event.bytes[1] & 0x7f);
            if (event.isNoteOn())
                held.set (index);
            else if (event.isNoteOff())
                held.reset (index);
        }
        heldInNew |= held;
    }

    // Cut what does not go on; a held pedal is lifted just before.
    std::array<bool, 17> released{};
    for (size_t i = 0; i < sounding.size(); ++i)
    {
        if (! sounding.test (i) || heldInNew.test (i))
            continue;
        const int channel = (int) (i / 128) + 1;
        if (sustainHeld[(size_t) channel] && ! released[(size_t) channel])
        {
            const juce::uint8 pedalUp[3] = {(juce::uint8) (0xb0 + channel - 1), 64, 0};
            midi.addEvent (pedalUp, 3, juce::jmax (S, 1) - 1);
            sustainHeld[(size_t) channel] = false;
            released[(size_t) channel] = true;
        }
        const juce::uint8 noteOff[3] = {(juce::uint8) (0x80 + channel - 1), (juce::uint8) (i % 128), 0};
        midi.addEvent (noteOff, 3, S);
        activeNotes.reset (i);
    }

    carriedNotes = heldInNew & sounding;
    hasCarriedNotes = carriedNotes.any();
    const double queuedCycle = juce::jmax (cycleLength, 0.0);

    promoteQueuedFile();
    applyCurrentLoopStateForMidi();
    currentTickPosition = clampIntoCycle (newTick, loopStartTick, loopEndTick);
    if (afresh)
        logFromAudio (PluginLogManager::DEBUG,
                      "[MidiStack] set started afresh | mask=0x%x | appTick=%.1f | appPhase=%.1f",
                      (unsigned) swapLaunchMask,
                      appTick,
                      appPhaseTicks);
    else
        rotateLaunchedTracks (currentTickPosition);
    swapLaunchMask = 0;

    const double actualEnd = effectiveEndTick.load();
    if (swapExpectedTicks != 0 && std::abs ((double) swapExpectedTicks - actualEnd) > 1.0)
        logFromAudio (PluginLogManager::DEBUG,
                      "[MidiStack] armed-swap tick-length mismatch | expected=%u | actual=%.1f",
                      (unsigned) swapExpectedTicks,
                      actualEnd);

    logFromAudio (PluginLogManager::DEBUG,
                  "[MidiStack] performArmedSwap | oldTick=%.1f | newTick=%.1f | queuedLoopLen=%.1f | suppress=%d | cutOldNotes=%d",
                  oldTick,
                  currentTickPosition,
                  queuedCycle,
                  (int) carriedNotes.count(),
                  (int) sounding.count() - (int) heldInNew.count());
}

void TessaroConnectorPluginAudioProcessor::rotateLaunchedTracks (double newTick) noexcept
{
    if (swapLaunchMask == 0 || current == nullptr)
        return;

    // A launched row's first tick goes where the file goes on, on a whole tick: what lies on
    // it then comes on the cycle's start at each wrap, never a hair before the cycle's end.
    const double len = loopStartTick <= 0.0 && loopEndTick > 0.0 ? loopEndTick : current->endTick;
    const double offset = len > 0.0 ? wrapInto (std::round (newTick), len) : 0.0;
    if (len <= 0.0 || offset <= 0.0)
        return;

    for (size_t t = 1; t < current->tracks.size() && t <= 32; ++t)
    {
        if ((swapLaunchMask & (1u << (t - 1))) == 0)
            continue;

        // The events before the end form two ascending runs after the shift; a rotation
        // restores the order without allocating, and an insertion pass settles the rest.
        auto& events = current->tracks[t];
        size_t rotating = 0, wrapPoint = 0;
        while (rotating < events.size() && events[rotating].tick < len - 0.5)
        {
            if (events[rotating].tick + offset < len)
                wrapPoint = rotating + 1;
            events[rotating].tick = wrapInto (events[rotating].tick + offset, len);
            ++rotating;
        }

        // A note-off on the end ends a note of the cycle: it moves with that note, so the
        // note keeps its length and ends before the row's first tick strikes again. A note
        // struck on the end keeps its place, and its note-off with it.
        std::bitset<16 * 128> struckAtEnd;
        size_t moved = rotating;
        for (size_t i = rotating; i < events.size(); ++i)
        {
            const auto index = (size_t) noteIndex (events[i].channel(), events[i].bytes[1] & 0x7f);
            if (events[i].isNoteOn())
            {
                struckAtEnd.set (index);
                continue;
            }
            if (! events[i].isNoteOff() || struckAtEnd.test (index) || events[i].tick > len + 1.0)
                continue;
            std::rotate (events.begin() + (std::ptrdiff_t) moved, events.begin() + (std::ptrdiff_t) i, events.begin() + (std::ptrdiff_t) i + 1);
            events[moved].tick = wrapInto (events[moved].tick + offset, len);
            ++moved;
        }
        std::rotate (events.begin(), events.begin() + (std::ptrdiff_t) wrapPoint, events.begin() + (std::ptrdiff_t) moved);

        for (size_t i = 1; i < events.size(); ++i)
            for (size_t j = i; j > 0 && events[j].tick < events[j - 1].tick; --j)
                std::swap (events[j], events[j - 1]);
    }

    logFromAudio (PluginLogManager::DEBUG,
                  "[MidiStack] clip-launch rotated tracks | mask=0x%x offset=%.1f loopLen=%.1f numTracks=%d",
                  (unsigned) swapLaunchMask,
                  offset,
                  len,
                  current->numTracks);
}

void TessaroConnectorPluginAudioProcessor::sendDAWInfoToApp() noexcept
{
    if (ipcManager == nullptr || ! ipcManager->isConnected.load())
        return;

    const double effectiveEnd = effectiveEndTick.load();
    const double ratio = effectiveEnd > 0.0 ? currentTickPosition / effectiveEnd : 0.0;
    const auto sinceSeek = wallClock() - lastSeekTimeMs;
    if (sinceSeek >= 1 && sinceSeek <= 99 && std::abs (ratio - pendingSeekNormalized) > 0.03)
    {
        logFromAudio (PluginLogManager::DEBUG,
                      "[SEEK] Suppressed stale pos: %.4f (target: %.4f)",
                      ratio,
                      pendingSeekNormalized);
        return;
    }

    const bool loaded = current != nullptr && current->numTracks > 0;
    const bool isPlaying = playState.load() == playing;
    const double tempo = hostBpm.load();

    IpcProtocol::DawInfoPayload info;
    info.tempoBpm = tempo;
    info.isPlaying = isPlaying;
    std::snprintf (info.positionText,
                   sizeof (info.positionText),
                   "%.3f",
                   juce::jlimit (0.0, juce::jmax (0.0, effectiveEnd), currentTickPosition));
    std::snprintf (info.keyText, sizeof (info.keyText), "%s", keyText.toRawUTF8());
    info.positionSeconds = (isPlaying && loaded && tempo > 0.0) ? currentTickPosition / ticksPerQuarter() * 60.0 / tempo : 0.0;
    info.progress = (loaded && effectiveEnd > 0.0) ? juce::jlimit (0.0, 1.0, ratio) : 0.0;
    info.transportMoving = transportMoving.load();

    juce::uint8 payload[IpcProtocol::DawInfoPayload::size];
    info.writeTo (payload);
    ipcManager->sendMessageFromAudioThread (IPCManager::MessageType::DAW_INFO, payload, sizeof (payload));
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TessaroConnectorPluginAudioProcessor();
}
