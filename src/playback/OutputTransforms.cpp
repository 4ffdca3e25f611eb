/*
 * Rewrites a file's notes in a fixed order of steps, each returning a new sequence and leaving its
 * input alone. The drum scope is worked out first, from the untouched notes, and then handed to
 * the steps that must spare or target drums. applyToSequence and applyToFile share
 * keyDrumsAndOctave, which is what keeps a merged sequence and a file's separate tracks under the
 * same rules. Steps that move notes order the note-offs first beforehand and merge same-pitch
 * overlaps afterwards.
 */
#include "OutputTransforms.h"

#include "library/folders/DrumFolderMarks.h"
#include "library/lists/MidiFileInfo.h"
#include "library/store/SqliteDatabase.h"
#include "midi/DrumTrackClassifier.h"
#include "midi/KeyShiftProcessor.h"
#include "midi/KeyboardRange.h"
#include "midi/MidiConverter.h"
#include "midi/MidiClassification.h"
#include "midi/NoteOverlapMerger.h"

#include <algorithm>

namespace
{
// A note event written anew: a note-on keeps its channel and velocity; a note-off or
// velocity-0 note-on becomes a note-off with the event's own velocity byte.
juce::MidiMessage rewriteNote (const juce::MidiMessage& m, int note)
{
    // isNoteOn (false) does not take a velocity-0 note-on for a note-on, so it lands in the
    // note-off branch.
    auto result = m.isNoteOn (false)
                      ? juce::MidiMessage::noteOn (m.getChannel(), note, (juce::uint8) m.getVelocity())
                      : juce::MidiMessage::noteOff (m.getChannel(), note, (juce::uint8) m.getRawData()[2]);
    // The factory methods give a message at time 0, so the time has to be carried over.
    result.setTimeStamp (m.getTimeStamp());
    return result;
}

// In time order with same-pitch overlaps merged: the framework's own pairing would put a
// note-off at a re-strike (two drum notes mapped onto one target at one tick).
juce::MidiMessageSequence sortedSequence (const std::vector<juce::MidiMessage>& events)
{
    juce::MidiMessageSequence out;

    for (const auto& e : events)
        out.addEvent (e);

    // Two source notes can end up on one pitch, so overlaps are merged once all events are in.
    NoteOverlapMerger::mergeOverlaps (out);
    return out;
}

/** A copy with each tick's note-offs before its note-ons, taken before notes move, so that
    a note-off moved onto a key struck at its tick ends the note before, not the new one. */
juce::MidiMessageSequence offsFirst (const juce::MidiMessageSequence& sequence)
{
    juce::MidiMessageSequence copy (sequence);
    NoteOverlapMerger::orderNoteOffsFirst (copy);
    return copy;
}

/** The note-ons outside the key shift's scale that it drops or moves (drums never). */
void countForeignNotes (const juce::MidiMessageSequence& s, const OutputTransforms::Settings& settings,
                        OutputTransforms::Counts& counts)
{
    if (! settings.keyShiftActive() || settings.algorithm == "transpose")
        return;

    // A foreign note is either dropped or moved, never both, so one setting picks the counter for
    // the whole sequence.
    const bool filter = settings.foreignNotes == "filter";
    // The double modulo keeps a negative root within 0-11: -3 becomes 9.
    const int root = ((settings.targetRoot % 12) + 12) % 12;
    const auto& scale = settings.scaleIntervals;

    for (const auto* holder : s)
    {
        const auto& m = holder->message;
        if (! m.isNoteOn() || m.getChannel() == OutputTransforms::drumChannel)
            continue;
        // The note's distance above the root within one octave. With root 2, note 60 gives (0 - 2
        // + 12) % 12 = 10, which is foreign to a major scale; note 61 gives 11, which belongs to
        // it.
        const int degree = (m.getNoteNumber() % 12 - root + 12) % 12;
        if (std::find (scale.begin(), scale.end(), degree) == scale.end())
            ++(filter ? counts.filtered : counts.constrained);
    }
}

/** The steps after the chord fit, on one sequence. */
juce::MidiMessageSequence keyDrumsAndOctave (juce::MidiMessageSequence s, const OutputTransforms::Settings& settings,
                                             OutputTransforms::DrumScope scope,
                                             OutputTransforms::Counts* counts = nullptr)
{
    // A drum loop on another channel is drums all the same: no scale moves it.
    if (settings.keyShiftEnabled && scope != OutputTransforms::DrumScope::WholeFile)
    {
        // Counted before the shift: afterwards the dropped notes are gone and the moved ones
        // already lie in the scale.
        if (counts != nullptr)
            countForeignNotes (s, settings, *counts);
        s = OutputTransforms::applyKeyShift (s, settings);
    }

    if (! settings.drumMap.empty())
        s = OutputTransforms::applyDrumMapping (s, settings.drumMap, settings.octaveEquivalence, scope, counts);

    // The octave comes last, so drum map entries are looked up by the file's own drum note
    // numbers.
    if (settings.transposition != 0)
        s = OutputTransforms::transpose (s, settings.transposition, scope);

    return s;
}
} // namespace

