// Renders the note-bar thumbnails (150 x 80) of the corpus files on one thread and
// prints the rate per processor second (and by the wall clock), the rate of stored PNG writes and the memory cache's hit time.
// Usage: ThumbnailRender [passes]   (the corpus is found as the other benchmarks find it)
//
// Before it, "stored R x in-memory": stored PNGs per second over thumbnails rendered in
// memory per second, both by the wall clock.
// The last line reads: rendered N thumbnails in S s (R per second per core), beside P
// parses per CPU-second of the same files (the framework's reader, as ScanFolder's
// parse-only anchor) and the ratio of the two (aim 0.5 or more).

#include "support/BenchCorpus.h"

#include "midi/MidiFileUtils.h"
#include "platform/AppPaths.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailGenerator.h"
#include "thumbnails/ThumbnailManager.h"
#include "thumbnails/ThumbnailPng.h"

#include <cstdio>
#include <ctime>

int main (int argc, char** argv)
{
    const int passes = argc > 1 ? std::max (1, juce::String (argv[1]).getIntValue()) : 5;
    const auto corpus = BenchCorpus::pop909();

    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (corpus, true, "*", juce::File::findFiles))
        if (AppPaths::hasMidiExtension (entry.getFile().getFileName()))
            files.add (entry.getFile());
    files.sort();

    if (files.isEmpty())
    {
        std::printf ("no MIDI files in %s\n", corpus.getFullPathName().toRawUTF8());
        return 1;
    }

    // The anchor, measured in the same run: one parse of each file by the framework.
    int parsed = 0;
    const auto parseCpuStart = std::clock();
    for (int pass = 0; pass < passes; ++pass)
        for (const auto& file : files)
        {
            juce::FileInputStream in (file);
            juce::MidiFile midi;
            if (in.openedOk() && midi.readFrom (in, true))
                ++parsed;
        }
    const double parseSeconds = (double) (std::clock() - parseCpuStart) / CLOCKS_PER_SEC;
    const double parseRate = parseSeconds > 0 ? parsed / parseSeconds : 0.0;

    // Reading, parsing, extracting, drawing and encoding the PNG: the whole of one
    // thumbnail except the disk write.
    ThumbnailGenerator generator;
    int rendered = 0;
    juce::StringArray refused; // the reader's reason for each file it refuses
    juce::int64 pngBytes = 0;
    double readMs = 0.0, drawMs = 0.0, encodeMs = 0.0;
    const double start = juce::Time::getMillisecondCounterHiRes();
    const auto cpuStart = std::clock();
    for (int pass = 0; pass < passes; ++pass)
        for (const auto& file : files)
        {
            const double t0 = juce::Time::getMillisecondCounterHiRes();
            juce::MidiFile midi;
            if (const auto read = loadMidiFile (file, midi); read.failed())
            {
                if (pass == 0)
                    refused.add (read.getErrorMessage());
                continue;
            }
            const double t1 = juce::Time::getMillisecondCounterHiRes();
            const auto image = generator.generateImageFromMidiData (midi, 150, 80);
            if (! image.isValid())
                continue;
            const double t2 = juce::Time::getMillisecondCounterHiRes();
            const auto encoded = ThumbnailPng::encode (image, file.getFullPathName());
            const double t3 = juce::Time::getMillisecondCounterHiRes();
            readMs += t1 - t0;
            drawMs += t2 - t1;
            encodeMs += t3 - t2;
            pngBytes += (juce::int64) encoded.getSize();
            ++rendered;
        }
    const double wallSeconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    // Processor time of this one thread: the machine may be shared, a core is a core.
    const double seconds = (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC;

    // Stored PNGs: the same plus the checked atomic write (whole, renamed into place,
    // not flushed: the store is a cache).
    const auto store = ThumbnailManager::getDefaultVersionFolder();
    int stored = 0;
    const double storeStart = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < files.size(); ++i)
    {
        juce::MidiFile midi;
        if (loadMidiFileRobust (files[i], midi) && generator.generateFromMidiData (midi, i, files[i].getFullPathName(), store))
            ++stored;
    }
    const double storeSeconds = (juce::Time::getMillisecondCounterHiRes() - storeStart) / 1000.0;

    // Cache hits: 200 thumbnails, a million look-ups.
    ThumbnailCache cache;
    for (int id = 0; id < 200; ++id)
        cache.put (id, juce::Image (juce::Image::ARGB, 150, 80, true));
    const int lookups = 1000000;
    int hits = 0;
    const double cacheStart = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < lookups; ++i)
        hits += cache.get (i % 200).isValid() ? 1 : 0;
    const double cacheSeconds = (juce::Time::getMillisecondCounterHiRes() - cacheStart) / 1000.0;

    const double storedRate = storeSeconds > 0 ? stored / storeSeconds : 0.0;
    const double renderedRate = wallSeconds > 0 ? rendered / wallSeconds : 0.0;
    std::printf ("corpus: %d files in %s, %d passes, %d not read\n", files.size(), corpus.getFullPathName().toRawUTF8(),
                 passes, refused.size());
    for (const auto& reason : refused)
        std::printf ("not read: %s\n", reason.toRawUTF8());
    std::printf ("per thumbnail: read %.3f ms, extract and draw %.3f ms, PNG %.3f ms\n", readMs / std::max (rendered, 1),
                 drawMs / std::max (rendered, 1), encodeMs / std::max (rendered, 1));
    std::printf ("average PNG: %.0f bytes\n", rendered > 0 ? (double) pngBytes / rendered : 0.0);
    std::printf ("stored %d PNGs in %.3f s (%.1f per second, atomic unflushed writes)\n", stored, storeSeconds, storedRate);
    std::printf ("cache: %d hits in %.3f s (%.1f ns per hit)\n", hits, cacheSeconds, cacheSeconds * 1.0e9 / lookups);
    std::printf ("wall clock: %.3f s (%.1f per second)\n", wallSeconds, renderedRate);
    std::printf ("stored %.2f x in-memory\n", renderedRate > 0 ? storedRate / renderedRate : 0.0);
    const double renderRate = seconds > 0 ? rendered / seconds : 0.0;
    std::printf ("rendered %d thumbnails in %.3f s (%.1f per second per core), parse %.1f per CPU-second, ratio %.2f (aim 0.50 or more)\n",
                 rendered, seconds, renderRate, parseRate, parseRate > 0 ? renderRate / parseRate : 0.0);
    return 0;
}
