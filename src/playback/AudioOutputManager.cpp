/*
 * Schedules MIDI and renders it as audio through one of three local generators, or stays silent
 * while plug-ins make the sound. The route methods swap a time-ordered sequence into fields shared
 * under midiLock; getNextAudioBlock() then works out which events fall due in the block and feeds
 * them to the generator that outputMode selects. The position is not counted but derived from a
 * start time on the clock, so seeking, looping and delaying all work by moving that start. One of
 * the two initialise methods must run before the route methods accept a sequence.
 */
#include "AudioOutputManager.h"

#include "PlaybackEngine.h"
#include "PluginCommandSender.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"

#include <algorithm>

namespace
{
// With an end at 10 s, a loop may restart from 9.98 s on, rather than a whole block late.
constexpr double endTolerance = 0.02; // seconds before the end time that count as reached

bool isNoteOnOrOff (const juce::MidiMessage& m)
{
    return m.isNoteOnOrOff();
}

// Stable copy in time order: each event goes after every earlier event with a time
// not later than its own.
juce::MidiMessageSequence timeOrderedCopy (const juce::MidiMessageSequence& source, bool dropProgramChanges)
{
    // The copy holds the messages alone: the links between note-ons and their note-offs are not
    // rebuilt, and nothing here reads them.
    juce::MidiMessageSequence copy;

    for (const auto* holder : source)
        if (! (dropProgramChanges && holder->message.isProgramChange()))
            copy.addEvent (holder->message);

    copy.sort();
    return copy;
}

// The index of the first event at or after the tick (with the given tolerance), or the
// event count when there is none.
int firstEventAtOrAfter (const juce::MidiMessageSequence& s, double tick, double tolerance)
{
    // The tolerance lets an event slightly before the tick match too: with 0.001, one at 479.9995
    // counts for tick 480, so rounding from seconds to ticks does not skip it. The sequence must
    // be in time order.
    for (int i = 0; i < s.getNumEvents(); ++i)
        if (s.getEventTime (i) + tolerance >= tick)
            return i;

    return s.getNumEvents();
}
} // namespace

AudioOutputManager::AudioOutputManager()
    : AudioOutputManager (nullptr) {}

AudioOutputManager::AudioOutputManager (ConfigurationManager* c)
    : config (c), systemSynthProvider (SystemSynthUnit::Provider::createDefault())
{
    // Room is taken up front because resetTempoMap() also runs on the audio thread, where
    // refilling the list should not allocate.
    tempoChanges.reserve (64);
}

AudioOutputManager::~AudioOutputManager()
{
    // Set first, because callbacks already posted to the message thread share this flag and do
    // nothing once it is true. The loader threads are joined next; a joinable std::thread that is
    // destroyed would end the process.
    destroyedFlag->store (true);
    for (auto& loader : systemSynthLoaders)
        loader.thread.join();

    if (initialised.load())
    {
        // The callback comes off before anything is destroyed, so the device no longer renders
        // while the generators go.
        if (deviceManager != nullptr && sourcePlayer != nullptr)
            deviceManager->removeAudioCallback (sourcePlayer.get());

        // AudioSourcePlayer calls releaseResources() on the source it lets go, and that reaches
        // into the generators, so this must come before they are reset.
        if (sourcePlayer != nullptr)
            sourcePlayer->setSource (nullptr);

        internalSynth.reset();
        sourcePlayer.reset();
        deviceManager.reset();
        initialised.store (false);
    }

    // Also covers an instance that was not initialised: setSystemSynthChannelInstrument() can have
    // made an engine without it. Resetting an empty pointer does nothing.
    const juce::ScopedLock sl (midiLock);
    systemSynth.reset();
    drumkit.reset();
    internalSynth.reset();
}

juce::String AudioOutputManager::getOutputModeName (int mode)
{
    // The argument is a plain int, so a value outside the enum also reads as "Plugin", in line
    // with the default cases of setOutputMode() and getNextAudioBlock().
    switch (mode)
    {
    case InternalSynth:
        return "Internal Synth";
    case Drumkit:
        return "Drumkit";
    case SystemSynth:
        return "System Synth";
    default:
        return "Plugin";
    }
}

std::unique_ptr<InternalSynthesizer> AudioOutputManager::createInternalSynth()
{
    return config != nullptr ? std::make_unique<InternalSynthesizer> (config) : std::make_unique<InternalSynthesizer>();
}

std::unique_ptr<DrumkitEngine> AudioOutputManager::createDrumkit()
{
    return std::make_unique<DrumkitEngine>();
}

void AudioOutputManager::setSystemSynthProvider (std::shared_ptr<SystemSynthUnit::Provider> provider)
{
    // Takes effect for engines built from now on; one already installed is not rebuilt here.
    systemSynthProvider = std::move (provider);
}

bool AudioOutputManager::isLocalMode() const noexcept
{
    // Loaded once, so the three comparisons see the same mode even if another thread changes it in
    // between.
    const auto mode = outputMode.load();
    return mode == InternalSynth || mode == Drumkit || mode == SystemSynth;
}

//==============================================================================
void AudioOutputManager::createGenerators()
{
    internalSynth = createInternalSynth();

    // The synthesizer is new on each call, so the stored volume has to be applied again; an
    // existing drum kit is kept as it is.
    if (config != nullptr)
        internalSynth->setMasterVolume (config->getConfiguration().synthMasterVolume);

    // The drum kit is created here, never on the audio thread.
    if (drumkit == nullptr)
    {
        drumkit = createDrumkit();

        if (config != nullptr)
            drumkit->setVolume (juce::jlimit (0.0f, 1.0f, config->getConfiguration().drumKitMasterVolume));
    }
}