//==============================================================================
juce::MidiMessageSequence OutputTransforms::applyToSequence (const juce::MidiMessageSequence& sequence,
                                                             int ticksPerQuarter, const Settings& settings)
{
    // The scope comes from the sequence as it arrived and holds for all steps, so no step can
    // change what counts as a drum for the next one.
    const auto scope = drumScopeOf (sequence, settings.classedAsDrums);
    auto s = settings.chordFitActive() && scope != DrumScope::WholeFile ? applyChordFit (sequence, ticksPerQuarter, settings) : sequence;
    return keyDrumsAndOctave (std::move (s), settings, scope);
}

juce::MidiFile OutputTransforms::applyToFile (const juce::MidiFile& file, const Settings& settings, Counts* counts)
{
    // One scope for the whole file: a track without channel 10 notes is still not mapped whole
    // when another track has some.
    const auto scope = drumScopeOf (file, settings.classedAsDrums);
    const auto ticksPerQuarter = (int) MidiAlgorithms::MidiConverter::ticksPerQuarterOf (file.getTimeFormat());

    // A copy keeps the time format exactly; only the tracks are rebuilt.
    juce::MidiFile result (file);
    result.clear();

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        // Fitted as playback fits it, never repeated to the progression's length: a copy
        // holds the notes that play.
        auto track = settings.chordFitActive() && scope != DrumScope::WholeFile ? applyChordFit (*file.getTrack (t), ticksPerQuarter, settings)
                                                                                : *file.getTrack (t);
        result.addTrack (keyDrumsAndOctave (std::move (track), settings, scope, counts));
    }

    // Two tracks may strike one key on one channel (a drum mapped onto another drum's track).
    NoteOverlapMerger::mergeOverlapsAcrossTracks (result);
    return result;
}

juce::MidiMessageSequence OutputTransforms::applyChordFitToTracks (const juce::MidiFile& file, int ticksPerQuarter,
                                                                   const Settings& settings)
{
    // The copy serves for its time format; its tracks are replaced by the fitted ones. Neither
    // chordFitActive nor the drum scope is checked here, so that choice rests with the caller.
    juce::MidiFile fitted (file);
    fitted.clear();

    for (int t = 0; t < file.getNumTracks(); ++t)
        fitted.addTrack (applyChordFit (*file.getTrack (t), ticksPerQuarter, settings));

    return mergedTracks (fitted);
}

juce::MidiMessageSequence OutputTransforms::mergedTracks (const juce::MidiFile& file)
{
    // Sorted before they are added: the sequence's own insertion looks back from its end,
    // which for a second track spanning the first made a dense file's merge take its
    // events squared.
    // At one tick a track's leading note-offs go first: a note-off one track holds at the
    // tick another strikes its key ends the note before, not the new one.
    std::vector<std::pair<const juce::MidiMessage*, bool>> events;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        // One flag per event of the track, in the track's order, which is why the index runs along
        // with the loop. The vector holds pointers into the file's own messages, valid as long as
        // the file is not changed.
        const auto leading = NoteOverlapMerger::leadingNoteOffs (*file.getTrack (t));
        size_t i = 0;
        for (const auto* holder : *file.getTrack (t))
            events.emplace_back (&holder->message, leading[i++]);
    }

    // The sort must be stable: events with equal time and equal flag keep the order they were
    // collected in, the earlier track first and each track's own order intact. If track 0 strikes
    // a key at tick 480 and track 1 begins that tick with its note-off, the note-off is placed
    // first.
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) {
        if (a.first->getTimeStamp() != b.first->getTimeStamp())
            return a.first->getTimeStamp() < b.first->getTimeStamp();
        return a.second && ! b.second;
    });

    juce::MidiMessageSequence merged;
    for (const auto& [m, leading] : events)
        merged.addEvent (*m);
    return merged;
}

OutputTransforms::Settings OutputTransforms::chordFitOnly (const MidiAlgorithms::VivarOraData& chords,
                                                           MidiAlgorithms::ChordMappingMode mode)
{
    // Everything else keeps its default: no key shift, an empty drum map, transposition 0 and a
    // looping progression, so applying these settings runs the chord fit and nothing more.
    Settings settings;
    settings.chordFitEnabled = true;
    settings.chordReference = chords;
    settings.chordMappingMode = mode;
    return settings;
}

