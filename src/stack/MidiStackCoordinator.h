#pragma once

#include "library/store/SqliteDatabase.h"
#include "link/IpcProtocol.h"
#include "stack/MidiStackBuilder.h"
#include "stack/MidiStackModel.h"
#include "stack/StackControllerAdapter.h"
#include "platform/WorkerPool.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class AppIPCServer;
class AudioOutputManager;
class ConfigurationManager;
class PlaybackEngine;
class ProgressCoordinator;

/**
    The engine object of the MIDI stack: owns the set, plays a cell, a column or the
    whole grid at once or at the next bar of the running loop (on the local outputs or
    through the connector plug-ins with a swap at the host's bar), loads and clears
    cells with one level of undo, offers suggestions and similar files, and saves,
    loads and exports sets.

    Everything runs on the message thread. Merges and prebuilds run on a worker of their
    own and library searches on the coordinator's worker pool, on copies of cells (both
    are joined before the coordinator goes, so no search outlives the library it reads);
    their posted results check the shared destroyed flag and a generation counter before
    they touch anything.
*/
class MidiStackCoordinator
{
public:
    enum class PlaybackScope
    {
        None = 0,
        LiveCells = 1,
        Column = 2,
        All = 3
    };

    /** Pending launch kinds. */
    enum LaunchKind
    {
        LaunchNone = 0,
        ExclusiveCell = 1,
        ExclusiveColumn = 2,
        ExclusiveAll = 3,
        ToggleLiveCell = 4,
        LaunchStop = 5
    };

    static constexpr int MAX_EXTEND_BARS = 2;
    static constexpr int swapBackstopMs = 4000;

    struct GlobalKeyShiftSnapshot
    {
        bool enabled = false;
        juce::String algorithm{"transpose"};
        int targetRoot = 0;
        juce::String scale{"major"};
        juce::String foreignNotesMode{"constrain"};

        bool operator== (const GlobalKeyShiftSnapshot& o) const
        {
            return enabled == o.enabled && algorithm == o.algorithm && targetRoot == o.targetRoot && scale == o.scale && foreignNotesMode == o.foreignNotesMode;
        }
    };

    struct AnchorResolution
    {
        bool found = false;
        int row = -1;
        MidiStack::Cell cell;
        KeyShiftProcessor::KeyShiftParams keyShift;
    };

    struct PendingTransport
    {
        /** A launch's merged playback, built ahead of the boundary. */
        struct Payload
        {
            juce::MidiFile mergedFile;
            juce::MidiMessageSequence mergedSequence;
            double loopDurationMs = 0.0;
            double loopLengthTicks = 0.0;
            double tempoBpm = 120.0;
            std::vector<MidiStackBuilder::CellWithRow> cells;
            std::array<int, 4> liveColumns{-1, -1, -1, -1};
            std::array<bool, 4> leftOut{}; // rows whose cell's file could not be read
            std::array<double, 4> phaseOffsets{};
            int activeColumn = -1;
            int activeRow = -1;
            int scope = 0;
            juce::String label;
            juce::uint32 launchMask = 0;
            juce::uint32 swapId = 0;
        };

        int kind = LaunchNone;
        int row = -1;
        int column = -1;
        double targetMs = 0.0;
        int generation = 0;
        int extensionCount = 0;
        std::shared_ptr<Payload> payload;
    };

    /** A launch handed to the plug-ins that waits for their SWAP_DONE. */
    struct PendingSwap
    {
        bool armed = false;
        std::array<int, 4> liveColumns{-1, -1, -1, -1};
        std::array<bool, 4> leftOut{};
        std::array<double, 4> phaseOffsets{};
        int activeColumn = -1;
        int activeRow = -1;
        int scope = 0;
        juce::String label;
        double newLoopTicks = 0.0;
        double oldLoopStartMs = 0.0;
        double oldLoopDurationMs = 0.0;
        double oldLoopTicks = 0.0;
        double newLoopDurationMs = 0.0;
        juce::uint32 swapId = 0;
        std::array<bool, 4> launchMask{};
        int kind = 0;
        int row = -1;
        int column = -1;
    };

    class BoundaryTimer : public juce::Timer
    {
    public:
        explicit BoundaryTimer (MidiStackCoordinator& c)
            : owner (c) {}
        void timerCallback() override;

    private:
        MidiStackCoordinator& owner;
    };

