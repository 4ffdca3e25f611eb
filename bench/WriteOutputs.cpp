// Writes each kind of MIDI file the application hands to a user, through the code its
// windows use, so the files can be read back with another MIDI reader:
//   WriteOutputs fit <reference.mid> <source.mid> <nearest|scale|root> <out.mid>
//   WriteOutputs split <source.mid> <channel|voice> <out folder>
//   WriteOutputs played <source.mid> <out.mid> [options]
//   WriteOutputs dragcopy <source.mid> [<octave shift>] <out.mid> [options]
//   WriteOutputs rightpanel <source.mid> <out.mid> [options]
//   WriteOutputs plugin <source.mid> <out.mid> [options]
//   WriteOutputs drummap <source.mid> <out.mid> [<from>=<to>[,<to>...] ...] [options]
//   WriteOutputs stackexport <bpm> <out.mid> <drums.mid> <bass.mid> <harmony.mid> <melody.mid> [--to-plugin]
//                                      (--to-plugin: the file the plug-in plays when the set plays)
//   WriteOutputs pianoroll <source.mid> <out.mid> <from>=<to> ... [--octave N] [--played <played.mid>]
//                                      (the save after each move, answering "Merge")
// The options give every output the same settings, as the window's controls do:
//   --octave N  --key-shift <key> <major|minor> <transpose|quantize|filter|constrain>
//   --chord-fit <reference.mid> <nearest|scale|root>  --drum-map <from>=<to>[,<to>...] (repeatable)
//   --no-octave-fold

#include "chordfit/ChordFitFiles.h"
#include "drummap/DrumMappedFile.h"
#include "library/scanning/FileScannerService.h"
#include "library/store/SqliteDatabase.h"
#include "link/AppIPCServer.h"
#include "link/SharedMidiFilePreparer.h"
#include "midi/KeyUtils.h"
#include "midi/MidiFileUtils.h"
#include "midi/NoteOverlapMerger.h"
#include "pianoroll/PianoRollFile.h"
#include "playback/EnginePlaybackHost.h"
#include "playback/OutputTransforms.h"
#include "playback/PlaybackEngine.h"
#include "playback/PluginOutputRouter.h"
#include "playback/ProcessedCopyWriter.h"
#include "splitter/SplitterFiles.h"
#include "splitter/SplitterSource.h"
#include "stack/MidiStackCoordinator.h"
#include "table/DragOperationHandler.h"
#include "table/KeyShiftedCopyWriter.h"

#include <iostream>
#include <optional>

namespace
{
// Runs one of nine exports of MIDI files, chosen by the first word of the command line, and prints
// the path of each file written to standard output. Each writer checks its arguments, reads its
// sources with the application's own reader, and hands them to the application's classes with the
// settings a window would give. For most kinds the words pass through parseOptions into one
// Options value; the played, right panel and plug-in outputs turn that into engine settings in
// configure, while the drag copy fills its own settings from the same values. Whatever goes wrong
// is thrown as a Failure, which main turns into a message and exit code 1.
constexpr const char* usage =
    "usage:\n"
    "  WriteOutputs pianoroll <source.mid> <out.mid> <from>=<to> ... [--octave N] [--played <played.mid>]\n"
    "  WriteOutputs fit <reference.mid> <source.mid> <nearest|scale|root> <out.mid>\n"
    "  WriteOutputs split <source.mid> <channel|voice> <out folder>\n"
    "  WriteOutputs played <source.mid> <out.mid> [options]\n"
    "  WriteOutputs dragcopy <source.mid> [<octave shift>] <out.mid> [options]\n"
    "  WriteOutputs rightpanel <source.mid> <out.mid> [options]\n"
    "  WriteOutputs plugin <source.mid> <out.mid> [options]\n"
    "  WriteOutputs drummap <source.mid> <out.mid> [<from>=<to>[,<to>...] ...] [options]\n"
    "  WriteOutputs stackexport <bpm> <out.mid> <drums.mid> <bass.mid> <harmony.mid> <melody.mid> [--to-plugin]\n"
    "options (for played, dragcopy, rightpanel, plugin and drummap):\n"
    "  --octave N                 the row's octave, -4 to 4\n"
    "  --key-shift <key> <major|minor> <transpose|quantize|filter|constrain>\n"
    "                             quantize drops foreign notes as filter does; the file's own\n"
    "                             key, as the scan finds it, is the source of a transpose\n"
    "  --chord-fit <reference.mid> <nearest|scale|root>\n"
    "  --drum-map <from>=<to>[,<to>...]   repeatable\n"
    "  --no-octave-fold           the drum map looks notes up as they are\n"
    "  The drum mapping editor's file (drummap) carries the mapping alone.\n";

// The exception the writers throw to give up. The message carries no program name or output kind,
// because main puts both in front when it catches one.
struct Failure
{
    std::string message;
};

// A relative path counts from the working directory; getChildFile returns an absolute path as it
// is, so both forms work. The text must be UTF-8, which is why callers holding a juce::String pass
// toRawUTF8().
juce::File argumentFile (const char* argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argument));
}