//==============================================================================
bool OutputTransforms::hasDrumChannelNotes (const juce::MidiMessageSequence& sequence)
{
    // Only note-ons with a velocity count; a stray note-off or controller on channel 10 does not
    // make a file one with drums.
    for (const auto* holder : sequence)
        if (holder->message.isNoteOn() && holder->message.getChannel() == drumChannel)
            return true;

    return false;
}

bool OutputTransforms::hasDrumChannelNotes (const juce::MidiFile& file)
{
    for (int t = 0; t < file.getNumTracks(); ++t)
        if (hasDrumChannelNotes (*file.getTrack (t)))
            return true;

    return false;
}

OutputTransforms::DrumScope OutputTransforms::drumScope (bool drumChannelNotes, bool classedAsDrums)
{
    // Notes on the drum channel outrank the library's class: a file that has them is never treated
    // as drums throughout.
    if (drumChannelNotes)
        return DrumScope::DrumChannel;

    return classedAsDrums ? DrumScope::WholeFile : DrumScope::None;
}

OutputTransforms::DrumScope OutputTransforms::drumScopeOf (const juce::MidiMessageSequence& sequence,
                                                           bool classedAsDrums)
{
    if (hasDrumChannelNotes (sequence))
        return DrumScope::DrumChannel;
    // The notes are examined only when the library says drums, since the && stops at a false
    // class.
    return drumScope (false, classedAsDrums && DrumTrackClassifier::evidenceOf (sequence).couldBeDrums());
}

OutputTransforms::DrumScope OutputTransforms::drumScopeOf (const juce::MidiFile& file, bool classedAsDrums)
{
    if (hasDrumChannelNotes (file))
        return DrumScope::DrumChannel;
    // Leaves before the merge below, whose result could not change the answer.
    if (! classedAsDrums)
        return DrumScope::None;

    // The kit's tracks read together, in time order.
    juce::MidiMessageSequence merged;
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* holder : *file.getTrack (t))
            if (holder->message.isNoteOn())
                merged.addEvent (holder->message);
    // The tracks were added one after another; the evidence is read from a single time line.
    merged.sort();
    return drumScope (false, DrumTrackClassifier::evidenceOf (merged).couldBeDrums());
}

bool OutputTransforms::isDrumNote (DrumScope scope, int channel)
{
    // With WholeFile the channel does not matter; with None the answer is false even for channel
    // 10.
    return scope == DrumScope::WholeFile || (scope == DrumScope::DrumChannel && channel == drumChannel);
}

int OutputTransforms::canonicalDrumNote (int note)
{
    // Indexed by pitch class, C first. Note 49 has pitch class 1 and gives 37; note 47 has pitch
    // class 11 and gives 35, the only entry that lies below the C.
    static const int canonical[] = {36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 35};
    return canonical[((note % 12) + 12) % 12];
}

OutputTransforms::DrumMap::const_iterator OutputTransforms::findDrumEntry (const DrumMap& map, int note,
                                                                           bool octaveEquivalence)
{
    // An entry of the note's own wins even when its target list is empty, so a note silenced on
    // purpose does not fall back to its pitch class.
    const auto own = map.find (note);
    if (own != map.end() || ! octaveEquivalence)
        return own;
    return map.find (canonicalDrumNote (note));
}

//==============================================================================
juce::MidiMessageSequence OutputTransforms::applyChordFit (const juce::MidiMessageSequence& source,
                                                           int ticksPerQuarter, const Settings& settings)
{
    auto sequence = source;
    // Worked on a copy, so that a key released and struck again at one tick reaches the fit as two
    // notes, the old one ended first.
    NoteOverlapMerger::orderNoteOffsFirst (sequence);
    // chordExcludeDrums is not read here; a fixed true is passed instead, whatever the caller set.
    return MidiAlgorithms::VivarOraProcessor::applyVivarOra (sequence, settings.chordReference,
                                                             settings.chordMappingMode, ticksPerQuarter, true,
                                                             settings.chordLoopProgression);
}

juce::MidiMessageSequence OutputTransforms::applyKeyShift (const juce::MidiMessageSequence& sequence,
                                                           const Settings& settings)
{
    juce::MidiMessageSequence result (sequence);

    KeyShiftProcessor::KeyShiftParams params;
    params.enabled = settings.keyShiftEnabled;
    // Any algorithm other than "transpose", in whatever letter case, runs as mode 1, the
    // scale-based one.
    params.mode = settings.algorithm.toLowerCase() == "transpose" ? 0 : 1;
    params.targetRoot = settings.targetRoot;
    params.sourceRoot = settings.sourceRoot;
    params.scaleIntervals = settings.scaleIntervals;
    params.foreignNotesMode = settings.foreignNotes;
    params.excludeDrumChannel = true;
    // Works in place on the copy made above; the caller's sequence stays as it was.
    KeyShiftProcessor::applySequence (result, params);
    return result;
}

