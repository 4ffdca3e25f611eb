/*
 * Derives a file's tempo, key and instrument text from its name and its MIDI events, keeping no
 * state between calls. The methods that read events are thin wrappers around templates, so a
 * juce::MidiFile and a CompactMidiFile go through the same code. The key comes from a histogram of
 * early notes scored against 24 major and minor keys, and falls back on the file's key signature
 * when no note was counted. Instrument text takes track names and matching text events first, then
 * General MIDI program names, all filtered by one candidate check.
 */
#include "FileScannerService.h"
#include "midi/KeyUtils.h"
#include "midi/MidiFileUtils.h"
#include "midi/MidiTextDecoder.h"

#include <chrono>

namespace
{
// Both tables are indexed by semitones above the tonic: entry 0 weighs the tonic itself, entry 7
// the fifth. Rotating the index, not the table, gives the other eleven keys.
const float majorProfile[12] = {6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f, 2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f};
const float minorProfile[12] = {6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f, 2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f};

// JUCE numbers channels from 1, so this compares directly with getChannel().
constexpr int drumChannel = 10;

const char* const pitchClassNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Entries 0 to 7 are that many sharps and entries 8 to 14 are one to seven flats. Both tables
// share the order, so one index serves major and minor.
const char* const majorKeySignatureNames[15] = {"C", "G", "D", "A", "E", "B", "F#", "C#",
                                                "F", "Bb", "Eb", "Ab", "Db", "Gb", "Cb"};
const char* const minorKeySignatureNames[15] = {"A", "E", "B", "F#", "C#", "G#", "D#", "A#",
                                                "D", "G", "C", "F", "Bb", "Eb", "Ab"};

const char* const GENERIC_NAME_PREFIXES[] = {"Hardware Interface",
                                             "Int ",
                                             "Aux ",
                                             "Track ",
                                             "MIDI ",
                                             "Channel ",
                                             "Port ",
                                             "Device ",
                                             "Output ",
                                             "Input ",
                                             "Bus ",
                                             "Send ",
                                             "Inst ",
                                             "Out ",
                                             "Ch ",
                                             "Transport"};

// Free text events count as instrument text only if they contain one of these; track and
// instrument names need none.
const char* const INSTRUMENT_TEXT_KEYWORDS[] = {"bass", "piano", "drum", "guitar", "synth", "string",
                                                "brass", "organ", "pad", "lead", "vocal", "choir"};

// Compared with the whole name, so "Master" is dropped but "Master Strings" is kept. Entries must
// be lower case, since the name is lowered first.
const char* const ROUTING_WORDS[] = {"transport", "control", "master", "output", "input", "device",
                                     "port", "channel", "bus", "send", "return", "monitor"};

bool isAsciiDigit (juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

/** The whole number written in the digits that end just before 'end', or -1. */
int digitsBefore (const juce::String& text, int end, int& start)
{
    // On return start is where the digits begin, or equal to end if there are none; the caller
    // uses it to see what the number's position and first digit are.
    start = end;

    while (start > 0 && isAsciiDigit (text[start - 1]))
        --start;

    if (start == end)
        return -1;

    // Longer runs cannot be a tempo; keep the conversion from overflowing.
    if (end - start > 6)
        return 1000000;

    // At most six digits reach this point, so the value fits an int.
    return text.substring (start, end).getIntValue();
}

// Adds a name to the result unless it is malformed, generic, numeric or already there. Order
// matters to the caller: whichever source offers a name first fixes its place in the list.
bool addInstrumentCandidate (const juce::String& name, const juce::String& baseName, juce::StringArray& result,
                             std::set<juce::String>& taken)
{
    if (! juce::CharPointer_UTF8::isValidString (name.toRawUTF8(), std::numeric_limits<int>::max()))
        return false;

    // Counts characters, not bytes: "Sax" is too short. A name that only repeats the file's own
    // says nothing about instruments.
    if (name.length() < 4 || name.equalsIgnoreCase (baseName))
        return false;

    for (auto* prefix : GENERIC_NAME_PREFIXES)
        if (name.startsWithIgnoreCase (prefix))
            return false;

    const auto lower = name.toLowerCase();

    for (auto* word : ROUTING_WORDS)
        if (lower == word)
            return false;

    if (name.containsOnly ("0123456789 "))
        return false;

    // Short names that start with a digit and hold a hyphen are dropped: "12-03-99" goes, while
    // "12-String Guitar" passes on its length.
    if (name.length() <= 9 && name.containsChar ('-') && isAsciiDigit (name[0]))
        return false;

    // The set makes the duplicate test, which is case-sensitive, while the array keeps the order
    // of arrival.
    if (! taken.insert (name).second)
        return false;

    result.add (name);
    return true;
}
} // namespace

//==============================================================================
int FileScannerService::extractTempoFromFilename (const juce::String& fileName)
{
    // Tries the number before "bpm" first, then the number before a key name; 0 means that neither
    // gave a tempo from 40 to 220.
    const auto lower = fileName.toLowerCase();
    const auto bpmIndex = lower.indexOf ("bpm");

    // Index 0 is excluded too, since nothing could stand before it. In "Groove 120 BPM" the text
    // is found at 11, the space is skipped, and characters 7 to 9 give 120.
    if (bpmIndex > 0)
    {
        auto end = bpmIndex;

        while (end > 0 && lower[end - 1] == ' ')
            --end;

        int start = 0;
        const auto value = digitsBefore (lower, end, start);

        // An implausible number does not end the search; the key name below still gets its chance.
        if (value >= 40 && value <= 220)
            return value;
    }

    const auto key = KeyDetector::detectKeyFromFilename (fileName);

    if (key.isValid)
    {
        // Rebuilds the key as it is likely written in the name, so that its position can be found.
        // With A minor detected in "Loop_120_Am" the token is "am", found at 9, and the digits
        // before the underscore give 120.
        auto token = key.root.toLowerCase() + key.accidental.toLowerCase();

        if (key.mode == "minor")
            token << "m";
        else if (key.mode == "major")
            token << "maj";

        // The first occurrence of the token is the one used, even if it lies inside another word.
        const auto tokenIndex = lower.indexOf (token);

        if (tokenIndex > 0)
        {
            auto end = tokenIndex;

            while (end > 0 && (lower[end - 1] == '_' || lower[end - 1] == ' '))
                --end;

            int start = 0;
            const auto value = digitsBefore (lower, end, start);

            // A number at the very start of the name, or one with a leading zero, is not a tempo.
            if (value >= 0 && start > 0 && lower[start] != '0' && value >= 40 && value <= 220)
                return value;
        }
    }

    return 0;
}

namespace
{
// Returns the first tempo event met in track order, not the earliest in time, held between 60 and
// 200.
template <typename File>
int tempoOf (const File& midiFile)
{
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
    {
        const auto* track = midiFile.getTrack (t);

        for (int e = 0; e < track->getNumEvents(); ++e)
        {
            const auto& message = track->getEventPointer (e)->message;

            if (! message.isTempoMetaEvent())
                continue;

            const auto* data = message.getMetaEventData();
            // The tempo is a 24-bit big-endian count of microseconds per quarter note: 07 A1 20 is
            // 500000, which gives 120. A payload under three bytes is not read and counts as 0.
            const auto microseconds = message.getMetaEventLength() >= 3
                                          ? ((juce::int64) data[0] << 16) | ((juce::int64) data[1] << 8) | data[2]
                                          : 0;

            if (microseconds <= 0)
                return 60;

            const auto bpm = juce::jmin (wholeBpm (60000000.0 / (double) microseconds), 200);
            return bpm < 61 ? 60 : bpm;
        }
    }

    // Without a tempo event the MIDI default of 120 applies.
    return 120;
}

// Declared ahead because keyOf falls back on it, and its definition comes later.
template <typename File>
juce::String keySignatureOf (const File& midiFile);

// Samples up to 1000 notes and looks at the clock along the way, so that a huge file cannot hold
// up its worker for long.
template <typename File>
juce::String keyOf (const File& midiFile)
{
    std::array<float, 12> histogram{};
    int counted = 0;
    const auto start = std::chrono::steady_clock::now();

    for (int t = 0; t < midiFile.getNumTracks() && counted < 1000; ++t)
    {
        const auto* track = midiFile.getTrack (t);

        for (int e = 0; e < track->getNumEvents(); ++e)
        {
            const auto& message = track->getEventPointer (e)->message;

            // Drum hits on channel 10 name drums, not pitches.
            if (message.isNoteOn() && message.getChannel() != drumChannel)
            {
                // Folds octaves together: notes 60 and 72 both land in bin 0, C.
                histogram[(size_t) (message.getNoteNumber() % 12)] += 1.0f;

                if (++counted >= 1000)
                    break;
            }

            if (counted % 100 == 0)
            {
                const auto elapsed =
                    std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start);

                if (elapsed.count() > 50)
                    break;
            }
        }
    }

