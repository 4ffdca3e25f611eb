/*
 * Checks the texts, colours, visibility and horizontal placement of the status bar without a
 * window, a real clock or a running timer. The tests write the bar's state directly, refresh it
 * and read the labels back; the setters for Ableton Link and the drum mapping are called without a
 * refresh, because they update the bar themselves. State carries over from step to step within a
 * test, so the order of steps matters and problem texts are cleared before the next case.
 */
#include <gtest/gtest.h>

#include "panels/StatusBarComponent.h"

namespace
{
// Milliseconds: in the scan age test, 120'000 more turns "just now" into "2 min ago".
constexpr juce::int64 now = 1'800'000'000'000;

// A bar with a fixed time, wide enough at 1200 for the right group and the scan age to stay
// visible.
struct Bar : StatusBarComponent
{
    Bar()
    {
        clock = [] { return now; };
        setSize (1200, 24);
    }

    void refresh()
    {
        // Texts before layout, so that positions are worked out from the new texts: the selection
        // separator, for one, stands 4 px right of the file count label.
        updateLabels();
        updateLayout();
    }
};

// Replaces the whole list, so a test can call it again for the next case. Ids count from 1: the
// second host gets plugin-2.
void connect (StatusBarComponent& bar, const std::vector<const char*>& hosts)
{
    bar.pluginConnections.clear();
    int i = 0;
    for (const auto* host : hosts)
        bar.pluginConnections.push_back ({"plugin-" + juce::String (++i), host});
}
} // namespace

TEST (StatusBarComponent, LeftGroupTexts)
{
    Bar bar;
    // Before the library is counted, no count rather than a wrong one.
    const std::pair<int, const char*> counts[] = {{-1, ""}, {0, "0 files in library"}, {1, "1 file in library"}, {2, "2 files in library"}};
    for (const auto& [n, text] : counts)
    {
        bar.libraryFileCount = n;
        bar.refresh();
        EXPECT_EQ (bar.fileCountLabel.getText(), text);
    }

    bar.selectedCount = 1;
    bar.refresh();
    EXPECT_EQ (bar.selectionLabel.getText(), "1 file selected");
    EXPECT_TRUE (bar.selectionLabel.isVisible());
    EXPECT_TRUE (bar.getSeparator (StatusBarComponent::selectionSeparator).isVisible());
    EXPECT_EQ (bar.getSeparator (StatusBarComponent::selectionSeparator).getX(),
               bar.fileCountLabel.getRight() + 4);

    bar.selectedCount = 0;
    bar.refresh();
    EXPECT_FALSE (bar.selectionLabel.isVisible());
    EXPECT_FALSE (bar.getSeparator (StatusBarComponent::selectionSeparator).isVisible());

    bar.missingFiles = 3;
    bar.refresh();
    EXPECT_EQ (bar.missingFilesButton.getButtonText(), "Warning: 3 files missing");
    EXPECT_TRUE (bar.missingFilesButton.isVisible());

    int clicks = 0;
    // The handler changes the count and refreshes the bar while buttonClicked is still running. It
    // has to be reached exactly once, and the button and its separator have to go together.
    bar.onMissingFilesClicked = [&] {
        ++clicks;
        bar.missingFiles = 0;
        bar.refresh();
    };
    bar.buttonClicked (&bar.missingFilesButton);
    EXPECT_EQ (clicks, 1);
    EXPECT_FALSE (bar.missingFilesButton.isVisible());
    EXPECT_FALSE (bar.getSeparator (StatusBarComponent::missingSeparator).isVisible());
}