/** The source as every reader of the application reads it; a refusal says the reader's
    own reason (a file too large to parse says so, with the limit). */
juce::MidiFile readSource (const juce::File& source)
{
    juce::MidiFile midi;
    // The reader's result decides, not the content of midi, so a file that parses but holds no
    // notes passes here and is left to the writers to refuse.
    if (const auto read = loadMidiFile (source, midi); read.failed())
        throw Failure{read.getErrorMessage().toStdString() + ": " + source.getFullPathName().toStdString()};
    return midi;
}

/** A source that must exist and read as a MIDI file. */
juce::File readableMidi (const char* argument)
{
    const auto file = argumentFile (argument);

    // Checked before reading so that a mistyped path is reported as missing and not as a file that
    // fails to parse.
    if (! file.existsAsFile())
        throw Failure{"file not found: " + file.getFullPathName().toStdString()};

    // The parsed file is dropped. The read is there for its exception, so that a bad source stops
    // the run before any output is written.
    readSource (file);
    return file;
}

// Gives a number for whole text alone, as getIntValue by itself would turn "abc" into 0 and "12x"
// into 12. Spaces around the number are allowed: " -12 " gives -12, while "", "1.5" and "-" give
// nullopt.
std::optional<int> wholeNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto digits = trimmed.startsWithChar ('-') || trimmed.startsWithChar ('+') ? trimmed.substring (1) : trimmed;

    // Six digits at most keep the value well inside an int, so "1234567" is refused here and
    // cannot overflow. Callers check their own narrower range afterwards.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 6)
        return std::nullopt;

    return trimmed.getIntValue();
}

// Paths go to standard output and errors to standard error, so a caller can read the list of
// written files without sorting messages out of it.
void written (const juce::File& file)
{
    std::cout << file.getFullPathName() << "\n";
}

// The shared last step of the writers that hold a finished juce::MidiFile. The path is printed
// after the save succeeded, so a printed path stands for a completed file.
void save (const juce::MidiFile& midi, const juce::File& target)
{
    target.getParentDirectory().createDirectory();

    if (const auto result = saveMidiFile (midi, target); result.failed())
        throw Failure{result.getErrorMessage().toStdString()};

    written (target);
}

//==============================================================================
void writeFit (const juce::StringArray& args)
{
    if (args.size() != 4)
        throw Failure{"fit needs <reference.mid> <source.mid> <nearest|scale|root> <out.mid>"};

    const auto mode = args[2].toLowerCase();
    // The mode is checked before any file is opened, so a misspelled word is reported at once. It
    // also lets the choice of mapping below treat whatever is neither "scale" nor "root" as
    // "nearest".
    if (mode != "nearest" && mode != "scale" && mode != "root")
        throw Failure{"unknown fit mode: " + args[2].toStdString()};

    const auto reference = readableMidi (args[0].toRawUTF8());
    const auto source = readableMidi (args[1].toRawUTF8());
    const auto chords = MidiAlgorithms::VivarOraData::fromMidiFile (reference);

    // Without chords there is nothing to fit to, so this is an error and not an unfitted copy.
    if (chords.isEmpty())
        throw Failure{"no chords detected in " + reference.getFileName().toStdString()};

    const auto mapping = mode == "scale"  ? MidiAlgorithms::ChordMappingMode::ScaleAware
                         : mode == "root" ? MidiAlgorithms::ChordMappingMode::RootOnly
                                          : MidiAlgorithms::ChordMappingMode::NearestNote;
    // The source is read again through the fit window's own reader, so the copy is built from what
    // that window would hold and not from the check above.
    juce::MidiFile selected;
    if (! ChordFitFiles::read (source, selected))
        throw Failure{"not a readable MIDI file: " + source.getFullPathName().toStdString()};

    // This name is passed into the copy with the fit mode in it. Where the file lands is decided
    // by the last argument alone.
    const auto name = ChordFitFiles::fittedCopyName (source.getFileNameWithoutExtension(), mapping);
    save (ChordFitFiles::fittedDragCopy (selected, chords, mapping, name), argumentFile (args[3].toRawUTF8()));
}

