#pragma once

#include "CompactMidiFile.h"
#include "platform/AtomicFileWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>

/** Stateless helpers for Standard MIDI Files on disk; safe from any thread. */

/** The largest MIDI file read for the user anywhere, the scanner's limit (exactly 50 MiB
    still passes): past it a file would hold its readers' memory, not music. */
constexpr juce::int64 maxMidiFileBytes = 50 * 1048576;

/** What readMidiFileBytes hands back: the Standard MIDI File to parse, taken out of the
    RIFF "RMID" wrapper old Windows software wrote around it, or the file's bytes as they
    lie on disk, for a copy or a comparison that must keep the file as it is. */
enum class MidiFileBytes
{
    standardMidiFile,
    asStored
};

/** The bytes of a MIDI file, found by the bytes of its name. Only a regular file of at
    most maxMidiFileBytes is read, and never past that limit; what is no regular file
    (a pipe, a device, a folder) is refused without waiting on it. The error begins
    with the file's name and says why: "song.mid is too large to open (1.0 GB, ...)".
    A RIFF wrapper that holds no whole MIDI file is refused the same way. */
juce::Result readMidiFileBytes (const juce::File& file, juce::MemoryBlock& bytes,
                                MidiFileBytes form = MidiFileBytes::standardMidiFile);

/** Replaces a RIFF "RMID" file in bytes by the Standard MIDI File its "data" chunk holds;
    leaves anything else as it is. Fails, the bytes unchanged, on a wrapper cut short,
    one without a "data" chunk, one whose "data" chunk runs past the end of the bytes or
    holds no "MThd"; the error says which ("no \"data\" chunk"). */
juce::Result unwrapRiffMidi (juce::MemoryBlock& bytes);

/** Why readMidiFileBytes would refuse the file for its size or kind, found without
    reading or opening it; ok when it would try. For saying so at selection. */
juce::Result midiFileRefusal (const juce::File& file);

/** readMidiFileBytes as a stream, for readers that take one; nullptr when refused,
    with the reason in error when given. */
std::unique_ptr<juce::InputStream> openMidiFile (const juce::File& file, juce::String* error = nullptr);

/** What a division of 0 ticks per quarter is read as, and the division of a file written
    from one. */
constexpr int defaultTicksPerQuarter = 480;

/** Gives a file whose division counts no ticks per quarter one that does, so that
    whatever needs a beat grid finds one. SMPTE times (frames a second times ticks a
    frame) become ticks at the file's own tempo map, 120 BPM until its first tempo,
    with enough ticks per quarter that no SMPTE tick is lost: the file sounds at the
    same moments. A division of 0 becomes defaultTicksPerQuarter, the times kept. */
void useTicksPerQuarter (juce::MidiFile& file);

/** Reads a Standard MIDI File from a stream with its notes paired as a synthesizer plays
    them, its tracks together (NoteOverlapMerger::pairAsPlayedAcrossTracks), each note-on
    linked to its note-off, and the notes it leaves sounding ended (endNotesLeftSounding).
    What the framework's reader rejects is repaired as loadMidiFile repairs it, so every
    reader takes what playback takes.
    The division is made ticks per quarter (useTicksPerQuarter). */
bool readMidiStream (juce::InputStream& in, juce::MidiFile& dest);

/** As readMidiStream, but the events as the file holds them, in its order: no note
    paired, merged or ended (the division still made ticks per quarter). */
bool readMidiStreamAsWritten (juce::InputStream& in, juce::MidiFile& dest);

/** The complete leading "MTrk" chunks of a file the framework's reader rejects, with the
    header counting them: a file cut short in a track, or with bytes after its last one. */
struct CompleteTracks
{
    juce::MemoryBlock bytes;
    int complete = 0;
    int declared = 0;
};

/** Nothing when the data holds no "MThd" header with tracks, no complete track, or is
    whole already (the declared tracks fill it exactly). */
std::optional<CompleteTracks> completeLeadingTracks (const void* data, size_t size);

/** Ends every note-on without a note-off at the file's end (its last event in any track),
    or a beat after the note-on where that is the end, so no output holds a key forever.
    Expects the note-ons linked to their note-offs, as NoteOverlapMerger leaves them; a note
    of length 0 is ended. */