// Repeated calls do nothing. The generators must exist before the audio callback is added, since
// from that moment the audio thread may ask for blocks.
void AudioOutputManager::initialise()
{
    if (initialised.load())
        return;

    deviceManager = std::make_unique<juce::AudioDeviceManager>();
    // No inputs, two outputs. An error is only logged, and set-up carries on without a device too:
    // the generators are made and initialised becomes true.
    const auto error = deviceManager->initialiseWithDefaultDevices (0, 2);

    if (error.isNotEmpty())
        juce::Logger::writeToLog ("AudioOutputManager::initialise - Device initialization warning: " + error);

    auto* device = deviceManager->getCurrentAudioDevice();

    if (device == nullptr)
    {
        juce::Logger::writeToLog ("AudioOutputManager::initialise - ERROR: No current device after initialization!");
        juce::Logger::writeToLog ("  This is a critical error - audio will not work!");
    }

    createGenerators();
    sourcePlayer = std::make_unique<juce::AudioSourcePlayer>();
    sourcePlayer->setSource (this);

    if (device != nullptr)
    {
        // The two calls take their arguments in opposite order: block size then rate for an
        // AudioSource, rate then block size for the player.
        prepareToPlay (device->getCurrentBufferSizeSamples(), device->getCurrentSampleRate());
        sourcePlayer->prepareToPlay (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
    }

    deviceManager->addAudioCallback (sourcePlayer.get());
    initialised.store (true);

    // The mode may have been chosen before set-up. Going through the switch stops plug-ins and
    // leaves the schedule empty.
    if (outputMode.load() == InternalSynth)
        switchToInternalMode();
}

// The same set-up without a device, so blocks have to be pulled by the caller. deviceManager stays
// null, which setOutputMode() takes as the sign that it may load the system synthesizer on the
// calling thread.
void AudioOutputManager::initialiseOffline (double sampleRate, int blockSize)
{
    if (initialised.load())
        return;

    createGenerators();
    prepareToPlay (blockSize, sampleRate);
    initialised.store (true);

    if (outputMode.load() == InternalSynth)
        switchToInternalMode();
}

void AudioOutputManager::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    // Stored first, because generators created later are prepared from these two fields.
    currentSampleRate = sampleRate;
    currentBlockSize = samplesPerBlockExpected;
    // Reserved in bytes ahead of time, so filling the buffer within that size does not allocate on
    // the audio thread.
    blockMidi.ensureSize (8192);

    if (internalSynth == nullptr && outputMode.load() == InternalSynth)
        internalSynth = createInternalSynth();

    if (internalSynth != nullptr)
        internalSynth->prepareToPlay (sampleRate, samplesPerBlockExpected);

    if (drumkit != nullptr)
    {
        drumkit->setPlaybackSampleRate (sampleRate);
        drumkit->prepared.store (true);
    }

    if (systemSynth != nullptr)
    {
        systemSynth->prepareToPlay (sampleRate, samplesPerBlockExpected);
        systemSynthPrepared.store (true);
    }
}

void AudioOutputManager::releaseResources()
{
    if (internalSynth != nullptr)
        internalSynth->releaseResources();

    if (systemSynth != nullptr && systemSynth->isPrepared())
    {
        systemSynth->unprepare();
        // With the flag down, the next routeMidiToSystemSynth() prepares the engine again.
        systemSynthPrepared.store (false);
    }
}

//==============================================================================
void AudioOutputManager::stopPlugins (int gapMs)
{
    // Sent twice: a plug-in that was just starting may miss the first.
    if (ipcServer == nullptr)
        return;

    ipcServer->sendStopCommand();
    // Blocks the calling thread, so a mode change lasts at least the sum of its gaps: 30 + 50 = 80
    // ms for the system synthesizer when a server is set.
    juce::Thread::sleep (gapMs);
    ipcServer->sendStopCommand();
    pluginPlaybackActive.store (false);
}

bool AudioOutputManager::shouldCarryOver (bool pluginsWerePlaying) const
{
    // There must be a sequence to hand over, and either the transport is running or plug-ins were
    // sounding. The caller has to sample the plug-in state before the switch, as stopPlugins()
    // clears it.
    return playbackEngine != nullptr && playbackEngine->sequence.getNumEvents() > 0 && playbackEngine->currentFileIndex >= -2 && (playbackEngine->getPlayState() == PlaybackEngine::Playing || pluginsWerePlaying);
}

void AudioOutputManager::switchToInternalMode()
{
    stopPlugins (50);
    // Repeated because stopPlugins() returns before clearing the flag when there is no server.
    pluginPlaybackActive.store (false);

    if (internalSynth == nullptr)
    {
        juce::Logger::writeToLog (
            "AudioOutputManager::switchToInternalMode - ERROR: Synthesizer is null, creating one");
        internalSynth = createInternalSynth();

        if (currentSampleRate > 0.0)
            internalSynth->prepareToPlay (currentSampleRate, currentBlockSize);
    }

    if (deviceManager != nullptr && sourcePlayer != nullptr)
    {
        // Adding the callback again makes the device manager announce the device to the player,
        // which then prepares this source with the current rate and block size.
        deviceManager->removeAudioCallback (sourcePlayer.get());
        deviceManager->addAudioCallback (sourcePlayer.get());
    }

    clearMidiBuffer();
}

void AudioOutputManager::emptySchedule()
{
    // One hold of the lock for all fields, so a block that takes the lock sees the old schedule or
    // none, not a mixture. A start time of 0 stands for "nothing playing" in the position methods.
    const juce::ScopedLock sl (midiLock);
    scheduledSequence.clear();
    primingEvents.clear();
    primingPending.store (false);
    nextEventIndex = 0;
    oneShotSchedule = false;
    playbackStartTime.store (0.0);
}

void AudioOutputManager::ensureDrumkitLoaded()
{
    if (drumkit == nullptr)
    {
        // Made and given its volume as a local object, so the lock is held just for the move into
        // the member.
        auto fresh = createDrumkit();
        fresh->setVolume (config != nullptr ? config->getConfiguration().drumKitMasterVolume : 0.5f);
        const juce::ScopedLock sl (midiLock);
        drumkit = std::move (fresh);
    }

    if (currentSampleRate > 0.0)
    {
        drumkit->setPlaybackSampleRate (currentSampleRate);
        drumkit->prepared.store (true);
    }

    // Sounds are replaced under the synthesiser's own lock, which its render holds.
    drumkit->loadSamples (DrumkitEngine::findSampleFolder());
}

