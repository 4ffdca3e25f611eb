/*
 * Drives CenterPanel through its public controls and handlers and reads back bounds, filter state,
 * callbacks and stored settings. PanelFixture supplies the panel and its table, and the expected
 * bounds add up to a panel of 1000 x 700. Clicks made with onClick act at once, while triggerClick
 * and chip removal go through the message loop, so those tests settle or pump first. A newly built
 * ConfigurationManager shows what was really stored. The drop tests replace the import with a
 * callback that records what the panel would pass on.
 */
#include <gtest/gtest.h>

#include "CenterPanelTestSupport.h"
#include "TestHelpers.h"
#include "ui/AppLookAndFeel.h"
#include "config/ConfigurationManager.h"
#include "panels/ColumnFilterPopups.h"
#include "platform/AppPaths.h"
#include "table/DragOperationHandler.h"
#include "table/KeyShiftedCopyWriter.h"
#include "MessageLoopSettle.h"

TEST (CenterPanelLayout, BandsTogglesAndHeaderButtons)
{
    PanelFixture f;
    auto& p = f.panel;
    EXPECT_EQ (p.searchLabel->getBounds(), juce::Rectangle<int> (0, 0, 55, 30));
    // The two picture buttons span both lower rows, from y 30 to 85. The MIDI button ends at 849 +
    // 55 = 904, 6 px before the galaxy button.
    EXPECT_EQ (p.galaxyButton->getBounds(), juce::Rectangle<int> (910, 30, 90, 55));
    EXPECT_EQ (p.midiHeaderButton->getBounds(), juce::Rectangle<int> (849, 30, 55, 55));
    // The top row is measured from the right edge: 1000 - 90 = 910, then 70 less is 840 and 70
    // less again is 770. After a 5 px gap the search box ends at 765, and starting at 60 it is 705
    // wide.
    EXPECT_EQ (p.autoPlayToggle->getBounds(), juce::Rectangle<int> (910, 0, 90, 30));
    EXPECT_EQ (p.globalSearchToggle->getBounds(), juce::Rectangle<int> (840, 0, 70, 30));
    EXPECT_EQ (p.searchInPathToggle->getBounds(), juce::Rectangle<int> (770, 0, 70, 30));
    EXPECT_EQ (p.searchBox->getBounds(), juce::Rectangle<int> (60, 0, 705, 30));
    // Empty bounds, because there is no text to clear yet.
    EXPECT_EQ (p.clearSearchButton->getBounds(), juce::Rectangle<int>());
    EXPECT_EQ (p.historyButton->getBounds(), juce::Rectangle<int> (741, 5, 20, 20));
    // The table keeps 2 px to the panel's edges: 2 + 996 = 998 and 87 + 611 = 698.
    EXPECT_EQ (f.table.getBounds(), juce::Rectangle<int> (2, 87, 996, 611));

    // Speed chips 40 and 34 wide, ending at 188; the tempo controls follow a 10 px gap.
    EXPECT_EQ (p.speedButtons[0]->getBounds(), juce::Rectangle<int> (3, 57, 40, 24));
    EXPECT_EQ (p.speedButtons[4]->getRight(), 187);
    EXPECT_EQ (p.masterTempoToggle->getBounds(), juce::Rectangle<int> (198, 57, 70, 24));
    EXPECT_EQ (p.masterTempoBpmField->getBounds(), juce::Rectangle<int> (271, 58, 40, 22));

    // The results row stops short of the header picture buttons.
    EXPECT_LE (p.genreFilterButton->getRight(), 849);

    // Typing shows the clear button and moves the history button 24 px left.
    f.type ("a");
    // The clear button takes the place the history button had, so the two never overlap when the
    // history button moves to 717.
    EXPECT_EQ (p.clearSearchButton->getBounds(), juce::Rectangle<int> (741, 5, 20, 20));
    EXPECT_EQ (p.historyButton->getX(), 741 - 24);

    // Narrower, the toggles keep their labelled widths while the search box keeps 150 px.
    p.setSize (498, 700);
    EXPECT_TRUE (p.midiHeaderButton->isVisible()) << "the MIDI button stays in a narrow window";
    EXPECT_EQ (p.searchInPathToggle->getBounds(), juce::Rectangle<int> (268, 0, 70, 30));
    EXPECT_EQ (p.autoPlayToggle->getBounds(), juce::Rectangle<int> (408, 0, 90, 30));
    EXPECT_GE (p.searchBox->getWidth(), 140);
    // The labelled toggles need 70 + 70 + 90 = 230 px, which leaves 205 px for the search label
    // and box. This is the last width that keeps the labels.
    p.setSize (435, 700);
    EXPECT_EQ (p.autoPlayToggle->getWidth(), 90);
    p.setSize (434, 700); // then only their tick boxes fit
    // Each tick box sits in a 30 px cell with 1 px to either side: 434 - 90 + 1 = 345 for the
    // first and 434 - 30 + 1 = 405 for the last.
    EXPECT_EQ (p.searchInPathToggle->getBounds(), juce::Rectangle<int> (345, 3, 28, 24));
    EXPECT_EQ (p.autoPlayToggle->getBounds(), juce::Rectangle<int> (405, 3, 28, 24));
    // It goes only when the results row beside it would be left under 150 px.
    p.setSize (304, 700);
    EXPECT_FALSE (p.midiHeaderButton->isVisible());
    // Once the MIDI button has made room, the results row must not run out at the left edge.
    EXPECT_GE (p.genreFilterButton->getX(), 0);
    p.setSize (305, 700);
    EXPECT_TRUE (p.midiHeaderButton->isVisible());
    // One pixel wider the button is back, and the row has to end before it.
    EXPECT_LE (p.genreFilterButton->getRight(), p.midiHeaderButton->getX());

    p.setSize (1000, 60); // short panel: the bands never go negative
    EXPECT_EQ (p.resultsLabel->getHeight(), 25);
    // The chips start at y 57, so a panel 60 px high has almost nothing left for them; they shrink
    // to 1 px instead of getting a negative height.
    EXPECT_EQ (p.speedButtons[0]->getHeight(), 1);
}

