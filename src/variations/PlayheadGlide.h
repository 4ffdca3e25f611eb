#pragma once

/** The playhead that the variations window shows while a file plays: position reports
    arrive every 33 ms or so, and the shown position glides towards the latest one by a
    fifth of the distance on every 16 ms tick, so the cursor moves smoothly. The first
    report after a reset, and a report more than 0.03 behind what is shown (a loop
    restart, a seek back), are shown at once. Positions are fractions of the file, 0..1.

    Usage (the window's 16 ms timer):
        if (glide.report (p)) show (glide.shown());   // then start the timer
        if (! glide.tick()) stop the timer;  show (glide.shown());
*/
class PlayheadGlide
{
public:
    static constexpr double tickMs = 16.0;

    /** Takes a report; true when it is shown at once (no glide towards it). */
    bool report (double position);

    /** Moves the shown position one tick; false once it has settled on the latest report. */
    bool tick();

    /** Shows the position at once, as after a seek the window made itself. */
    void jumpTo (double position);

    /** Playback stopped: nothing shown, the next report is shown at once. */
    void reset();

    double shown() const noexcept { return displayed; }
    double target() const noexcept { return latest; }
    bool isSettled() const noexcept;

private:
    double latest = 0.0, displayed = 0.0;
    bool started = false;
};