void AudioOutputManager::setOutputMode (OutputMode newMode)
{
    const auto previous = outputMode.load();
    LogManager::info ("[MODE_SWITCH] " + getOutputModeName (previous) + " -> " + getOutputModeName (newMode));

    if (newMode == SystemSynth && systemSynthLoading)
        return; // already on its way

    // Each accepted request gets a new number. A load started as request 4 finds 5 when it ends if
    // another output was chosen meanwhile, and finishSystemSynthLoad() drops its engine.
    ++modeRequest;
    const bool cancelledLoad = std::exchange (systemSynthLoading, false);

    if (newMode == previous)
    {
        juce::Logger::writeToLog ("AudioOutputManager::setOutputMode - Mode unchanged, returning");
        // Choosing the current output during a load calls the load off. Listeners were told when
        // it began, so they must hear of this too, although the mode is the same.
        if (cancelledLoad)
            sendChangeMessage();
        return;
    }

    // Read now, since the stopPlugins() calls below clear the flag and shouldCarryOver() would
    // then find nothing to hand over.
    const bool pluginsWerePlaying = pluginPlaybackActive.load();

    // Loading the SoundFont takes more than a second: never on the message thread of
    // the running application (offline rendering has no interface to keep alive).
    if (newMode == SystemSynth && deviceManager != nullptr)
    {
        // outputMode keeps its old value until the load has finished, so the former output goes on
        // sounding meanwhile.
        startSystemSynthLoad (pluginsWerePlaying);
        return;
    }
    // The route methods ignore calls meant for an output other than the current one, so the mode
    // has to be stored before playback is routed to the new one.
    outputMode.store (newMode);
    const juce::ScopedLock modeGuard (modeLock);

    switch (newMode)
    {
    case InternalSynth:
        switchToInternalMode();

        if (previous == Plugin && playbackEngine != nullptr)
            playbackEngine->clearPluginPlaybackInThumbnails();

        // The reroute comes last here and in the other cases: the steps before it empty the
        // schedule, and a sequence routed earlier would be lost.
        if (shouldCarryOver (pluginsWerePlaying))
            playbackEngine->rerouteMidiToInternalSynth();
        break;

    case Drumkit:
        stopPlugins (30);
        emptySchedule();
        ensureDrumkitLoaded();

        if (shouldCarryOver (pluginsWerePlaying))
            playbackEngine->rerouteMidiToDrumkit();
        break;

    case SystemSynth:
        stopPlugins (30);
        emptySchedule();
        // Together with the pair above, plug-ins get four stop commands, the last two after the
        // schedule has been emptied.
        stopPlugins (50);
        switchToSystemSynth();

        if (shouldCarryOver (pluginsWerePlaying))
            playbackEngine->rerouteMidiToSystemSynth();
        break;

    case Plugin:
    default:
        emptySchedule();

        // Notes are released so that none is still held when the internal synthesizer is selected
        // again.
        if (internalSynth != nullptr)
            internalSynth->allNotesOff (0, true);

        clearMidiBuffer();

        // Passing false leaves the play state as the sole ground for the hand-over: a stopped
        // transport must not start the plug-ins.
        if (playbackEngine != nullptr && playbackEngine->getPlayState() == PlaybackEngine::Playing && shouldCarryOver (false))
        {
            playbackEngine->rerouteMidiToPlugin();
            pluginPlaybackActive.store (true);
        }
        break;
    }

    sendChangeMessage();
}

std::optional<std::array<int, 16>> AudioOutputManager::storedSystemSynthPrograms() const
{
    // No value tells the caller to push no stored programs, which is different from sixteen zeros.
    if (config == nullptr || config->getConfiguration().systemSynthInstrumentSelection == 1)
        return std::nullopt;

    std::array<int, 16> programs{};
    const auto& stored = config->getConfiguration().systemSynthChannelInstruments;

    // A short list is filled up with program 0 and odd values are clamped: stored values of 5 and
    // 200 give 5, 127, 0, 0 and so on up to sixteen entries.
    for (int i = 0; i < 16; ++i)
        programs[(size_t) i] = juce::jlimit (0, 127, i < stored.size() ? stored[i] : 0);

    return programs;
}

// Works from its arguments alone and touches no member, so it can run on a loader thread while the
// message thread goes on using the manager.
std::unique_ptr<SystemSynthEngine> AudioOutputManager::makeSystemSynthEngine (
    std::shared_ptr<SystemSynthUnit::Provider> provider, const std::array<int, 16>* programs,
    const std::array<int, 16>* storedPrograms, double sampleRate, int blockSize)
{
    auto fresh = std::make_unique<SystemSynthEngine> (provider);

    // Channels count from 1 and the array from 0, so channel 10 takes entry 9. These programs are
    // set before the engine is prepared; the stored ones are pushed after it.
    if (programs != nullptr)
        for (int channel = 1; channel <= 16; ++channel)
            fresh->setProgramChange (channel, (*programs)[(size_t) channel - 1]);

    // The engine is returned even without an available unit, so callers get an object in either
    // case, and the programs set above stay with it.
    if (provider == nullptr || ! provider->isPresent())
        return fresh;

    if (sampleRate > 0.0)
        fresh->prepareToPlay (sampleRate, blockSize);

    if (storedPrograms != nullptr)
        fresh->pushAllProgramChanges (*storedPrograms);

    return fresh;
}

void AudioOutputManager::installSystemSynth (std::unique_ptr<SystemSynthEngine> fresh)
{
    std::unique_ptr<SystemSynthEngine> old;
    {
        // The audio thread renders the system synthesizer under midiLock, so
        // the old engine is never destroyed while it renders.
        const juce::ScopedLock sl (midiLock);
        old = std::move (systemSynth);
        systemSynth = std::move (fresh);
    }
    // Destroyed after the lock is released. Destruction may take a while, and the audio thread,
    // which waits for midiLock in renderSystemSynth(), would be held up by it.
    old.reset();

    if (systemSynthProvider == nullptr || ! systemSynthProvider->isPresent())
    {
        LogManager::info ("[SystemSynth] WARNING: MIDISynth AudioUnit not available on this system");
        return;
    }

    // Follows the condition under which makeSystemSynthEngine() prepares the engine. Without a
    // sample rate the flag stays down, and routeMidiToSystemSynth() prepares it later.
    systemSynthPrepared.store (currentSampleRate > 0.0);

    if (deviceManager != nullptr && sourcePlayer != nullptr)
    {
        deviceManager->removeAudioCallback (sourcePlayer.get());
        deviceManager->addAudioCallback (sourcePlayer.get());
    }

    LogManager::info ("[SystemSynth] Switched to System Synth mode");
    clearMidiBuffer();
}

void AudioOutputManager::switchToSystemSynth()
{
    // The channel programs of the engine being replaced are copied first, so choices made on it
    // carry over into the new one.
    const auto programs = systemSynth != nullptr ? std::optional (systemSynth->getChannelPrograms()) : std::nullopt;
    const auto stored = storedSystemSynthPrograms();
    installSystemSynth (makeSystemSynthEngine (systemSynthProvider, programs ? &*programs : nullptr,
                                               stored ? &*stored : nullptr, currentSampleRate, currentBlockSize));
}

