// Renders the results table with the corpus files into a PNG, to look at it.
// Usage: TableRender out.png [rows]   (the corpus is found as the benchmarks find it)

#include "support/BenchCorpus.h"

#include "ui/AppLookAndFeel.h"
#include "library/scanning/FileScannerService.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFileWriter.h"
#include "table/SearchResultsTable.h"

#include "library/store/SqliteDatabase.h"
#include "table/TableThumbnailSource.h"
#include "thumbnails/ThumbnailGenerator.h"

#include <cstdio>
#include <map>

namespace
{
/** Renders each image on first use, as the thumbnail service would have stored it. */
struct RenderedThumbnails : TableThumbnailSource
{
    std::map<int, juce::String> paths;
    std::map<int, juce::Image> images;
    int playingId = -1;

    bool isInitialised() const override { return true; }
    bool isReady() const override { return true; }
    // Nothing to queue: getCachedImage renders on the calling thread, so an image is there as soon
    // as it is asked for.
    void requestImage (int, const juce::String&) override {}
    void clearAllThumbnails() override {}
    // One id gets a fixed progress of 0.4 and the others -1, so the picture does not depend on a
    // running player.
    float getPlaybackProgress (int id, const juce::String&) override { return id == playingId ? 0.4f : -1.0f; }

    juce::Image getCachedImage (int id, const juce::String&) override
    {
        // A failed read is stored too, as a null image, so a broken file is tried once and not on
        // every paint.
        if (images.count (id) == 0)
        {
            // The extra parentheses make this a variable; without them the line would parse as a
            // function declaration.
            juce::FileInputStream in ((juce::File (paths[id])));
            juce::MidiFile midi;
            ThumbnailGenerator generator;
            images[id] = in.openedOk() && midi.readFrom (in) ? generator.generateImageFromMidiData (midi, 150, 80) : juce::Image();
        }

        return images[id];
    }
};
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: TableRender out.png [rows]\n");
        return 2;
    }

    // Declared first so that it is destroyed last, after the components and images that need JUCE
    // running.
    juce::ScopedJuceInitialiser_GUI juce;
    AppLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    // Text that is not a number gives 0, and then no file is taken.
    const int wanted = argc > 2 ? juce::String (argv[2]).getIntValue() : 12;

    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (BenchCorpus::pop909(), false, "*", juce::File::findFiles))
        if (AppPaths::hasMidiExtension (entry.getFile().getFileName()))
            files.add (entry.getFile());
    // Directory order is not guaranteed; sorting keeps the choice of files the same from run to
    // run.
    files.sort();

    FileScannerService scanner;
    juce::Array<MidiFileInfo> infos;
    juce::Array<int> rows;

    for (const auto& file : files)
    {
        MidiFileInfo info;
        // The size test comes first, so no file is analysed once enough are held. A file that
        // fails analysis does not count towards the wanted number.
        if (infos.size() >= wanted || ! scanner.analyzeFile (file, info))
            continue;

        info.id = infos.size() + 1;
        // The size before the add is the new entry's index, which varies the cells: index 5 gets
        // rating 5, no description, "Pop;Ballad" and a play time, while index 6 starts again at
        // rating 0 with a description.
        info.rating = infos.size() % 6;
        info.description = infos.size() % 3 == 0 ? "verse groove, nice fill at bar 4" : "";
        info.genre = infos.size() % 2 == 0 ? "Pop" : "Pop;Ballad";
        info.lastPlayed = infos.size() % 4 == 0 ? 0 : juce::Time::currentTimeMillis();
        rows.add (infos.size());
        infos.add (info);
    }

    SqliteDatabase db;
    db.openDatabase (AppPaths::getUserTempFolder().getChildFile ("table-render.db"));
    WatchedFolder watched;
    watched.folderPath = BenchCorpus::pop909().getFullPathName();
    const int folderId = db.addWatchedFolder (watched);
    RenderedThumbnails thumbnails;

    for (auto& info : infos)
    {
        MidiFileRecord record;
        record.filePath = info.filePath;
        record.fileName = info.fileName;
        record.watchedFolderId = folderId;
        // Replaces the provisional id in place. Thumbnails are looked up by this id, so the loop
        // must run before the table receives infos.
        info.id = db.addFile (record);
        thumbnails.paths[info.id] = info.filePath;
    }

    {
        SearchResultsTable table;
        table.setDatabase (&db);
        table.setThumbnailSource (&thumbnails);
        thumbnails.playingId = infos[4].id;
        table.setBounds (0, 0, 1600, 660);
        table.setVisible (true);
        table.setDirectFileListAndFilter (infos, rows, false);
        table.selectRow (2);
        // This call and the next take a file index, not a row, hence the conversion.
        table.notifyPlayButtonClicked (table.getFileIndexForRow (4));
        table.onOctaveValueChanged (table.getFileIndexForRow (5), 2);
        table.updateContent();

        const auto image = table.createComponentSnapshot (table.getLocalBounds(), true, 1.0f);
        // A relative name is resolved against the working directory; an absolute path is used as
        // it is.
        juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
        juce::MemoryOutputStream stream;
        juce::PNGImageFormat png;

        // The PNG is encoded in memory first, so a failed encode never touches the output file.
        if (! png.writeImageToStream (image, stream) || AtomicFileWriter::writeBlock (out, stream.getMemoryBlock()).failed())
        {
            std::fprintf (stderr, "cannot write %s\n", argv[1]);
            return 1;
        }

        std::printf ("rendered %d rows into %s\n", infos.size(), out.getFullPathName().toRawUTF8());
    }

    // The table held a pointer to the database and is already gone with its block.
    db.closeDatabase();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
