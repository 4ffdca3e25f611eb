/*
 * Runs the bench tools as child processes on a MIDI file with too many events and checks that each
 * prints the expected reason and exits with a failure code. The oversized file is built once in a
 * scratch folder, and a table then pairs each command line with the text its output must contain.
 * The test is skipped when the build has no tools.
 */
#include "TestCheckout.h"
#include "TestHelpers.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiTestFiles.h"

#include <gtest/gtest.h>

// The bench tools that read a file named to them refuse what the application refuses,
// with the reader's own reason, as the window gives it.
TEST (BenchTools, ARefusedSourceGetsTheReadersReason)
{
    if (TestCheckout::benchTool ("WriteOutputs") == juce::File())
        GTEST_SKIP() << "this build has no bench tools";

    TestHelpers::ScratchFolder scratch;
    const auto folder = scratch / "songs";
    folder.createDirectory();
    // The two tracks are asked for half and half + 1, which add up to one more than an even limit,
    // though neither reaches it alone.
    const auto half = (int) MidiFileReader::maxEvents / 2;
    auto bytes = MidiTestFiles::header (1, 2, 480);
    MidiTestFiles::append (bytes, MidiTestFiles::denseTrack (half));
    MidiTestFiles::append (bytes, MidiTestFiles::denseTrack (half + 1));
    const auto dense = MidiTestFiles::write (folder.getChildFile ("dense.mid"), bytes).getFullPathName();
    const auto limit = juce::String (MidiFileReader::maxEvents);
    const auto refused = "Too many MIDI events to open dense.mid (more than " + limit + ")";
    const auto out = (scratch / "out.mid").getFullPathName();

    struct Case
    {
        const char* tool;
        juce::StringArray arguments;
        juce::String reason;
    };
    const Case cases[] = {
        {"WriteOutputs", {"plugin", dense, out}, refused},
        {"WriteOutputs", {"dragcopy", dense, out}, refused},
        {"WriteOutputs", {"split", dense, "channel", (scratch / "parts").getFullPathName()}, refused},
        {"PlaybackRender", {"--wav", (scratch / "out.wav").getFullPathName(), dense}, refused},
        {"PlaybackRender", {"--wav", (scratch / "out.wav").getFullPathName(), "--library-tempo", "100", dense}, refused},
        {"PlaybackRender", {dense}, refused},
        {"WriteVariants", {dense, (scratch / "variants").getFullPathName()}, "Too many MIDI events to make variations of dense.mid (more than " + limit + ")"},
        {"ScanFolder", {folder.getFullPathName(), (scratch / "library.db").getFullPathName()}, "not read: " + dense + ": Too many MIDI events (more than " + limit + ")"},
    };
    for (const auto& c : cases)
    {
        // The command is a list, so a path with spaces stays one argument.
        juce::StringArray command (TestCheckout::benchTool (c.tool).getFullPathName());
        command.addArray (c.arguments);
        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (command)) << c.tool;
        // Output is drained before the wait: a tool that filled the pipe with nobody reading would
        // block and never finish.
        const auto output = tool.readAllProcessOutput();
        ASSERT_TRUE (tool.waitForProcessToFinish (60000)) << c.tool;
        const auto said = c.tool + juce::String (" ") + c.arguments.joinIntoString (" ") + ":\n" + output;
        EXPECT_TRUE (output.contains (c.reason)) << said;
        EXPECT_FALSE (output.contains ("not a readable MIDI file")) << said;
        EXPECT_NE (tool.getExitCode(), 0u) << said;
    }
    // The plugin and dragcopy cases were given this path, and a refusal must leave nothing there.
    EXPECT_FALSE (juce::File (out).exists());
}
