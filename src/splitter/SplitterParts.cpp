/*
 * Divides MIDI parts by channel, drum note or voice, and derives suggestions from them such as a
 * starting mode, a bar count or an instrument. build() is the centre: it takes the channel parts
 * and a request, splits the chosen source part where the mode needs one, and then applies the
 * remaps stored for that mode. Nothing is kept between calls; split points go back through a
 * reference argument. In drum mode channel and extractedChannel hold a note number instead of a
 * MIDI channel, and both naming and remapping rely on that.
 */
#include "SplitterParts.h"

#include "midi/DrumTrackClassifier.h"
#include "midi/NoteOverlapMerger.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
bool isNoteOff (const juce::MidiMessage& m)
{
    // With true, a note-on of velocity 0 counts as a note-off. isNoteOn (false) rejects the same
    // message, so the polyphony counts take it as an end and not as a new note.
    return m.isNoteOff (true);
}

void finish (ChannelInfo& part)
{
    NoteOverlapMerger::mergeOverlaps (part.events);
}

bool containsAny (const juce::String& text, std::initializer_list<const char*> words)
{
    for (const auto* w : words)
        if (text.contains (w))
            return true;
    return false;
}
} // namespace

// Walks the whole sequence and keeps the highest number of notes sounding at once: on, on, off, on
// gives 2. A note-off without an open note leaves the count at 0, since a negative count would
// hide later notes.
int SplitterParts::openingPolyphony (const juce::MidiMessageSequence& events)
{
    int sounding = 0, most = 0;
    for (const auto* e : events)
    {
        if (e->message.isNoteOn (false))
            most = std::max (most, ++sounding);
        else if (isNoteOff (e->message))
            sounding = sounding <= 1 ? 0 : sounding - 1;
    }
    return most;
}

// Event order matters at equal times: a note-off placed before the next note-on keeps a connected
// line at 1, while the reverse order gives 2. Pitch and channel play no part in the count.
int SplitterParts::polyphony (const juce::MidiMessageSequence& events)
{
    int sounding = 0, most = 0;
    for (const auto* e : events)
    {
        if (e->message.isNoteOn (false))
            most = std::max (most, ++sounding);
        else if (isNoteOff (e->message))
            sounding = std::max (0, sounding - 1);
    }
    return most;
}

SplitMode SplitterParts::initialMode (const std::vector<ChannelInfo>& parts)
{
    if (parts.empty())
        return SplitMode::ByChannel;

    if (parts.size() == 1)
    {
        const auto& p = parts.front();
        // Asked before polyphony, because a drum pattern with three hits at once would otherwise
        // be suggested as voices.
        if (DrumTrackClassifier::looksLikeDrums (p.events, p.channel, p.lowestNote, p.highestNote))
            return SplitMode::ByDrum;
        // Three notes at once, as in a triad, are enough to suggest voices; two are not.
        return openingPolyphony (p.events) >= 3 ? SplitMode::ByVoice : SplitMode::ByChannel;
    }

    // With several parts the channel number alone decides, and a single part outside channel 10 is
    // enough for ByChannel.
    const bool allDrums = std::all_of (parts.begin(), parts.end(), [] (const ChannelInfo& p) { return p.channel == 10; });
    return allDrums ? SplitMode::ByDrum : SplitMode::ByChannel;
}

int SplitterParts::defaultSourcePart (const std::vector<ChannelInfo>& parts, SplitMode mode)
{
    // An empty list gives 0 too, although it has no such index; build() checks the range before it
    // uses the value.
    if (parts.size() <= 1)
        return 0;

    if (mode == SplitMode::ByDrum)
    {
        // Channel 10, the General MIDI drum channel, wins over a part with "drum" in its name
        // wherever the two stand in the list. The first part is the last resort.
        for (size_t i = 0; i < parts.size(); ++i)
            if (parts[i].channel == 10)
                return (int) i;
        for (size_t i = 0; i < parts.size(); ++i)
            if (parts[i].name.containsIgnoreCase ("drum"))
                return (int) i;
        return 0;
    }

    if (mode == SplitMode::ByVoice)
    {
        int best = -1;
        // The strict > keeps the earlier part when note counts are equal. If all parts are on
        // channel 10, best stays -1 and the return below makes it 0.
        for (size_t i = 0; i < parts.size(); ++i)
            if (parts[i].channel != 10 && (best < 0 || parts[i].noteCount > parts[(size_t) best].noteCount))
                best = (int) i;
        return std::max (0, best);
    }
    return 0;
}