juce::MidiMessageSequence OutputTransforms::applyDrumMapping (const juce::MidiMessageSequence& sequence,
                                                              const DrumMap& map, bool octaveEquivalence,
                                                              DrumScope scope, Counts* counts)
{
    // The note-offs of a tick must come first before the notes move, because two drums mapped onto
    // one target would otherwise have the new hit cut by the old one's end.
    const auto ordered = offsFirst (sequence);
    std::vector<juce::MidiMessage> events;
    events.reserve ((size_t) sequence.getNumEvents());

    for (const auto* holder : ordered)
    {
        const auto& m = holder->message;

        // Controllers, tempo events and notes outside the scope pass through unchanged.
        if (! m.isNoteOnOrOff() || ! isDrumNote (scope, m.getChannel()))
        {
            events.push_back (m);
            continue;
        }

        // Looked up by note number alone, so a note-off finds the same entry as its note-on and
        // every target that is struck is also released.
        const auto it = findDrumEntry (map, m.getNoteNumber(), octaveEquivalence);

        if (it == map.end())
        {
            events.push_back (m);
            continue;
        }

        // An empty list makes no event, which silences the drum. A target outside 0-127 is skipped
        // while the other targets of the entry still play.
        for (int target : it->second)
            if (target >= 0 && target <= 127)
            {
                events.push_back (rewriteNote (m, target));

                if (counts != nullptr && m.isNoteOn())
                {
                    ++counts->mapped;
                    // Counted per note made, not per note read: one hit on an entry {36, 41} adds
                    // 2 to mapped and 2 to oneToMany.
                    counts->oneToMany += it->second.size() > 1 ? 1 : 0;
                }
            }
    }

    return sortedSequence (events);
}

juce::MidiMessageSequence OutputTransforms::transpose (const juce::MidiMessageSequence& sequence, int semitones,
                                                       DrumScope scope, int* folded)
{
    const auto ordered = offsFirst (sequence);
    std::vector<juce::MidiMessage> events;
    events.reserve ((size_t) sequence.getNumEvents());
    int outside = 0;

    for (const auto* holder : ordered)
    {
        const auto& m = holder->message;

        // With scope WholeFile every note takes this path, so a drum loop comes out at its own
        // pitches.
        if (! m.isNoteOnOrOff() || isDrumNote (scope, m.getChannel()))
        {
            events.push_back (m);
            continue;
        }

        const int target = m.getNoteNumber() + semitones;
        // Note 125 raised by 12 would be 137 and is played at 125. Its note-off folds the same
        // way, so the pair stays together.
        const int played = KeyboardRange::fold (target);
        // Counts note events, so the note-on and the note-off of one folded note count as 2.
        outside += played != target ? 1 : 0;
        events.push_back (rewriteNote (m, played));
    }

    if (folded != nullptr)
        *folded = outside;

    return sortedSequence (events);
}

//==============================================================================
bool OutputTransforms::classedAsDrums (const juce::String& types, int trackCount, bool inDrumFolder, double bars,
                                       int tempo)
{
    bool drums = inDrumFolder;

    // Types are a semicolon-separated list, compared as whole trimmed words without regard to
    // case: " Drums" matches, "Drumset" does not.
    for (const auto& type : juce::StringArray::fromTokens (types, ";", ""))
        drums = drums || type.trim().equalsIgnoreCase ("drums");

    // A song is refused even inside a drum folder, so its melodic tracks are never mapped as
    // drums.
    return drums && ! SongClassification::isEffectivelySong (types, trackCount, inDrumFolder, bars, tempo);
}

bool OutputTransforms::classedAsDrums (const MidiFileInfo& info)
{
    return classedAsDrums (info.midiClassification, info.trackCount, info.inDrumFolder, info.duration, info.tempo);
}

bool OutputTransforms::classedAsDrums (SqliteDatabase& database, const juce::String& path)
{
    const auto record = database.getFileByPath (path);

    if (record == nullptr)
        return false;

    // Folder marks are read from the database on each call, after the row is found, so an unknown
    // path costs only the one lookup.
    const bool inDrumFolder = DrumFolderMarks::read (database).contains (path);
    return classedAsDrums (record->midiClassification, record->trackCount, inDrumFolder, record->duration,
                           record->tempo);
}
