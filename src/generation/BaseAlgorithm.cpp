/*
 * Supplies the steps that variation algorithms share: reading a source, splitting a track by
 * channel and joining it again, naming and writing variants, deriving seeds and noticing a cancel.
 * A variant starts at readVariantSource, which also carries the time format over, and ends at
 * writeVariantFile, which claims a name, writes the bytes and fills in the Result. The cancel flag
 * is a thread-local pointer set by a CancelScope, so throwIfCancelled works only on the thread
 * that holds the scope. Output names are claimed under one process-wide mutex, backed by an
 * exclusive create that also holds against other processes.
 */
#include "BaseAlgorithm.h"
#include "../config/LogManager.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"
#include "../platform/AtomicFileWriter.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// Borrowed, not owned: it is null outside a CancelScope, and the Parameters behind the scope must
// keep the flag alive.
thread_local const std::atomic<bool>* runCancelFlag = nullptr;

std::mutex& nameLock()
{
    static std::mutex m;
    return m;
}

/** The notes of a file, its events in the order they are written, as every reader pairs
    and ends them: (channel, key, start, end, velocity), start and end in quarter notes so
    that two resolutions compare; sorted. */
std::vector<std::tuple<int, int, double, double, int>> notesOf (juce::MidiFile midi)
{
    // Both calls change the file, which is why it is taken by value. They have to run before the
    // loop, which reads the paired ends.
    NoteOverlapMerger::pairAsPlayedAcrossTracks (midi);
    endNotesLeftSounding (midi);
    std::vector<std::tuple<int, int, double, double, int>> notes;
    const double ppq = getTicksPerQuarterOrDefault (midi);
    // Dividing by the resolution makes files comparable: tick 960 at 480 per quarter and tick 192
    // at 96 both become 2.0. A note still without an end counts as having zero length.
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto& note : NoteOverlapMerger::notesOf (*midi.getTrack (t)))
            notes.emplace_back (note.noteOn->getChannel(), note.noteOn->getNoteNumber(), note.start / ppq,
                                note.end.value_or (note.start) / ppq, note.velocity);
    // Sorting makes the comparison independent of which track a note is in.
    std::sort (notes.begin(), notes.end());
    return notes;
}

/** Whether a variant holds its source's notes, note for note and velocity for velocity (to a
    millionth of a quarter), read as the application reads both files. */
bool sameNotes (const juce::File& source, const juce::MidiFile& variant)
{
    juce::MidiFile original;
    juce::String error;
    // The source is read from disk again, and if that fails the variant counts as different. Only
    // notes are compared, so a change of tempo or program alone still counts as the same.
    if (! BaseAlgorithm::readMidiFile (source, original, true, error))
        return false;
    const auto a = notesOf (original), b = notesOf (variant);
    const auto close = [] (double x, double y) { return std::abs (x - y) < 1.0e-6; };
    // With both end iterators given, std::equal also returns false when the numbers of notes
    // differ.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [&close] (const auto& x, const auto& y) {
        return std::get<0> (x) == std::get<0> (y) && std::get<1> (x) == std::get<1> (y) && close (std::get<2> (x), std::get<2> (y)) && close (std::get<3> (x), std::get<3> (y)) && std::get<4> (x) == std::get<4> (y);
    });
}

// Claims a name: only one caller can create the file.
bool claimName (const juce::File& f)
{
    // O_EXCL makes the open fail when the name is taken, even by another process since the
    // exists() check. The empty file left behind is the claim.
    const int fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Any failure looks like a taken name, so in a folder that cannot be written createOutputFile
    // tries all its names and then gives up.
    if (fd < 0)
        return false;
    ::close (fd);
    return true;
}
} // namespace

juce::File BaseAlgorithm::createOutputFile (const juce::File& outputDir, const juce::String& sourceFileName,
                                            const juce::String& fileTag, const juce::String& variantLabel,
                                            const juce::String& suffix)
{
    const int lastDot = sourceFileName.lastIndexOfChar ('.');
    juce::String stem = lastDot >= 0 ? sourceFileName.substring (0, lastDot) : sourceFileName;
    // The cut comes before the filter, so the final stem can be shorter than 20 characters.
    if (stem.length() > 20)
        stem = stem.substring (0, 20);

    // Only ASCII letters, digits, '_' and '-' survive: "My Song (Final).mid" with tag "AIDrums"
    // and label "v1" becomes "MySongFinal_AIDrums_v1.mid".
    juce::String filtered;
    for (auto p = stem.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-')
            filtered += juce::String::charToString (c);
    }
    // Happens for a stem written wholly in other characters, or for a name such as ".mid" whose
    // stem is empty.
    if (filtered.isEmpty())
        filtered = "output";

    const juce::String extension = lastDot >= 0 ? sourceFileName.substring (lastDot) : juce::String (".mid");

    juce::String base = filtered + "_" + fileTag;
    if (variantLabel.isNotEmpty())
        base += "_" + variantLabel;
    if (suffix.isNotEmpty())
        base += "_" + suffix;

    std::lock_guard<std::mutex> lock (nameLock());

    auto candidate = outputDir.getChildFile (base + extension);
    if (! candidate.exists() && claimName (candidate))
        return candidate;

    // The plain name counts as the first, so numbering starts at "_2" and at most 99 files can
    // share a base. After that the empty File tells the caller that no name was free.
    for (int n = 2; n <= 99; ++n)
    {
        candidate = outputDir.getChildFile (base + "_" + juce::String (n) + extension);
        if (! candidate.exists() && claimName (candidate))
            return candidate;
    }
    return {};
}

