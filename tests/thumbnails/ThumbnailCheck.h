#pragma once

#include "TestCheckout.h"

#include <juce_core/juce_core.h>
#include <vector>

/** Runs tests/tools/thumbnail_check.py, written without the project's code: it predicts
    the bars of a MIDI file with mido and decodes PNGs with zlib and struct.
*/
namespace ThumbnailCheck
{
struct Bar
{
    int x, y, width, height, velocity;
};

inline juce::var run (const juce::StringArray& arguments)
{
    const juce::String python = juce::File ("/usr/bin/python3").existsAsFile() ? "/usr/bin/python3" : "python3";
    juce::StringArray command{python,
                              TestCheckout::file ("tests/tools/thumbnail_check.py").getFullPathName()};
    command.addArray (arguments);

    juce::ChildProcess process;
    if (! process.start (command))
        return {};
    return juce::JSON::parse (process.readAllProcessOutput());
}

/** True when python3 with mido can run here. */
inline bool isAvailable()
{
    juce::ChildProcess process;
    return process.start (juce::StringArray{"/usr/bin/python3", "-c", "import mido"}) && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

/** The bars of a picture that spans what playback plays, or with content true, the file
    to its last event. */
inline std::vector<Bar> predictBars (const juce::File& midi, int width, int height, bool content = false)
{
    std::vector<Bar> bars;
    juce::StringArray arguments{"bars", midi.getFullPathName(), juce::String (width), juce::String (height)};
    if (content)
        arguments.add ("content");
    const auto json = run (arguments);
    if (auto* list = json.getProperty ("bars", {}).getArray())
        for (auto& b : *list)
            bars.push_back ({(int) b[0], (int) b[1], (int) b[2], (int) b[3], (int) b[4]});
    return bars;
}

struct Png
{
    juce::String error;
    int width = 0, height = 0, colourType = -1;
    std::vector<juce::uint32> pixels; // 0xAARRGGBB, row by row

    juce::uint32 at (int x, int y) const { return pixels[(size_t) (y * width + x)]; }
};

inline Png decodePng (const juce::File& file)
{
    Png png;
    const auto json = run ({"png", file.getFullPathName()});
    png.error = json.getProperty ("error", {}).toString();
    png.width = json.getProperty ("width", 0);
    png.height = json.getProperty ("height", 0);
    png.colourType = json.getProperty ("colour", -1);
    if (auto* rows = json.getProperty ("rows", {}).getArray())
        for (auto& row : *rows)
        {
            const auto hex = row.toString();
            for (int i = 0; i + 8 <= hex.length(); i += 8)
            {
                const auto rgba = (juce::uint32) hex.substring (i, i + 8).getHexValue64();
                png.pixels.push_back ((rgba << 24) | (rgba >> 8));
            }
        }
    if (png.error.isEmpty() && (int) png.pixels.size() != png.width * png.height)
        png.error = "pixel count does not match the size";
    return png;
}
} // namespace ThumbnailCheck