void writeSplit (const juce::StringArray& args)
{
    if (args.size() != 3)
        throw Failure{"split needs <source.mid> <channel|voice> <out folder>"};

    const auto kind = args[1].toLowerCase();
    if (kind != "channel" && kind != "voice")
        throw Failure{"unknown split: " + args[1].toStdString()};

    const auto file = readableMidi (args[0].toRawUTF8());
    const auto source = SplitterSource::load (file);

    // A file can be valid MIDI and still have no notes. Stopping here keeps the output folder from
    // being created for nothing.
    if (source.channelParts.empty())
        throw Failure{"no notes to split in " + file.getFileName().toStdString()};

    SplitterParts::Request request;
    request.mode = kind == "voice" ? SplitMode::ByVoice : SplitMode::ByChannel;
    // The default part depends on the split mode, so the mode has to be set in the request before
    // this call.
    request.sourcePart = SplitterParts::defaultSourcePart (source.channelParts, request.mode);
    request.ticksPerQuarter = source.ticksPerQuarter;
    // Handed over empty, as no split points were chosen by hand. It is a named variable because
    // build takes it as an argument next to the request.
    std::vector<int> splitPoints;
    const auto parts = SplitterParts::build (source.channelParts, request, {}, splitPoints);

    const auto folder = argumentFile (args[2].toRawUTF8());
    // An existing folder is used as it is. Other files in it are no reason to stop.
    if (! folder.isDirectory() && folder.createDirectory().failed())
        throw Failure{"cannot create folder: " + folder.getFullPathName().toStdString()};

    SplitterFiles files (file.getFileNameWithoutExtension(), folder);
    const SplitterFiles::Source filesSource{source.globalEvents, source.ticksPerQuarter};

    for (const auto& part : parts)
    {
        // An empty juce::File is the sign of failure. The run then stops at that part, and the
        // parts before it stay on the disk with their paths already printed.
        const auto copy = files.writeDurable (folder, part, request.mode, filesSource);
        if (copy == juce::File())
            throw Failure{"cannot write the part " + part.name.toStdString()};
        written (copy);
    }

    files.folder().deleteRecursively();
}

//==============================================================================
// The settings every output takes, as the window's controls give them

struct Options
{
    // The words that belong to no option, in the order given. Each writer decides how many it
    // needs and what each place means.
    juce::StringArray positional;
    // Counted in octaves from -4 to 4. The engine and the copy writers take semitones, so users of
    // this field multiply by 12: -2 becomes -24.
    int octave = 0;

    bool keyShift = false;
    int targetRoot = 0;
    // One word of the command line is spread over two settings here. "transpose" changes
    // algorithm; "filter" and "quantize" both mean algorithm "quantize" with foreign notes
    // "filter"; "constrain" means "quantize" with foreign notes "constrain".
    juce::String scale{"major"}, algorithm{"quantize"}, foreignNotes{"filter"};

    // Set after chords were found in the reference, so when it is true, chords is not empty.
    bool chordFit = false;
    MidiAlgorithms::VivarOraData chords;
    MidiAlgorithms::ChordMappingMode chordMode = MidiAlgorithms::ChordMappingMode::NearestNote;

    // Source note to the list of notes it becomes. An empty map means that no mapping was asked
    // for.
    OutputTransforms::DrumMap drumMap;
    bool octaveFold = true; // the configuration's default
};

/** Adds one <from>=<to>[,<to>...] to the map. */
void addDrumMapping (const juce::String& text, OutputTransforms::DrumMap& map)
{
    // For "36=38,40" this gives 36, and the targets are "38" and "40". For "36=" the list of
    // targets is empty and the text is refused.
    const auto from = wholeNumber (text.upToFirstOccurrenceOf ("=", false, false));
    const auto targets = juce::StringArray::fromTokens (text.fromFirstOccurrenceOf ("=", false, false), ",", {});

    if (! text.containsChar ('=') || ! from || *from < 0 || *from > 127 || targets.isEmpty())
        throw Failure{"a mapping is <from>=<to>[,<to>...] with notes 0 to 127: " + text.toStdString()};

    for (const auto& target : targets)
    {
        const auto to = wholeNumber (target);
        if (! to || *to < 0 || *to > 127)
            throw Failure{"a mapping is <from>=<to>[,<to>...] with notes 0 to 127: " + text.toStdString()};
        // Targets are appended, so "36=38" followed by "36=40" gives the same entry as "36=38,40":
        // one hit becomes two notes. A target named twice is kept twice.
        map[*from].push_back (*to);
    }
}