void endNotesLeftSounding (juce::MidiFile& file);

/** Whether the file as stored differs from what readMidiStream makes of it in a way
    another program would meet: the framework's reader rejects it (bytes after its last
    track, a track cut short), its division is 0 ticks per quarter, or a track leaves a
    note sounding at its end. A drag then hands over a copy read by readMidiStream
    instead of the file itself. */
bool needsEndedCopy (const juce::File& file);

/** Reads a file into dest as readMidiStream does; when the framework's reader rejects it, repairs a header that
    promises more tracks than the file holds or trailing bytes after the last track, and
    reads again. Returns false when nothing usable could be read. */
bool loadMidiFileRobust (const juce::File& file, juce::MidiFile& dest);

/** loadMidiFileRobust with the reason when nothing was read. A file holding more events
    than MidiFileReader::maxEvents is refused unparsed, so that no preview or tool can
    be held by it; the refusal is logged. */
juce::Result loadMidiFile (const juce::File& file, juce::MidiFile& dest);

/** Encodes midi as a Standard MIDI File of the given format (0 or 1) with each track's
    one End-of-Track after every other event of the track: a reader stops a track at its
    first End-of-Track, so an event placed after it would be lost or, to a strict reader,
    make the file broken. Every file the application writes is encoded here. */
bool writeMidiTo (const juce::MidiFile& midi, juce::OutputStream& out, int format = 1);

/** Writes midi as a Standard MIDI File of the given format (0 or 1) through the checked
    atomic write: on any failure the target keeps what it held and the result says why.
    A division of 0, which no reader can read, is written as defaultTicksPerQuarter. */
juce::Result saveMidiFile (const juce::MidiFile& midi, const juce::File& target, int format = 1,
                           AtomicFileWriter::Access access = AtomicFileWriter::Access::usual);

/** Returns a copy lengthened to targetBars (bars of four quarters) by one silent
    controller event on the first track. */
juce::MidiFile padMidiToBarBoundary (const juce::MidiFile& source, double targetBars, int tempoBpm);

/** The time of the last event of a track that is not an End-of-Track event and has a
    plausible time (finite, 0 to 1e9); 0 when there is none. */
double getSequenceContentEnd (const juce::MidiMessageSequence& sequence);

/** How long the musical content lasts in seconds, trailing End-of-Track events ignored. */
double getMidiContentDurationSeconds (const juce::MidiFile& file);

/** A tempo cut to a whole number of BPM. A tempo event holds whole microseconds, so a
    whole tempo comes back a hair off (65 BPM is 923,077 microseconds, 64.99998 BPM):
    within 0.001 BPM of a whole number it is that number; any other fraction is cut. */
int wholeBpm (double bpm);

/** Ticks per quarter note of a file: its time format when above 0 (read as a signed
    16-bit value), else the fallback (SMPTE timing and 0 are not ticks per quarter). */
int getTicksPerQuarterOrDefault (const juce::MidiFile& file, int fallback = 480);

/** The tempo a tempo meta-event sets, in BPM. A tempo of 0 microseconds per quarter
    (a corrupt file) is the default 120 BPM, never an infinite one. */
double tempoBpmOf (const juce::MidiMessage& tempoEvent);

/** The first time signature of a file as "3/4", "6/8" and so on: the earliest one of
    any track (at equal times, of the first such track); "4/4", the standard's default,
    when the file has none. Events with a numerator of 0 or a denominator power above 7
    are damaged and skipped. */
juce::String firstTimeSignatureText (const juce::MidiFile& file);
juce::String firstTimeSignatureText (const CompactMidiFile& file);

/** True for the meta events that label a whole track rather than a moment of it (sequence
    number, copyright, track and instrument name): a track repeated in passes keeps them once. */
bool isTrackLabelEvent (const juce::MidiMessage& m);

/** Makes every track end with exactly one End-of-Track event, placed at or after the
    track's last event. Used before writing a file. */
void normaliseEndOfTrack (juce::MidiMessageSequence& track);
