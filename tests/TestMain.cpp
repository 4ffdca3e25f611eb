#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "platform/ScratchEnvironment.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main (int argc, char** argv)
{
    // A peer that goes away (a helper process, a socket) must give a write error the
    // test can see, not end the whole test process.
    std::signal (SIGPIPE, SIG_IGN);
    // Before anything else: no test may see the real home folder or locale.
    ScratchEnvironment::useUtf8Locale();
    const auto scratch = ScratchEnvironment::enter ("tessaro-tests");
    if (scratch.empty())
    {
        std::fprintf (stderr, "cannot create a scratch home folder\n");
        return 2;
    }

    // A path that slips out relative (juce::File reads "~name" as one) lands in the
    // scratch folder, never in the checkout the tests were started from.
    if (::chdir (scratch.c_str()) != 0)
    {
        std::fprintf (stderr, "cannot enter the scratch folder\n");
        return 2;
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    ScratchEnvironment::remove (scratch);
    return result;
}