    if (counted > 0)
    {
        // The bins now sum to 1, so the scores do not depend on how many notes were sampled.
        for (auto& bin : histogram)
            bin /= (float) counted;

        auto key = FileScannerService::detectKeyUsingTemperley (histogram);

        if (key.isNotEmpty())
            return key;
    }

    // A file with drum hits alone arrives here with nothing counted. Signatures end in "maj" or
    // "min", whereas the histogram's keys end in "major" or "minor".
    auto signature = keySignatureOf (midiFile);

    if (signature.isNotEmpty() || counted == 0)
        return signature;

    const auto dominant =
        (size_t) std::distance (histogram.begin(), std::max_element (histogram.begin(), histogram.end()));
    return histogram[dominant] > 0.4f ? juce::String (pitchClassNames[dominant]) + " major" : juce::String();
}
} // namespace

int FileScannerService::detectTempo (const juce::MidiFile& midiFile)
{
    return tempoOf (midiFile);
}

int FileScannerService::detectTempo (const CompactMidiFile& midiFile)
{
    return tempoOf (midiFile);
}

juce::String FileScannerService::detectKey (const juce::MidiFile& midiFile)
{
    return keyOf (midiFile);
}

juce::String FileScannerService::detectKey (const CompactMidiFile& midiFile)
{
    return keyOf (midiFile);
}