// Returns at once and leaves the work to a thread of its own. The values the load needs are copied
// into locals on the message thread, so the thread reads no member while they may change.
void AudioOutputManager::startSystemSynthLoad (bool pluginsWerePlaying)
{
    systemSynthLoading = true;
    const int request = modeRequest;
    const auto programs = systemSynth != nullptr ? std::optional (systemSynth->getChannelPrograms()) : std::nullopt;
    const auto stored = storedSystemSynthPrograms();
    const double rate = currentSampleRate;
    const int block = currentBlockSize;
    LogManager::info ("[SystemSynth] Loading the SoundFont in the background");

    // Earlier loads that have ended are joined at once; one still running is left to end.
    const auto ended = std::remove_if (systemSynthLoaders.begin(), systemSynthLoaders.end(), [] (Loader& loader) {
        if (! loader.finished->load())
            return false;
        // The join must come before the entry is erased or overwritten, because a std::thread that
        // is still joinable ends the process when it is destroyed or assigned to.
        loader.thread.join();
        return true;
    });
    systemSynthLoaders.erase (ended, systemSynthLoaders.end());

    // Shared, because the thread and its entry in the list both use it, and the entry moves when
    // the list grows or shrinks.
    auto finished = std::make_shared<std::atomic<bool>> (false);
    std::thread thread ([this, provider = systemSynthProvider, programs, stored, rate, block, request,
                         pluginsWerePlaying, flag = destroyedFlag, finished] {
        // callAsync() stores a std::function, which has to be copyable; a unique_ptr is not, so it
        // travels inside a shared_ptr.
        auto engine = std::make_shared<std::unique_ptr<SystemSynthEngine>> (makeSystemSynthEngine (
            provider, programs ? &*programs : nullptr, stored ? &*stored : nullptr, rate, block));
        // The callback may run after the manager is gone, so the shared flag is tested before this
        // is used.
        juce::MessageManager::callAsync ([this, engine, request, pluginsWerePlaying, flag] {
            if (! flag->load())
                finishSystemSynthLoad (request, std::move (*engine), pluginsWerePlaying);
        });
        // The last act of the thread: an entry that shows true can be joined with next to no wait.
        finished->store (true);
    });
    systemSynthLoaders.push_back ({std::move (thread), std::move (finished)});
    sendChangeMessage();
}

void AudioOutputManager::finishSystemSynthLoad (int request, std::unique_ptr<SystemSynthEngine> engine,
                                                bool pluginsWerePlaying)
{
    // The outdated engine is destroyed with its pointer. systemSynthLoading is left alone, as it
    // may by now belong to a newer load.
    if (request != modeRequest)
        return; // another output was chosen meanwhile

    systemSynthLoading = false;
    // Plug-ins may have started while the load ran, so their present state counts as well as the
    // one at the time of the request.
    pluginsWerePlaying = pluginsWerePlaying || pluginPlaybackActive.load();
    outputMode.store (SystemSynth);
    {
        const juce::ScopedLock modeGuard (modeLock);
        stopPlugins (30);
        emptySchedule();
        stopPlugins (50);
        installSystemSynth (std::move (engine));

        if (shouldCarryOver (pluginsWerePlaying))
            playbackEngine->rerouteMidiToSystemSynth();
    }
    sendChangeMessage();
}

bool AudioOutputManager::isBuiltInDeviceName (const juce::String& name)
{
    // A case-sensitive search for part of the name, so "MacBook Pro Speakers" matches and "usb
    // speaker" does not.
    for (const char* marker : {"MacBook", "Built-in", "Lautsprecher", "Speaker"})
        if (name.contains (marker))
            return true;

    return false;
}

void AudioOutputManager::handleDeviceChange()
{
    if (deviceManager == nullptr || sourcePlayer == nullptr)
        return;

    auto* device = deviceManager->getCurrentAudioDevice();
    const auto name = device != nullptr ? device->getName() : juce::String ("Unknown");
    deviceManager->removeAudioCallback (sourcePlayer.get());

    // Without a device the name is "Unknown", which holds none of the markers, so the short pause
    // is what runs in that case.
    if (isBuiltInDeviceName (name) && device != nullptr)
    {
        device->stop();
        sourcePlayer->setSource (nullptr);
        juce::Thread::sleep (100);
        device->start (sourcePlayer.get());
        sourcePlayer->setSource (this);
    }
    else if (! isBuiltInDeviceName (name))
    {
        juce::Thread::sleep (10);
    }

    deviceManager->addAudioCallback (sourcePlayer.get());

    // Rate and block size are read after the change, as they may differ from before: a synthesizer
    // still prepared for 44100 Hz would sound out of tune at 48000 Hz.
    if (auto* current = deviceManager->getCurrentAudioDevice())
    {
        const double rate = current->getCurrentSampleRate();
        const int block = current->getCurrentBufferSizeSamples();
        sourcePlayer->prepareToPlay (rate, block);

        if (outputMode.load() == InternalSynth && internalSynth != nullptr)
            prepareToPlay (block, rate);
    }
}

//==============================================================================
void AudioOutputManager::replaceSchedule (const juce::MidiMessageSequence& sequence, double tempo, int ticksPerQuarter,
                                          double startPosition, double duration, bool oneShot)
{
    // Built and sorted before the lock, so the audio thread waits at most for a swap.
    auto copy = timeOrderedCopy (sequence, false);
    // At 120 bpm and 480 ticks a quarter, one tick lasts 60 / 120 / 480 s, about 1.04 ms, so a
    // start at 2 s is tick 1920. Tempo and resolution must both be above zero.
    const double startTick = startPosition / (60.0 / tempo / ticksPerQuarter);

    {
        const juce::ScopedLock sl (midiLock);
        // After the swap the old events sit in copy, which is freed when the method returns,
        // outside the lock.
        scheduledSequence.swapWith (copy);
        sequenceDurationSeconds = duration;
        oneShotSchedule = oneShot;
        // Setting the start back by the position makes the elapsed time right at once: with the
        // clock at 100 s and a start at 2 s, 98 is stored and 2 s have elapsed.
        playbackStartTime.store (clock->getSeconds() - startPosition);

        nextEventIndex = firstEventAtOrAfter (scheduledSequence, startTick, 0.001);

        resetTempoMap (tempo);
        initialTempoBpm = tempoBpm = tempo;
        ticksPerQuarterNote = ticksPerQuarter;
    }
}

void AudioOutputManager::routeMidiToSynth (const juce::MidiMessageSequence& sequence, double tempo,
                                           int ticksPerQuarter, double startPosition, double duration)
{
    // A call that arrives after the output has changed is ignored, so it cannot overwrite the
    // schedule of another generator.
    if (initialised.load() && outputMode.load() == InternalSynth && internalSynth != nullptr)
        replaceSchedule (sequence, tempo, ticksPerQuarter, startPosition, duration);
}

void AudioOutputManager::routeOneShotToSynth (const juce::MidiMessageSequence& sequence, double tempo,
                                              int ticksPerQuarter)
{
    // Position and duration are zero because a one-shot stands outside the transport: it neither
    // follows the loop region nor stops the engine at its end.
    if (initialised.load() && outputMode.load() == InternalSynth && internalSynth != nullptr)
        replaceSchedule (sequence, tempo, ticksPerQuarter, 0.0, 0.0, true);
}

