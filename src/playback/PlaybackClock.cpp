/*
 * Supplies the default time source, a high-resolution counter read in seconds.
 */
#include "PlaybackClock.h"

#include <juce_core/juce_core.h>

namespace
{
class HighResolutionClock : public PlaybackClock
{
public:
    double getSeconds() const override { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }
};
} // namespace

PlaybackClock& PlaybackClock::system()
{
    // Created at the first call and shared by all callers until the program ends.
    static HighResolutionClock clock;
    return clock;
}