TEST (StatusBarComponent, ScanProgressTextsReplaceTheLeftGroup)
{
    Bar bar;
    // A selection and a scan five seconds old give the left group something to show, so the labels
    // checked below are hidden by the scan.
    bar.selectedCount = 2;
    bar.lastScanTime = now - 5000;
    bar.scanning = true;

    struct Case
    {
        int current, total;
        const char* folder;
        const char* text;
    };
    // At 0 of 0 the files are still being found; at 0 of 1 the folder is named if there is one.
    // Percentages have one decimal: 2 of 3 is 66.67, shown as 66.7%. The last folder has 51
    // characters and keeps its first part and its last two.
    const Case cases[] = {
        {0, 0, "", "Finding MIDI files..."},
        {0, 1, "/Volumes/Archive/Grooves", "Background scan of folder: /Volumes/Archive/Grooves"},
        {0, 1, "", "Background scan..."},
        {5, 0, "", "Scanning..."},
        {0, -1, "", "Scanning..."},
        {1, 3, "", "Background scanning 1/3 (33.3%)"},
        {2, 3, "", "Background scanning 2/3 (66.7%)"},
        {0, 5, "", "Background scanning 0/5 (0.0%)"},
        {0, 1, "/Volumes/Archive/Music/Samples/Drums/Kicks/Acoustic",
         "Background scan of folder: /Volumes/.../Kicks/Acoustic"},
    };

    for (const auto& c : cases)
    {
        bar.scanCurrent = c.current;
        bar.scanTotal = c.total;
        bar.currentScanFolder = c.folder;
        bar.refresh();
        EXPECT_EQ (bar.progressLabel.getText(), c.text);
        EXPECT_EQ (bar.progressLabel.getX(), 4);
    }

    EXPECT_TRUE (bar.progressLabel.isVisible());
    for (auto* hidden : {(juce::Component*) &bar.fileCountLabel, (juce::Component*) &bar.selectionLabel,
                         (juce::Component*) &bar.lastScanLabel,
                         (juce::Component*) &bar.getSeparator (StatusBarComponent::selectionSeparator)})
        EXPECT_FALSE (hidden->isVisible()) << hidden->getName();
    EXPECT_TRUE (bar.pluginStatusLabel.isVisible()); // the right group keeps its state
}

TEST (StatusBarComponent, ActivityNoteShowsBesideTheLeftGroupWhileNoScanRuns)
{
    Bar bar;
    bar.activityText = "Loading System Synth SoundFont...";
    bar.refresh();
    EXPECT_TRUE (bar.progressLabel.isVisible());
    EXPECT_EQ (bar.progressLabel.getText(), bar.activityText);
    EXPECT_GT (bar.progressLabel.getX(), bar.fileCountLabel.getRight());
    EXPECT_TRUE (bar.fileCountLabel.isVisible());

    // A scan takes the left part; the note is back once it ends.
    bar.scanning = true;
    bar.refresh();
    EXPECT_EQ (bar.progressLabel.getText(), "Finding MIDI files...");
    // The scan's progress and the note share progressLabel, and the scan wins. activityText is not
    // touched meanwhile, so ending the scan is enough to bring the note back.
    bar.scanning = false;
    bar.refresh();
    EXPECT_EQ (bar.progressLabel.getText(), bar.activityText);

    bar.activityText = {};
    bar.refresh();
    EXPECT_FALSE (bar.progressLabel.isVisible());
}

