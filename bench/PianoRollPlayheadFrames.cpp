// Paints the piano roll of a long song with many tempo changes while its playhead moves,
// as playback does up to 60 times a second, and reports what one frame costs on screen.
// The song is made from the corpus: pop909 songs one after another, thinned evenly to
// at most the number of notes asked for, with tempo changes spread over its bars.
// Usage: PianoRollPlayheadFrames [frames]     measure
//        PianoRollPlayheadFrames --write FILE  only write the 84-bar song to FILE
// A line per song gives what the song holds (bars, notes and tempo events as written),
// a whole repaint of the view and a playhead frame (median, worst);
// the last line reads: playhead frame: worst W ms (limit 4 ms), for the 84-bar song, and
// the exit code is 1 when that is over the limit.

#include "support/BenchCorpus.h"
#include "support/BenchMidiSize.h"

#include "pianoroll/view/PianoRollModal.h"
#include "platform/AppPaths.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace
{
constexpr int ticksPerQuarter = 480;
constexpr double barTicks = 4.0 * ticksPerQuarter;

struct Note
{
    int track, channel, pitch, velocity;
    double start, length;
};

/** The notes of the first bars of a file, shifted by offset ticks, scaled to 480 a quarter. */
double collectNotes (const juce::File& file, double bars, double offset, std::vector<Note>& notes)
{
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in, true) || midi.getTimeFormat() <= 0)
        return 0.0;
    const double scale = (double) ticksPerQuarter / midi.getTimeFormat();
    const double limit = bars * barTicks;
    double lastEnd = 0.0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        juce::MidiMessageSequence track (*midi.getTrack (t));
        track.updateMatchedPairs();
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto* on = track.getEventPointer (i);
            if (! on->message.isNoteOn() || on->noteOffObject == nullptr)
                continue;
            const double start = on->message.getTimeStamp() * scale;
            if (start >= limit)
                continue;
            const double end = std::min (on->noteOffObject->message.getTimeStamp() * scale, limit);
            notes.push_back ({t, on->message.getChannel(), on->message.getNoteNumber(), on->message.getVelocity(),
                              offset + start, std::max (end - start, 1.0)});
            lastEnd = std::max (lastEnd, end);
        }
    }
    return std::ceil (lastEnd / barTicks);
}

juce::MidiFile buildSong (int bars, int noteCount, int tempoChanges)
{
    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (BenchCorpus::pop909(), false, "*", juce::File::findFiles))
        if (AppPaths::hasMidiExtension (entry.getFile().getFileName()))
            files.add (entry.getFile());
    files.sort();

    std::vector<Note> notes;
    double filled = 0.0;
    for (const auto& file : files)
    {
        if (filled >= bars)
            break;
        filled += collectNotes (file, bars - filled, filled * barTicks, notes);
    }
    std::stable_sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b) { return a.start < b.start; });

    // Evenly thinned, so every part of the song keeps its density.
    std::vector<Note> kept;
    for (size_t i = 0; i < notes.size() && (int) kept.size() < noteCount; ++i)
        if ((size_t) kept.size() * notes.size() <= i * (size_t) noteCount)
            kept.push_back (notes[i]);

    juce::MidiMessageSequence meta;
    meta.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4).withTimeStamp (0.0));
    for (int k = 0; k < tempoChanges; ++k)
    {
        const double bpm = 84.0 + (k * 17) % 56;
        meta.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / bpm))
                           .withTimeStamp (std::floor ((double) k * bars / tempoChanges) * barTicks));
    }
    meta.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (bars * barTicks));

    int trackCount = 1;
    for (const auto& n : kept)
        trackCount = std::max (trackCount, n.track + 1);
    std::vector<juce::MidiMessageSequence> tracks ((size_t) trackCount);
    for (const auto& n : kept)
    {
        auto& track = tracks[(size_t) n.track];
        track.addEvent (juce::MidiMessage::noteOn (n.channel, n.pitch, (juce::uint8) n.velocity).withTimeStamp (n.start));
        track.addEvent (juce::MidiMessage::noteOff (n.channel, n.pitch).withTimeStamp (n.start + n.length));
    }

    juce::MidiFile song;
    song.setTicksPerQuarterNote (ticksPerQuarter);
    song.addTrack (meta);
    for (auto& track : tracks)
        if (track.getNumEvents() > 0)
        {
            track.updateMatchedPairs();
            song.addTrack (track);
        }
    return song;
}

bool writeSong (const juce::File& file, const juce::MidiFile& song)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && song.writeTo (out, 1);
}

/** Stands in for the window: collects what the views mark for repainting, as the
    window's peer would, so that a frame paints exactly that. */
