/*
 * Holds the chord reference, the on/off state and the mode, and carries them between the
 * configuration, the playback engine and the text a window shows. Choosing a mode or switching
 * chord fit changes members alone; the engine hears of it when apply pushes the whole state.
 * loadReference swaps the reference after its checks pass and saves the recent list at once. A
 * path returned by readStored has to go through loadReference before apply, because apply stores
 * referencePath, which is empty until a load succeeds.
 */
#include "ChordFitSession.h"

#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "playback/PlaybackEngine.h"

#include <algorithm>
#include <map>
#include <set>

ChordFitSession::ChordFitSession (ConfigurationManager* c)
    : config (c)
{
}

//==============================================================================
juce::String ChordFitSession::readStored()
{
    if (config == nullptr)
        return {};

    const auto& c = config->getConfiguration();
    enabled = c.vivarOraEnabled;
    mode = MidiAlgorithms::VivarOraProcessor::stringToMode (c.vivarOraMappingMode);
    return c.vivarOraReferenceFile;
}

juce::StringArray ChordFitSession::getRecentFiles() const
{
    return config != nullptr ? config->getConfiguration().vivarOraRecentFiles : juce::StringArray();
}

//==============================================================================
juce::Result ChordFitSession::loadReference (const juce::File& file)
{
    if (! file.existsAsFile())
        return juce::Result::fail ({});

    juce::String unread;
    auto detected = MidiAlgorithms::VivarOraData::fromMidiFile (file, &unread);
    if (unread.isNotEmpty())
        return juce::Result::fail (unread);
    if (detected.isEmpty())
    {
        LogManager::info ("[VivarOra] No chords detected in " + file.getFileName() + "; reference kept");
        return juce::Result::fail (noChordsMessage);
    }

    // The failure returns all lie above this point, so a failed load leaves the former chords and
    // path in place as a matching pair.
    chords = std::move (detected);
    referencePath = file.getFullPathName();
    rememberRecent (referencePath);
    return juce::Result::ok();
}

void ChordFitSession::rememberRecent (const juce::String& path)
{
    if (config == nullptr || path.isEmpty())
        return;

    // Works on a copy of the whole configuration, so the other settings are saved back with it.
    // Removing the path before inserting it moves a known file to the front instead of listing it
    // twice: A B C D E with C loaded becomes C A B D E, and a new F then gives F C A B D.
    auto updated = config->getConfiguration();
    auto& recent = updated.vivarOraRecentFiles;
    recent.removeString (path);
    recent.insert (0, path);
    while (recent.size() > maxRecentFiles)
        recent.remove (recent.size() - 1);
    config->saveConfiguration (updated);
}

namespace
{
/** A chord as a player reads it: "F", "Am", "G7", "Dsus4"; a chord the detection could not
    name keeps its lowest note only. */
juce::String readableChord (int root, const juce::String& name)
{
    static const std::map<juce::String, const char*> symbols{
        {"Major", ""}, {"Minor", "m"}, {"Major7", "maj7"}, {"Minor7", "m7"}, {"Dom7", "7"}, {"Diminished", "dim"}, {"Dim7", "dim7"}, {"Augmented", "aug"}, {"Sus2", "sus2"}, {"Sus4", "sus4"}, {"Add9", "add9"}, {"MinAdd9", "m(add9)"}, {"Maj6", "6"}, {"Min6", "m6"}, {"Maj9", "maj9"}, {"Min9", "m9"}, {"Min7b5", "m7b5"}, {"5", "5"}};
    const auto rootName = MidiAlgorithms::MusicTheory::pitchClassName (root);
    if (name.containsIgnoreCase ("unknown"))
        return rootName + " (unclear chord)";
    if (const auto it = symbols.find (name); it != symbols.end())
        return rootName + it->second;
    return rootName + " " + name;
}
} // namespace