// Gives the pitch class from 0 for C to 11 for B, by sharp or flat name in either case: "Bb", "bb"
// and "A#" all give 10. The scale is a word of its own, so "Am" is refused.
int keyRoot (const juce::String& text)
{
    static const juce::StringArray names{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    static const juce::StringArray flats{"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    for (int i = 0; i < 12; ++i)
        if (text.equalsIgnoreCase (names[i]) || text.equalsIgnoreCase (flats[i]))
            return i;
    throw Failure{"unknown key: " + text.toStdString()};
}

// Options may stand before, between or after the positional words. Each option moves i past its
// own values, so the loop never sees a value as a word of its own.
Options parseOptions (const juce::StringArray& args)
{
    Options o;
    // Checks that count more words follow the option at i. With "--octave" as the last of three
    // words, i is 2 and 2 + 1 >= 3 throws. Without it, reading past the end would give an empty
    // string and a misleading message about a bad value.
    const auto need = [&] (int i, int count, const char* form) {
        if (i + count >= args.size())
            throw Failure{std::string ("the option needs ") + form};
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "--octave")
        {
            need (i, 1, "--octave N");
            const auto octave = wholeNumber (args[++i]);
            if (! octave || *octave < -4 || *octave > 4)
                throw Failure{"the octave must be a whole number from -4 to 4: " + args[i].toStdString()};
            o.octave = *octave;
        }
        else if (a == "--key-shift")
        {
            need (i, 3, "--key-shift <key> <major|minor> <transpose|quantize|filter|constrain>");
            o.keyShift = true;
            // Each ++i steps to the next value, so args[i] in the messages below is the word just
            // read. The three values must be taken in this order.
            o.targetRoot = keyRoot (args[++i]);
            o.scale = args[++i].toLowerCase();
            if (o.scale != "major" && o.scale != "minor")
                throw Failure{"the scale is major or minor: " + args[i].toStdString()};
            const auto mode = args[++i].toLowerCase();
            if (mode == "transpose")
                o.algorithm = "transpose";
            else if (mode == "quantize" || mode == "filter" || mode == "constrain")
                o.foreignNotes = mode == "constrain" ? "constrain" : "filter";
            else
                throw Failure{"the key shift is transpose, quantize, filter or constrain: " + args[i].toStdString()};
        }
        else if (a == "--chord-fit")
        {
            need (i, 2, "--chord-fit <reference.mid> <nearest|scale|root>");
            const auto reference = readableMidi (args[++i].toRawUTF8());
            const auto mode = args[++i].toLowerCase();
            if (mode != "nearest" && mode != "scale" && mode != "root")
                throw Failure{"unknown fit mode: " + args[i].toStdString()};
            // The word was checked just above, so stringToMode gets one of the three modes it is
            // asked for here.
            o.chordMode = MidiAlgorithms::VivarOraProcessor::stringToMode (mode);
            o.chords = MidiAlgorithms::VivarOraData::fromMidiFile (reference);
            if (o.chords.isEmpty())
                throw Failure{"no chords detected in " + reference.getFileName().toStdString()};
            // Set last, after the reference proved to have chords; configure and the drag copy
            // rely on this flag to decide whether the chords are used.
            o.chordFit = true;
        }
        else if (a == "--drum-map")
        {
            need (i, 1, "--drum-map <from>=<to>[,<to>...]");
            // The same map is passed each time, so repeated --drum-map options add up and do not
            // replace one another.
            addDrumMapping (args[++i], o.drumMap);
        }
        else if (a == "--no-octave-fold")
            o.octaveFold = false;
        else if (a.startsWith ("--"))
            throw Failure{"unknown option: " + a.toStdString()};
        else
            o.positional.add (a);
    }
    return o;
}

/** The library's reading of the source, as a scan stores it: its key and its drum class. */
MidiFileInfo scanned (const juce::File& source)
{
    FileScannerService scanner;
    MidiFileInfo info;
    // A failed analysis may leave some fields filled, so info is put back to its defaults. The run
    // goes on with no key and no class known; the source itself was already checked by the caller.
    if (! scanner.analyzeFile (source, info))
        info = MidiFileInfo();
    info.filePath = source.getFullPathName();
    return info;
}

/** The engine as the window sets it up for this file: the octave the library row holds,
    the key shift from the file's own key, the chord fit and the active drum mapping. */
void configure (PlaybackEngine& engine, const Options& o, const MidiFileInfo& info)
{
    // The class is worked out once and captured by value. The engine's callback then answers the
    // same for any path it asks about, without needing a library.
    const bool drums = OutputTransforms::classedAsDrums (info);
    engine.classifyAsDrums = [drums] (const juce::String&) { return drums; };
    engine.setTransposition (12 * o.octave);
    // The last argument is the root of the file's own key, from which a transpose measures its
    // distance. It is held to 0 to 11, so a negative result for a key that was not recognised
    // would count as 0, which is C.
    engine.setKeyShift (o.keyShift, o.targetRoot, o.scale, o.foreignNotes, o.algorithm,
                        juce::jlimit (0, 11, KeyDisplayHelper::parseKeyToRoot (info.key)));
    if (o.chordFit)
        engine.setVivarOra (true, o.chords, o.chordMode, true, true);
    // Called even when the map is empty; the engine then receives an empty mapping along with the
    // fold setting.
    engine.setDrumMapping (o.drumMap, o.octaveFold);
}

// For the outputs that take exactly a source and a target. The form is the whole error message, so
// each caller passes its own usage line.
Options sourceAndTarget (const juce::StringArray& args, const char* form)
{
    auto o = parseOptions (args);
    if (o.positional.size() != 2)
        throw Failure{form};
    return o;
}

void writePlayed (const juce::StringArray& args)
{
    const auto o = sourceAndTarget (args, "played needs <source.mid> <out.mid> [options]");
    const auto source = readableMidi (o.positional[0].toRawUTF8());

    PlaybackEngine engine;
    // Configured before loading, so the drum class and all settings are in place when the engine
    // reads the file.
    configure (engine, o, scanned (source));
    if (! engine.loadFileFromPath (source.getFullPathName()))
        throw Failure{"the engine cannot load " + source.getFullPathName().toStdString() + ": " + engine.getLastLoadError().toStdString()};

    // What the synthesizers get, as one track at the engine's resolution.
    auto played = engine.getLocalOutputSequence();
    // The sequence is a copy, so merging notes that overlap changes the written file and not the
    // engine's state.
    NoteOverlapMerger::mergeOverlaps (played);
    juce::MidiFile midi;
    // The event times are in the engine's ticks, so the header must state the engine's resolution
    // and not the source's. With times counted at 960 and a header saying 480, everything would
    // last twice as long.
    midi.setTicksPerQuarterNote (engine.ticksPerQuarterNote);
    midi.addTrack (played);
    save (midi, argumentFile (o.positional[1].toRawUTF8()));
}

void writeRightPanel (const juce::StringArray& args)
{
    const auto o = sourceAndTarget (args, "rightpanel needs <source.mid> <out.mid> [options]");
    const auto source = readableMidi (o.positional[0].toRawUTF8());
    const auto info = scanned (source);

    // The panel's drag: the engine's settings, the file's drum class and its octave.
    PlaybackEngine engine;
    configure (engine, o, info);
    auto settings = engine.getTransformSettings();
    // The engine here was given settings but no file, so the two values that belong to the file,
    // its drum class and its octave, are set by hand.
    settings.classedAsDrums = OutputTransforms::classedAsDrums (info);
    settings.transposition = 12 * o.octave;

    const auto midi = readSource (source);

    // Without anything to apply the panel drags the file itself, unless it leaves notes
    // sounding or needed repair: then the copy that plays.
    if (! settings.dragWantsProcessing() && ! needsEndedCopy (source))
    {
        // The file is written anew from the events that were read, not copied byte for byte, so
        // its bytes may differ from the source although no setting was applied.
        save (midi, argumentFile (o.positional[1].toRawUTF8()));
        return;
    }

    // process reports into this; nothing here reads it.
    ProcessedCopyWriter::Counts counts;
    const auto name = ProcessedCopyWriter::processedName (source.getFileNameWithoutExtension(), settings);
    save (ProcessedCopyWriter::process (midi, name, settings, counts), argumentFile (o.positional[1].toRawUTF8()));
}

void writePlugin (const juce::StringArray& args)
{
    const auto o = sourceAndTarget (args, "plugin needs <source.mid> <out.mid> [options]");
    const auto source = readableMidi (o.positional[0].toRawUTF8());

    PlaybackEngine engine;
    configure (engine, o, scanned (source));
    // The router is made for its pluginCopy alone, so the parts it would otherwise work with are
    // passed as null. The engine supplies the settings made in configure.
    PluginOutputRouter router (&engine, nullptr, nullptr, nullptr, nullptr);
    EnginePlaybackHost host (engine, nullptr, nullptr);

    // The router's copy, then the server's shared file (length in whole bars).
    const auto path = source.getFullPathName();
    // The octave is passed in semitones as an argument here, in addition to the transposition
    // configure set in the engine. Both must come from the same o.octave.
    const auto copy = router.pluginCopy (path, readSource (source), 12 * o.octave);
    save (SharedMidiFilePreparer::prepare (copy, &host, path, true).file, argumentFile (o.positional[1].toRawUTF8()));
}

void writeDragCopy (const juce::StringArray& args)
{
    auto o = parseOptions (args);

    // The older form gives the octave shift between the files.
    if (o.positional.size() == 3)
    {
        // "in.mid -1 out.mid" arrives as three words and gives octave -1. This value replaces one
        // given by --octave, and removing the word leaves source and target at places 0 and 1 as
        // in the newer form.
        const auto octaves = wholeNumber (o.positional[1]);
        if (! octaves || *octaves < -4 || *octaves > 4)
            throw Failure{"octave shift must be a whole number from -4 to 4: " + o.positional[1].toStdString()};
        o.octave = *octaves;
        o.positional.remove (1);
    }
    if (o.positional.size() != 2)
        throw Failure{"dragcopy needs <source.mid> [<octave shift>] <out.mid> [options]"};

    const auto source = readableMidi (o.positional[0].toRawUTF8());
    const auto info = scanned (source);
    const int transposition = o.octave * 12;

    // The table's settings as the window pushes them, and the dragged row's drum class.
    KeyShiftedCopyWriter::Settings settings;
    // No engine takes part in this output, so the options are copied field by field. A setting
    // added to Options and configure has to be added here as well, or the drag copy will differ
    // from the other outputs.
    settings.keyShiftEnabled = o.keyShift;
    settings.keyShiftRootNote = o.targetRoot;
    settings.keyShiftScaleType = o.scale;
    // Derived from the scale name set in the line above; the two must describe the same scale.
    settings.keyShiftScaleIntervals = KeyShiftedCopyWriter::scaleIntervalsFor (o.scale);
    settings.keyShiftForeignNotesMode = o.foreignNotes;
    settings.keyShiftAlgorithm = o.algorithm;
    // The same source root as in configure, so that a transpose moves this copy by the same
    // distance as the played output.
    settings.keyShiftSourceRoot = juce::jlimit (0, 11, KeyDisplayHelper::parseKeyToRoot (info.key));
    settings.drumMappingEnabled = ! o.drumMap.empty();
    settings.drumNoteMap = o.drumMap;
    settings.drumOctaveEquivalence = o.octaveFold;
    settings.classedAsDrums = OutputTransforms::classedAsDrums (info);
    settings.chordFitEnabled = o.chordFit;
    settings.chordReference = o.chords;
    settings.chordMappingMode = o.chordMode;

    // For the copy's own name: the source name followed by the parts for the octave and the key.
    // The path of the output comes from the command line.
    const auto name = source.getFileNameWithoutExtension() + KeyShiftedCopyWriter::octavePart (transposition) + KeyShiftedCopyWriter::keyPart (settings);
    juce::MidiFile copy;

    if (! KeyShiftedCopyWriter::buildCopy (source, transposition, settings, name, copy))
        throw Failure{"not a readable MIDI file: " + source.getFullPathName().toStdString()};

    save (copy, argumentFile (o.positional[1].toRawUTF8()));
}

void writeDrumMap (const juce::StringArray& args)
{
    auto o = parseOptions (args);
    if (o.positional.size() < 2)
        throw Failure{"drummap needs <source.mid> <out.mid> and at least one <from>=<to>[,<to>...] or --drum-map"};

    // Mappings may be given as plain words, with --drum-map, or both, and end up in one map. For
    // "in.mid out.mid 36=38 --drum-map 42=46" it holds two entries.
    for (int i = 2; i < o.positional.size(); ++i)
        addDrumMapping (o.positional[i], o.drumMap);
    if (o.drumMap.empty())
        throw Failure{"drummap needs at least one <from>=<to>[,<to>...] or --drum-map"};

    const auto source = readableMidi (o.positional[0].toRawUTF8());
    const auto target = argumentFile (o.positional[1].toRawUTF8());
    // DrumMappedFile writes the target itself and save is not used, so the folder is made here and
    // the path printed at the end.
    target.getParentDirectory().createDirectory();

    // The editor's reading: folded as asked, the whole file only when the library classes it as drums.
    DrumMappedFile::Octaves read;
    read.folding = o.octaveFold;
    read.classedAsDrums = OutputTransforms::classedAsDrums (scanned (source));

    if (DrumMappedFile::write (source, o.drumMap, target, read, source.getFileNameWithoutExtension()) == juce::File())
        throw Failure{"cannot write " + target.getFullPathName().toStdString()};

    written (target);
}

/** The piano roll's save after dragging the notes shown at each from onto to, in the
    order given, and answering "Merge" whenever the row is taken: what Ctrl+S writes.
    With --octave the row's octave is in effect while the rows are moved, as in the
    window; --played also writes what the piano roll plays with those moves. */
void writePianoRoll (const juce::StringArray& args)
{
    // The arguments are read here and not by parseOptions because just --octave and --played
    // apply. Any other word with two dashes, such as --key-shift, is refused and not silently
    // ignored.
    juce::StringArray positional;
    int octave = 0;
    juce::String played;

    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--octave" || args[i] == "--played")
        {
            if (i + 1 >= args.size())
                throw Failure{"the option needs " + args[i].toStdString() + (args[i] == "--octave" ? " N" : " <played.mid>")};
            if (args[i] == "--played")
            {
                // This value is a path, so the loop goes on before the number check below.
                played = args[++i];
                continue;
            }
            const auto value = wholeNumber (args[++i]);
            if (! value || *value < -4 || *value > 4)
                throw Failure{"the octave must be a whole number from -4 to 4: " + args[i].toStdString()};
            octave = *value;
        }
        else if (args[i].startsWith ("--"))
            throw Failure{"unknown option: " + args[i].toStdString()};
        else
            positional.add (args[i]);
    }

    if (positional.size() < 3)
        throw Failure{"pianoroll needs <source.mid> <out.mid> and at least one <from>=<to>"};

    PianoRollTransforms transforms;
    // Set before the first move, because a row's number on screen depends on the octave in effect
    // when it is moved.
    transforms.libraryOctave = octave;

    for (int i = 2; i < positional.size(); ++i)
    {
        // One target for each move, unlike a drum mapping: "60=62,64" fails because wholeNumber
        // refuses the comma.
        const auto from = wholeNumber (positional[i].upToFirstOccurrenceOf ("=", false, false));
        const auto to = wholeNumber (positional[i].fromFirstOccurrenceOf ("=", false, false));

        if (! positional[i].containsChar ('=') || ! from || ! to || *from < 0 || *from > 127 || *to < 0 || *to > 127)
            throw Failure{"a move is <from>=<to> with notes 0 to 127: " + positional[i].toStdString()};

        // Applied one after the other and not gathered first, so the order on the command line
        // counts: "60=62 62=64" and "62=64 60=62" are different requests.
        transforms.remap (*from, *to);
    }

    const auto source = readableMidi (positional[0].toRawUTF8());
    const auto target = argumentFile (positional[1].toRawUTF8());
    target.getParentDirectory().createDirectory();

    // The window's reading of the file: the notes its octaves spare.
    const bool drums = OutputTransforms::classedAsDrums (scanned (source));
    // Must be set before the write below and before shift and getRemap are read for the played
    // file, so that both outputs come from the same finished transforms.
    transforms.drums = OutputTransforms::drumScopeOf (readSource (source), drums);

    if (PianoRollFile::write (source, transforms, target) == juce::File())
        throw Failure{"cannot write " + target.getFullPathName().toStdString()};

    written (target);

    if (played.isEmpty())
        return;

    // What the window hands the engine, and the sequence the local outputs then get.
    PlaybackEngine engine;
    engine.classifyAsDrums = [drums] (const juce::String&) { return drums; };
    // Taken from the same transforms that wrote the file, and set before loading. The engine loads
    // the untouched source, not the file just written, so the moves are not applied twice.
    engine.setPitchRemapping (transforms.getRemap());
    engine.setTransposition (transforms.shift());
    if (! engine.loadFileFromPath (source.getFullPathName()))
        throw Failure{"the engine cannot load " + source.getFullPathName().toStdString() + ": " + engine.getLastLoadError().toStdString()};

    auto sequence = engine.getLocalOutputSequence();
    NoteOverlapMerger::mergeOverlaps (sequence);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (engine.ticksPerQuarterNote);
    midi.addTrack (sequence);
    save (midi, argumentFile (played.toRawUTF8()));
}

