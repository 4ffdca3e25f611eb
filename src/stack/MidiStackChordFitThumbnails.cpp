/*
 * Renders pictures of cell files refitted to an anchor's chords, off the message thread. A start
 * empties the picture grid, plans a job from the model, renders it on a detached thread and posts
 * the images back to be stored. The worker touches nothing but its own job and a shared alive
 * flag; the picture grid is written on the message thread. A generation number lets the newest
 * start win over jobs still running.
 */
#include "stack/MidiStackChordFitThumbnails.h"
#include "midi/MidiFileUtils.h"

#include "midi/VivarOraProcessor.h"
#include "playback/OutputTransforms.h"
#include "thumbnails/ThumbnailGenerator.h"

#include <thread>

namespace
{
/** A path the worker can read: absolute and naming an existing file, not a folder. */
bool isReadableFile (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

const MidiStack::Cell& activeCell (const MidiStackModel& model, int row)
{
    // The clamp keeps an out-of-range variation from indexing outside the row: 5 reads column 3
    // and -1 reads column 0.
    return model.grid[(size_t) row][(size_t) juce::jlimit (0, 3, model.activeVariation[(size_t) row])];
}
} // namespace

MidiStackChordFitThumbnails::~MidiStackChordFitThumbnails()
{
    // A detached worker may still be running here. It holds its own reference to the flag, so it
    // can read it after this object is gone.
    aliveFlag->store (false);
}

std::optional<MidiStackChordFitThumbnails::Job> MidiStackChordFitThumbnails::planJob (const MidiStackModel& model)
{
    const auto& harmony = activeCell (model, 2);
    const auto& melody = activeCell (model, 3);

    Job job;
    // A Harmony cell whose file can't be read falls through to Melody; an unreadable Melody leaves
    // an empty file, which ends the plan below.
    if (! harmony.isEmpty() && isReadableFile (harmony.filePath))
        job = {2, juce::File (harmony.filePath), {}};
    else if (! melody.isEmpty())
        job = {3, isReadableFile (melody.filePath) ? juce::File (melody.filePath) : juce::File(), {}};

    if (job.anchorRow < 0 || job.anchorFile == juce::File())
        return std::nullopt;

    // The anchor's row isn't fitted to itself: a Harmony anchor gives up to eight targets, a
    // Melody anchor only the four of row 1.
    for (int row : {1, 3})
    {
        if (row == job.anchorRow)
            continue;
        for (int c = 0; c < 4; ++c)
        {
            const auto& cell = model.grid[(size_t) row][(size_t) c];
            // A path that isn't absolute becomes an empty file, which still counts as a target
            // here but is skipped when rendering.
            if (! cell.isEmpty())
                job.targets.push_back ({row, c, juce::File::isAbsolutePath (cell.filePath) ? juce::File (cell.filePath) : juce::File()});
        }
    }
    if (job.targets.empty())
        return std::nullopt;
    return job;
}

std::vector<MidiStackChordFitThumbnails::Result> MidiStackChordFitThumbnails::render (const Job& job, const std::function<bool()>& keepGoing)
{
    if (! keepGoing())
        return {};
    const auto chords = MidiAlgorithms::VivarOraData::fromMidiFile (job.anchorFile);
    if (chords.isEmpty())
        return {};

    std::vector<Result> results;
    for (const auto& target : job.targets)
    {
        if (! keepGoing())
            return {};
        // A missing or unreadable target costs only its own picture; the others are still
        // rendered.
        if (! target.file.existsAsFile())
            continue;
        auto in = openMidiFile (target.file);
        juce::MidiFile midi;
        if (in == nullptr || ! readMidiStream (*in, midi))
            continue;

        // The notes the cell plays: fitted track by track, not repeated to the progression's length.
        const auto fitted = OutputTransforms::applyToFile (midi, OutputTransforms::chordFitOnly (chords, MidiAlgorithms::ChordMappingMode::NearestNote));
        ThumbnailGenerator generator (ThumbnailGenerator::Span::content);
        auto image = generator.generateImageFromMidiData (fitted, imageWidth, imageHeight);
        if (image.isValid())
            results.push_back ({target.row, target.column, std::move (image)});
    }
    return results;
}

void MidiStackChordFitThumbnails::release()
{
    for (auto& row : vivarOraThumbnails)
        for (auto& image : row)
            image = {};
}

void MidiStackChordFitThumbnails::regenerateVivarOraThumbnails (const MidiStackModel& model, std::function<bool()> isStillWanted)
{
    release();
    auto job = planJob (model);
    if (! job)
        return;

    const int generation = ++vivarOraThumbnailGeneration;
    std::thread ([this, alive = aliveFlag, job = std::move (*job), generation, isStillWanted = std::move (isStillWanted)] {
        auto results = render (job, [&alive] { return alive->load(); });
        if (! alive->load())
            return;
        juce::MessageManager::callAsync ([this, alive, generation, isStillWanted, results = std::move (results)]() mutable {
            // The alive flag must be tested first, since the generation is a member of an object
            // that may already be destroyed.
            if (! alive->load() || ! isStillWanted() || generation != vivarOraThumbnailGeneration.load())
                return;
            for (auto& result : results)
                vivarOraThumbnails[(size_t) result.row][(size_t) result.column] = std::move (result.image);
            if (onDelivered)
                onDelivered();
        });
    }).detach();
}