    struct SuggestionEntry
    {
        std::vector<MidiFileRecord> candidates;
        int index = 0;
        bool active = false;
    };

    struct SimilarEntry
    {
        std::vector<MidiFileRecord> candidates;
        int sourceDbId = -1;
        juce::String sourcePath;
        int currentDbId = -1;
        int generation = 0;
        bool searching = false;
        bool ready = false;
    };

    /** A cell prepared for dragging out: its own file, or a processed copy. */
    struct DragExport
    {
        juce::File file;
        bool success = false;
    };

    MidiStackCoordinator (AppIPCServer& ipcServer, SqliteDatabase& libraryDatabase);
    ~MidiStackCoordinator();

    //==============================================================================
    // Callbacks (set by the drawer and the main controller)

    std::function<void()> onStateChanged;
    std::function<void (int row, int column)> onControllerTrigger;
    std::function<void()> onStackPlaybackStarting;
    std::function<void()> onGridChanged;
    std::function<void()> onUndoSnapshotTaken;
    std::function<void()> onUndoRestored;
    std::function<void()> onKeyShiftChanged;
    std::function<void()> onVivarOraChanged;

    /** Asks the user where to export (the drawer shows its save dialog); the engine
        writes the file once the callback is handed a non-empty file, and says whether it
        could, so that a failed export is told to the user. */
    std::function<void (const juce::File& suggested, std::function<juce::Result (const juce::File&)> write)> onChooseExportFile;

    /** Told why a file was kept out of a cell, for the user: one the stack would be held
        by, as playback and the scan refuse it. */
    std::function<void (const juce::String& why)> onFileRefused;

    /** Told, for the user, what became of a set the plug-ins could not swap in at the
        bar line. */
    std::function<void (const juce::String& text)> onPlaybackNotice;

    //==============================================================================
    // Shared rules

    float getPlaybackProgress() const;
    bool isRowAudible (int row) const;
    /** True when the row sounds the cell now: in what was launched, its file read. */
    bool isCellSounding (int row, int column) const;
    /** Why a launch leaves the cell out, in playback's words: its file may not be read
        now (AwayPlaces), its drive unplugged or another at its place. Empty when it plays. */
    static juce::String whyCellIsLeftOut (const MidiStack::Cell& cell);
    void clearAllPending();
    void refreshByScope (float phase);
    void setGlobalKeyShift (const GlobalKeyShiftSnapshot& snapshot);
    void toggleVivarOra();

    //==============================================================================
    // Cells

    /** Puts the file into the cell; a file holding more than MidiFileReader::maxEvents
        events is refused and onFileRefused told. */
    void loadFileIntoCell (int row, int column, const juce::String& path, int knownDbId);
    void computeCellTiming (MidiStack::Cell& cell, int row) const;
    void removeCell (int row, int column);
    void clearColumn (int column);
    void clearRow (int row);
    void clearSimilarAt (int row, int column);
    void clearPendingIfAffected (int row, int column);
    void clearPendingSwapIfAffected (int row, int column);
    void pushUndoSnapshot();
    void undoLastClear();

    /** One file for one cell of a random set. */
    struct RandomSetAssignment
    {
        int row = 0;
        int column = 0;
        juce::String path;
    };

    /** Loads a random set into its cells in one undoable step; the number of cells that
        hold their file afterwards. */
    int applyRandomSet (const std::vector<RandomSetAssignment>& assignments);

    /** The application's "DragCache" folder, whose files are copied before a cell keeps them. */
    static juce::File getDragCacheDirectory();

    //==============================================================================
    // Immediate playback

    void playCellImmediate (int row, int column);
    void playColumnImmediate (int column, float startPhase);
    void playAllImmediate (float startPhase);
    void rebuildLiveCellPlayback (float startPhase);
    void refreshLivePlaybackImmediate (float startPhase);
    void stopPlaybackImmediate();
    void buildAndSendAsync (const std::vector<std::pair<int, MidiStack::Cell>>& mergeCells, const juce::String& label,
                            const std::vector<MidiStack::Cell>& lengthCells, float startPhase);
    KeyShiftProcessor::KeyShiftParams resolveCellKeyShiftParams (int row, const MidiStack::Cell& cell) const;
    AnchorResolution resolveAnchorForScope (PlaybackScope scope, int column, const std::array<int, 4>& live) const;
    DragExport exportCellForDrag (int row, int column);

