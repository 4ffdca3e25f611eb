#pragma once

#include <atomic>

/** The time source of playback: seconds on a steady clock. The application uses the
    high-resolution counter; offline rendering and tests inject a clock they advance
    themselves, so a whole file renders faster than real time with exact timing.
*/
class PlaybackClock
{
public:
    virtual ~PlaybackClock() = default;

    /** Seconds since an arbitrary origin; never goes backwards. */
    virtual double getSeconds() const = 0;

    /** The shared high-resolution clock (the framework's millisecond counter / 1000). */
    static PlaybackClock& system();
};

/** A clock that moves only when told to: the time base of offline rendering. */
class ManualPlaybackClock : public PlaybackClock
{
public:
    explicit ManualPlaybackClock (double startSeconds = 1000.0)
        : seconds (startSeconds) {}

    double getSeconds() const override { return seconds.load(); }
    void advance (double delta) { seconds.store (seconds.load() + delta); }
    void set (double value) { seconds.store (value); }

private:
    // Starts well above 0: a start time of 0 means "not playing" to the output.
    std::atomic<double> seconds;
};
