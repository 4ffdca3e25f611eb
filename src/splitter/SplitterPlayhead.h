#pragma once

/** The splitter's smoothed playhead. The route a playback took decides what its
    position reports mean: the plug-ins report a fraction of the file, the engine
    seconds. The route is fixed when playback starts, so a Plugin output with no
    plug-in connected (which plays locally) is read in seconds. */
class SplitterPlayhead
{
public:
    /** Playback goes to the plug-ins only when the output is the plug-in and one is connected. */
    static bool usesPluginRoute (bool outputIsPlugin, int connectedPlugins) { return outputIsPlugin && connectedPlugins > 0; }

    /** A playback starts on that route; the display starts at startFraction. */
    void begin (bool pluginRoute, double startFraction = 0.0);
    void reset();

    enum class Response
    {
        shown,    // the display jumped to the report: repaint, no smoothing
        smoothing // run step() every 16 ms until it returns false
    };

    /** A position report: a fraction on the plug-in route, seconds (of durationSeconds) otherwise. */
    Response report (double position, double durationSeconds);

    /** One smoothing step: a fifth of the remaining way; false once settled. */
    bool step();

    double displayed() const noexcept { return displayedProgress; }
    double target() const noexcept { return targetProgress; }
    bool onPluginRoute() const noexcept { return pluginRoute; }

private:
    bool pluginRoute = false;
    bool valid = false;
    double targetProgress = 0.0;
    double displayedProgress = 0.0;
};
