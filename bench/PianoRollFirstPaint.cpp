// Opens the piano roll on the largest corpus file and measures how long its first
// frame with the notes takes to paint once the background load has delivered them.
// Usage: PianoRollFirstPaint [runs]   (the corpus is found as the other benchmarks find it)
// The last line reads: first paint after load: worst W ms, median M ms (limit 200 ms);
// the exit code is 1 when the worst run is over the limit.

#include "support/BenchCorpus.h"
#include "support/BenchMidiSize.h"

#include "pianoroll/view/PianoRollModal.h"
#include "platform/AppPaths.h"

#include <algorithm>
#include <cstdio>

int main (int argc, char** argv)
{
    const int runs = argc > 1 ? std::max (1, juce::String (argv[1]).getIntValue()) : 5;
    juce::ScopedJuceInitialiser_GUI juce;

    juce::File largest;
    for (const auto& entry : juce::RangedDirectoryIterator (BenchCorpus::pop909(), true, "*", juce::File::findFiles))
        if (AppPaths::hasMidiExtension (entry.getFile().getFileName()) && entry.getFileSize() > largest.getSize())
            largest = entry.getFile();

    std::vector<double> times;
    for (int run = 0; run < runs; ++run)
    {
        juce::Component host;
        host.setSize (1600, 1000);
        PianoRollModal roll;
        roll.show (host);
        roll.setFile (largest.getFullPathName(), -1, {}, {});

        const auto limit = juce::Time::getMillisecondCounter() + 20000;
        while ((roll.isLoading() || ! roll.areNotesReady()) && juce::Time::getMillisecondCounter() < limit)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        if (! roll.areNotesReady())
        {
            std::fprintf (stderr, "no notes loaded from %s\n", largest.getFullPathName().toRawUTF8());
            return 2;
        }
        // The load has been applied on the message thread: the next paint is the first frame.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::Image frame (juce::Image::ARGB, host.getWidth(), host.getHeight(), true);
        juce::Graphics g (frame);
        host.paintEntireComponent (g, true);
        times.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }

    std::sort (times.begin(), times.end());
    const double worst = times.back(), median = times[times.size() / 2];
    const auto size = BenchMidiSize::of (largest);
    std::printf ("%s (%s, %lld bytes): %d runs\n", largest.getFileName().toRawUTF8(), size ? size->text().c_str() : "unread",
                 (long long) largest.getSize(), runs);
    std::printf ("first paint after load: worst %.1f ms, median %.1f ms (limit 200 ms)\n", worst, median);
    return worst <= 200.0 ? 0 : 1;
}