void AudioOutputManager::routeMidiToDrumkit (const juce::MidiMessageSequence& sequence, double tempo,
                                             int ticksPerQuarter, double startPosition, double duration, bool)
{
    // The flag says whether a remapping is active; the kit plays the same either way.
    if (initialised.load() && outputMode.load() == Drumkit)
        replaceSchedule (sequence, tempo, ticksPerQuarter, startPosition, duration);
}

void AudioOutputManager::routeMidiToSystemSynth (const juce::MidiMessageSequence& sequence, double tempo,
                                                 int ticksPerQuarter, double startPosition, double duration)
{
    const bool present = systemSynthProvider != nullptr && systemSynthProvider->isPresent();

    if (! initialised.load() || outputMode.load() != SystemSynth || systemSynth == nullptr || ! present)
    {
        LogManager::debug (juce::String ("[SystemSynth] Route failed: init=") + (initialised.load() ? "Y" : "N") + " mode=" + juce::String ((int) outputMode.load()) + " synth=" + (systemSynth != nullptr ? "Y" : "N"));
        return;
    }

    // Programs come from the channel programs, never from the file.
    auto copy = timeOrderedCopy (sequence, true);

    // The search for the first note serves the log line alone, so it is skipped when debug logging
    // is off.
    if (LogManager::isDebugEnabled())
        for (const auto* holder : copy)
            if (holder->message.isNoteOn (false))
            {
                LogManager::debug ("[SystemSynth] Route events=" + juce::String (copy.getNumEvents()) + " tempo=" + juce::String (tempo) + " firstNote=ch" + juce::String (holder->message.getChannel()) + "/n" + juce::String (holder->message.getNoteNumber()) + "@" + juce::String (holder->message.getTimeStamp()));
                break;
            }

    // Catches an engine that was made without being prepared, as in
    // setSystemSynthChannelInstrument(), or one that releaseResources() has unprepared.
    if (! systemSynthPrepared.load() && currentSampleRate > 0.0)
    {
        systemSynth->prepareToPlay (currentSampleRate, currentBlockSize);
        systemSynthPrepared.store (true);
    }

    // The lower limits keep the divisor above zero: a tempo of 0 counts as 1 bpm and a resolution
    // of 0 as one tick a quarter.
    const double startTick =
        startPosition / (60.0 / juce::jmax (1.0, tempo) / (double) juce::jmax (1, ticksPerQuarter));
    // Yields the sequence to play, the events to send ahead of it and the tick to play from. It is
    // done before the lock, so the audio thread does not wait for it.
    auto prepared = SystemSynthSequencePrimer::prepareSequenceForStart (copy, startTick);

    const juce::ScopedLock sl (midiLock);
    // The next block rendered carries the reset, and the one after it the priming events;
    // renderSystemSynth() keeps them apart.
    systemSynthResetPending.store (true);
    scheduledSequence.swapWith (prepared.sequence);
    primingEvents.swapWith (prepared.primingEvents);
    primingPending.store (primingEvents.getNumEvents() > 0);
    tempoBpm = tempo;
    ticksPerQuarterNote = ticksPerQuarter;
    sequenceDurationSeconds = duration;
    // The schedule plays at the one tempo given, speed and master tempo in it; the engine
    // hands its sequence over re-timed to that tempo, so tempo events in it set no pace.
    resetTempoMap (tempo);
    initialTempoBpm = tempo;

    nextEventIndex = firstEventAtOrAfter (scheduledSequence, prepared.playbackStartTick, 0.0);

    playbackStartTime.store (clock->getSeconds() - startPosition);
}

void AudioOutputManager::clearMidiBuffer()
{
    // Emptied before the notes are released: in the other order, a block rendered in between could
    // start a new note that nothing would end.
    emptySchedule();

    if (internalSynth != nullptr)
        internalSynth->allNotesOff (0, true);
}

void AudioOutputManager::panic()
{
    clearMidiBuffer();

    if (internalSynth != nullptr)
    {
        // clearMidiBuffer() let the notes fade; here they are cut without a tail.
        internalSynth->allNotesOff (0, false);
        internalSynth->silenceAllVoices();

        juce::MidiBuffer reset;
        for (int channel = 1; channel <= 16; ++channel)
        {
            // The sustain pedal goes up first, since a held pedal would keep notes sounding
            // through all-notes-off (123); all-sound-off (120) follows. Sample positions 0, 1 and
            // 2 fix that order in the buffer.
            reset.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 0), 0);
            reset.addEvent (juce::MidiMessage::controllerEvent (channel, 123, 0), 1);
            reset.addEvent (juce::MidiMessage::controllerEvent (channel, 120, 0), 2);
        }

        // The messages act when they are rendered, so a short block is rendered into a buffer that
        // is then thrown away.
        juce::AudioBuffer<float> scratch (2, 64);
        scratch.clear();
        internalSynth->renderNextBlock (scratch, reset, 0, 64);

        for (int channel = 1; channel <= 16; ++channel)
            internalSynth->handleSustainPedal (channel, false);
    }

    if (systemSynth != nullptr && outputMode.load() == SystemSynth)
        systemSynth->fullReset();
}

void AudioOutputManager::seekToPosition (double fraction)
{
    if (! isLocalMode())
        return;

    const juce::ScopedLock sl (midiLock);
    const int n = scheduledSequence.getNumEvents();

    // A one-shot has a duration of 0, so it cannot be sought.
    if (n == 0 || sequenceDurationSeconds <= 0.0)
        return;

    // The engine asks for position / duration: seek to that time of the same duration,
    // so the position read back is the one the engine reports.
    const double targetSeconds = juce::jlimit (0.0, 1.0, fraction) * sequenceDurationSeconds;
    // For example, half of 60 s is 30 s, which at 120 bpm and 480 ticks a quarter is tick 28800.
    const double secondsPerTick = 60.0 / juce::jmax (1.0, tempoBpm) / (double) juce::jmax (1, ticksPerQuarterNote);
    const double targetTick = targetSeconds / secondsPerTick;

    nextEventIndex = firstEventAtOrAfter (scheduledSequence, targetTick, 0.001);

    const auto mode = outputMode.load();

    // Sounding notes are cut because their note-offs may lie before the new index and would then
    // not be played.
    if (mode == Drumkit && drumkit != nullptr)
        drumkit->allNotesOff (0, false);
    else if (mode == InternalSynth && internalSynth != nullptr)
        internalSynth->allNotesOff (0, false);

    resetTempoMap (tempoBpm);
    playbackStartTime.store (clock->getSeconds() - targetSeconds);
}

double AudioOutputManager::getLocalPlayingSeconds() const
{
    const double start = playbackStartTime.load();

    if (! isLocalMode() || start <= 0.0)
        return 0.0;

    // The start can lie slightly ahead of the clock, as when renderSystemSynth() moves it one
    // block later, so a negative result is raised to 0.
    return juce::jmax (0.0, clock->getSeconds() - start);
}