// Takes its arguments by value because the flag is removed from them. It can therefore stand
// anywhere, and the six remaining words keep their places.
void writeStackExport (juce::StringArray args)
{
    const bool toPlugin = args.contains ("--to-plugin");
    args.removeString ("--to-plugin");
    if (args.size() != 6)
        throw Failure{"stackexport needs <bpm> <out.mid> <drums.mid> <bass.mid> <harmony.mid> <melody.mid> [--to-plugin]"};

    const auto bpm = args[0].getDoubleValue();
    // The character check refuses text that getDoubleValue would accept in part or in another
    // notation, such as "120bpm" or "1e2".
    if (! args[0].trim().containsOnly ("0123456789.") || bpm < 20.0 || bpm > 999.0)
        throw Failure{"bpm must be a number from 20 to 999: " + args[0].toStdString()};

    // All four files are checked before the scratch folder is created, so a missing one leaves
    // nothing behind.
    std::vector<juce::File> cells;
    for (int row = 0; row < 4; ++row)
        cells.push_back (readableMidi (args[2 + row].toRawUTF8()));

    // The coordinator needs a library, so it gets an empty one in a new folder under the temporary
    // directory. The user's own library is not opened.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("WriteOutputs", {});
    scratch.createDirectory();
    SqliteDatabase database;
    if (! database.openDatabase (scratch.getChildFile ("library.db")))
        throw Failure{"cannot open a scratch library"};

    const auto target = argumentFile (args[1].toRawUTF8());
    bool wrote = false;
    {
        // The coordinator is declared after the server and so destroyed before it. The block ends
        // both before the database they work with is closed.
        AppIPCServer server;
        MidiStackCoordinator coordinator (server, database);

        // The row is the position on the command line: 0 drums, 1 bass, 2 harmony, 3 melody, each
        // in the first column.
        for (int row = 0; row < 4; ++row)
            coordinator.loadFileIntoCell (row, 0, cells[(size_t) row].getFullPathName(), -1);

        // Set after the cells are loaded and before either export, so the tempo asked for is the
        // one in the model when the file is built.
        coordinator.model.masterTempo = bpm;
        if (toPlugin)
        {
            // The set's file as the server hands it to the plug-ins.
            auto sent = coordinator.buildExportFile();
            SharedMidiFilePreparer::soundNotesOfLengthZero (sent);
            target.getParentDirectory().createDirectory();
            // A set without tracks is not written. The flag then stays false and the run ends with
            // the message below.
            if (sent.getNumTracks() > 0 && saveMidiFile (sent, target).wasOk())
                wrote = true;
        }
        else
        {
            // Stands in for the window's file dialog: the suggested file is ignored and the write
            // goes straight to the target. The flag stays false if the coordinator never asks for
            // a file. It holds references to local variables, so it must run before this function
            // returns.
            coordinator.onChooseExportFile = [&] (const juce::File&, std::function<void (const juce::File&)> write) {
                target.getParentDirectory().createDirectory();
                write (target);
                wrote = target.existsAsFile();
            };
            coordinator.exportAsMidiFile();
        }
    }
    // Closed before the folder is deleted, since some systems refuse to delete a file that is
    // still open.
    database.closeDatabase();
    scratch.deleteRecursively();

    // Both ways of exporting end here, so the path is printed when a file was written and not
    // merely when the export was started.
    if (! wrote)
        throw Failure{"the set exported nothing to " + target.getFullPathName().toStdString()};

    written (target);
}
} // namespace