TEST (CenterPanelLayout, TheFullHeaderWidthIsTheNarrowestThatShowsEveryControlAndTheNameColumn)
{
    PanelFixture f;
    auto& p = f.panel;
    // The tempo controls are hidden while unavailable, and the width is only meaningful with them
    // shown.
    p.setMasterTempoAvailable (true);

    p.setSize (CenterPanel::fullHeaderWidth, 700);
    EXPECT_EQ (p.searchInPathToggle->getWidth(), 70);
    EXPECT_EQ (p.globalSearchToggle->getWidth(), 70);
    EXPECT_EQ (p.autoPlayToggle->getWidth(), 90);
    EXPECT_TRUE (p.midiHeaderButton->isVisible());
    EXPECT_TRUE (p.masterTempoToggle->isVisible());
    EXPECT_TRUE (p.masterTempoBpmField->isVisible());
    // The 78 px cover the 3 px gap and the 40 px field, which leaves 35 px for the BPM label after
    // it.
    EXPECT_LE (p.masterTempoToggle->getRight() + 78, p.midiHeaderButton->getX()) << "the BPM label clear of the buttons";
    // Play, Pattern and Octave come before the Name column; the vertical scroll bar takes 14.
    EXPECT_GE (f.table.getWidth() - 14, 40 + 150 + 80 + 200);

    // Testing one pixel below the constant shows that it is the smallest width that works, not
    // just a sufficient one.
    p.setSize (CenterPanel::fullHeaderWidth - 1, 700);
    EXPECT_FALSE (p.masterTempoToggle->isVisible()) << "one pixel less and the tempo override goes";
}