// Scores all 24 keys as weighted sums and returns the highest. With only C in the histogram, C
// major gets 6.35 and C minor 6.33, so the answer is "C major".
juce::String FileScannerService::detectKeyUsingTemperley (const std::array<float, 12>& histogram)
{
    double best = -1.0;
    int bestTonic = 0;
    bool bestIsMajor = true;

    for (int k = 0; k < 12; ++k)
    {
        float majorScore = 0.0f, minorScore = 0.0f;

        for (int i = 0; i < 12; ++i)
        {
            // Adding 12 keeps the remainder from going negative: C (0) against tonic A (9) gives
            // 3, the minor third.
            const auto interval = (i - k + 12) % 12;
            majorScore += histogram[(size_t) i] * majorProfile[interval];
            minorScore += histogram[(size_t) i] * minorProfile[interval];
        }

        // Strictly greater, so a tie keeps the earlier candidate: the lower tonic, and major
        // before minor.
        if (majorScore > best)
        {
            best = majorScore;
            bestTonic = k;
            bestIsMajor = true;
        }

        if (minorScore > best)
        {
            best = minorScore;
            bestTonic = k;
            bestIsMajor = false;
        }
    }

    // An all-zero histogram scores 0 for each key and ends without one.
    if (best > 0.6)
        return juce::String (pitchClassNames[bestTonic]) + (bestIsMajor ? " major" : " minor");

    return {};
}