    /** "Tessaro_Drag" in the per-user temporary folder. */
    static juce::File getDragExportDirectory();

    /** Deletes drag copies older than a day: long enough for any drop target to have read them. */
    static int sweepDragExports();

    //==============================================================================
    // Quantised launch

    void requestToggleLiveCell (int row, int column);
    void requestLaunchCell (int row, int column);
    void requestLaunchColumn (int column);
    void requestLaunchAll();
    void requestStop (int column);
    bool isCellPending (int row, int column) const;
    void applyPendingSwapNotify (const juce::String& pluginId, juce::uint32 swapId, double oldTick);
    /** A plug-in could not place the armed swap: unless the new set never reached it,
        the plug-ins restart with the new set, which the stack then shows as playing. */
    void handleSwapFailed (const juce::String& pluginId, IpcProtocol::SwapFailedPayload failure);
    /** A plug-in did not start the stack's file because it refused it: where the DAW plays
        nothing the stack stops showing a set and says why. True when the stack was playing. */
    bool handleFileRefused (const juce::String& pluginId, IpcProtocol::FileRefusedPayload refused);

    //==============================================================================
    // Sets

    /** Writes the set to its file; the reason when it could not (the set stays dirty). */
    juce::Result saveSet();
    void loadSet (const juce::File& file);
    /** Takes a set read from a file or kept as a draft, as loading does: its cells' files
        are read again for their pictures and timing, missing ones marked. False when the
        set does not read; it is then not taken. */
    bool takeSet (const juce::var& json);
    void newSet();
    void exportAsMidiFile();
    juce::Result writeExportFile (const juce::MidiFile& merged, const juce::File& target) const;
    /** The merged file of every row at its active variation; no tracks when nothing is exported. */
    juce::MidiFile buildExportFile() const;
    void sweepOrphanedStackFiles();

    //==============================================================================
    // Suggestions and similar files

    void autoFill (int column);
    void clearSuggestions (int column);
    void clearSuggestionAt (int row, int column);
    void loadSuggestionCell (int row, int column, const MidiFileRecord& record);
    void acceptSuggestion (int row, int column);
    void nextSuggestion (int row, int column);
    void cycleSimilar (int row, int column);
    void advanceAndLoad (int row, int column);
    void clearAllSimilar();

    //==============================================================================
    // Testing

    /** Milliseconds of the high-resolution counter; tests move time by hand. */
    void setClockForTesting (std::function<double()> clock) { clockMs = std::move (clock); }
    double nowMs() const { return clockMs(); }

    //==============================================================================
    // State (public: the drawer and the controller read it directly)

    PendingTransport pending;
    std::unique_ptr<BoundaryTimer> boundaryTimer;
    int pendingGeneration = 0;
    std::array<std::array<SuggestionEntry, 4>, 4> suggestions;
    std::array<int, 4> suggestionGeneration{};
    std::array<std::array<SimilarEntry, 4>, 4> similar;
    MidiStackModel model;
    AppIPCServer& ipc;
    SqliteDatabase& database;
    AudioOutputManager* audioOutput = nullptr;
    std::unique_ptr<StackControllerAdapter> inputAdapter;
    PlaybackEngine* playbackEngine = nullptr;
    ConfigurationManager* configuration = nullptr;
    ProgressCoordinator* progressCoordinator = nullptr;

    /** Shared with the merge threads, which outlive nothing but may outlive the coordinator. */
    std::shared_ptr<std::atomic<int>> buildGeneration = std::make_shared<std::atomic<int>> (0);
    std::shared_ptr<std::atomic<bool>> destroyedFlag = std::make_shared<std::atomic<bool>> (false);

    bool playing = false;
    double loopStartMs = 0.0;
    double loopEndMs = 0.0;
    double loopLengthTicks = 0.0;
    juce::String playbackLabel;
    int activeColumn = -1;
    int activeRow = -1;
    PlaybackScope activeScope = PlaybackScope::None;
    std::array<int, 4> liveColumns{-1, -1, -1, -1};
    std::array<bool, 4> rowsLeftOut{}; // launched rows whose cell's file could not be read: silent
    std::array<double, 4> rowTickOffsets{};
    bool hotSwapNoticeLogged = false;
    double swapDurationSec = 0.0;
    std::atomic<int> swapBackstopGeneration{0};
    PendingSwap armedSwap;
    juce::uint32 nextSwapId = 1;
    std::unique_ptr<MidiStackModel::Snapshot> undoSnapshot;
    GlobalKeyShiftSnapshot globalKeyShift;
    bool vivarOraEnabled = false;

private:
    struct MergeResult;