TEST (CenterPanelLayout, ChipsBarMovesTheContentDown)
{
    PanelFixture f;
    f.panel.getColumnFilterState().rating.ratings = {5};
    // Changing the state directly tells nobody, so the panel has to be told before the bar appears
    // and the layout moves.
    f.panel.onColumnFilterApplied();
    EXPECT_TRUE (f.panel.columnFilterChipsBar->isVisible());
    // The bar is 902 px wide and ends at 904, short of the galaxy button. With its lower edge at
    // 107, the table's top moves from 87 to 113.
    EXPECT_EQ (f.panel.columnFilterChipsBar->getBounds(), juce::Rectangle<int> (2, 83, 1000 - 94 - 4, 24));
    EXPECT_EQ (f.table.getY(), 113);
}

TEST (CenterPanelLayout, ViewSwitchStoresTheFlagAndCallsBackOnChangeOnly)
{
    PanelFixture f;
    ConfigurationManager config;
    f.panel.setConfigurationManager (&config);
    juce::Component galaxy;
    int clears = 0;
    f.panel.setGalaxyView (&galaxy, [&] { ++clears; });
    std::vector<bool> toggles;
    f.panel.onGalaxyViewToggled = [&] (bool on) { toggles.push_back (on); };

    // The list is already showing, so this is no change and must not call back.
    f.panel.setGalaxyViewActive (false);
    EXPECT_TRUE (toggles.empty());

    f.panel.galaxyButton->onClick();
    EXPECT_EQ (toggles, std::vector<bool>{true});
    EXPECT_TRUE (galaxy.isVisible());
    EXPECT_FALSE (f.table.isVisible());
    // The galaxy view takes exactly the rectangle the table has in list view.
    EXPECT_EQ (galaxy.getBounds(), juce::Rectangle<int> (2, 87, 996, 611));
    EXPECT_EQ (f.panel.galaxyButton->caption, "View List");
    EXPECT_TRUE (ConfigurationManager().getConfiguration().galaxyViewActive);

    // Clearing the search also runs the callback that was passed along with the galaxy view.
    f.panel.clearSearch();
    EXPECT_EQ (clears, 1);

    f.panel.setGalaxyViewActive (false);
    EXPECT_FALSE (ConfigurationManager().getConfiguration().galaxyViewActive);
    // galaxy is declared after the fixture and so destroyed before it; detaching it keeps the
    // panel from holding a pointer to a dead component.
    f.panel.setGalaxyView (nullptr);
}

TEST (CenterPanelLayout, HeaderButtonClicksOnlyWhenReleasedInside)
{
    CenterPanel::GalaxyButton button;
    button.setSize (90, 55);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    // Builds an event at a position relative to the button, for both the current point and the
    // mouse-down point.
    auto at = [&] (float x, float y) {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {x, y}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &button, &button, {}, {x, y}, {}, 1, false);
    };
    button.mouseDown (at (10, 10));
    // x 120 lies outside the 90 px width: no click, but the pressed state must still be cleared.
    button.mouseUp (at (120, 10));
    EXPECT_EQ (clicks, 0);
    EXPECT_FALSE (button.isPressed);
    button.mouseDown (at (10, 10));
    // The last pixel inside a 90 x 55 button, so the far corner still counts as a click.
    button.mouseUp (at (89, 54));
    EXPECT_EQ (clicks, 1);
}