double AudioOutputManager::getLocalPlaybackPositionSeconds() const
{
    if (! isLocalMode() || playbackStartTime.load() <= 0.0)
        return 0.0;

    const double elapsed = getLocalPlayingSeconds();

    // Held inside the region, so the small overrun before a restart is not reported as a position
    // beyond its end.
    if (playbackEngine != nullptr && playbackEngine->loopRegionEnabled.load())
        return juce::jlimit (playbackEngine->loopRegionStart.load(), playbackEngine->loopRegionEnd.load(), elapsed);

    // The engine's duration takes precedence over that of the schedule; with neither known, the
    // elapsed time is returned without an upper limit.
    const double end = playbackEngine != nullptr && playbackEngine->duration.load() > 0.0
                           ? playbackEngine->duration.load()
                           : sequenceDurationSeconds;
    return end > 0.0 ? juce::jmin (elapsed, end) : elapsed;
}

void AudioOutputManager::setStackLoopEnabled (bool enabled, double loopDurationSeconds)
{
    stackLoopEnabled.store (enabled);
    // Zero when disabled, which also fails the test for a positive duration in
    // renderSystemSynth().
    stackLoopDurationSeconds.store (enabled ? loopDurationSeconds : 0.0);
    LogManager::debug (juce::String ("[SystemSynth Stack] loop=") + (enabled ? "true" : "false") + " duration=" + juce::String (loopDurationSeconds, 2) + "s");
}

void AudioOutputManager::setSystemSynthChannelInstrument (int channel, int program)
{
    // This engine is not prepared for playback. It holds the chosen program until the output is
    // switched, when its programs are copied into the engine built for that.
    if (systemSynth == nullptr)
    {
        auto fresh = std::make_unique<SystemSynthEngine> (systemSynthProvider);
        const juce::ScopedLock sl (midiLock);
        systemSynth = std::move (fresh);
    }

    systemSynth->setProgramChange (channel, program);
}

//==============================================================================
bool AudioOutputManager::isBlocked (int channel) const noexcept
{
    // Messages without a channel report channel 0, so they count as not blocked.
    if (playbackEngine == nullptr || channel < 1 || channel > 16)
        return false;

    // Channel 1 is bit 0, so channel 10 is bit 9, with the value 512.
    const auto bit = (juce::uint16) (1u << (channel - 1));
    const auto solo = playbackEngine->channelSoloMask.load();

    // Solo outranks mute: while a channel is soloed the mute mask is not looked at, so a channel
    // that is both soloed and muted still sounds.
    if (solo != 0)
        return (solo & bit) == 0;

    return (playbackEngine->channelMuteMask.load() & bit) != 0;
}

void AudioOutputManager::resetTempoMap (double bpm)
{
    // Leaves one segment from tick 0 at second 0, which makes tickToSeconds() linear. The caller
    // must hold midiLock, as the audio thread reads the list.
    tempoChanges.clear();
    tempoChanges.push_back ({0.0, 0.0, bpm});
}

double AudioOutputManager::tickToSeconds (double tick, double fallbackTempo) const noexcept
{
    const double tpq = (double) juce::jmax (1, ticksPerQuarterNote);

    if (tempoChanges.empty())
        return tick * 60.0 / fallbackTempo / tpq;

    if (tick < tempoChanges.front().tick)
        return tick * 60.0 / initialTempoBpm / tpq;

    // Takes the last change at or before the tick, so the list must be in tick order. With changes
    // at tick 0 (0 s, 120 bpm) and tick 960 (1 s, 60 bpm) and 480 ticks a quarter, tick 1440 gives
    // 1 + 480 * 60 / 60 / 480 = 2 s.
    const TempoChange* segment = &tempoChanges.front();

    for (const auto& change : tempoChanges)
    {
        if (change.tick > tick)
            break;

        segment = &change;
    }

    return segment->timeSeconds + (tick - segment->tick) * 60.0 / segment->bpm / tpq;
}

AudioOutputManager::LoopWindow AudioOutputManager::getLoopWindow (double blockLength) const
{
    LoopWindow w;
    w.elapsed = clock->getSeconds() - playbackStartTime.load();
    w.regionActive = ! oneShotSchedule && playbackEngine != nullptr && playbackEngine->loopRegionEnabled.load();
    w.loopStart = w.regionActive ? playbackEngine->loopRegionStart.load() : 0.0;
    w.loopEnd = w.regionActive ? playbackEngine->loopRegionEnd.load() : sequenceDurationSeconds;
    // Events are due up to, but not including, this time, and in a region it does not pass the
    // loop end: 7.995 s elapsed with a 0.01 s block and an end at 8 s gives 8, not 8.005.
    w.windowEnd = w.regionActive ? juce::jmin (w.loopEnd, w.elapsed + blockLength) : w.elapsed + blockLength;
    return w;
}

void AudioOutputManager::postStopToEngine()
{
    // Called while rendering, so the stop is handed to the message thread. The shared flag covers
    // a manager destroyed before the callback runs.
    juce::MessageManager::callAsync ([this, flag = destroyedFlag] {
        if (! flag->load() && playbackEngine != nullptr)
            playbackEngine->stop();
    });
}

// Expects midiLock to be held and the index at the event count. True means playback was restarted.
// Otherwise the index tells the caller which case it is: unchanged while a loop still waits for
// its end, or one beyond the count when playback is over, which the renderers' test then keeps
// out.
bool AudioOutputManager::finishOrLoop (double loopStart, double loopEnd, bool regionActive,
                                       double restartSecondsPerTick, double tempoForMap,
                                       const std::function<void()>& stopNotes)
{
    const int n = scheduledSequence.getNumEvents();

    if (oneShotSchedule)
    {
        nextEventIndex = n + 1;
        return false;
    }

    const double endTime = regionActive ? loopEnd
                           : playbackEngine != nullptr && playbackEngine->duration.load() > 0.0
                               ? playbackEngine->duration.load()
                               : sequenceDurationSeconds;
    const double now = clock->getSeconds();
    // An unknown end time of 0 counts as reached, as a loop would otherwise have no moment to
    // restart. The result matters for loops alone; without one, playback is over once the last
    // event has been handed out.
    const bool reached = endTime == 0.0 || now - playbackStartTime.load() >= endTime - endTolerance;

    if (playbackEngine != nullptr && playbackEngine->loopEnabled.load())
    {
        if (! reached)
            return false;

        if (regionActive)
        {
            // A region can end in the middle of a note whose note-off lies beyond it and will not
            // be played. The drum kit passes no function, since its samples play to their end.
            if (stopNotes)
                stopNotes();

            nextEventIndex = firstEventAtOrAfter (scheduledSequence, loopStart / restartSecondsPerTick, 0.001);

            // With the clock at 100 s and a region from 4 s, the start becomes 96, so the position
            // reads 4 s again, in step with the index found above.
            playbackStartTime.store (now - loopStart);
        }
        else
        {
            nextEventIndex = 0;
            playbackStartTime.store (now);
        }

        // Leaves word of the restart for the engine without calling into it from the audio thread.
        playbackEngine->loopRestartPending.store (true);
        resetTempoMap (tempoForMap);
        return true;
    }

    nextEventIndex = n + 1; // the end is reported once
    return false;
}

