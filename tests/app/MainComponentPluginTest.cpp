// The window with a plug-in connected to its link server: what one user action sends.

#include "MainComponentFixture.h"
#include "app/MainWindow.h"
#include "link/AppIPCServer.h"
#include "link/RawPluginClient.h"
#include "panels/CenterPanel.h"
#include "panels/StatusBarComponent.h"
#include "playback/AudioOutputManager.h"
#include "playback/PluginLinkFixture.h"
#include "MessageLoopSettle.h"

namespace
{
using namespace RawPluginWire;

// Drives a real window over its own link server with a raw client standing in for the plug-in, so
// the tests can compare the exact commands that reach the wire. The usual sequence is to connect,
// flush and clear what has arrived so far, act once, then flush again before judging.
class MainComponentPluginTest : public MainComponentFixture
{
protected:
    /** A plug-in that has shaken hands with the window's server, and the plug-in output chosen. */
    std::unique_ptr<RawClient> connectAndChoosePluginOutput (MainComponent& content)
    {
        auto plugin = std::make_unique<RawClient> (content.ipcServer->getListeningPort());
        plugin->send (HANDSHAKE, handshake ("plug-1"));
        // Both sides must be ready: SYNC_MODE shows the server has answered the handshake, and the
        // panel's own check shows the window knows of the plug-in. Choosing segment 0 without that
        // makes the panel fall back to a local output.
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] {
            plugin->poll();
            return plugin->count (SYNC_MODE) > 0 && content.rightPanel->isPluginAvailable();
        }));

        auto& selector = content.rightPanel->getAudioModeSelector();
        selector.setSelectedSegment (0);
        selector.onSegmentSelected (0);
        settle();
        EXPECT_EQ (content.audioOutputManager->getOutputMode(), AudioOutputManager::Plugin);
        return plugin;
    }

    /** Everything sent before a heartbeat sent now has arrived. */
    static void flush (AppIPCServer& server, RawClient& plugin)
    {
        // Recounts the whole received list on each call, because polling keeps adding to it.
        const auto heartbeats = [&] {
            return std::count_if (plugin.received.begin(), plugin.received.end(),
                                  [] (const WireMessage& m) { return m.type == TEXT && m.payload == IpcProtocol::heartbeatText; });
        };
        // Counted before sending, since earlier heartbeats may still be in the list. With two
        // there already, the wait ends only at the third.
        const auto before = heartbeats();
        server.sendHeartbeatNow();
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] {
            plugin.poll();
            return heartbeats() > before;
        }));
    }
};