//==============================================================================
TEST (CenterPanelFilters, ApplyingSavesMarksAndRefiltersAndRestoresAtStart)
{
    // Declared before the fixtures so that it outlives the panels that use it. It also carries the
    // header marks that both halves of the test read.
    AppLookAndFeel lookAndFeel;
    ConfigurationManager config;
    // Starts with no stored filters, so nothing is restored when the panel gets its configuration.
    config.getConfiguration().columnFilters = juce::var();
    {
        PanelFixture f;
        f.panel.setLookAndFeel (&lookAndFeel);
        f.panel.setConfigurationManager (&config);
        int changes = 0;
        f.panel.onColumnFiltersChanged = [&] { ++changes; };

        auto slow = makeFile ("/lib/slow.mid", "A minor", 80);
        auto fast = makeFile ("/lib/fast.mid", "C major", 140);
        f.panel.updateFileList ({slow, fast});

        // Popups are chosen by column number, and the cast confirms that column 7 is the tempo.
        auto popup = f.panel.createFilterPopup (7);
        auto* tempo = dynamic_cast<TempoFilterPopupContent*> (popup.get());
        ASSERT_NE (tempo, nullptr);
        // With only the minimum filled in, the filter becomes "above" and the unused max and exact
        // values are stored as 0.
        tempo->minEditor.setText ("100");
        tempo->applyButton.triggerClick();
        // triggerClick only posts the click, so nothing has been applied before the loop runs.
        TestHelpers::settle (20);

        EXPECT_EQ (changes, 1);
        // The results are positions in the list given to updateFileList: 140 passes the limit of
        // 100 and 80 does not, which leaves index 1.
        EXPECT_EQ (f.panel.getFilteredIndices(), juce::Array<int> (1));
        EXPECT_EQ (f.table.shownRows, juce::Array<int> (1));
        EXPECT_EQ (lookAndFeel.getFilteredColumns(), (std::set<int>{7}));
        EXPECT_EQ (f.panel.columnFilterChipsBar->getChips()[0].label, ">= 100 BPM");
        EXPECT_EQ (juce::JSON::toString (ConfigurationManager().getConfiguration().columnFilters, true),
                   "{\"tempo\": {\"type\": \"above\", \"min\": 100, \"max\": 0, \"exact\": 0}}");

        // A chip's "x" removes that filter on the next turn of the message loop.
        f.panel.columnFilterChipsBar->getChips()[0].removeButton->onClick();
        TestHelpers::settle (20);
        EXPECT_FALSE (f.panel.columnFilterChipsBar->hasChips());
        EXPECT_EQ (f.panel.getFilteredIndices(), juce::Array<int> ({0, 1}));
        EXPECT_EQ (juce::JSON::toString (ConfigurationManager().getConfiguration().columnFilters, true), "{}");
        f.panel.setLookAndFeel (nullptr);
    }

    // Restored at start: state, chips and header marks, without filtering or saving.
    auto saved = config.getConfiguration();
    saved.columnFilters = juce::JSON::parse (R"({"key": {"roots": [0], "mode": "major"}, "rating": [0]})");
    config.saveConfiguration (saved);
    // Removes marks left from the first half, so the ones found below must come from restoring.
    lookAndFeel.setFilteredColumns ({});
    PanelFixture f;
    f.panel.setLookAndFeel (&lookAndFeel);
    // Restoring happens here, when the panel receives its configuration. The look-and-feel is
    // already set, so the header marks have somewhere to go.
    f.panel.setConfigurationManager (&config);
    EXPECT_EQ (f.panel.getColumnFilterState().key.roots, (std::set<int>{0}));
    EXPECT_EQ (f.panel.columnFilterChipsBar->getChips().size(), 2u);
    // Two stored filters give two chips and two marked columns, and the table starts at 113
    // because the chips bar is visible.
    EXPECT_EQ (lookAndFeel.getFilteredColumns(), (std::set<int>{5, 6}));
    EXPECT_EQ (f.table.getY(), 113);
    f.panel.setLookAndFeel (nullptr);
}

TEST (CenterPanelFilters, GenreMenuTogglesAndClears)
{
    PanelFixture f;
    const juce::StringArray genres ({"House", "Techno"});
    // Menu choices count from 1, so 2 stands for "Techno". Choosing an entry adds it to the
    // filter, and choosing it again takes it out.
    f.panel.handleGenreMenuChoice (2, genres);
    f.panel.handleGenreMenuChoice (1, genres);
    EXPECT_EQ (f.panel.getColumnFilterState().genre.genres, (std::set<juce::String>{"House", "Techno"}));
    f.panel.handleGenreMenuChoice (2, genres);
    EXPECT_EQ (f.panel.getColumnFilterState().genre.genres, (std::set<juce::String>{"House"}));
    f.panel.handleGenreMenuChoice (3, genres); // out of range
    // The choice 999 is the clear entry: it removes "House", the one genre still selected.
    f.panel.handleGenreMenuChoice (999, genres);
    EXPECT_TRUE (f.panel.getColumnFilterState().genre.genres.empty());
}

