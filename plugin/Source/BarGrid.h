#pragma once

#include <optional>

/** The host's bar lines in quarter notes, followed block by block from its position and
    meter. The bar start a host reports is taken only where it agrees with them: some
    report one ahead of the position, or count four quarter notes a bar in every meter.

    Bars are counted from the start of the timeline until the meter changes; a change
    the host passes while it plays lies on a bar line of the meter before it. A host whose
    own bar starts lie off that count, but a whole bar apart from one bar to the next, has
    a change this grid did not see (the plug-in came after it), and is followed.
*/
class BarGrid
{
public:
    /** One block: the host's position and bar length in quarter notes, the bar start it
        reports, and the block's length in quarter notes. */
    void follow (double ppq, double barBeats, std::optional<double> hostBarStart, double blockBeats) noexcept;

    /** The latest bar line at or before a position. */
    double lineAtOrBefore (double ppq) const noexcept;
    /** The first bar line at or after a position. */
    double lineAtOrAfter (double ppq) const noexcept;
    double barBeats() const noexcept { return bar; }

private:
    bool onALine (double ppq) const noexcept;

    bool started = false;
    double anchor = 0.0; // a bar line of the present meter
    double bar = 4.0;
    double lastPpq = 0.0, lastEnd = 0.0;
    std::optional<double> offGridStart; // the host's last bar start that lay off the count
};