//==============================================================================
void AudioOutputManager::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (info.buffer == nullptr)
        return;

    // Cleared first, so that an early return leaves silence rather than old samples.
    info.clearActiveBufferRegion();

    if (renderingSuspended.load())
        return;

    // Loaded once per block, so the log line and the branch taken agree even if the mode changes
    // meanwhile.
    const auto mode = outputMode.load();

    if (mode != lastLoggedMode)
    {
        LogManager::info ("[AUDIO_RENDER] Mode changed to: " + getOutputModeName (mode));
        lastLoggedMode = mode;
    }

    switch (mode)
    {
    case InternalSynth:
        renderInternalSynth (info);
        break;
    case Drumkit:
        renderDrumkit (info);
        break;
    case SystemSynth:
        renderSystemSynth (info);
        break;
    case Plugin:
    default:
        break;
    }
}

// Moves the events due in this block into blockMidi and steps the index past them, so an event
// goes out once per pass. The caller must hold midiLock. The result is also true when the index
// already stood at the end, which lets a loop check for its end again in later blocks.
bool AudioOutputManager::scheduleBlock (const juce::AudioSourceChannelInfo& info, double sampleRate, double tempo,
                                        bool useTempoMap, bool noteOnsOnly, LoopWindow& window)
{
    const int numSamples = info.numSamples;
    const int n = scheduledSequence.getNumEvents();
    // Without a usable tempo a quarter lasts 0.5 s, which is 120 bpm.
    const double secondsPerTick = (tempo > 0.0 ? 60.0 / tempo : 0.5) / (double) juce::jmax (1, ticksPerQuarterNote);
    window = getLoopWindow (numSamples / sampleRate);

    while (nextEventIndex < n)
    {
        const auto* holder = scheduledSequence.getEventPointer (nextEventIndex);

        if (holder == nullptr)
        {
            ++nextEventIndex;
            continue;
        }

        const auto& m = holder->message;
        // With the map, the tempo argument counts just while the map is empty. Without it, all
        // ticks are scaled by this block's tempo, so a tempo change shifts the events still to
        // come.
        const double time = useTempoMap ? tickToSeconds (m.getTimeStamp(), tempo) : m.getTimeStamp() * secondsPerTick;

        // The events are in time order, so those left lie beyond the loop end as well. Jumping to
        // the count lets the caller go on to finishOrLoop().
        if (window.regionActive && time >= window.loopEnd)
        {
            nextEventIndex = n;
            break;
        }

        if (time >= window.windowEnd)
            break;

        // The kit hears only note-ons (samples play to their end); the synthesizer hears
        // everything but the channel messages of blocked channels.
        const auto status = m.getRawData()[0];
        // isNoteOn (false) leaves out note-ons with velocity 0, which act as note-offs. Status
        // bytes from 0xf0 up carry no channel and pass.
        const bool accepted = noteOnsOnly ? m.isNoteOn (false) && ! isBlocked (m.getChannel())
                                          : ! (status >= 0x80 && status <= 0xef && isBlocked (m.getChannel()));

        if (accepted)
        {
            // An event due 5 ms into the block lands on sample 240 at 48000 Hz. A late one goes to
            // sample 0, and the upper limit keeps rounding inside the block.
            const int offset = juce::jlimit (0, numSamples - 1, (int) (juce::jmax (0.0, time - window.elapsed) * sampleRate));
            blockMidi.addEvent (m, info.startSample + offset);
        }

        ++nextEventIndex;
    }

    return nextEventIndex == n;
}

void AudioOutputManager::renderInternalSynth (const juce::AudioSourceChannelInfo& info)
{
    auto* synth = internalSynth.get();

    if (synth == nullptr)
        return;

    const double sampleRate = synth->getCurrentSampleRate();
    blockMidi.clear();

    {
        // The audio thread never waits for the message thread here: when the schedule
        // is being replaced, this block renders without new events.
        const juce::ScopedTryLock sl (midiLock);
        const int n = scheduledSequence.getNumEvents();

        // An index equal to the count still enters, so a loop that has run out of events keeps
        // checking for its end. One beyond the count stays out until a new schedule or a seek sets
        // it back.
        if (sl.isLocked() && n > 0 && nextEventIndex <= n)
        {
            // The tempo map filled by replaceSchedule() sets the pace here; this value steps in
            // when the map is empty or no initial tempo is known.
            const double tempo = playbackEngine != nullptr ? (playbackEngine->isUsingLinkTempo()
                                                                  ? playbackEngine->getTempo()
                                                                  : playbackEngine->fileTempo.load())
                                                           : tempoBpm;
            LoopWindow window;

            if (scheduleBlock (info, sampleRate, tempo, true, false, window))
            {
                // The tempo the map starts with, so the tick found for the loop start and the time
                // set on the clock belong together.
                const double referenceTempo = initialTempoBpm > 0.0 ? initialTempoBpm : tempo;
                const double secondsPerTick = (referenceTempo > 0.0 ? 60.0 / referenceTempo : 0.5) / (double) juce::jmax (1, ticksPerQuarterNote);
                const bool looped = finishOrLoop (window.loopStart, window.loopEnd, window.regionActive, secondsPerTick,
                                                  initialTempoBpm, [synth] { synth->allNotesOff (0, false); });

                if (looped)
                    LogManager::info ("[LOOP] InternalSynth #" + juce::String (++loopCounter));
                else if (nextEventIndex == n + 1)
                {
                    // Reached once per schedule or seek, as the index now lies beyond the count.
                    // The last notes may fade out.
                    synth->allNotesOff (0, true);

                    // A one-shot sounds apart from the transport, so its end leaves the engine's
                    // state alone.
                    if (! oneShotSchedule)
                        postStopToEngine();
                }
            }
        }
    }

    // Runs after midiLock is released and also in blocks without events, so sounding notes and
    // their tails continue while the schedule is being replaced.
    synth->renderNextBlock (*info.buffer, blockMidi, info.startSample, info.numSamples);
}

