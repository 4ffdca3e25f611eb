// Merges stack cells as a launch does: the four cells of one scene and all sixteen
// cells of a full grid, each a dense clip of one to four bars, looped to the longest.

#include "stack/MidiStackBuilder.h"
#include "midi/MidiFileUtils.h"

#include <benchmark/benchmark.h>

namespace
{
juce::File scratchFolder()
{
    static const auto folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tessaro_stack_bench", {}, false);
        f.createDirectory();
        return f;
    }();
    return folder;
}

/** A clip of `bars` bars with a sixteenth-note line and controller movement: 16 notes and 16 controllers per bar. */
juce::File clip (int index, int bars)
{
    const auto file = scratchFolder().getChildFile ("clip" + juce::String (index) + ".mid");
    if (file.existsAsFile())
        return file;

    juce::MidiMessageSequence track;
    for (int step = 0; step < bars * 16; ++step)
    {
        const double t = step * 120.0;
        track.addEvent (juce::MidiMessage::noteOn (1, 40 + (step * 7 + index) % 40, (juce::uint8) 90), t);
        track.addEvent (juce::MidiMessage::noteOff (1, 40 + (step * 7 + index) % 40), t + 100.0);
        track.addEvent (juce::MidiMessage::controllerEvent (1, 1, step % 128), t);
    }
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    saveMidiFile (midi, file);
    return file;
}

std::vector<MidiStackBuilder::CellWithRow> cells (int count)
{
    std::vector<MidiStackBuilder::CellWithRow> list;
    for (int i = 0; i < count; ++i)
    {
        MidiStackBuilder::CellWithRow entry;
        entry.row = i % 4;
        entry.cell.state = 1;
        entry.cell.filePath = clip (i, 1 + i % 4).getFullPathName();
        entry.cell.assignedChannel = 1 + i;
        entry.phaseOffsetTicks = (i % 3) * 480.0;
        list.push_back (entry);
    }
    return list;
}

void merge (benchmark::State& state)
{
    const auto list = cells ((int) state.range (0));
    std::vector<const MidiStack::Cell*> pointers;
    for (auto& c : list)
        pointers.push_back (&c.cell);

    for (auto _ : state)
    {
        const auto length = MidiStackBuilder::calculateMergedLengthTicks (pointers);
        auto merged = MidiStackBuilder::buildMergedSequence (list, length);
        auto flat = MidiStackBuilder::flatten (merged);
        benchmark::DoNotOptimize (flat);
    }
    state.SetLabel (juce::String ((int) list.size()).toStdString() + " cells");
}
} // namespace

BENCHMARK (merge)->Arg (4)->Arg (16)->Unit (benchmark::kMillisecond);
