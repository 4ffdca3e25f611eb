#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/**
    The application's only owner of an Ableton Link session. Link reports its
    changes on its own threads; this records them under a lock and hands them
    to the application's callbacks on the message thread through cancellable
    tokens, so no callback runs after shutdown or outside a local audio mode.
    Its own start/stop commits are not echoed back as if a peer made them.
*/
class SafeLinkManager : public std::enable_shared_from_this<SafeLinkManager>
{
public:
    enum class LocalMode
    {
        None = 0,
        InternalSynth = 1,
        Drumkit = 2,
        SystemSynth = 3
    };

    struct LinkState
    {
        double tempo = 120.0;
        bool isPlaying = false;
        bool isEnabled = false;
        juce::uint64 numPeers = 0;
        juce::uint64 version = 0;
    };

    static std::shared_ptr<SafeLinkManager> create (double startTempo);
    ~SafeLinkManager();

    //==============================================================================
    // Session

    void enable (bool shouldBeEnabled);
    void setEnabled (bool shouldBeEnabled) { enable (shouldBeEnabled); }
    bool isEnabled() const;

    void setLocalAudioMode (LocalMode mode);
    LocalMode getLocalAudioMode() const noexcept { return localMode.load(); }
    void setInternalSynthMode (bool on);
    bool shouldUseLink() const;

    void setTempo (double bpm);
    double getTempo() const;
    void setStartStopSyncEnabled (bool shouldBeEnabled);
    bool isStartStopSyncEnabled() const;

    void playInternalSynth();
    void stopInternalSynth();
    void setIsPlaying (bool playing) { playing ? playInternalSynth() : stopInternalSynth(); }

    LinkState getState() const;
    double getBeatAtTime (double timeSeconds, double quantum) const;
    double getPhaseAtTime (double timeSeconds, double quantum) const;
    double getCurrentTimeInSeconds() const;
    double getQuantum() const noexcept { return quantum; }

    void shutdown();

    static juce::String modeName (LocalMode mode);

    //==============================================================================
    // Application callbacks, run on the message thread

    std::function<void (bool isPlaying)> onPlayStateChanged;
    std::function<void (double bpm)> onTempoChanged;
    std::function<void (juce::uint64 numPeers)> onNumPeersChanged;

private:
    struct Impl;
    struct CallbackToken
    {
        std::atomic<bool> cancelled{false};
    };

    explicit SafeLinkManager (double startTempo);
    void setupInternalCallbacks();
    void handleNumPeersChanged (std::size_t peers);
    void handleTempoChanged (double bpm);
    void handlePlayStateChanged (bool playing);
    bool callbacksAllowed() const;
    void commitPlaying (bool playing);

    template <typename Value>
    void post (std::function<void (Value)> callback, Value value);
    template <typename Value>
    void recordAndPost (const std::function<void (LinkState&)>& update, std::function<void (Value)> SafeLinkManager::*callback,
                        Value value);
    void updateState (const std::function<void (LinkState&)>& update);

    std::unique_ptr<Impl> pImpl;
    mutable juce::ReadWriteLock stateLock;
    LinkState state;
    std::atomic<bool> initialized{false};
    std::atomic<LocalMode> localMode{LocalMode::None};
    std::atomic<bool> suppressPlayStateEcho{false};
    std::vector<std::shared_ptr<CallbackToken>> pendingTokens;
    std::mutex tokenLock;
    const double quantum = 4.0;
};