void AudioOutputManager::renderDrumkit (const juce::AudioSourceChannelInfo& info)
{
    auto* kit = drumkit.get();

    if (kit == nullptr)
        return;

    const int numSamples = info.numSamples;
    // The fallback keeps the block length finite when no device has given a rate yet.
    const double sampleRate = currentSampleRate > 0.0 ? currentSampleRate : 44100.0;
    kit->setPlaybackSampleRate (sampleRate);
    blockMidi.clear();

    {
        // As for the internal synthesizer: the audio thread never waits for the message
        // thread; while the schedule is replaced, this block plays no new events.
        const juce::ScopedTryLock sl (midiLock);
        const int n = scheduledSequence.getNumEvents();

        if (sl.isLocked() && n > 0 && nextEventIndex <= n)
        {
            // Under Link the tempo is read again for each block and multiplied by the speed;
            // otherwise it is the one that came with the schedule.
            const double tempo = playbackEngine != nullptr && playbackEngine->isUsingLinkTempo()
                                     ? playbackEngine->getTempo() * playbackEngine->getSpeedMultiplier()
                                     : tempoBpm;
            LoopWindow window;

            if (scheduleBlock (info, sampleRate, tempo, false, true, window))
            {
                // The same formula as in scheduleBlock(), so the restart looks for the loop start
                // on the tick scale the events were timed with.
                const double secondsPerTick = (tempo > 0.0 ? 60.0 / tempo : 0.5) / (double) juce::jmax (1, ticksPerQuarterNote);
                const bool looped = finishOrLoop (window.loopStart, window.loopEnd, window.regionActive, secondsPerTick,
                                                  tempo > 0.0 ? tempo : tempoBpm, {});

                if (looped)
                    LogManager::info ("[LOOP] Drumkit #" + juce::String (++drumkitLoopCounter));
                else if (nextEventIndex == n + 1)
                    postStopToEngine();
            }
        }
    }

    kit->renderNextBlock (*info.buffer, blockMidi, info.startSample, numSamples);

    const float volume = kit->getVolume();

    // Scaling the finished block is right because the region was cleared beforehand and holds
    // nothing but the kit.
    if (volume != 1.0f)
        for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
            juce::FloatVectorOperations::multiply (info.buffer->getWritePointer (ch, info.startSample), volume,
                                                   numSamples);
}

void AudioOutputManager::renderSystemSynth (const juce::AudioSourceChannelInfo& info)
{
    if (systemSynthProvider == nullptr || ! systemSynthProvider->isPresent())
        return;

    const int numSamples = info.numSamples;
    const double sampleRate = currentSampleRate > 0.0 ? currentSampleRate : 44100.0;
    const double blockLength = numSamples / sampleRate;
    blockMidi.clear();

    // Held through the render: the engine is only replaced under this lock.
    const juce::ScopedLock sl (midiLock);
    auto* synth = systemSynth.get();

    if (synth == nullptr)
        return;

    const int start = info.startSample;
    // Read and cleared in one step, so a request is served by a single block.
    const bool resetBlock = systemSynthResetPending.exchange (false);

    if (resetBlock)
    {
        for (int channel = 1; channel <= 16; ++channel)
            for (int controller : {123, 120, 121, 64})
                blockMidi.addEvent (juce::MidiMessage::controllerEvent (channel, controller, 0), start);

        for (int channel = 1; channel <= 16; ++channel)
        {
            // Bank select (0 and 32) takes effect with the program change after it, so the order
            // counts; MidiBuffer keeps events at the same position in the order they were added.
            // The program comes from the engine, as those in the sequence were dropped when it was
            // routed.
            blockMidi.addEvent (juce::MidiMessage::controllerEvent (channel, 0, 0), start);
            blockMidi.addEvent (juce::MidiMessage::controllerEvent (channel, 32, 0), start);
            blockMidi.addEvent (juce::MidiMessage::programChange (channel, synth->getChannelProgram (channel)), start);
        }
    }
    else if (primingPending.load())
    {
        // Not sent in the block that carries the reset, which would undo controller values. Added
        // before the scheduled events and at the start of the block, so they precede its notes.
        for (const auto* holder : primingEvents)
            blockMidi.addEvent (holder->message, start);

        primingPending.store (false);
    }

    const int n = scheduledSequence.getNumEvents();

    if (n > 0)
    {
        // Under Link at the session's tempo as it plays, at the speed in force.
        const double tempo = playbackEngine != nullptr && playbackEngine->isUsingLinkTempo()
                                 ? playbackEngine->getTempo() * playbackEngine->getSpeedMultiplier()
                                 : tempoBpm;
        const double secondsPerTick = (tempo > 0.0 ? 60.0 / tempo : 0.5) / (double) juce::jmax (1, ticksPerQuarterNote);
        const double now = clock->getSeconds();
        double elapsed = now - playbackStartTime.load();
        double windowEnd = elapsed + blockLength;

        // Waits until the events have all gone out as well as for the duration, so a restart cuts
        // none off. It is the one way this output loops here: it neither calls finishOrLoop() nor
        // stops the engine.
        if (stackLoopEnabled.load() && nextEventIndex >= n && stackLoopDurationSeconds.load() > 0.0 && elapsed >= stackLoopDurationSeconds.load() - endTolerance)
        {
            LogManager::info ("[LOOP] SystemSynth Stack #" + juce::String (++stackLoopCounter));
            nextEventIndex = 0;
            playbackStartTime.store (now);
            elapsed = 0.0;
            // The window moves with the restart, so events at the start of the schedule still go
            // out in this block.
            windowEnd = blockLength;
        }

        while (nextEventIndex < n)
        {
            const auto* holder = scheduledSequence.getEventPointer (nextEventIndex);

            if (holder == nullptr)
            {
                ++nextEventIndex;
                continue;
            }

            const double time = holder->message.getTimeStamp() * secondsPerTick;

            if (time >= windowEnd)
                break;

            const auto& m = holder->message;

            if (resetBlock && isNoteOnOrOff (m))
            {
                // No note sounds in the block that carries the reset: the whole
                // schedule moves one block later.
                playbackStartTime.store (playbackStartTime.load() + blockLength);
                // The index stays on the note, which is found again in the next block. With 512
                // samples at 48000 Hz the delay is about 10.7 ms.
                break;
            }

            // Blocked channels lose their notes alone. Controllers still get through, so a channel
            // that is unblocked later has its current settings.
            if (! (isNoteOnOrOff (m) && isBlocked (m.getChannel())))
            {
                const int offset =
                    juce::jlimit (0, numSamples - 1, (int) (juce::jmax (0.0, time - elapsed) * sampleRate));
                blockMidi.addEvent (m, start + offset);
            }

            ++nextEventIndex;
        }
    }

    synth->renderNextBlock (*info.buffer, blockMidi, start, numSamples);
}