// Unsigned arithmetic wraps modulo 2^32, so long texts are well defined. "ab" gives 97 * 31 + 98 =
// 3105.
std::uint32_t BaseAlgorithm::stringHash32 (const juce::String& text)
{
    std::uint32_t h = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        h = h * 31u + (std::uint32_t) *p;
    return h;
}

// Packs 24 bits: the low 16 bits of the time, with the path hash's low byte XORed into their upper
// half, and the tag hash's low byte above them. Time 0x1234, path byte 0x56 and tag byte 0x78 give
// 0x784434. The time part repeats every 65536 ms.
std::uint64_t BaseAlgorithm::deriveSeed (const juce::String& sourcePath, const juce::String& fileTag, std::int64_t epochMs)
{
    const std::uint64_t ms = (std::uint64_t) epochMs & 0xFFFFu;
    const std::uint64_t hp = stringHash32 (sourcePath);
    const std::uint64_t ht = stringHash32 (fileTag);
    return (ms ^ ((hp & 0xFFu) << 8)) | ((ht & 0xFFu) << 16);
}

std::uint64_t BaseAlgorithm::deriveSeed (const juce::String& sourcePath, const juce::String& fileTag)
{
    return deriveSeed (sourcePath, fileTag, juce::Time::currentTimeMillis());
}

int BaseAlgorithm::readCount (const Parameters& params, int defaultCount, bool* present)
{
    if (present != nullptr)
        *present = false;
    // Values that are not an object, such as an unset var, fall through to the default with
    // present left false.
    if (auto* obj = params.values.getDynamicObject())
    {
        const juce::Identifier id ("count");
        if (obj->hasProperty (id) && ! obj->getProperty (id).isMethod())
        {
            if (present != nullptr)
                *present = true;
            const auto& v = obj->getProperty (id);
            // Nothing is clamped, so callers must bound the count themselves: "3" gives 3, and a
            // text without a number gives 0 while still being reported as present.
            return v.isString() ? v.toString().getIntValue() : (int) v;
        }
    }
    return defaultCount;
}

bool BaseAlgorithm::isDebugLogging()
{
    return LogManager::getInstance()->getLogLevel() == LogManager::DEBUG;
}

void BaseAlgorithm::logDebug (const juce::String& text)
{
    if (isDebugLogging())
        LogManager::getInstance()->logWithLevel (LogManager::DEBUG, text);
}

bool BaseAlgorithm::readMidiFile (const juce::File& source, juce::MidiFile& midi, bool createMatchingNoteOffs,
                                  juce::String& error, const juce::String& openError, const juce::String& parseError)
{
    if (source.isDirectory())
    {
        error = openError;
        return false;
    }
    juce::MemoryBlock bytes;
    if (readMidiFileBytes (source, bytes).failed())
    {
        error = openError;
        return false;
    }
    // Refused as the scan, playback and the stack refuse it: parsed, such a file alone
    // takes hundreds of megabytes and the tools seconds a variant.
    if (MidiFileReader::holdsMoreEventsThan (bytes.getData(), bytes.getSize()))
    {
        error = "Too many MIDI events to make variations of " + source.getFileName() + " (more than " + juce::String (MidiFileReader::maxEvents) + ")";
        return false;
    }
    // The stream reads bytes in place without copying them, so the block has to outlive it.
    juce::MemoryInputStream stream (bytes, false);
    if (! (createMatchingNoteOffs ? readMidiStream (stream, midi) : readMidiStreamAsWritten (stream, midi)))
    {
        error = parseError;
        return false;
    }
    // Without matching note-offs no note is ended, but every note is paired as it sounds.
    if (! createMatchingNoteOffs)
        NoteOverlapMerger::pairAsPlayedAcrossTracks (midi);
    return true;
}

