/*
 * Wraps one Link session so that changes from the network and changes from the application meet in
 * a single locked state record. Link's callbacks enter through the handle methods, pass the
 * callbacksAllowed gate, update the record and are then posted to the message thread. Application
 * changes go the other way: capture a session, alter it, commit it, then mirror the value in the
 * record. Objects come from create, because the callbacks need a shared owner to exist first, and
 * shutdown closes the gate before it detaches Link.
 */
#include "link/SafeLinkManager.h"

#include "config/LogManager.h"

#include <ableton/Link.hpp>

#include <chrono>

// Holds the Link object here so that only this source file needs the Link headers.
struct SafeLinkManager::Impl
{
    explicit Impl (double tempo)
        : link (tempo) {}

    ~Impl()
    {
        // A destructor's body runs before its members are destroyed, so link is still alive while
        // its callbacks are replaced.
        detachCallbacks();
        LogManager::debug ("SafeLinkManager: Link shutting down safely");
    }

    // Empty lambdas stay callable whenever Link invokes them, and installing them drops the weak
    // pointers the earlier ones captured.
    void detachCallbacks()
    {
        link.setNumPeersCallback ([] (std::size_t) {});
        link.setTempoCallback ([] (double) {});
        link.setStartStopCallback ([] (bool) {});
    }

    ableton::Link link;
};

SafeLinkManager::SafeLinkManager (double startTempo)
{
    state.tempo = startTempo;
}

std::shared_ptr<SafeLinkManager> SafeLinkManager::create (double startTempo)
{
    // The constructor is private, which rules out std::make_shared. The shared_ptr must exist
    // before setupInternalCallbacks, since shared_from_this needs an owner; that is why the set-up
    // is not done in the constructor.
    std::shared_ptr<SafeLinkManager> manager (new SafeLinkManager (startTempo));
    manager->pImpl = std::make_unique<Impl> (startTempo);
    LogManager::debug ("SafeLinkManager: Link initialized with tempo: " + juce::String (startTempo));
    manager->pImpl->link.enableStartStopSync (false);
    manager->initialized = true;
    manager->setupInternalCallbacks();
    return manager;
}

SafeLinkManager::~SafeLinkManager()
{
    shutdown();
    pImpl.reset();
}

void SafeLinkManager::setupInternalCallbacks()
{
    // A strong pointer here would form a cycle from manager to Link to callback and back, and the
    // manager would never be destroyed.
    std::weak_ptr<SafeLinkManager> weak = shared_from_this();
    pImpl->link.setNumPeersCallback ([weak] (std::size_t peers) {
        if (auto self = weak.lock())
            self->handleNumPeersChanged (peers);
    });
    pImpl->link.setTempoCallback ([weak] (double bpm) {
        if (auto self = weak.lock())
            self->handleTempoChanged (bpm);
    });
    pImpl->link.setStartStopCallback ([weak] (bool playing) {
        if (auto self = weak.lock())
            self->handlePlayStateChanged (playing);
    });
}

// The gate for both directions. The mode starts as None, so nothing passes until a local audio
// mode is chosen.
bool SafeLinkManager::callbacksAllowed() const
{
    return initialized && localMode != LocalMode::None;
}

template <typename Value>
void SafeLinkManager::post (std::function<void (Value)> callback, Value value)
{
    if (! callback)
        return;

    // The token is shared by the pending list and the queued lambda, so shutdown can cancel a call
    // that is already in the message queue.
    auto token = std::make_shared<CallbackToken>();
    {
        std::lock_guard<std::mutex> lock (tokenLock);
        pendingTokens.push_back (token);
    }

    std::weak_ptr<SafeLinkManager> weak = shared_from_this();
    juce::MessageManager::callAsync ([callback, value, weak, token] {
        if (token->cancelled)
            return;
        // The gate is tested again because the mode may have gone back to None, or the manager may
        // have died, between posting and running.
        auto self = weak.lock();
        if (self != nullptr && self->callbacksAllowed())
            callback (value);
    });
}

