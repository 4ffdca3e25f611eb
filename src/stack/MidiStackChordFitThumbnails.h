#pragma once

#include "stack/MidiStackModel.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/**
    The chord-fitted pictures of the Bass and Melody cells the drawer shows while chord
    fit is on: each cell's notes fitted to the anchor's chords (Harmony at its active
    variation, else Melody) and drawn as a thumbnail. Made once when chord fit is switched
    on, on a worker thread; released when it is switched off. Each start supersedes the
    jobs before it: a superseded job runs to its end and its results are dropped.

    Message thread, except the worker, which works on its own copies.
*/
class MidiStackChordFitThumbnails
{
public:
    struct CellInfo
    {
        int row = -1;
        int column = -1;
        juce::File file;
    };

    struct Result
    {
        int row = -1;
        int column = -1;
        juce::Image image;
    };

    struct Job
    {
        int anchorRow = -1;
        juce::File anchorFile;
        std::vector<CellInfo> targets;
    };

    MidiStackChordFitThumbnails() = default;
    ~MidiStackChordFitThumbnails();

    /** What a job for the model would render; nothing without a usable anchor or a target. */
    static std::optional<Job> planJob (const MidiStackModel&);
    /** Renders the job's targets (blocking); stops early, returning nothing, once keepGoing says no. */
    static std::vector<Result> render (const Job&, const std::function<bool()>& keepGoing);

    /** Drops every picture, then starts a job for the model when there is one. isStillWanted
        is asked on the message thread when the results arrive (chord fit still on). */
    void regenerateVivarOraThumbnails (const MidiStackModel&, std::function<bool()> isStillWanted);
    void release();

    /** Null when the cell has no chord-fitted picture. */
    const juce::Image& imageFor (int row, int column) const { return vivarOraThumbnails[(size_t) row][(size_t) column]; }

    /** After results were stored. */
    std::function<void()> onDelivered;

    static constexpr int imageWidth = 300, imageHeight = 60;

private:
    std::array<std::array<juce::Image, 4>, 4> vivarOraThumbnails;
    std::atomic<int> vivarOraThumbnailGeneration{0};
    std::shared_ptr<std::atomic<bool>> aliveFlag = std::make_shared<std::atomic<bool>> (true);
};