bool BaseAlgorithm::writeMidiFile (const juce::File& target, const juce::MidiFile& midi, int type, juce::String& error,
                                   const juce::String& createError, const juce::String& writeError)
{
    if (target == juce::File() || target.isDirectory())
    {
        error = createError;
        return false;
    }
    // The whole file is built in memory first, so a sequence that cannot be serialised never
    // touches the target.
    juce::MemoryOutputStream data;
    if (! writeMidiTo (midi, data, type))
    {
        error = writeError;
        return false;
    }
    // The detailed reason goes to the debug log only; the caller gets the general writeError text.
    if (const auto written = AtomicFileWriter::writeBlock (target, data.getMemoryBlock()); written.failed())
    {
        logDebug ("BaseAlgorithm: " + written.getErrorMessage());
        error = writeError;
        return false;
    }
    return true;
}

void BaseAlgorithm::copyTimeFormat (const juce::MidiFile& source, juce::MidiFile& target)
{
    // A negative value is SMPTE time: the high byte holds the negated frame rate, the low byte the
    // ticks per frame. For 25 frames and 40 ticks the value is -6360, which splits into -(-25) =
    // 25 and 40.
    const int tf = (short) source.getTimeFormat();
    if (tf < 0)
        target.setSmpteTimeFormat (-(tf >> 8), tf & 0xFF);
    else
        target.setTicksPerQuarterNote (tf);
}

bool BaseAlgorithm::readVariantSource (const juce::File& source, bool createMatchingNoteOffs, juce::MidiFile& midi,
                                       juce::MidiFile& out, int& ppq, juce::String& error)
{
    if (! readMidiFile (source, midi, createMatchingNoteOffs, error))
        return false;
    ppq = getTicksPerQuarterOrDefault (midi);
    // Without the same format, ticks copied from the source would mean other times in the output.
    copyTimeFormat (midi, out);
    return true;
}

juce::File BaseAlgorithm::writeVariantFile (const juce::MidiFile& midi, int type, const juce::File& source,
                                            const juce::File& outputDir, const juce::String& fileTag,
                                            const juce::String& suffix, Result& result, const juce::String& createError,
                                            const juce::String& writeError)
{
    // Checked before a name is claimed, so a cancel here leaves no empty file behind. The
    // exception leaves this method and has to be caught further up.
    throwIfCancelled();
    // The variant name is part of the file name, so the caller must have set it in result
    // beforehand.
    const auto target = createOutputFile (outputDir, source.getFileName(), fileTag, result.variantName, suffix);
    if (target == juce::File())
    {
        result.errorMessage = outputDir.isDirectory() ? createError + ": no free name" : createError;
        return {};
    }
    if (! writeMidiFile (target, midi, type, result.errorMessage, createError, writeError))
    {
        // The claimed name is ours (created exclusively): a failed variant leaves nothing behind.
        ::unlink (target.getFullPathName().toRawUTF8());
        return {};
    }
    result.outputFile = target;
    result.success = true;
    // Marked exactly when nothing changed, whichever rule made it.
    result.isNoOp = sameNotes (source, midi);
    return target;
}

void BaseAlgorithm::recordException (Result& result, const std::exception& e, const juce::String& logPrefix)
{
    // The result may have been filled in before the exception came, so success and file are both
    // taken back.
    result.success = false;
    result.outputFile = juce::File();
    // A cancel gets its fixed text without the "Exception: " prefix, which keeps it
    // distinguishable from a real failure.
    result.errorMessage = dynamic_cast<const Cancelled*> (&e) != nullptr ? juce::String (cancelledText)
                                                                         : "Exception: " + juce::String (e.what());
    if (logPrefix.isNotEmpty())
        logDebug (logPrefix + result.errorMessage);
}

BaseAlgorithm::CancelScope::CancelScope (const Parameters& params)
    : previous (runCancelFlag)
{
    // Stores a raw pointer, so params must outlive the scope. Without a flag in params the pointer
    // becomes null and nothing inside this scope can be cancelled.
    runCancelFlag = params.cancel.get();
}

BaseAlgorithm::CancelScope::~CancelScope()
{
    // Restoring the earlier pointer instead of null lets scopes nest on one thread; they must end
    // in reverse order.
    runCancelFlag = previous;
}

void BaseAlgorithm::throwIfCancelled()
{
    // Relaxed order is enough because the flag is only a signal and publishes no other data.
    if (runCancelFlag != nullptr && runCancelFlag->load (std::memory_order_relaxed))
        throw Cancelled();
}

bool BaseAlgorithm::hasDrumChannel (const juce::MidiFile& midi)
{
    // Only sounding notes count: a program change on channel 10 does not make a drum file, nor
    // does a note-on with velocity 0, which isNoteOn treats as a note-off.
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack (t))
            if (holder->message.isNoteOn() && holder->message.getChannel() == 10)
                return true;
    return false;
}