//==============================================================================
TEST (CenterPanelSpeed, ChipsAndMasterTempoReportOnce)
{
    PanelFixture f;
    auto& p = f.panel;
    std::vector<double> speeds;
    std::vector<std::pair<bool, double>> tempos;
    p.onSpeedChanged = [&] (double m) { speeds.push_back (m); };
    p.onMasterTempoChanged = [&] (bool on, double bpm) { tempos.emplace_back (on, bpm); };

    EXPECT_TRUE (p.speedButtons[2]->getToggleState());
    p.speedButtons[3]->onClick();
    // Clicking the chip that is already on reports its speed again, so two calls give 2.0 twice.
    p.speedButtons[3]->onClick();
    EXPECT_EQ (speeds, (std::vector<double>{2.0, 2.0}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (p.speedButtons[i]->getToggleState(), i == 3);

    // While the override is off the field cannot be edited and its label is dimmed.
    EXPECT_TRUE (p.masterTempoBpmField->isReadOnly());
    EXPECT_NEAR (p.bpmLabel->getAlpha(), 0.35f, 0.01f);
    p.masterTempoToggle->setToggleState (true, juce::dontSendNotification);
    p.masterTempoToggle->onClick();
    EXPECT_FALSE (p.masterTempoBpmField->isReadOnly());
    EXPECT_FLOAT_EQ (p.masterTempoBpmField->getAlpha(), 1.0f);

    // Return reports once; the focus loss that follows it adds nothing.
    p.masterTempoBpmField->setText ("5");
    p.masterTempoBpmField->onReturnKey();
    p.masterTempoBpmField->onFocusLost();
    // Values below the range are raised to 20, and the corrected number is written back to the
    // field.
    EXPECT_EQ (p.masterTempoBpmField->getText(), "20");

    p.masterTempoBpmField->setText ("999");
    p.masterTempoBpmField->onFocusLost();
    // The upper end is 300. This time leaving the field does report, because the value has changed
    // since the last report.
    EXPECT_EQ (p.masterTempoBpmField->getText(), "300");

    // One entry for switching on, with the field's 120, and one for each of the two edits. A
    // duplicate from Return followed by focus loss would make four.
    EXPECT_EQ (tempos, (std::vector<std::pair<bool, double>>{{true, 120.0}, {true, 20.0}, {true, 300.0}}));

    p.setMasterTempoAvailable (false);
    EXPECT_FALSE (p.masterTempoToggle->isVisible());
    EXPECT_FALSE (p.masterTempoToggle->isEnabled());
    EXPECT_TRUE (p.masterTempoBpmField->isReadOnly());

    // Restoring is silent and may match no chip: 1.5 lights none of them. The tempo is cut, not
    // rounded, so 133.9 shows as 133.
    p.restoreSpeedControls (1.5, false, 133.9);
    for (auto* chip : p.speedButtons)
        EXPECT_FALSE (chip->getToggleState());
    EXPECT_EQ (p.masterTempoBpmField->getText(), "133");
    EXPECT_EQ (speeds.size(), 2u);
}

// A real click reports once: the chip it switches off reports nothing.
TEST (CenterPanelSpeed, OneChipClickReportsOnce)
{
    PanelFixture f;
    auto& p = f.panel;
    std::vector<double> speeds;
    p.onSpeedChanged = [&] (double m) { speeds.push_back (m); };

    const struct
    {
        // The expected list grows from click to click because speeds is never cleared: {2.0}, then
        // 0.25 added, then 0.25 once more for the same chip.
        int chip;
        std::vector<double> reported;
    } clicks[] = {{3, {2.0}}, {0, {2.0, 0.25}}, {0, {2.0, 0.25, 0.25}}};
    for (const auto& click : clicks)
    {
        // Goes through the button's real click handling, including the toggle and the switching
        // off of the other chip, which a direct onClick call would skip.
        p.speedButtons[click.chip]->triggerClick();
        // Both reports of one click come from the same posted click.
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return speeds.size() >= click.reported.size(); }));
        // The wait accepts more reports than expected, so a double report ends it early and fails
        // in this comparison.
        EXPECT_EQ (speeds, click.reported) << click.chip;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (p.speedButtons[i]->getToggleState(), i == click.chip) << click.chip;
    }
}

