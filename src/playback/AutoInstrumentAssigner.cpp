/*
 * Turns a file into channel and program pairs, going by words in names before the program numbers
 * stored in the file. assignmentFor looks in the cache and runs compute when no entry matches.
 * compute guesses by name for the channels it extracts or, when the file can't be parsed, keeps
 * one guess from the file name. programsToSend expands either form into the final list, so
 * fallbackGuess counts only while readable is false.
 */
#include "AutoInstrumentAssigner.h"
#include "midi/MidiFileUtils.h"

#include "config/LogManager.h"
#include "midi/ChannelExtractor.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
// Matches substrings, not whole words, and is case-sensitive, so the name must already be in lower
// case.
bool containsAny (const juce::String& name, std::initializer_list<const char*> words)
{
    for (auto* word : words)
        if (name.contains (word))
            return true;
    return false;
}
} // namespace

// Families are tested from top to bottom and the first match wins: "Bass Drum" gives -2 because
// the drum words come before the bass words. Inside a family the last return is the default, so
// "Synth Bass" gives 38 and plain "Bass" 33. Moving a test changes the results.
int AutoInstrumentAssigner::guessInstrumentFromName (const juce::String& original)
{
    const auto n = original.toLowerCase();
    if (containsAny (n, {"drum", "perc", "kit", "beat", "groove", "rhythm", "808", "hi-hat", "hihat", "snare", "kick",
                         "cymbal", "conga", "bongo", "shaker", "tambourine", "clap"}))
        return -2;
    if (containsAny (n, {"bass", "bassline", "sub"}))
    {
        if (containsAny (n, {"synth", "syn"}))
            return 38;
        if (n.contains ("slap"))
            return 36;
        if (n.contains ("pick"))
            return 34;
        if (n.contains ("fret"))
            return 35;
        if (n.contains ("acoustic"))
            return 32;
        return 33;
    }
    if (containsAny (n, {"piano", "keys", "keyboard"}))
    {
        if (containsAny (n, {"electric", "rhodes", "ep"}))
            return 4;
        if (n.contains ("honky"))
            return 3;
        if (n.contains ("bright"))
            return 1;
        return 0;
    }
    if (containsAny (n, {"guitar", "gtr"}))
    {
        if (containsAny (n, {"distort", "dist", "overdrive", "rock"}))
            return 30;
        if (containsAny (n, {"mute", "muted"}))
            return 28;
        if (n.contains ("clean"))
            return 27;
        if (n.contains ("jazz"))
            return 26;
        if (containsAny (n, {"acoustic", "nylon"}))
            return 24;
        if (n.contains ("steel"))
            return 25;
        return 27;
    }
    if (n.contains ("organ"))
    {
        if (containsAny (n, {"rock", "percussive"}))
            return 18;
        if (n.contains ("church"))
            return 19;
        if (n.contains ("reed"))
            return 20;
        return 16;
    }
    if (containsAny (n, {"string", "violin", "cello", "viola", "orchestr"}))
    {
        // "Synth Violin" gives 50, as "synth" is tested before "violin"; "Viola" matches none of
        // these and gets 48.
        if (n.contains ("pizz"))
            return 45;
        if (n.contains ("tremolo"))
            return 44;
        if (n.contains ("synth"))
            return 50;
        if (n.contains ("violin"))
            return 40;
        if (n.contains ("cello"))
            return 42;
        return 48;
    }
    if (containsAny (n, {"brass", "trumpet", "trombone", "horn", "tuba"}))
    {
        if (n.contains ("trumpet"))
            return 56;
        if (n.contains ("trombone"))
            return 57;
        if (n.contains ("tuba"))
            return 58;
        if (n.contains ("synth"))
            return 62;
        return 61;
    }
    if (n.contains ("lead"))
        return n.contains ("saw") ? 81 : 80;
    if (n.contains ("pad"))
    {
        if (n.contains ("warm"))
            return 89;
        if (n.contains ("choir"))
            return 91;
        return 88;
    }
    if (containsAny (n, {"flute", "piccolo", "whistle"}))
        return 73;
    if (n.contains ("sax"))
    {
        if (n.contains ("tenor"))
            return 66;
        if (n.contains ("bari"))
            return 67;
        return 65;
    }
    return -1;
}

AutoInstrumentAssigner::Assignment AutoInstrumentAssigner::compute (const juce::File& file)
{
    // Counts runs that end in the fallback too; a cache hit doesn't get here.
    ++readCount;
    Assignment result;
    const auto stem = file.getFileNameWithoutExtension();

    juce::MidiFile midi;
    bool readable = false;
    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
    {
        auto in = openMidiFile (file);
        readable = in != nullptr && readMidiStream (*in, midi);
    }

    if (! readable)
    {
        result.fallbackGuess = guessInstrumentFromName (stem);
        if (LogManager::isDebugEnabled())
            LogManager::debug ("[AutoInstr] Fallback mode, guessedProgram=" + juce::String (result.fallbackGuess));
        return result;
    }

    result.readable = true;
    juce::MidiMessageSequence conductor;
    int ticksPerQuarter = 480;
    const auto channels = ChannelExtractor::extractChannels (midi, conductor, ticksPerQuarter);
    if (LogManager::isDebugEnabled())
        LogManager::debug ("[AutoInstr] Extracted " + juce::String ((int) channels.size()) + " channels from MIDI");

    for (const auto& info : channels)
    {
        if (info.channel < 1 || info.channel > 16)
            continue;
        int guess = -1;
        // A lone channel tries the file name first, then its own name. With several channels the
        // file name would give them all the same guess, so each goes by its own name.
        if (channels.size() == 1)
        {
            guess = guessInstrumentFromName (stem);
            if (guess < 0)
                guess = guessInstrumentFromName (info.name);
        }
        else
        {
            guess = guessInstrumentFromName (info.name);
        }
        // A name guess beats the file's program, and -1 and -2 both count as no guess. Guess 33
        // with program 5 gives 33; guess -1 with program 5 gives 5; with neither, the negative
        // guess is raised to 0 below.
        int program = guess >= 0 ? guess : (info.program >= 0 ? info.program : guess);
        result.channels.push_back ({info.channel, juce::jmax (0, program)});
    }
    return result;
}

// The reference points into the cache. Adding other paths leaves it valid, but a later call for
// the same path overwrites the entry if the file has changed.
const AutoInstrumentAssigner::Assignment& AutoInstrumentAssigner::assignmentFor (const juce::File& file)
{
    const auto key = file.getFullPathName();
    // A missing file is cached with size -1, which no real file has, so it is computed again once
    // the file exists.
    const auto size = file.existsAsFile() ? file.getSize() : (juce::int64) -1;
    const auto modified = file.getLastModificationTime();

    auto found = cache.find (key);
    if (found != cache.end() && found->second.size == size && found->second.modified == modified)
        return found->second.assignment;

    auto& entry = cache[key];
    entry.size = size;
    entry.modified = modified;
    entry.assignment = compute (file);
    return entry.assignment;
}

std::vector<AutoInstrumentAssigner::ChannelProgram>
AutoInstrumentAssigner::programsToSend (const Assignment& assignment)
{
    if (assignment.readable)
        return assignment.channels;

    std::vector<ChannelProgram> all;
    if (assignment.fallbackGuess == -2)
        return all;
    // A guess of 33 puts 33 on all 16 channels; -1 becomes program 0.
    for (int channel = 1; channel <= 16; ++channel)
        all.push_back ({channel, juce::jmax (0, assignment.fallbackGuess)});
    return all;
}