    void dropPending (bool advanceBuildGeneration);
    void updateControllerLights();
    void postToMessageThread (std::function<void()> fn) const;
    void runOnWorker (std::function<void()> fn);
    /** Merges for playback and launches: never queued behind a library query, which can
        wait seconds for a busy library file, so a click sounds at its bar line. */
    void runLaunchJob (std::function<void()> fn);

    double launchTempo() const;
    double barMs() const;
    double nextBarBoundary() const;
    int currentOutputMode() const;
    bool armedSwapConditions() const;

    /** Fits the cells onto the chords of the anchor as it sounds; false when it has none. Any thread. */
    static bool applyChordAnchor (std::vector<MidiStackBuilder::CellWithRow>& cells, const AnchorResolution& anchor);
    /** A cell as a merge takes it: with its row's key shift, chord fit off. */
    MidiStackBuilder::CellWithRow mergeEntry (int row, const MidiStack::Cell& cell, double phaseOffsetTicks, bool isNew) const;
    /** The process-wide random source, shared by the message thread and the auto-fill workers. */
    static juce::uint32 nextRandom();
    static std::unique_ptr<MidiFileRecord> findRecordByPath (SqliteDatabase& db, const juce::String& path);

    void handleMergeResult (const std::shared_ptr<MergeResult>& result);
    void routeLocally (int mode, const juce::MidiMessageSequence& sequence, double tempo, double startSec, double loopSec,
                       const std::vector<MidiStackBuilder::CellWithRow>& cells);

    void replacePending (int kind, int row, int column);
    void firePendingPrebuild();

    /** What the pending launch makes live, with each row's phase and the merge's scope,
        and then the cells the merge plays (audible rows) and every cell in scope. */
    struct LaunchPlan
    {
        std::array<int, 4> live{-1, -1, -1, -1};
        std::array<double, 4> offsets{};
        std::array<bool, 4> launched{};
        int launchColumn = -1, launchRow = -1;
        PlaybackScope scope = PlaybackScope::LiveCells;
        juce::String label = "MidiStack_LiveCells";
        std::vector<MidiStackBuilder::CellWithRow> cells;
        std::vector<MidiStack::Cell> copies;
        std::array<bool, 4> leftOut{};
        juce::StringArray leftOutWhy; // each cell left out, named, with the reason
    };
    /** The live columns and phases after the pending launch; estTick is the loop's tick at the commit. */
    LaunchPlan planLaunch (double estTick) const;
    /** The plan's cells; a column launch makes the column live in each row it fills. */
    void gatherLaunchCells (LaunchPlan& plan) const;
    void armBoundaryTimer();
    void boundaryReached();
    void commitPending();
    void routePayload (const PendingTransport::Payload& payload, double resumeSec);
    void acceptPrebuild (int generation, std::shared_ptr<PendingTransport::Payload> payload);
    void resetArmedSwap();
    /** The armed launch becomes what plays: continuing the old loop's phase, or from its
        start after a restart. */
    void adoptArmedSwap (bool restarted);
    bool pluginAnnouncesSwapIds (const juce::String& pluginId) const;

    /** A cell as the user's notices name it: "Bass A". */
    juce::String cellName (int row, int column) const;
    /** Tells the user which cells a launch left out and why, if any, and what became of the
        launch (the ending; by default that the rest plays). */
    void tellCellsLeftOut (const juce::StringArray& leftOutWhy, const juce::String& ending = {});

    juce::String prepareStackFile (const juce::String& path) const;
    void refreshCellFromFile (int row, int column);
    void writeLastSetPath (const juce::File& file);
    void resetForNewSet();

    std::function<double()> clockMs;

    // Suggestion queries, and merges and launches; declared last so that they are destroyed
    // first and wait for running jobs before the rest of the coordinator goes.
    WorkerPool workers{2};
    WorkerPool launchWorker{1};

    friend class BoundaryTimer;
    JUCE_DECLARE_NON_COPYABLE (MidiStackCoordinator)
};