//==============================================================================
namespace
{
juce::StringArray strings (std::initializer_list<juce::String> items)
{
    juce::StringArray array;
    for (const auto& item : items)
        array.add (item);
    return array;
}

// Adds two real folders to the panel fixture: source holds what is dragged and target is the
// folder on show. The base is built first, so the panel can be used in the constructor.
struct DropFixture : PanelFixture
{
    DropFixture()
    {
        target.createDirectory();
        source.createDirectory();
        // Two MIDI names with different extensions and letter case, one file of another type, and
        // one whose name is already taken in the target.
        for (const char* name : {"Kick.MID", "Bass.midi", "Loop.wav", "Taken.mid"})
            source.getChildFile (name).replaceWithText ("x");
        target.getChildFile ("Taken.mid").replaceWithText ("keep me");
        // Records the request instead of copying, so the tests see which files the panel lets
        // through, into which folder, and whether as a move.
        panel.onMidiFilesDropped = [this] (const juce::StringArray& files, const juce::File& folder, bool move) {
            dropped = files;
            droppedInto = folder;
            moved = move;
        };
        panel.showFolderContents (target);
    }

    // The folder names are fixed, so anything left behind would turn up in the next test.
    ~DropFixture()
    {
        target.deleteRecursively();
        source.deleteRecursively();
    }

    juce::String path (const char* name) const { return source.getChildFile (name).getFullPathName(); }

    juce::File target = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("DropTarget");
    juce::File source = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("DropSource");
    juce::StringArray dropped;
    juce::File droppedInto;
    bool moved = false;
};
} // namespace

TEST (CenterPanelDrop, OnlyExistingMidiFilesGoOnAndMovesNeverReplace)
{
    DropFixture f;
    const auto drag = strings ({f.path ("Kick.MID"), f.path ("Loop.wav"), f.path ("Bass.midi"), f.path ("Gone.mid"),
                                f.path ("Taken.mid")});

    EXPECT_TRUE (f.panel.isInterestedInFileDrag (drag));
    f.panel.fileDragEnter (drag, 10, 10);
    EXPECT_TRUE (f.panel.isMidiDropHighlighted());
    // The highlight goes by file name: "Gone.mid" counts although it does not exist, and just the
    // wav is left out. The drop checks for existence and passes on three.
    EXPECT_EQ (f.panel.getMidiDropFileCount(), 4);

    // Replaces the keyboard state, so the test decides between copy and move.
    f.panel.isShiftDown = [] { return false; };
    f.panel.filesDropped (drag, 10, 10);
    EXPECT_FALSE (f.panel.isMidiDropHighlighted());
    EXPECT_EQ (f.dropped, strings ({f.path ("Kick.MID"), f.path ("Bass.midi"), f.path ("Taken.mid")}));
    EXPECT_EQ (f.droppedInto, f.target);
    EXPECT_FALSE (f.moved);

    f.panel.isShiftDown = [] { return true; };
    f.panel.filesDropped (drag, 10, 10);
    // With Shift held the drop is a move, and "Taken.mid" is left out because the target has a
    // file of that name. As a copy it went through.
    EXPECT_EQ (f.dropped, strings ({f.path ("Kick.MID"), f.path ("Bass.midi")}));
    EXPECT_TRUE (f.moved);

    // A folder named like a MIDI file is no file.
    f.source.getChildFile ("Folder.mid").createDirectory();
    // A refused drop does not call back, so the earlier list would otherwise still be there.
    f.dropped.clear();
    f.panel.filesDropped ({f.path ("Folder.mid")}, 0, 0);
    EXPECT_TRUE (f.dropped.isEmpty());
}