TEST_F (MainComponentPluginTest, OneSpacePressIsOneFileOnePlayAndASpeedChangeSendsTheFileAgain)
{
    makeSongLibrary();
    MainWindow window ("Tessaro");
    auto& content = *window.getMainComponent();
    settle();

    auto plugin = connectAndChoosePluginOutput (content);
    ASSERT_NE (window.getPeer(), nullptr);
    // The loop below selects rows 0 and 1, so a single row would not be enough.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content.resultsTable->getNumRows() > 1; }));

    // The table takes the key itself; the window hands it on when it holds the focus.
    juce::String path;
    for (auto* focus : {(juce::Component*) content.resultsTable.get(), (juce::Component*) &window})
    {
        // Each pass uses a different row, so the selected path really changes and the play count
        // expected to be 1 belongs to a file not yet played.
        const int row = focus == &window ? 1 : 0;
        SCOPED_TRACE (row);
        const auto before = content.rightPanel->currentFileInfo != nullptr ? content.rightPanel->currentFileInfo->filePath : juce::String();
        content.resultsTable->selectRow (row);
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
            return content.rightPanel->currentFileInfo != nullptr && content.rightPanel->currentFileInfo->filePath != before;
        }));
        path = content.rightPanel->currentFileInfo->filePath;
        settle();
        // Flushing before clearing matters: a message caused by the selection could otherwise
        // arrive after the clear and be counted as the key press's doing.
        flush (*content.ipcServer, *plugin);
        plugin->received.clear();

        focus->grabKeyboardFocus();
        EXPECT_TRUE (window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey, 0, ' ')));
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
            plugin->poll();
            return plugin->count (PLAY) > 0;
        }));
        // The play count is waited for separately from the PLAY message. The flush after it brings
        // in any second FILE_READY or PLAY, so a duplicate shows up in the comparison.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content.database->getFileByPath (path)->playCount > 0; }));
        flush (*content.ipcServer, *plugin);

        auto sent = PluginLink::commands (*plugin);
        // STOP and LOOP are left out of the comparison here. What remains must match in number and
        // order, so FILE_READY, PLAY, PLAY would fail.
        sent.erase (std::remove_if (sent.begin(), sent.end(), [] (const std::string& c) { return c == "STOP" || c == "LOOP"; }),
                    sent.end());
        EXPECT_EQ (sent, (std::vector<std::string>{"FILE_READY", "PLAY"}));
        EXPECT_EQ (content.database->getFileByPath (path)->playCount, 1);
    }

    // A speed change while the plug-ins play sends them STOP, the file again and PLAY,
    // once: a second round would follow within a tenth of a second, so wait past it.
    plugin->received.clear();
    ASSERT_TRUE (content.centerPanel->onSpeedChanged != nullptr);
    content.centerPanel->onSpeedChanged (2.0);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        plugin->poll();
        return plugin->count (PLAY) > 0;
    }));
    TestHelpers::settle (500);
    flush (*content.ipcServer, *plugin);
    auto sent = PluginLink::commands (*plugin);
    // Only LOOP is dropped this time, because the leading STOP is part of what a restart must
    // send.
    sent.erase (std::remove (sent.begin(), sent.end(), "LOOP"), sent.end());
    EXPECT_EQ (sent, (std::vector<std::string>{"STOP", "FILE_READY", "PLAY"}));
    // The path is still the one from the loop's last pass, row 1, whose count was already 1 before
    // the speed change.
    EXPECT_EQ (content.database->getFileByPath (path)->playCount, 1) << "a restart is not a new play";
}

TEST_F (MainComponentPluginTest, WithNoPrivateHandOverFolderNoRowShowsPlayingAndTheBarSaysWhy)
{
    makeSongLibrary();
    MainWindow window ("Tessaro");
    auto& content = *window.getMainComponent();
    settle();

    auto plugin = connectAndChoosePluginOutput (content);
    const auto path = selectFirstRow (content);
    ASSERT_TRUE (path.isNotEmpty());
    auto& table = *content.resultsTable;
    auto& panel = *content.rightPanel;
    // The play button's notification takes a file index, not a row number, so it is looked up from
    // the path.
    const int fileIndex = table.findFileIndexForPath (path, -1);
    flush (*content.ipcServer, *plugin);
    plugin->received.clear();

    // Stays in force until the end of the test, so both controls and the closing flush run under
    // it. It comes after connecting and selecting, which leaves the hand-over as the step that
    // fails.
    PluginLink::NoPrivateHandOverFolder noFolder (scratch.get());
    const struct
    {
        const char* name;
        std::function<void()> play;
    } controls[] = {
        {"row button", [&] { table.notifyPlayButtonClicked (fileIndex); }},
        {"right panel", [&] {
             // Looked up at the moment of the click. A failed ASSERT leaves only this lambda, and
             // the checks after it in the loop still run.
             const auto* play = gutterButton (panel, "play");
             ASSERT_NE (play, nullptr);
             play->config.onClick();
         }},
    };
    for (const auto& control : controls)
    {
        SCOPED_TRACE (control.name);
        // Emptied before each control, so the second one must produce the message itself and
        // cannot pass on the first one's text.
        content.statusBar->activityText = {};
        control.play();
        settle();

        EXPECT_EQ (table.getPlayingFileIndex(), -1) << "no row shows playing";
        EXPECT_FALSE (panel.isPlaying);
        EXPECT_TRUE (content.statusBar->activityText.contains ("could not be handed to the plug-ins")) << content.statusBar->activityText;
        EXPECT_EQ (content.statusBar->pluginStatusLabel.getText(), "Plugin: cannot hand files over");
        EXPECT_EQ (content.database->getFileByPath (path)->playCount, 0) << "nothing was played";
    }

    // A missing message can only be shown once the heartbeat is in: a PLAY sent by either control
    // would have arrived ahead of it.
    flush (*content.ipcServer, *plugin);
    EXPECT_EQ (plugin->count (PLAY), 0);
}
} // namespace
