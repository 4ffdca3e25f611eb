#include "DrumNames.h"

juce::String DrumNames::generalMidi (int note)
{
    static const char* const names[]{
        "Acoustic Bass Drum", "Bass Drum 1", "Side Stick", "Acoustic Snare", "Hand Clap", "Electric Snare",
        "Low Floor Tom", "Closed Hi-Hat", "High Floor Tom", "Pedal Hi-Hat", "Low Tom", "Open Hi-Hat",
        "Low-Mid Tom", "Hi-Mid Tom", "Crash Cymbal 1", "High Tom", "Ride Cymbal 1", "Chinese Cymbal",
        "Ride Bell", "Tambourine", "Splash Cymbal", "Cowbell", "Crash Cymbal 2", "Vibraslap",
        "Ride Cymbal 2", "Hi Bongo", "Low Bongo", "Mute Hi Conga", "Open Hi Conga", "Low Conga",
        "High Timbale", "Low Timbale", "High Agogo", "Low Agogo", "Cabasa", "Maracas",
        "Short Whistle", "Long Whistle", "Short Guiro", "Long Guiro", "Claves", "Hi Wood Block",
        "Low Wood Block", "Mute Cuica", "Open Cuica", "Mute Triangle", "Open Triangle"};
    return note >= 35 && note <= 81 ? juce::String (names[note - 35]) : juce::String();
}

std::map<int, juce::String> DrumNames::fromMappingFile (const juce::File& file)
{
    std::map<int, juce::String> result;
    if (! file.existsAsFile())
        return result;

    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    for (auto line : lines)
    {
        line = line.trimStart();
        if (line.isEmpty() || line.startsWith ("#") || line.startsWith ("//"))
            continue;
        juce::StringArray tokens;
        tokens.addTokens (line, ",", "\"");
        if (tokens.size() < 3)
            continue;
        const int note = tokens[0].trim().getIntValue();
        const auto name = tokens[2].trim().unquoted();
        if (note >= 0 && note <= 127 && name.isNotEmpty())
            result[note] = name;
    }
    return result;
}