TEST (CenterPanelDrop, RefusedWithoutAFolderInGalaxyViewOrForACollection)
{
    DropFixture f;
    const juce::StringArray drag (f.path ("Kick.MID"));
    EXPECT_FALSE (f.panel.isInterestedInFileDrag ({f.path ("Loop.wav")}));

    juce::Component galaxy;
    f.panel.setGalaxyView (&galaxy);
    f.panel.setGalaxyViewActive (true);
    EXPECT_FALSE (f.panel.isInterestedInFileDrag (drag));
    f.panel.setGalaxyViewActive (false);
    f.panel.setGalaxyView (nullptr);
    EXPECT_TRUE (f.panel.isInterestedInFileDrag (drag));

    f.panel.showSmartCollection ("Grooves");
    // A collection is not a folder, so there is nowhere to put the files.
    EXPECT_FALSE (f.panel.isInterestedInFileDrag (drag));
    f.panel.clearFilter();
    // Clearing the filter does not bring the earlier folder back; drops stay refused until a
    // folder is shown again.
    EXPECT_FALSE (f.panel.isInterestedInFileDrag (drag));

    f.panel.showFolderContents (f.target);
    f.panel.fileDragEnter (drag, 0, 0);
    // The folder disappears in the middle of a drag. The next move has to take the highlight away,
    // and the drop must pass nothing on.
    f.target.deleteRecursively();
    f.panel.fileDragMove (drag, 0, 0);
    EXPECT_FALSE (f.panel.isMidiDropHighlighted());
    f.panel.filesDropped (drag, 0, 0);
    EXPECT_TRUE (f.dropped.isEmpty());
}

// A drag that left the window and came back is the application's own copy, not a
// new file: importing it put "Kick_1.mid" duplicates into the library.
TEST (CenterPanelDrop, TheApplicationsOwnDragCopiesAreNotImported)
{
    DropFixture f;
    const auto source = f.source.getChildFile ("Kick.MID");
    // The path comes from the same functions that choose the folders for drag copies, so the test
    // follows if that layout changes.
    const auto keyShifted = DragOperationHandler::copyFolderFor (KeyShiftedCopyWriter::getCacheFolder(), source)
                                .getChildFile ("Kick.MID");
    const auto named = DragOperationHandler::copyFolderFor (DragOperationHandler::getWorkingFolder(), source)
                           .getChildFile ("Kick.MID");
    // This kind of copy lies directly in the temp folder, with no folder of its own to tell it by.
    const auto rightPanelCopy = AppPaths::getUserTempFolder().getChildFile ("Tessaro_Processed_Kick_0123456789abcdef.mid");
    // The copies must really exist, or the drop would refuse them as missing files and prove
    // nothing about their origin.
    ASSERT_TRUE (keyShifted.replaceWithText ("x"));
    ASSERT_TRUE (named.replaceWithText ("x"));
    ASSERT_TRUE (rightPanelCopy.replaceWithText ("x"));

    const juce::StringArray ownCopies (keyShifted.getFullPathName(), named.getFullPathName(),
                                       rightPanelCopy.getFullPathName());
    EXPECT_FALSE (f.panel.isInterestedInFileDrag (ownCopies));
    f.panel.filesDropped (ownCopies, 0, 0);
    EXPECT_TRUE (f.dropped.isEmpty());

    // Beside a real file only the real file goes on.
    f.panel.filesDropped (strings ({keyShifted.getFullPathName(), f.path ("Bass.midi")}), 0, 0);
    EXPECT_EQ (f.dropped, strings ({f.path ("Bass.midi")}));
    // A relative path is not taken for an own copy, even with a MIDI name.
    EXPECT_FALSE (DragOperationHandler::isOwnDragCopy ("relative/Kick.mid"));
}
