/*
 * Drives the MIDI input adapter with messages, device lists and a clock the test controls, and
 * checks which actions come out. Mappings are written as JSON into the adapter's own mapping file
 * and loaded from there, so parsing is exercised along with the trigger rules. File browser and
 * transport actions land in the browser vector through onBrowserAction, while grid actions are
 * checked on the coordinator. Actions from incoming messages arrive by way of the message loop, so
 * settle or pumpUntil has to run before results are read; dispatchAction can be checked straight
 * after the call.
 */
#include "ControllerTestSupport.h"

using namespace ControllerTest;

namespace
{
/** A mapping file with the given entries on top of nothing else, read by the adapter. */
void loadTable (MidiInputAdapter& adapter, const juce::String& entries, const juce::String& preset = "mine")
{
    const auto file = MidiInputAdapter::getMappingsFile();
    file.getParentDirectory().createDirectory();
    // The entries are pasted between the brackets as they come, so several have to be joined with
    // commas by the caller, and an empty string gives an empty table.
    file.replaceWithText (R"({"preset": ")" + preset + R"(", "mappings": [)" + entries + "]}");
    adapter.loadMappingsFile();
}

juce::String json (const char* kind, int number, const char* action, int row = -1, int col = -1, const char* direction = nullptr,
                   int channel = 0)
{
    // The direction field is left out altogether when none is given, so button and note entries
    // look like entries that never had one. Row and column -1 mean that the action has no cell.
    return juce::String ("{\"kind\":\"") + kind + "\",\"noteOrCc\":" + juce::String (number) + ",\"channel\":" + juce::String (channel) + (direction != nullptr ? juce::String (",\"direction\":\"") + direction + "\"" : juce::String()) + ",\"action\":\"" + action + "\",\"row\":" + juce::String (row) + ",\"col\":" + juce::String (col) + "}";
}
} // namespace

class MidiInputAdapterTest : public ::testing::Test, protected Adapter
{
protected:
    void SetUp() override
    {
        adapter->onBrowserAction = [this] (Action a) { browser.push_back (a); };
    }

    /** Loads a short clip into a cell. */
    void load (int row, int col)
    {
        coordinator->loadFileIntoCell (row, col,
                                       StackTest::clipEndingAt (file ("r" + juce::String (row) + "c" + juce::String (col) + ".mid"), 1800)
                                           .getFullPathName(),
                                       -1);
    }

    // In the order of arrival, which the tests compare too and not just the count.
    std::vector<Action> browser;
};

TEST_F (MidiInputAdapterTest, ControllersFireAsButtonsFadersAndEncoders)
{
    // A controller's first value fires nothing and just sets the starting point. For the fader, 0
    // is the start and 10 and 20 are steps up; as a button, 10 is the press and 20 is still the
    // same press. For the encoder the second and third 1 step up and each 127 steps down. The
    // three presses of the last case therefore fire twice, the button mapping ahead of the
    // direction mapping each time.
    const struct
    {
        const char* name;
        juce::String table;
        std::vector<int> values;
        std::vector<Action> fired;
    } cases[] = {
        {"fader as direction", json ("cc_direction", 7, "next_file", -1, -1, "up"), {0, 10, 20}, {Action::NextFile, Action::NextFile}},
        {"fader as button", json ("cc_button", 7, "prev_file"), {0, 10, 20}, {Action::PrevFile}},
        {"encoder", json ("cc_direction", 7, "next_file", -1, -1, "up") + "," + json ("cc_direction", 7, "prev_file", -1, -1, "down"), {1, 1, 1, 127, 127}, {Action::NextFile, Action::NextFile, Action::PrevFile, Action::PrevFile}},
        {"encoder made absolute again", json ("cc_direction", 7, "next_file", -1, -1, "up"), {1, 1, 40, 50, 45}, {Action::NextFile, Action::NextFile, Action::NextFile}}, // 40 is a relative step up; 45 after 50 turns down
        {"button pressed twice", json ("cc_button", 7, "play_stop") + "," + json ("cc_direction", 7, "random_file", -1, -1, "up"), {127, 0, 127, 0, 127}, {Action::PlayStop, Action::RandomFile, Action::PlayStop, Action::RandomFile}},
    };

    for (const auto& c : cases)
    {
        // A fresh adapter, so the last value of controller 7 from the previous case cannot serve
        // as a starting point. It comes without the callback from SetUp, which is why that is set
        // again.
        make();
        adapter->onBrowserAction = [this] (Action a) { browser.push_back (a); };
        browser.clear();
        loadTable (*adapter, c.table);
        for (int v : c.values)
        {
            cc (7, v);
            now += 1000; // far apart: only the trigger rules decide
        }
        settle();
        EXPECT_EQ (browser, c.fired) << c.name;
    }
}