std::vector<ChordFitSession::ChordRow> ChordFitSession::rowsOf (const MidiAlgorithms::VivarOraData& data)
{
    std::vector<ChordRow> rows;
    const int64_t bar = data.barLengthTicks;
    if (bar <= 0)
        return rows;

    const auto barsText = [] (int64_t first, int64_t last) {
        return "Bar " + juce::String (first + 1) + (first == last ? "" : "-" + juce::String (last + 1)) + ":";
    };
    const auto& chords = data.chords;
    // A length of 0 or less counts as one tick, so an end always lies after its start; the 64-bit
    // sum cannot overflow.
    const auto endOf = [&] (size_t i) { return (int64_t) chords[i].startTick + juce::jmax (1, chords[i].lengthTicks); };

    // The fit plays at each tick the first chord of the list that covers it, so several
    // chords quantised onto one bar are heard as the first alone: a row is a stretch of
    // one chord heard, named by the bars it spans.
    std::vector<int64_t> points;
    // Starts and ends all become boundaries, so the covering chords cannot change between two
    // neighbouring points. Chords at 0-1920 and 960-3840 give 0, 960, 1920 and 3840.
    for (size_t i = 0; i < chords.size(); ++i)
    {
        points.push_back (chords[i].startTick);
        points.push_back (endOf (i));
    }
    std::sort (points.begin(), points.end());
    points.erase (std::unique (points.begin(), points.end()), points.end());

    std::set<size_t> covering;
    std::multimap<int64_t, size_t> ends;
    size_t next = 0;
    int64_t rowLast = -2;
    for (size_t p = 0; p + 1 < points.size(); ++p)
    {
        const auto from = points[p], to = points[p + 1];
        while (! ends.empty() && ends.begin()->first <= from)
        {
            covering.erase (ends.begin()->second);
            ends.erase (ends.begin());
        }
        // Relies on the list being in ascending startTick order: the scan stops at the first chord
        // that starts later, and next never moves back.
        for (; next < chords.size() && chords[next].startTick <= from; ++next)
            if (endOf (next) > from)
            {
                covering.insert (next);
                ends.emplace (endOf (next), next);
            }
        if (covering.empty())
            continue;

        // The set is ordered by list index, so its first element is the chord heard. With the two
        // chords above, the second takes over at 1920, not at 960.
        const auto& chord = chords[*covering.begin()];
        // The end is exclusive, so one tick is taken off to keep a stretch that stops on a bar
        // line out of the next bar. With 1920 ticks to a bar, 3840 to 7680 gives 2 and 3, shown as
        // "Bar 3-4:".
        const auto first = from / bar, last = (to - 1) / bar;
        const auto text = readableChord (chord.root, chord.name);

        // A chord the detection splits into pieces that read alike (an unclear chord on
        // each beat) is one row over the bars they span.
        if (! rows.empty() && rows.back().chordText == text && first <= rowLast + 1)
        {
            // Equal text also joins across a silent gap, as long as the new stretch starts no
            // later than the bar after the row's last one.
            rowLast = std::max (rowLast, last);
            rows.back().barText = barsText (rows.back().firstBar, rowLast);
            continue;
        }

        ChordRow row;
        row.firstBar = first;
        row.barText = barsText (first, last);
        row.chordText = text;
        row.kind = chord.name.containsIgnoreCase ("unknown") ? ChordRow::Kind::unknown
                   : chord.name.containsIgnoreCase ("m")     ? ChordRow::Kind::minor
                                                             : ChordRow::Kind::other;
        rows.push_back (row);
        rowLast = last;
    }

    return rows;
}

juce::String ChordFitSession::referenceInfoLine (const juce::String& key) const
{
    // Rounds to the nearest bar: 7000 ticks at 1920 to a bar (3.65) reads as 4. A bar length of 0
    // gives 0 bars instead of a division by zero.
    const auto bars = chords.barLengthTicks > 0
                          ? juce::roundToInt ((double) chords.progressionLengthTicks / chords.barLengthTicks)
                          : 0;
    return "Key: " + (key.isNotEmpty() ? key : juce::String ("?")) + " | Duration: " + juce::String (bars) + " bars";
}

//==============================================================================
void ChordFitSession::chooseMode (MidiAlgorithms::ChordMappingMode newMode) noexcept
{
    mode = newMode;
    enabled = true;
}

void ChordFitSession::apply (PlaybackEngine* engine) const
{
    if (engine != nullptr)
    {
        // Enabled without chords clears the engine's fit, yet enabled is still stored as true
        // below, so the user's choice is kept.
        if (isActive())
            engine->setVivarOra (true, chords, mode, true, true);
        else
            engine->clearVivarOra();
    }

    if (config == nullptr)
        return;

    auto updated = config->getConfiguration();
    updated.vivarOraEnabled = enabled;
    updated.vivarOraMappingMode = MidiAlgorithms::VivarOraProcessor::modeToString (mode);
    updated.vivarOraReferenceFile = referencePath;
    config->saveConfiguration (updated);
}