TEST (StatusBarComponent, PathsAndScanAges)
{
    Bar bar;
    EXPECT_EQ (bar.truncatePath ("/Volumes/Archive/Grooves", 40), "/Volumes/Archive/Grooves");
    // At 51 characters this is over the limit of 40, but without a slash there is no folder to
    // leave out. The next path has 44 and keeps its first part and its last two whole.
    const juce::String noSlash = juce::String::repeatedString ("a", 51);
    EXPECT_EQ (bar.truncatePath (noSlash, 40), noSlash);
    EXPECT_EQ (bar.truncatePath ("/Volumes/Archive_of_very_long_folder_names/x", 40),
               "/Volumes/.../Archive_of_very_long_folder_names/x");

    // Both sides of the limits at 60, 3600, 86400 and 172800 seconds. Ages are cut down, not
    // rounded: 3599 s is 59 min. A negative age, from a scan time ahead of the clock, counts as
    // now.
    const std::pair<double, const char*> ages[] = {
        {-30, "just now"}, {59, "just now"}, {60, "1 min ago"}, {3599, "59 min ago"}, {3600, "1h ago"}, {86399, "23h ago"}, {86400, "yesterday"}, {172799, "yesterday"}, {172800, "2 days ago"}};
    for (const auto& [seconds, text] : ages)
        EXPECT_EQ (StatusBarComponent::describeScanAge (seconds), text) << seconds;

    juce::int64 clockNow = now;
    bar.clock = [&] { return clockNow; };
    bar.lastScanTime = now;
    bar.refresh();
    EXPECT_EQ (bar.lastScanLabel.getText(), "Last scan: just now");
    clockNow += 120'000;
    bar.timerCallback();
    EXPECT_EQ (bar.lastScanLabel.getText(), "Last scan: 2 min ago");
    // While a scan runs the timer leaves the text alone: the age is now 62 minutes, which would
    // otherwise read "1h ago".
    bar.scanning = true;
    clockNow += 3'600'000;
    bar.timerCallback();
    EXPECT_EQ (bar.lastScanLabel.getText(), "Last scan: 2 min ago");
}

TEST (StatusBarComponent, PluginLinkAndDrumMappingTexts)
{
    Bar bar;
    bar.refresh();
    EXPECT_EQ (bar.pluginStatusLabel.getText(), "Plugin: Disconnected (auto-reconnecting...)");
    EXPECT_EQ (bar.pluginStatusLabel.findColour (juce::Label::textColourId), juce::Colours::orange);
    EXPECT_EQ (bar.pluginStatusLabel.getTooltip(), "Plugin auto-reconnects every 1-30s when app is running");

    // A link that cannot listen says so instead of promising a reconnect.
    bar.pluginLinkProblem = "port 12345 is in use";
    bar.refresh();
    EXPECT_EQ (bar.pluginStatusLabel.getText(), "Plugin link unavailable: port 12345 is in use (retrying)");
    EXPECT_NE (bar.pluginStatusLabel.findColour (juce::Label::textColourId), juce::Colours::orange);
    bar.pluginLinkProblem = {};

    // One peer without a host name makes the whole line read as outdated, even beside a connected
    // Live; the tooltip tells which one it is.
    connect (bar, {"Live", ""});
    bar.refresh();
    EXPECT_EQ (bar.pluginStatusLabel.getText(), "Plugin: outdated (update required)");
    EXPECT_TRUE (bar.pluginStatusLabel.getTooltip().endsWith ("plugin-2 - Unknown DAW"));

    // Equal hosts are shown once with their number, different ones sorted by name. At most three
    // are listed: of five, 5 - 3 = 2 are only counted.
    const std::pair<std::vector<const char*>, juce::String> cases[] = {
        {{"A"}, "Plugin: A"},
        {{"A", "A", "A"}, "Plugin: A (3 instances)"},
        {{"B", "A"}, "Plugin: 2 connected (A, B)"},
        {{"A", "B", "C", "D", "E"}, "Plugin: 5 connected (A, B, C, +2 more)"},
    };
    for (const auto& [hosts, text] : cases)
    {
        connect (bar, hosts);
        bar.refresh();
        EXPECT_EQ (bar.pluginStatusLabel.getText(), text);
        EXPECT_EQ (bar.pluginStatusLabel.findColour (juce::Label::textColourId), juce::Colours::lightgreen);
    }

    // Connected plug-ins that cannot be handed a file (a refused per-user folder) are no all-clear.
    connect (bar, {"A"});
    bar.pluginHandOverProblem = "plug-in hand-over unavailable: /run/user/0 is not a private folder of this user";
    bar.refresh();
    EXPECT_EQ (bar.pluginStatusLabel.getText(), "Plugin: cannot hand files over");
    EXPECT_NE (bar.pluginStatusLabel.findColour (juce::Label::textColourId), juce::Colours::lightgreen);
    EXPECT_TRUE (bar.pluginStatusLabel.getTooltip().startsWith (bar.pluginHandOverProblem));
    bar.pluginHandOverProblem = {};

    // A peer's name is its own text: keep it to one short line.
    connect (bar, {"Very\nLong DAW name that goes on and on and on without end"});
    // Id and host are each cut to 40 characters, dots included: the label keeps 37 of the host's
    // and adds "...". The tooltip joins the two with the 3 characters of " - ".
    bar.pluginConnections[0].pluginId = juce::String::repeatedString ("x", 500);
    bar.refresh();
    EXPECT_EQ (bar.pluginStatusLabel.getText(), "Plugin: Very Long DAW name that goes on and o...");
    EXPECT_EQ (bar.pluginStatusLabel.getTooltip().length(), 40 + 3 + 40);
    EXPECT_FALSE (bar.pluginStatusLabel.getTooltip().containsChar ('\n'));

    bar.setAbletonLinkStatus (true, 0);
    EXPECT_EQ (bar.linkStatusLabel.getText(), "Ableton Link: Enabled (0)");
    EXPECT_EQ (bar.linkStatusLabel.findColour (juce::Label::textColourId), juce::Colours::orange);
    bar.setAbletonLinkStatus (true, 2);
    EXPECT_EQ (bar.linkStatusLabel.findColour (juce::Label::textColourId), juce::Colours::lightgreen);
    EXPECT_TRUE (bar.linkStatusLabel.isVisible());
    EXPECT_EQ (bar.linkStatusLabel.getRight(), 1200 - 4);
    bar.setAbletonLinkStatus (false, 2);
    EXPECT_FALSE (bar.linkStatusLabel.isVisible());
    EXPECT_FALSE (bar.getSeparator (StatusBarComponent::linkSeparator).isVisible());

    // An extension is dropped whatever its case. The label needs both an active mapping and a
    // name; lacking either, it is empty and hidden.
    const std::tuple<bool, const char*, const char*> drums[] = {
        {true, "Kit.CSV", "Drum Mapping: Kit"}, {true, "kit", "Drum Mapping: kit"}, {true, "", ""}, {false, "Kit.csv", ""}};
    for (const auto& [active, name, text] : drums)
    {
        bar.setDrumMappingStatus (active, name);
        EXPECT_EQ (bar.drumMappingLabel.getText(), text);
        EXPECT_EQ (bar.drumMappingLabel.isVisible(), juce::String (text).isNotEmpty());
    }
}

