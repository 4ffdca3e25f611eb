/*
 * Gives drum notes their display names, either from the General MIDI table or from a
 * comma-separated mapping file that is read under a size limit and parsed line by line.
 */
#include "DrumNames.h"

#include "midi/GeneralMidiNames.h"
#include "platform/BoundedFileRead.h"

juce::String DrumNames::generalMidi (int note)
{
    return GeneralMidiNames::getPercussionName (note);
}

std::map<int, juce::String> DrumNames::fromMappingFile (const juce::File& file)
{
    std::map<int, juce::String> result;
    if (! file.existsAsFile())
        return result;

    juce::String text;
    if (BoundedFileRead::readText (file, maxMappingFileBytes, text).failed())
        return result;

    juce::StringArray lines;
    lines.addLines (text);
    for (auto line : lines)
    {
        line = line.trimStart();
        if (line.isEmpty() || line.startsWith ("#") || line.startsWith ("//"))
            continue;
        juce::StringArray tokens;
        // Commas inside double quotes do not split, so 36,x,"Kick, deep" yields three fields and
        // the name Kick, deep.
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
