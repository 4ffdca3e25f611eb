// Writes each kind of MIDI file the application hands to a user, through the code its
// windows use, so the files can be read back with another MIDI reader:
//   WriteOutputs fit <reference.mid> <source.mid> <nearest|scale|root> <out.mid>
//   WriteOutputs split <source.mid> <channel|voice> <out folder>
//   WriteOutputs dragcopy <source.mid> <octave shift> <out.mid>
//   WriteOutputs drummap <source.mid> <out.mid> <from>=<to>[,<to>...] ...
//   WriteOutputs stackexport <bpm> <out.mid> <drums.mid> <bass.mid> <harmony.mid> <melody.mid>

#include "chordfit/ChordFitFiles.h"
#include "drummap/DrumMappedFile.h"
#include "library/SqliteDatabase.h"
#include "link/AppIPCServer.h"
#include "midi/MidiFileUtils.h"
#include "pianoroll/PianoRollFile.h"
#include "splitter/SplitterFiles.h"
#include "splitter/SplitterSource.h"
#include "stack/MidiStackCoordinator.h"
#include "table/DragOperationHandler.h"
#include "table/KeyShiftedCopyWriter.h"

#include <iostream>
#include <optional>

namespace
{
constexpr const char* usage =
    "usage:\n"
    "  WriteOutputs pianoroll <source.mid> <out.mid> <from>=<to> ...\n"
    "  WriteOutputs fit <reference.mid> <source.mid> <nearest|scale|root> <out.mid>\n"
    "  WriteOutputs split <source.mid> <channel|voice> <out folder>\n"
    "  WriteOutputs dragcopy <source.mid> <octave shift> <out.mid>\n"
    "  WriteOutputs drummap <source.mid> <out.mid> <from>=<to>[,<to>...] ...\n"
    "  WriteOutputs stackexport <bpm> <out.mid> <drums.mid> <bass.mid> <harmony.mid> <melody.mid>\n";

struct Failure
{
    std::string message;
};

juce::File argumentFile (const char* argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argument));
}

/** A source that must exist and read as a MIDI file. */
juce::File readableMidi (const char* argument)
{
    const auto file = argumentFile (argument);
    juce::MidiFile midi;

    if (! file.existsAsFile())
        throw Failure{"file not found: " + file.getFullPathName().toStdString()};

    if (! loadMidiFileRobust (file, midi))
        throw Failure{"not a readable MIDI file: " + file.getFullPathName().toStdString()};

    return file;
}

std::optional<int> wholeNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto digits = trimmed.startsWithChar ('-') || trimmed.startsWithChar ('+') ? trimmed.substring (1) : trimmed;

    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 6)
        return std::nullopt;

    return trimmed.getIntValue();
}

void written (const juce::File& file)
{
    std::cout << file.getFullPathName() << "\n";
}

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
    if (mode != "nearest" && mode != "scale" && mode != "root")
        throw Failure{"unknown fit mode: " + args[2].toStdString()};

    const auto reference = readableMidi (args[0].toRawUTF8());
    const auto source = readableMidi (args[1].toRawUTF8());
    const auto chords = MidiAlgorithms::VivarOraData::fromMidiFile (reference);

    if (chords.isEmpty())
        throw Failure{"no chords detected in " + reference.getFileName().toStdString()};

    const auto mapping = mode == "scale"  ? MidiAlgorithms::ChordMappingMode::ScaleAware
                         : mode == "root" ? MidiAlgorithms::ChordMappingMode::RootOnly
                                          : MidiAlgorithms::ChordMappingMode::NearestNote;
    juce::MidiFile selected;
    if (! ChordFitFiles::read (source, selected))
        throw Failure{"not a readable MIDI file: " + source.getFullPathName().toStdString()};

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

    if (source.channelParts.empty())
        throw Failure{"no notes to split in " + file.getFileName().toStdString()};

    SplitterParts::Request request;
    request.mode = kind == "voice" ? SplitMode::ByVoice : SplitMode::ByChannel;
    request.sourcePart = SplitterParts::defaultSourcePart (source.channelParts, request.mode);
    request.ticksPerQuarter = source.ticksPerQuarter;
    std::vector<int> splitPoints;
    const auto parts = SplitterParts::build (source.channelParts, request, {}, splitPoints);

    const auto folder = argumentFile (args[2].toRawUTF8());
    if (! folder.isDirectory() && folder.createDirectory().failed())
        throw Failure{"cannot create folder: " + folder.getFullPathName().toStdString()};

    SplitterFiles files (file.getFileNameWithoutExtension(), folder);
    const SplitterFiles::Source filesSource{source.globalEvents, source.ticksPerQuarter};

    for (const auto& part : parts)
    {
        const auto copy = files.writeDurable (folder, part, request.mode, filesSource);
        if (copy == juce::File())
            throw Failure{"cannot write the part " + part.name.toStdString()};
        written (copy);
    }

    files.folder().deleteRecursively();
}