TEST_F (MidiInputAdapterTest, DebounceAndRateLimitsFollowTheClock)
{
    loadTable (*adapter, json ("note", 30, "next_file") + "," + json ("cc_direction", 7, "random_file", -1, -1, "up") + "," + json ("cc_direction", 8, "next_file", -1, -1, "up") + "," + json ("cc_direction", 9, "play_stop", -1, -1, "up"));

    hit (30);
    now += 30;
    hit (30); // within 50 ms: dropped
    now += 60;
    // At 90 ms, which is 90 after the accepted hit and 60 after the dropped one, so it passes
    // whichever of the two the 50 ms are counted from.
    hit (30);
    settle();
    EXPECT_EQ (browser.size(), 2u);

    // The first message sets the starting point and is not counted among the steps. Each call has
    // to use a controller number not used before, or that message would be a step itself.
    const auto turns = [&] (int number, int steps, int stepMs) {
        browser.clear();
        cc (number, 1);
        for (int i = 0; i < steps; ++i)
        {
            now += stepMs;
            cc (number, 1);
        }
        settle();
        return browser.size();
    };
    // Steps come at 50, 100 and so on up to 500 ms; those at 50, 250 and 450 get through.
    EXPECT_EQ (turns (7, 10, 50), 3u) << "random file: one per 200 ms over 500 ms";
    EXPECT_EQ (turns (8, 10, 50), 10u) << "next file: every step";
    // Steps come at 100 to 1000 ms; the one at 100 fires, those up to 700 are too early, and the
    // one at 800 fires again.
    EXPECT_EQ (turns (9, 10, 100), 2u) << "play/stop: one per 700 ms over 1 s";
}

TEST_F (MidiInputAdapterTest, StackActionsReachTheCoordinator)
{
    adapter->resetToPreset ("generic");
    load (0, 0);
    std::vector<std::pair<int, int>> triggers;
    coordinator->onControllerTrigger = [&] (int r, int c) { triggers.push_back ({r, c}); };

    hit (36); // Cell 0,0 while stopped plays it at once
    ASSERT_TRUE (pumpUntil ([&] { return coordinator->playing; }));
    EXPECT_EQ (triggers, (std::vector<std::pair<int, int>>{{0, 0}}));

    adapter->dispatchAction (Action::Stop, -1, -1); // while playing: at the next bar
    // Stopping is queued and not carried out, so the pending launch is checked here and not the
    // playing flag.
    EXPECT_EQ (coordinator->pending.kind, MidiStackCoordinator::LaunchStop);

    adapter->dispatchAction (Action::RowMute, 1, -1);
    EXPECT_TRUE (coordinator->model.rowMuted[1]);
    // Row 1 was muted just above, so this also covers the order mute first, solo second.
    adapter->dispatchAction (Action::RowSolo, 1, -1);
    EXPECT_TRUE (coordinator->model.rowSoloed[1]);
    EXPECT_FALSE (coordinator->model.rowMuted[1]) << "solo clears the row's mute";

    adapter->dispatchAction (Action::Cell, 4, 0); // outside the grid: nothing
    // Still the one trigger from the pad hit: rows run from 0 to 3, and row 4 is dropped before
    // the trigger callback is reached.
    EXPECT_EQ (triggers.size(), 1u);
}

TEST_F (MidiInputAdapterTest, FillOnAFullColumnClearsItUndoably)
{
    // All four rows have to be filled, because the clearing tested here is what the fill action
    // does to a full column.
    for (int r = 0; r < 4; ++r)
        load (r, 2);
    // Loading leaves no undo state behind, so the undo below can only bring back what the fill
    // action cleared.
    ASSERT_EQ (coordinator->undoSnapshot, nullptr);

    adapter->dispatchAction (Action::ColFill, -1, 2);
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE (coordinator->model.grid[(size_t) r][2].isEmpty());

    coordinator->undoLastClear();
    for (int r = 0; r < 4; ++r)
        EXPECT_FALSE (coordinator->model.grid[(size_t) r][2].isEmpty()) << "row " << r << " comes back with undo";
}