template <typename Value>
void SafeLinkManager::recordAndPost (const std::function<void (LinkState&)>& update,
                                     std::function<void (Value)> SafeLinkManager::*callback, Value value)
{
    // Recorded before posting, so a callback that reads the state finds this change or a later
    // one.
    updateState (update);

    // Copied under the lock because shutdown clears the callbacks under it. The scope must end
    // before post, which locks the same non-recursive mutex.
    std::function<void (Value)> copy;
    {
        std::lock_guard<std::mutex> lock (tokenLock);
        copy = this->*callback;
    }
    post (copy, value);
}

void SafeLinkManager::updateState (const std::function<void (LinkState&)>& update)
{
    // The version rises under the same write lock as the change, so no reader sees one without the
    // other.
    const juce::ScopedWriteLock sl (stateLock);
    update (state);
    ++state.version;
}

void SafeLinkManager::handleNumPeersChanged (std::size_t peers)
{
    if (callbacksAllowed())
        recordAndPost<juce::uint64> ([peers] (LinkState& s) { s.numPeers = (juce::uint64) peers; },
                                     &SafeLinkManager::onNumPeersChanged, (juce::uint64) peers);
}

void SafeLinkManager::handleTempoChanged (double bpm)
{
    if (callbacksAllowed())
        recordAndPost<double> ([bpm] (LinkState& s) { s.tempo = bpm; }, &SafeLinkManager::onTempoChanged, bpm);
}

void SafeLinkManager::handlePlayStateChanged (bool playing)
{
    // Our own commits come back through here; they are not a peer's start or stop.
    if (callbacksAllowed() && ! suppressPlayStateEcho)
        recordAndPost<bool> ([playing] (LinkState& s) { s.isPlaying = playing; }, &SafeLinkManager::onPlayStateChanged,
                             playing);
}

void SafeLinkManager::enable (bool shouldBeEnabled)
{
    if (! initialized)
        return;

    // Only switching on needs a local audio mode; switching off works in any mode.
    if (shouldBeEnabled && localMode == LocalMode::None)
    {
        LogManager::debug ("SafeLinkManager: Cannot enable Link - not in Local Audio mode");
        return;
    }

    pImpl->link.enable (shouldBeEnabled);
    updateState ([shouldBeEnabled] (LinkState& s) { s.isEnabled = shouldBeEnabled; });
    LogManager::debug (juce::String ("SafeLinkManager: Link ") + (shouldBeEnabled ? "enabled" : "disabled"));
}

bool SafeLinkManager::isEnabled() const
{
    return pImpl != nullptr && pImpl->link.isEnabled();
}

juce::String SafeLinkManager::modeName (LocalMode mode)
{
    switch (mode)
    {
    case LocalMode::InternalSynth:
        return "InternalSynth";
    case LocalMode::Drumkit:
        return "Drumkit";
    case LocalMode::SystemSynth:
        return "SystemSynth";
    case LocalMode::None:
    default:
        return "None";
    }
}

void SafeLinkManager::setLocalAudioMode (LocalMode mode)
{
    auto old = localMode.exchange (mode);
    LogManager::debug ("SafeLinkManager::setLocalAudioMode - Mode: " + modeName (old) + " -> " + modeName (mode));
}

void SafeLinkManager::setInternalSynthMode (bool on)
{
    // Passing false clears whichever mode was set, Drumkit and SystemSynth included. Link itself
    // is neither enabled nor disabled.
    localMode = on ? LocalMode::InternalSynth : LocalMode::None;
    LogManager::debug (juce::String ("SafeLinkManager::setInternalSynthMode - DEPRECATED. New local mode: ") + (on ? "InternalSynth" : "None"));
    if (pImpl != nullptr)
        LogManager::debug (juce::String ("  Link state remains: ") + (pImpl->link.isEnabled() ? "ENABLED" : "DISABLED"));
}

bool SafeLinkManager::shouldUseLink() const
{
    const juce::ScopedReadLock sl (stateLock);
    return initialized && localMode != LocalMode::None && state.isEnabled;
}

void SafeLinkManager::setTempo (double bpm)
{
    if (! callbacksAllowed())
        return;

    // The captured session is a copy: nothing reaches Link until the commit. The tempo applies
    // from the current time of Link's own clock.
    auto session = pImpl->link.captureAppSessionState();
    session.setTempo (bpm, pImpl->link.clock().micros());
    pImpl->link.commitAppSessionState (session);
    updateState ([bpm] (LinkState& s) { s.tempo = bpm; });
}