namespace
{
template <typename File>
juce::String keySignatureOf (const File& midiFile)
{
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
    {
        const auto* track = midiFile.getTrack (t);

        for (int e = 0; e < track->getNumEvents(); ++e)
        {
            const auto& message = track->getEventPointer (e)->message;

            if (! message.isKeySignatureMetaEvent())
                continue;

            // The first key signature decides. If it is malformed the result is empty, and later
            // ones are not consulted.
            if (message.getMetaEventLength() < 2)
                return {};

            const auto* data = message.getMetaEventData();
            // The byte is signed: 0xFD is -3, three flats, which becomes index 10 and reads "Eb
            // maj" or "C min".
            const auto sharpsOrFlats = (int) (juce::int8) data[0];
            const auto isMinor = data[1] != 0;

            if (sharpsOrFlats < -7 || sharpsOrFlats > 7)
                return {};

            const auto index = sharpsOrFlats >= 0 ? sharpsOrFlats : 7 - sharpsOrFlats;
            return isMinor ? juce::String (minorKeySignatureNames[index]) + " min"
                           : juce::String (majorKeySignatureNames[index]) + " maj";
        }
    }

    return {};
}

template <typename File>
juce::String instrumentsOf (const File& midiFile, const juce::String& baseName, const std::set<int>& tracksWithNotes)
{
    juce::StringArray result;
    std::set<juce::String> taken;
    std::set<int> programs;

    for (int t = 0; t < midiFile.getNumTracks(); ++t)
    {
        const auto* track = midiFile.getTrack (t);
        // An empty set means that the note tracks are unknown, so text is taken from every track.
        // Program changes are collected from all tracks in either case.
        const auto named = tracksWithNotes.empty() || tracksWithNotes.count (t) > 0;

        for (int e = 0; e < juce::jmin (1000, track->getNumEvents()); ++e)
        {
            const auto& message = track->getEventPointer (e)->message;

            if (named && message.isMetaEvent())
            {
                const auto length = message.getMetaEventLength();
                const auto type = message.getMetaEventType();

                // Types 1, 3 and 4 are text, track name and instrument name. The length bounds
                // keep empty and oversized texts from being decoded.
                if (length < 1 || length > 1024 || (type != 1 && type != 3 && type != 4))
                    continue;

                const auto text = MidiTextDecoder::decodeBytes (message.getMetaEventData(), length).trim();

                if (text.isEmpty())
                    continue;

                if (type == 1)
                {
                    bool mentionsInstrument = false;

                    for (auto* keyword : INSTRUMENT_TEXT_KEYWORDS)
                        mentionsInstrument = mentionsInstrument || text.containsIgnoreCase (keyword);

                    if (! mentionsInstrument)
                        continue;
                }

                addInstrumentCandidate (text, baseName, result, taken);
                continue;
            }

            if (message.isProgramChange())
                programs.insert (message.getProgramChangeNumber());
        }
    }

    // The set yields each program once, in ascending number, after all the names found in the
    // tracks.
    for (auto program : programs)
        addInstrumentCandidate (juce::MidiMessage::getGMInstrumentName (program), baseName, result, taken);

    return result.joinIntoString ("; ");
}
} // namespace

juce::String FileScannerService::extractKeySignatureFromMidi (const juce::MidiFile& midiFile)
{
    return keySignatureOf (midiFile);
}

juce::String FileScannerService::extractInstrumentMetadata (const juce::MidiFile& midiFile,
                                                            const juce::String& baseName,
                                                            const std::set<int>& tracksWithNotes)
{
    return instrumentsOf (midiFile, baseName, tracksWithNotes);
}

juce::String FileScannerService::extractInstrumentMetadata (const CompactMidiFile& midiFile,
                                                            const juce::String& baseName,
                                                            const std::set<int>& tracksWithNotes)
{
    return instrumentsOf (midiFile, baseName, tracksWithNotes);
}