TEST_F (MidiInputAdapterTest, MonitorKeepsTheLastFiftyMessages)
{
    adapter->monitorEnabled = true;
    // With the three messages logged after them, the last 47 of these 60 stay in a log of 50:
    // values 13 to 59, at index 0 to 46.
    for (int i = 0; i < 60; ++i)
        cc (1, i % 128);
    // Not logged. If it were, it would stand at index 46 in place of the controller message with
    // value 59.
    send (juce::MidiMessage::aftertouchChange (1, 60, 10));
    hit (60, 2);
    send (juce::MidiMessage::noteOff (2, 60));
    send (juce::MidiMessage::pitchWheel (3, 8192));

    const auto log = adapter->copyMonitorLog();
    ASSERT_EQ (log.size(), 50u);
    EXPECT_EQ (log[46].text, "CC      Ch1  #1  val=59");
    // Note 60 is written as C3, the octave numbering the other note names in these tests follow as
    // well.
    EXPECT_EQ (log[47].text, "NoteOn  Ch2  C3  vel=100");
    EXPECT_EQ (log[48].text, "NoteOff Ch2  C3");
    EXPECT_EQ (log[49].text, "Pitch   Ch3  8192");
}

TEST_F (MidiInputAdapterTest, UnpluggingAndReplugggingKeepsTheMappings)
{
    LibraryTest::LogCapture log;
    devices->inputs.add ({"Pads", "pads-1"});
    adapter->loadMappingsFile();
    // Devices are selected by identifier, while the log lines below use their display name.
    adapter->selectDevice ("pads-1");
    const auto table = adapter->copyMappings();
    EXPECT_EQ (devices->enabled, juce::StringArray ("pads-1"));

    devices->inputs.clear();
    // Changing the list alone does nothing; the adapter compares it with its open devices when
    // this is called.
    adapter->reconcileDevices();
    EXPECT_TRUE (devices->enabled.isEmpty());
    EXPECT_EQ (log.count ("[MidiAdapter] Device lost: Pads"), 1);

    devices->inputs.add ({"Pads", "pads-1"});
    adapter->reconcileDevices();
    // The selection outlives the absence of the device, so it is opened again without a new
    // selectDevice call.
    EXPECT_EQ (devices->enabled, juce::StringArray ("pads-1"));
    EXPECT_EQ (log.count ("[MidiAdapter] Device reconnected: Pads"), 1);
    EXPECT_EQ (adapter->copyMappings(), table);

    // All devices: the open set follows what is plugged in.
    adapter->selectDevice ({});
    devices->inputs.add ({"Keys", "keys-1"});
    adapter->reconcileDevices();
    EXPECT_EQ (devices->enabled, juce::StringArray ({"pads-1", "keys-1"}));
    // Removes the pads, which come first in the list; the keys stay open.
    devices->inputs.remove (0);
    adapter->reconcileDevices();
    EXPECT_EQ (devices->enabled, juce::StringArray ("keys-1"));
    EXPECT_EQ (adapter->copyMappings(), table);
}

TEST_F (MidiInputAdapterTest, EachDeviceKeepsItsPreset)
{
    devices->inputs.add ({"Pads", "pads-1"});
    devices->inputs.add ({"Keys", "keys-1"});
    adapter->loadMappingsFile();
    adapter->selectDevice ("pads-1");
    adapter->resetToPreset ("quneo");
    adapter->selectDevice ("keys-1");
    adapter->resetToPreset ("mpd218");

    adapter->selectDevice ("pads-1");
    EXPECT_EQ (adapter->getActivePresetId(), "quneo");
    // The preset changes while the pads stay selected. If selecting them again restored what was
    // stored at the last switch, quneo would come back.
    adapter->resetToPreset ("launchpad");
    adapter->selectDevice ("pads-1");
    EXPECT_EQ (adapter->getActivePresetId(), "launchpad") << "selecting the same device keeps the preset";

    adapter->disableInput();
    EXPECT_TRUE (devices->enabled.isEmpty());
    // Chosen while no device is selected, so it must not be stored for the pads; selecting them
    // brings launchpad back.
    adapter->resetToPreset ("generic");
    adapter->selectDevice ("pads-1");
    EXPECT_EQ (adapter->getActivePresetId(), "launchpad") << "after no device, the remembered preset comes back";
}