double SafeLinkManager::getTempo() const
{
    if (pImpl == nullptr)
        return 120.0;
    return pImpl->link.captureAppSessionState().tempo();
}

void SafeLinkManager::setStartStopSyncEnabled (bool shouldBeEnabled)
{
    if (! initialized || pImpl == nullptr)
        return;
    pImpl->link.enableStartStopSync (shouldBeEnabled);
    LogManager::debug (juce::String ("SafeLinkManager: Start/Stop sync ") + (shouldBeEnabled ? "enabled" : "disabled"));
}

bool SafeLinkManager::isStartStopSyncEnabled() const
{
    return pImpl != nullptr && pImpl->link.isStartStopSyncEnabled();
}

void SafeLinkManager::commitPlaying (bool playing)
{
    if (! callbacksAllowed())
        return;

    auto session = pImpl->link.captureAppSessionState();
    // With no change there is nothing to commit, so the echo flag is left alone.
    if (session.isPlaying() == playing)
        return;

    // Raised before the commit, because Link may report the change from its own thread at once.
    suppressPlayStateEcho = true;
    session.setIsPlaying (playing, pImpl->link.clock().micros());
    pImpl->link.commitAppSessionState (session);
    updateState ([playing] (LinkState& s) { s.isPlaying = playing; });

    std::weak_ptr<SafeLinkManager> weak = shared_from_this();
    // The flag stays up for 10 ms so that an echo arriving after the commit has returned is still
    // ignored. The weak pointer lets the manager die in the meantime.
    juce::Timer::callAfterDelay (10, [weak] {
        if (auto self = weak.lock())
            if (self->initialized)
                self->suppressPlayStateEcho = false;
    });
}

void SafeLinkManager::playInternalSynth()
{
    commitPlaying (true);
}
void SafeLinkManager::stopInternalSynth()
{
    commitPlaying (false);
}

SafeLinkManager::LinkState SafeLinkManager::getState() const
{
    if (initialized && pImpl != nullptr)
    {
        // Tempo and play state come live from Link; the enabled flag, peer count and version come
        // from the record. Capturing first keeps the lock short.
        auto session = pImpl->link.captureAppSessionState();
        const juce::ScopedReadLock sl (stateLock);
        auto copy = state;
        copy.tempo = session.tempo();
        copy.isPlaying = session.isPlaying();
        return copy;
    }
    const juce::ScopedReadLock sl (stateLock);
    return state;
}

// The time must be on the clock of getCurrentTimeInSeconds. For example, 1.5 seconds becomes
// 1500000 microseconds.
double SafeLinkManager::getBeatAtTime (double timeSeconds, double q) const
{
    if (! initialized || pImpl == nullptr)
        return 0.0;
    auto micros = std::chrono::microseconds ((long long) (timeSeconds * 1.0e6));
    return pImpl->link.captureAppSessionState().beatAtTime (micros, q);
}

// The phase lies from 0 up to but not including q: at beat 5 with q = 4 it is 1.
double SafeLinkManager::getPhaseAtTime (double timeSeconds, double q) const
{
    if (! initialized || pImpl == nullptr)
        return 0.0;
    auto micros = std::chrono::microseconds ((long long) (timeSeconds * 1.0e6));
    return pImpl->link.captureAppSessionState().phaseAtTime (micros, q);
}

double SafeLinkManager::getCurrentTimeInSeconds() const
{
    if (pImpl == nullptr)
        return 0.0;
    return (double) pImpl->link.clock().micros().count() / 1.0e6;
}

void SafeLinkManager::shutdown()
{
    LogManager::debug ("SafeLinkManager: Shutdown initiated");
    // Cleared first, so handlers and queued calls that test the gate from here on find it closed.
    initialized.exchange (false);
    {
        std::lock_guard<std::mutex> lock (tokenLock);
        for (auto& token : pendingTokens)
            token->cancelled = true;
        pendingTokens.clear();
        onPlayStateChanged = nullptr;
        onTempoChanged = nullptr;
        onNumPeersChanged = nullptr;
    }
    if (pImpl != nullptr)
    {
        // Detached before disabling, so a change that disabling itself reports ends in the empty
        // lambdas.
        pImpl->detachCallbacks();
        pImpl->link.enable (false);
    }
    LogManager::debug ("SafeLinkManager: Shutdown completed");
}