std::vector<ChannelInfo> SplitterParts::splitByDrum (const ChannelInfo& part, const NameLookup& lookup)
{
    // Keyed by note number, so the resulting parts come out in rising pitch order.
    std::map<int, ChannelInfo> drums;

    for (const auto* e : part.events)
    {
        const auto& m = e->message;
        if (m.isNoteOnOrOff())
        {
            const int note = m.getNoteNumber();
            auto [it, created] = drums.try_emplace (note);
            auto& drum = it->second;
            if (created)
            {
                // build() makes the part's label from channel and finds its remap by
                // extractedChannel, so both have to hold the note number.
                drum.channel = drum.extractedChannel = note;
                drum.lowestNote = drum.highestNote = note;
                drum.trackIndex = part.trackIndex;
                drum.program = -1;
            }
            if (m.isNoteOn (false))
            {
                ++drum.noteCount;
                // The start of the last note, not its end, since only sounding note-ons get here.
                drum.lastNoteTime = std::max (drum.lastNoteTime, m.getTimeStamp());
            }
            drum.events.addEvent (m);
        }
        else
        {
            for (auto& [note, drum] : drums)
                drum.events.addEvent (m);
        }
    }

    std::vector<ChannelInfo> result;
    for (auto& [note, drum] : drums)
    {
        // A note-off can create an entry as well; without a counted note-on it is dropped here.
        if (drum.noteCount == 0)
            continue;
        finish (drum);
        // lookup may be an empty function or know no name for this note; both end in the plain
        // note name.
        drum.name = lookup ? lookup (note) : juce::String();
        if (drum.name.isEmpty())
            drum.name = ChannelExtractor::getNoteName (note);
        result.push_back (std::move (drum));
    }
    return result;
}

std::vector<int> SplitterParts::computeEqualSplitPoints (const ChannelInfo& part, int count)
{
    std::vector<int> points;
    if (count < 2 || part.highestNote < part.lowestNote)
        return points;
    // count ranges need count - 1 inner points: 48 to 84 in 3 ranges gives 48 + 36 / 3 = 60 and 48
    // + 72 / 3 = 72. Multiplying before dividing loses less to rounding: over a span of 11 the
    // second point is 22 / 3 = 7 above the lowest note, not 2 * 3 = 6.
    for (int i = 1; i < count; ++i)
        points.push_back (part.lowestNote + (i * (part.highestNote - part.lowestNote)) / count);
    return points;
}

std::vector<ChannelInfo> SplitterParts::build (const std::vector<ChannelInfo>& channelParts, const Request& request,
                                               const Remaps& remaps, std::vector<int>& splitPoints)
{
    std::vector<ChannelInfo> parts;
    // An index out of range leaves the drum and voice modes without parts; ByChannel does not need
    // a source.
    const bool hasSource = request.sourcePart >= 0 && request.sourcePart < (int) channelParts.size();

    switch (request.mode)
    {
    case SplitMode::ByChannel:
        parts = channelParts;
        break;
    case SplitMode::ByDrum:
        if (hasSource)
            parts = splitByDrum (channelParts[(size_t) request.sourcePart], request.drumNames);
        for (auto& p : parts)
            p.name << " (" << ChannelExtractor::getNoteName (p.channel) << ")";
        break;
    case SplitMode::ByVoice:
        // Voice mode is the one that touches the caller's split points. They stay empty when
        // splitting by chord voice or without a source.
        splitPoints.clear();
        if (hasSource)
        {
            const auto& source = channelParts[(size_t) request.sourcePart];
            if (request.voiceSplit == VoiceSplit::pitchRange)
            {
                splitPoints = computeEqualSplitPoints (source, request.voiceCount);
                parts = ChannelExtractor::extractByPitchRange (source, source.events, splitPoints);
            }
            else
            {
                const auto direction = request.voiceSplit == VoiceSplit::topDown ? VoiceDirection::TopDown
                                                                                 : VoiceDirection::BottomUp;
                parts = ChannelExtractor::extractByChordVoice (source, source.events, request.voiceCount, direction,
                                                               request.ticksPerQuarter);
            }
            // Turns round the order the extractor delivered, for both ways of splitting. The range
            // texts added below come from each part's own notes, so they stay correct.
            std::reverse (parts.begin(), parts.end());
        }
        for (auto& p : parts)
            p.name << " (" << ChannelExtractor::formatNoteRange (p.lowestNote, p.highestNote) << ")";
        break;
    }

    const auto modeRemaps = remaps.find (request.mode);
    for (auto& p : parts)
    {
        // Reset first, because parts copied from channelParts can carry an older choice. Remaps
        // are stored per mode, since the same key can mean a channel in one mode and a drum note
        // in another.
        p.remapChannel = 0;
        if (modeRemaps != remaps.end())
            if (auto r = modeRemaps->second.find (p.extractedChannel); r != modeRemaps->second.end())
                p.remapChannel = r->second;
    }
    return parts;
}

