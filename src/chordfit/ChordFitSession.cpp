#include "ChordFitSession.h"

#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "playback/PlaybackEngine.h"

#include <algorithm>
#include <map>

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

    chords = std::move (detected);
    referencePath = file.getFullPathName();
    rememberRecent (referencePath);
    return juce::Result::ok();
}

void ChordFitSession::rememberRecent (const juce::String& path)
{
    if (config == nullptr || path.isEmpty())
        return;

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

    // A chord the detection splits into pieces that read alike (an unclear chord on each
    // beat) is one row over the bars they span.
    int64_t rowFirst = 0, rowLast = -2;
    for (const auto& chord : data.chords)
    {
        const auto first = chord.startTick / bar;
        const auto last = ((int64_t) chord.startTick + juce::jmax (1, chord.lengthTicks) - 1) / bar;
        const auto text = readableChord (chord.root, chord.name);

        if (! rows.empty() && rows.back().chordText == text && first <= rowLast + 1)
        {
            rowLast = std::max (rowLast, last);
            rows.back().barText = barsText (rowFirst, rowLast);
            continue;
        }

        ChordRow row;
        row.barText = barsText (first, last);
        row.chordText = text;
        row.kind = chord.name.containsIgnoreCase ("unknown") ? ChordRow::Kind::unknown
                   : chord.name.containsIgnoreCase ("m")     ? ChordRow::Kind::minor
                                                             : ChordRow::Kind::other;
        rows.push_back (row);
        rowFirst = first;
        rowLast = last;
    }

    return rows;
}

juce::String ChordFitSession::referenceInfoLine (const juce::String& key) const
{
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