struct DamageRecorder : juce::CachedComponentImage
{
    explicit DamageRecorder (juce::Component& c)
        : host (c) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        damage.add (host.getLocalBounds());
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        damage.add (area.getIntersection (host.getLocalBounds()));
        return false;
    }
    void releaseResources() override {}

    juce::Component& host;
    juce::RectangleList<int> damage;
};

struct Host : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

struct Costs
{
    double frameMedian = 0.0, frameWorst = 0.0, wholeMedian = 0.0, framePixels = 0.0;
};

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

std::optional<Costs> measure (const juce::File& song, int frames)
{
    Host host;
    host.setOpaque (true);
    host.setSize (1600, 1000);
    host.setVisible (true);
    auto* recorder = new DamageRecorder (host);
    host.setCachedComponentImage (recorder);
    PianoRollModal roll;
    roll.show (host);
    roll.setFile (song.getFullPathName(), -1, {}, {});

    const auto limit = juce::Time::getMillisecondCounter() + 20000;
    while ((roll.isLoading() || ! roll.areNotesReady()) && juce::Time::getMillisecondCounter() < limit)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    if (! roll.areNotesReady())
        return std::nullopt;

    juce::Image screen (juce::Image::RGB, host.getWidth(), host.getHeight(), true);
    std::vector<double> pixels;
    // One frame: the change, then a paint of what it marked, as the window's peer does it.
    auto frame = [&] (const std::function<void()>& change) {
        recorder->damage.clear();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        change();
        if (! recorder->damage.isEmpty())
        {
            juce::Graphics g (screen);
            g.reduceClipRegion (recorder->damage);
            host.paintEntireComponent (g, true);
        }
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;
        double area = 0.0;
        for (const auto& r : recorder->damage)
            area += (double) r.getWidth() * r.getHeight();
        pixels.push_back (area);
        return took;
    };

    frame ([&roll] { roll.repaint(); }); // the first picture of the notes
    Costs costs;
    std::vector<double> whole, steps;
    for (int i = 0; i < 5; ++i)
        whole.push_back (frame ([&roll] { roll.repaint(); }));
    pixels.clear();
    // Every frame moves the cursor by a pixel or more, as a short song at 60 frames a second does.
    for (int i = 1; i <= frames; ++i)
        steps.push_back (frame ([&roll, i, frames] { roll.setPlayhead ((float) i / (float) frames); }));
    costs.wholeMedian = median (whole);
    costs.frameMedian = median (steps);
    costs.frameWorst = *std::max_element (steps.begin(), steps.end());
    costs.framePixels = median (pixels);
    return costs;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc > 2 && juce::String (argv[1]) == "--write")
    {
        const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
        const auto size = writeSong (target, buildSong (84, 2849, 41)) ? BenchMidiSize::of (target) : std::nullopt;
        if (! size)
        {
            std::fprintf (stderr, "cannot write %s\n", target.getFullPathName().toRawUTF8());
            return 2;
        }
        std::printf ("wrote %s: %s\n", target.getFullPathName().toRawUTF8(), size->text().c_str());
        return 0;
    }
    const int frames = argc > 1 ? std::max (10, juce::String (argv[1]).getIntValue()) : 600;

    const auto folder = juce::File::createTempFile ("piano-roll-frames");
    folder.createDirectory();
    struct Song
    {
        int bars, notes, tempoChanges;
    };
    double worstOfFirst = 0.0;
    bool first = true;
    for (const auto& s : {Song{84, 2849, 41}, Song{168, 5698, 82}})
    {
        const auto file = folder.getChildFile ("song-" + juce::String (s.bars) + ".mid");
        const auto size = writeSong (file, buildSong (s.bars, s.notes, s.tempoChanges)) ? BenchMidiSize::of (file) : std::nullopt;
        if (! size)
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 2;
        }
        const auto costs = measure (file, frames);
        if (! costs)
        {
            std::fprintf (stderr, "no notes shown from %s\n", file.getFullPathName().toRawUTF8());
            return 2;
        }
        std::printf ("%s (%d notes asked for): whole view %.2f ms; playhead frame median %.3f ms, worst %.3f ms, "
                     "%.0f pixels\n",
                     size->text().c_str(), s.notes, costs->wholeMedian, costs->frameMedian, costs->frameWorst,
                     costs->framePixels);
        if (first)
            worstOfFirst = costs->frameWorst;
        first = false;
    }
    folder.deleteRecursively();
    std::printf ("playhead frame: worst %.3f ms (limit 4 ms)\n", worstOfFirst);
    return worstOfFirst <= 4.0 ? 0 : 1;
}