void writeDragCopy (const juce::StringArray& args)
{
    if (args.size() != 3)
        throw Failure{"dragcopy needs <source.mid> <octave shift> <out.mid>"};

    const auto octaves = wholeNumber (args[1]);
    if (! octaves || *octaves < -4 || *octaves > 4)
        throw Failure{"octave shift must be a whole number from -4 to 4: " + args[1].toStdString()};

    const auto source = readableMidi (args[0].toRawUTF8());
    const int transposition = *octaves * 12;
    const KeyShiftedCopyWriter::Settings settings;
    const auto name = source.getFileNameWithoutExtension() + KeyShiftedCopyWriter::octavePart (transposition) + KeyShiftedCopyWriter::keyPart (settings);
    juce::MidiFile copy;

    if (! KeyShiftedCopyWriter::buildCopy (source, transposition, settings, name, copy))
        throw Failure{"not a readable MIDI file: " + source.getFullPathName().toStdString()};

    save (copy, argumentFile (args[2].toRawUTF8()));
}

void writeDrumMap (const juce::StringArray& args)
{
    if (args.size() < 3)
        throw Failure{"drummap needs <source.mid> <out.mid> and at least one <from>=<to>[,<to>...]"};

    DrumMappingParser::PlaybackMap map;

    for (int i = 2; i < args.size(); ++i)
    {
        const auto from = wholeNumber (args[i].upToFirstOccurrenceOf ("=", false, false));
        const auto targets = juce::StringArray::fromTokens (args[i].fromFirstOccurrenceOf ("=", false, false), ",", {});

        if (! args[i].containsChar ('=') || ! from || *from < 0 || *from > 127 || targets.isEmpty())
            throw Failure{"a mapping is <from>=<to>[,<to>...] with notes 0 to 127: " + args[i].toStdString()};

        for (const auto& text : targets)
        {
            const auto to = wholeNumber (text);
            if (! to || *to < 0 || *to > 127)
                throw Failure{"a mapping is <from>=<to>[,<to>...] with notes 0 to 127: " + args[i].toStdString()};
            map[*from].push_back (*to);
        }
    }

    const auto source = readableMidi (args[0].toRawUTF8());
    const auto target = argumentFile (args[1].toRawUTF8());
    target.getParentDirectory().createDirectory();

    if (DrumMappedFile::write (source, map, target, {}, source.getFileNameWithoutExtension()) == juce::File())
        throw Failure{"cannot write " + target.getFullPathName().toStdString()};

    written (target);
}

/** The piano roll's save after dragging the notes shown at each from onto to, in the
    order given, and answering "Merge" whenever the row is taken: what Ctrl+S writes. */
void writePianoRoll (const juce::StringArray& args)
{
    if (args.size() < 3)
        throw Failure{"pianoroll needs <source.mid> <out.mid> and at least one <from>=<to>"};

    PianoRollTransforms transforms;

    for (int i = 2; i < args.size(); ++i)
    {
        const auto from = wholeNumber (args[i].upToFirstOccurrenceOf ("=", false, false));
        const auto to = wholeNumber (args[i].fromFirstOccurrenceOf ("=", false, false));

        if (! args[i].containsChar ('=') || ! from || ! to || *from < 0 || *from > 127 || *to < 0 || *to > 127)
            throw Failure{"a move is <from>=<to> with notes 0 to 127: " + args[i].toStdString()};

        transforms.remap (*from, *to);
    }

    const auto source = readableMidi (args[0].toRawUTF8());
    const auto target = argumentFile (args[1].toRawUTF8());
    target.getParentDirectory().createDirectory();

    if (PianoRollFile::write (source, transforms, target) == juce::File())
        throw Failure{"cannot write " + target.getFullPathName().toStdString()};

    written (target);
}

void writeStackExport (const juce::StringArray& args)
{
    if (args.size() != 6)
        throw Failure{"stackexport needs <bpm> <out.mid> <drums.mid> <bass.mid> <harmony.mid> <melody.mid>"};

    const auto bpm = args[0].getDoubleValue();
    if (! args[0].trim().containsOnly ("0123456789.") || bpm < 20.0 || bpm > 999.0)
        throw Failure{"bpm must be a number from 20 to 999: " + args[0].toStdString()};

    std::vector<juce::File> cells;
    for (int row = 0; row < 4; ++row)
        cells.push_back (readableMidi (args[2 + row].toRawUTF8()));

    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("WriteOutputs", {});
    scratch.createDirectory();
    SqliteDatabase database;
    if (! database.openDatabase (scratch.getChildFile ("library.db")))
        throw Failure{"cannot open a scratch library"};

    const auto target = argumentFile (args[1].toRawUTF8());
    bool wrote = false;
    {
        AppIPCServer server;
        MidiStackCoordinator coordinator (server, database);

        for (int row = 0; row < 4; ++row)
            coordinator.loadFileIntoCell (row, 0, cells[(size_t) row].getFullPathName(), -1);

        coordinator.model.masterTempo = bpm;
        coordinator.onChooseExportFile = [&] (const juce::File&, std::function<void (const juce::File&)> write) {
            target.getParentDirectory().createDirectory();
            write (target);
            wrote = target.existsAsFile();
        };
        coordinator.exportAsMidiFile();
    }
    database.closeDatabase();
    scratch.deleteRecursively();

    if (! wrote)
        throw Failure{"the set exported nothing to " + target.getFullPathName().toStdString()};

    written (target);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;

    if (argc < 2)
    {
        std::cerr << usage;
        return 2;
    }

    const juce::String kind (argv[1]);
    juce::StringArray args;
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
        else if (kind == "dragcopy")
            writeDragCopy (args);
        else if (kind == "drummap")
            writeDrumMap (args);
        else if (kind == "stackexport")
            writeStackExport (args);
        else
        {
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