TEST (StatusBarComponent, NarrowBarsDropTheRightGroupAndThenTheScanAge)
{
    Bar bar;
    bar.libraryFileCount = 0;
    bar.lastScanTime = now;
    bar.refresh();
    bar.setAbletonLinkStatus (true, 1);
    bar.setSize (1200, 24);
    EXPECT_TRUE (bar.pluginStatusLabel.isVisible());
    EXPECT_TRUE (bar.lastScanLabel.isVisible());

    // The library count takes about 90 px: at 270 px less than 201 stay free.
    bar.setSize (270, 24);
    for (auto* c : {(juce::Component*) &bar.pluginStatusLabel, (juce::Component*) &bar.linkStatusLabel,
                    (juce::Component*) &bar.getSeparator (StatusBarComponent::pluginSeparator),
                    (juce::Component*) &bar.getSeparator (StatusBarComponent::linkSeparator)})
        EXPECT_FALSE (c->isVisible());
    EXPECT_TRUE (bar.lastScanLabel.isVisible());

    // setSize alone makes the bar lay itself out again, so no refresh is needed. The plug-in and
    // link labels went first; now the scan age follows with its separator.
    bar.setSize (200, 24);
    EXPECT_FALSE (bar.lastScanLabel.isVisible());
    EXPECT_FALSE (bar.getSeparator (StatusBarComponent::lastScanSeparator).isVisible());
}