int SplitterParts::barCount (double durationSeconds, double tempoBpm)
{
    // Beats per second times seconds gives beats, and a bar is taken as four of them: 120 BPM for
    // 9 s is 18 beats or 4.5 bars, which is rounded up to 5.
    const double bars = tempoBpm / 60.0 * durationSeconds * 0.25;
    // Converting infinity or NaN to int is undefined, so both are caught here. A length of zero
    // still counts as one bar.
    if (! std::isfinite (bars) || bars <= 0.0)
        return 1;
    // A rounding hair past the bar line is still the bar line.
    return std::max (1, (int) std::ceil (bars - 1.0e-6));
}

// The order of the tests decides: a part that stays at or below note 55 lands in row 1 even when
// it plays chords. A highestNote of 0 does not count as low and goes on to the polyphony test.
int SplitterParts::stackRowFor (const ChannelInfo& part, SplitMode mode)
{
    if (mode == SplitMode::ByDrum || part.channel == 10)
        return 0;
    if (part.highestNote >= 1 && part.highestNote <= 55)
        return 1;
    return polyphony (part.events) >= 3 ? 2 : 3;
}

// Returns a zero-based General MIDI program. Words match anywhere in the lower-cased text, and the
// first family that fits wins: "Bass Drum" is caught by the drum words and gives 0, "String Synth
// Pad" by the string words and gives 50. Moving a block therefore changes the result for names
// that fit two families.
int SplitterParts::guessInstrumentFromName (const juce::String& text)
{
    const auto n = text.toLowerCase();
    auto has = [&n] (std::initializer_list<const char*> words) { return containsAny (n, words); };

    if (has ({"drum", "perc", "kit", "beat", "groove", "rhythm", "808", "hi-hat", "hihat", "snare", "kick", "cymbal",
              "conga", "bongo", "shaker", "tambourine", "clap"}))
        return 0;
    // Order counts inside a family too: "Slap Synth Bass" gives 38 because synth is asked before
    // slap, and plain "Bass" falls through to 33.
    if (has ({"bass", "bass line", "bassline", "sub"}))
        return has ({"synth", "syn"}) ? 38 : has ({"slap"})   ? 36
                                         : has ({"pick"})     ? 34
                                         : has ({"fret"})     ? 35
                                         : has ({"acoustic"}) ? 32
                                                              : 33;
    if (has ({"piano", "keys", "keyboard"}))
        return has ({"electric", "rhodes", "ep"}) ? 4 : has ({"honky"}) ? 3
                                                    : has ({"bright"})  ? 1
                                                                        : 0;
    if (has ({"guitar", "gtr"}))
        return has ({"distort", "dist", "overdrive", "rock"}) ? 30
               : has ({"mute", "muted"})                      ? 28
               : has ({"clean"})                              ? 27
               : has ({"jazz"})                               ? 26
               : has ({"acoustic", "nylon"})                  ? 24
               : has ({"steel"})                              ? 25
                                                              : 27;
    if (has ({"organ"}))
        return has ({"rock", "percussive"}) ? 18 : has ({"church"}) ? 19
                                               : has ({"reed"})     ? 20
                                                                    : 16;
    if (has ({"string", "violin", "cello", "viola", "orchestr"}))
        return has ({"pizz"}) ? 45 : has ({"tremolo"}) ? 44
                                 : has ({"synth"})     ? 50
                                 : has ({"violin"})    ? 40
                                 : has ({"cello"})     ? 42
                                                       : 48;
    if (has ({"brass", "trumpet", "trombone", "horn", "tuba"}))
        return has ({"trumpet"}) ? 56 : has ({"trombone"}) ? 57
                                    : has ({"tuba"})       ? 58
                                    : has ({"synth"})      ? 62
                                                           : 61;
    if (has ({"lead", "synth lead"}))
        return has ({"saw"}) ? 81 : 80;
    if (has ({"pad"}))
        return has ({"warm"}) ? 89 : has ({"choir"}) ? 91
                                                     : 88;
    if (has ({"flute", "piccolo", "whistle"}))
        return 73;
    if (has ({"sax"}))
        return has ({"alto"}) ? 65 : has ({"tenor"}) ? 66
                                 : has ({"bari"})    ? 67
                                                     : 65;
    // Sets "no word matched" apart from 0, which is a valid program.
    return -1;
}

juce::String SplitterParts::safeName (const juce::String& name)
{
    // Characters are replaced one for one, so "Kick/Snare: 1" becomes "Kick_Snare__1". The list
    // covers the printable characters Windows forbids in file names, and the space.
    auto result = name;
    for (auto c : juce::String (" /\\:*?\"<>|"))
        result = result.replaceCharacter (c, '_');
    return result;
}