std::vector<juce::MidiMessageSequence> BaseAlgorithm::splitIntoParts (const juce::MidiMessageSequence& track)
{
    std::set<int> channels;
    // Channel 0 marks events without a channel, such as meta events; they do not make a part of
    // their own.
    for (const auto* holder : track)
        if (const int channel = holder->message.getChannel(); channel > 0)
            channels.insert (channel);
    // With one channel or none, the track comes back as a plain copy, and its overlaps are not
    // merged.
    if (channels.size() < 2)
        return {track};

    std::vector<juce::MidiMessageSequence> parts;
    for (const int channel : channels)
    {
        // The set is ordered, so parts come lowest channel first. Events without a channel go into
        // the first part only: for channels 2 and 5 plus a tempo, the tempo travels with channel 2
        // and is not doubled on joining.
        const bool first = channel == *channels.begin();
        juce::MidiMessageSequence part;
        for (const auto* holder : track)
        {
            const int own = holder->message.getChannel();
            if (own == channel || (first && own == 0))
                part.addEvent (holder->message);
        }
        // Paired as the notes sound: the framework's pairing puts a note-off at a re-strike
        // and gives the held note's own note-off to the new one, cutting it short.
        NoteOverlapMerger::mergeOverlaps (part);
        parts.push_back (std::move (part));
    }
    return parts;
}

namespace
{
bool isNameEvent (const juce::MidiMessage& m)
{
    return m.isMetaEvent() && (m.getMetaEventType() == 0x03 || m.getMetaEventType() == 0x04);
}

bool isMeterEvent (const juce::MidiMessage& m)
{
    return m.isMetaEvent() && m.getMetaEventType() == 0x58;
}

std::pair<double, std::string> keyOf (const juce::MidiMessage& m)
{
    // The key is the exact time plus every byte, so the same program change on another channel or
    // tick is a different event. The explicit length keeps zero bytes in the string.
    return {m.getTimeStamp(), std::string ((const char*) m.getRawData(), (size_t) m.getRawDataSize())};
}
} // namespace

juce::MidiMessageSequence BaseAlgorithm::joinParts (const juce::MidiMessageSequence& source,
                                                    const std::vector<juce::MidiMessageSequence>& parts,
                                                    const TickMapper& keptTick)
{
    std::vector<juce::MidiMessage> kept, events;
    std::set<std::pair<double, std::string>> present;
    bool hasTempo = false, hasMeter = false;
    double end = 0.0;

    for (const auto& part : parts)
        for (const auto* holder : part)
        {
            const auto& m = holder->message;
            // Taken before end-of-track events are dropped, so silence after the last note still
            // counts towards the length.
            end = std::max (end, m.getTimeStamp());
            if (m.isEndOfTrackMetaEvent())
                continue;
            hasTempo = hasTempo || m.isTempoMetaEvent();
            hasMeter = hasMeter || isMeterEvent (m);
            // Only program changes and names are matched one by one; for tempo and meter, a single
            // event in the parts keeps out all of the source's.
            if (m.isProgramChange() || isNameEvent (m))
                present.insert (keyOf (m));
            events.push_back (m);
        }

    for (const auto* holder : source)
    {
        const auto& m = holder->message;
        const bool give = m.isProgramChange() || isNameEvent (m) || (! hasTempo && m.isTempoMetaEvent()) || (! hasMeter && isMeterEvent (m));
        if (! give)
            continue;
        // The move must precede the lookup, because the parts hold their events at the new ticks.
        // Without a mapper the source tick is kept.
        auto moved = m.withTimeStamp (keptTick ? keptTick (m.getTimeStamp()) : m.getTimeStamp());
        if (present.count (keyOf (moved)) != 0)
            continue;
        end = std::max (end, moved.getTimeStamp());
        kept.push_back (moved);
    }

    // What was given back goes first, so a program change sounds before the notes of its tick.
    kept.insert (kept.end(), events.begin(), events.end());
    // The sort has to be stable: an unstable one could put a note ahead of the program change at
    // the same tick.
    std::stable_sort (kept.begin(), kept.end(),
                      [] (const juce::MidiMessage& a, const juce::MidiMessage& b) { return a.getTimeStamp() < b.getTimeStamp(); });

    juce::MidiMessageSequence joined;
    for (const auto& m : kept)
        joined.addEvent (m);
    // Replaces the end markers skipped above with a single one at the latest time seen.
    joined.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (end));
    // addEvent carries over messages but not their note-off links, so notes are paired anew across
    // all the parts.
    NoteOverlapMerger::mergeOverlaps (joined);
    return joined;
}
