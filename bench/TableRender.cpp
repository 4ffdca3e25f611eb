// Renders the results table with the corpus files into a PNG, to look at it.
// Usage: TableRender out.png [rows]   (the corpus is found as the benchmarks find it)

#include "support/BenchCorpus.h"

#include "app/AppLookAndFeel.h"
#include "library/FileScannerService.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"
#include "table/SearchResultsTable.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: TableRender out.png [rows]\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    AppLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    const int wanted = argc > 2 ? juce::String (argv[2]).getIntValue() : 12;

    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (BenchCorpus::pop909(), false, "*", juce::File::findFiles))
        if (AppPaths::hasMidiExtension (entry.getFile().getFileName()))
            files.add (entry.getFile());
    files.sort();

    FileScannerService scanner;
    juce::Array<MidiFileInfo> infos;
    juce::Array<int> rows;

    for (const auto& file : files)
    {
        MidiFileInfo info;
        if (infos.size() >= wanted || ! scanner.analyzeFile (file, info))
            continue;

        info.id = infos.size() + 1;
        info.rating = infos.size() % 6;
        info.description = infos.size() % 3 == 0 ? "verse groove, nice fill at bar 4" : "";
        info.genre = infos.size() % 2 == 0 ? "Pop" : "Pop;Ballad";
        info.lastPlayed = infos.size() % 4 == 0 ? 0 : juce::Time::currentTimeMillis();
        rows.add (infos.size());
        infos.add (info);
    }

    {
        SearchResultsTable table;
        table.setBounds (0, 0, 1600, 660);
        table.setVisible (true);
        table.setDirectFileListAndFilter (infos, rows, false);
        table.selectRow (2);
        table.notifyPlayButtonClicked (table.getFileIndexForRow (4));
        table.onOctaveValueChanged (table.getFileIndexForRow (5), 2);
        table.updateContent();

        const auto image = table.createComponentSnapshot (table.getLocalBounds(), true, 1.0f);
        juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
        juce::MemoryOutputStream stream;
        juce::PNGImageFormat png;

        if (! png.writeImageToStream (image, stream) || AtomicFileWriter::writeBlock (out, stream.getMemoryBlock()).failed())
        {
            std::fprintf (stderr, "cannot write %s\n", argv[1]);
            return 1;
        }

        std::printf ("rendered %d rows into %s\n", infos.size(), out.getFullPathName().toRawUTF8());
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