int main (int argc, char** argv)
{
    // Declared first so that JUCE's message manager exists before any of the application's classes
    // is made and outlives them all.
    const juce::ScopedJuceInitialiser_GUI gui;

    if (argc < 2)
    {
        std::cerr << usage;
        return 2;
    }

    const juce::String kind (argv[1]);
    juce::StringArray args;
    // Starts after the kind, so args[0] is the first word that belongs to the chosen output.
    for (int i = 2; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        if (kind == "pianoroll")
            writePianoRoll (args);
        else if (kind == "fit")
            writeFit (args);
        else if (kind == "split")
            writeSplit (args);
        else if (kind == "played")
            writePlayed (args);
        else if (kind == "dragcopy")
            writeDragCopy (args);
        else if (kind == "rightpanel")
            writeRightPanel (args);
        else if (kind == "plugin")
            writePlugin (args);
        else if (kind == "drummap")
            writeDrumMap (args);
        else if (kind == "stackexport")
            writeStackExport (args);
        else
        {
            // Exit code 2 means the command line named no known output; 1 means a known output
            // failed. A script can tell the two apart.
            std::cerr << "unknown kind: " << kind.toStdString() << "\n"
                      << usage;
            return 2;
        }
    }
    catch (const Failure& failure)
    {
        std::cerr << "WriteOutputs " << kind.toStdString() << ": " << failure.message << "\n";
        return 1;
    }

    return 0;
}
