/*
 * Drives a whole MainComponent over a three-song scratch library and checks the MidiStack drawer
 * at the foot of its right side: its size, its row boxes and what a table drag leaves in a cell.
 * Each test writes the library first, then builds the window, and pumps the message loop until
 * animation, loading or list reading is done before it reads state. Two tests work with real
 * pointer events through the window, while one records the drag and hands it to the drawer itself.
 * Pointers and references taken from the window are good only until content.reset().
 */
#include "MainComponentFixture.h"
#include "app/ComponentIntegrator.h"
#include "app/MainWindow.h"
#include "app/MidiStackDrawerHost.h"
#include "panels/CenterPanel.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanelScroller.h"
#include "playback/AudioOutputManager.h"
#include "stack/MidiStackCoordinator.h"
#include "stack/MidiStackGeometry.h"
#include "stack/view/DrawerTestSupport.h"

#include <vector>

namespace
{
/** The window with the framework drag replaced by a record of what it would carry. */
struct DragRecordingMainComponent : MainComponent
{
    // Takes the drag without passing it on, so no framework drag starts and no pointer needs to be
    // held down. The test builds the drop from the recorded description.
    void beginLibraryDrag (const juce::var& description, const juce::Image&) override { descriptions.add (description); }
    juce::Array<juce::var> descriptions;
};

class MainComponentDrawerTest : public MainComponentFixture
{
protected:
    // Dereferences the drawer's host, so the window must have made one; the first test asserts
    // that before it calls this.
    static MidiStackComponent& drawerOf (MainComponent& content) { return content.midiStackDrawer->component(); }
    // Refers into the live grid, so a later clearCell or drop shows through the reference. Copy
    // the cell to keep its earlier values. Row and column are zero-based and not checked here.
    static const MidiStack::Cell& cellOf (MainComponent& content, int row, int column)
    {
        return content.midiStackCoordinator->model.grid[(size_t) row][(size_t) column];
    }
};
} // namespace

TEST_F (MainComponentDrawerTest, TheDefaultWindowShowsTheBarAndOpensTheDrawerWideEnoughToUse)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    content->setSize (MainWindow::getFirstStartSize().getWidth(), MainWindow::getFirstStartSize().getHeight());
    settle();
    ASSERT_NE (content->midiStackDrawer, nullptr);
    auto& panel = *content->rightPanel;
    auto& drawer = drawerOf (*content);
    // Copied while the drawer is closed, so it keeps the closed position after the panel widens.
    // The 356 is the width the end of the test expects back.
    const auto rightSide = content->rightPanelScroller->getBounds();
    ASSERT_EQ (rightSide.getWidth(), 356);

    // The foot of the right side, just above the status bar, is the drawer bar.
    DrawerTest::PeerPointer pointer (*content);
    pointer.click ({rightSide.getCentreX(), rightSide.getBottom() - 22});
    ASSERT_TRUE (panel.midiStackVisible);

    // Open, the right side widens to the drawer's width, taken from the left panel: the
    // centre still reads its whole header and the Name column.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return drawer.getWidth() >= MidiStackGeometry::comfortableWidth && panel.getMidiStackAnimProgress() >= 1.0f; }));
    // The left panel pays for the widening, but must keep at least 200 pixels.
    EXPECT_GE (content->leftPanel->getWidth(), 200);
    EXPECT_GE (content->centerPanel->getWidth(), CenterPanel::fullHeaderWidth);
    // The right edge stays at the window's edge, so the extra width can only grow leftwards.
    EXPECT_EQ (content->rightPanelScroller->getRight(), MainWindow::getFirstStartSize().getWidth());

    // Every control of the drawer lies inside it, and each cell holds a dozen characters of a name.
    for (auto* child : drawer.getChildren())
        if (child->isVisible())
        {
            // A child's bounds are in its parent's coordinates, the same as the drawer's local
            // bounds, so the two compare without conversion.
            EXPECT_TRUE (drawer.getLocalBounds().contains (child->getBounds())) << child->getBounds().toString();
        }
    // Built from the drawer's size after the animation wait; any earlier it would measure a width
    // still on its way.
    const MidiStackGeometry g (drawer.getWidth(), drawer.getHeight());
    const juce::Font nameFont (10.5f, juce::Font::bold);
    // Twelve characters must fit in the cell width less 20 pixels: a cell 100 wide would leave 80
    // for the text.
    EXPECT_LE (nameFont.getStringWidthFloat ("Bassline 042"), (float) (g.cellWidth - 8 - 12)) << "the name pill";
    // getRight() is the first x past the button, so strictly less means at least one free pixel: a
    // button ending at 20 needs a grip starting at 21 or later.
    EXPECT_LT (g.cellPlayButton (0, 0).getRight(), g.cellDragHandle (0, 0).getX()) << "play button and grip apart";
    EXPECT_FALSE (g.columnNameText (3).isEmpty()) << "the column letters show";

    // Closed again (the drawer's arrow), the right side has the user's width back.
    pointer.click (content->getLocalPoint (&drawer, juce::Point<int> (drawer.getWidth() - 10, 10)));
    // The flag must change with the click itself, while the width is waited for because it follows
    // over time.
    EXPECT_FALSE (panel.midiStackVisible);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->rightPanelScroller->getWidth() == 356; }));
    EXPECT_TRUE (content->rightPanelScroller->getDrawerBar().isVisible());

    // Ends the window before the body does, so that settle can still run what its end left on the
    // message queue.
    content.reset();
    settle();
}

TEST_F (MainComponentDrawerTest, TheOpenDrawersRowBoxesFollowTheOutputAndNameTheFamiliesAsThePanelDoes)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    content->setSize (MainWindow::getFirstStartSize().getWidth(), MainWindow::getFirstStartSize().getHeight());
    settle();
    ASSERT_NE (content->audioOutputManager, nullptr);
    auto& output = *content->audioOutputManager;
    auto& panel = *content->rightPanel;
    auto& drawer = drawerOf (*content);
    panel.toggleMidiStack();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return panel.midiStackVisible && panel.getMidiStackAnimProgress() >= 1.0f; }));

    // The row boxes, told apart by what they choose.
    const auto boxes = [&drawer] (const juce::String& tooltip) {
        // Hidden boxes are collected too, since their visibility is what the test checks. The
        // drawer keeps ownership, and the order is that of its children, which the checks below
        // read as row order.
        std::vector<juce::ComboBox*> found;
        for (auto* child : drawer.getChildren())
            if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && box->getTooltip() == tooltip)
                found.push_back (box);
        return found;
    };
    // Collected once, before the first switch: the same box objects must live through every change
    // of output, being shown and hidden, not rebuilt.
    const auto channels = boxes ("MIDI Channel (1-16)");
    const auto instruments = boxes ("GM Instrument");
    // Asserted, not just expected, because the loops below index rows 0 to 3.
    ASSERT_EQ (channels.size(), 4u);
    ASSERT_EQ (instruments.size(), 4u);

    // The output switched while the drawer stays open.
    const struct
    {
        AudioOutputManager::OutputMode mode;
        // What all four boxes of a kind must show in that mode. SystemSynth comes twice, so the
        // instrument boxes are also checked on their return after Plugin and Drumkit hid them.
        bool channelsShown, instrumentsShown;
    } cases[] = {
        {AudioOutputManager::SystemSynth, false, true},
        {AudioOutputManager::Plugin, true, false},
        {AudioOutputManager::Drumkit, false, false},
        {AudioOutputManager::SystemSynth, false, true},
        {AudioOutputManager::InternalSynth, false, false},
    };
    for (const auto& c : cases)
    {
        const auto name = AudioOutputManager::getOutputModeName (c.mode);
        output.setOutputMode (c.mode);
        // The mode alone is not enough: the system synth may still be loading when it already
        // reads as chosen.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return output.getOutputMode() == c.mode && ! output.isSystemSynthLoading(); })) << name;
        settle();
        for (int r = 0; r < 4; ++r)
        {
            EXPECT_EQ (channels[(size_t) r]->isVisible(), c.channelsShown) << name << ", row " << r;
            EXPECT_EQ (instruments[(size_t) r]->isVisible(), c.instrumentsShown) << name << ", row " << r;
        }
    }

    // One name per family in every instrument menu of the window.
    const juce::StringArray families{"Piano", "Chromatic Perc", "Organ", "Guitar", "Bass", "Strings",
                                     "Ensemble", "Brass", "Reed", "Pipe", "Synth Lead", "Synth Pad",
                                     "Synth FX", "Ethnic", "Percussive", "Sound FX"};
    const auto familiesOf = [] (juce::ComboBox& box) {
        juce::StringArray names;
        // The iterator stays on the top level by default, so the entries inside a family's submenu
        // are not visited. An item without a submenu is no family and is skipped.
        for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
            if (it.getItem().subMenu != nullptr)
                names.add (it.getItem().text);
        return names;
    };
    // The arrays compare by content and order, so a family renamed or moved in one menu fails
    // here.
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ (familiesOf (*instruments[(size_t) r]), families) << "drawer row " << r;
    EXPECT_EQ (familiesOf (panel.getInstrumentCombo()), families) << "right panel";

    content.reset();
    settle();
}

TEST_F (MainComponentDrawerTest, ADragFromTheTableKeepsTheLibraryLinkAsSendToStackDoes)
{
    makeSongLibrary();
    auto content = std::make_unique<DragRecordingMainComponent>();
    content->setSize (1200, 800);
    settle();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->resultsTable->getNumRows() > 0; }));
    const auto* info = content->resultsTable->getFileInfoForRow (0);
    ASSERT_NE (info, nullptr);
    // Copied out, so the test no longer depends on the table's row record.
    const auto path = info->filePath;

    // Send to MidiStack fills a free cell.
    ASSERT_TRUE (content->componentIntegrator->onSendToMidiStack != nullptr);
    content->componentIntegrator->onSendToMidiStack (path);
    // A copy, not a reference: the cell filled may be (1, 2) itself, which is cleared below.
    // Should several cells be filled, the last in row order is taken.
    MidiStack::Cell sent;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (cellOf (*content, r, c).state == 1)
                sent = cellOf (*content, r, c);
    ASSERT_EQ (sent.state, 1);
    ASSERT_GT (sent.dbId, 0);
    // Emptied so that a filled state found there later can only come from the drop.
    content->midiStackCoordinator->model.clearCell (1, 2);

    // The same row dragged from the table onto cell (1, 2).
    content->resultsTable->startDragFromRow (0);
    ASSERT_EQ (content->descriptions.size(), 1);
    auto& drawer = drawerOf (*content);
    // The drawer is never opened in this test, so it is sized by hand to give its cells an area to
    // drop on.
    drawer.setSize (MidiStackGeometry::comfortableWidth, 500);
    // The position is in the drawer's own coordinates, as a drop target expects it.
    const juce::DragAndDropTarget::SourceDetails details (content->descriptions[0], content->resultsTable.get(), drawer.getCellBounds (1, 2).getCentre());
    ASSERT_TRUE (drawer.isInterestedInDragSource (details));
    drawer.itemDropped (details);
    settle();

    const auto& dropped = cellOf (*content, 1, 2);
    ASSERT_EQ (dropped.state, 1);
    // The id sent was asserted above zero, so this cannot pass on two cells that both lack a link.
    EXPECT_EQ (dropped.dbId, sent.dbId);
    EXPECT_EQ (dropped.key, sent.key);
    EXPECT_EQ (dropped.tempo, sent.tempo);
    // Calling an empty std::function throws, so it is checked before the call.
    ASSERT_TRUE (drawer.canRevealInLibrary != nullptr);
    EXPECT_TRUE (drawer.canRevealInLibrary (dropped.dbId, dropped.filePath)) << "Reveal in Library";

    content.reset();
    settle();
}

TEST_F (MainComponentDrawerTest, ALibraryDragOverTheWindowStaysInsideItAndDropsWithTheLibraryLink)
{
    makeSongLibrary();
    auto content = std::make_unique<MainComponent>();
    content->setSize (1200, 800);
    settle();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return content->resultsTable->getNumRows() > 0; }));
    const auto* info = content->resultsTable->getFileInfoForRow (0);
    ASSERT_NE (info, nullptr);
    const int libraryId = info->id;
    // Rules out a default id, which an unlinked cell could match by chance.
    ASSERT_GT (libraryId, 0);

    DrawerTest::PeerPointer pointer (*content);
    auto& panel = *content->rightPanel;
    auto& drawer = drawerOf (*content);
    const auto rightSide = content->rightPanelScroller->getBounds();
    pointer.click ({rightSide.getCentreX(), rightSide.getBottom() - 22});
    // The width is waited for as well, because the cell bounds used below come from the drawer's
    // layout.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return panel.getMidiStackAnimProgress() >= 1.0f && drawer.getWidth() > 0; }));
    content->midiStackCoordinator->model.clearCell (1, 2);

    // A press on the table, then the drag of its first row.
    const auto table = content->resultsTable->getBoundsInParent();
    // A point 330 right and 60 down from the table's corner, taken from the coordinates of the
    // table's parent to those of the window, which the pointer uses.
    const auto start = content->getLocalPoint (content->resultsTable->getParentComponent(), table.getPosition() + juce::Point<int> (330, 60));
    pointer.move (start);
    pointer.down (start);
    // JUCE starts a drag only while a mouse source is already dragging, so the press and this
    // small move must come before startDragFromRow.
    pointer.dragTo (start + juce::Point<int> (6, 0));
    content->resultsTable->startDragFromRow (0);
    ASSERT_TRUE (content->isDragAndDropActive());

    // Wherever the pointer lingers in the window, the framework finds the window under
    // it; finding nothing there is what starts a drag to another application.
    const auto cell = content->getLocalPoint (&drawer, drawer.getCellBounds (1, 2).getCentre());
    // Three stops: over the table's side, just left of the target cell, then its centre, which has
    // to come last because the button is released there.
    for (const auto p : {start + juce::Point<int> (40, 80), cell + juce::Point<int> (-30, 0), cell})
    {
        pointer.dragTo (p);
        // findComponentAt takes screen coordinates, hence the conversion.
        EXPECT_NE (juce::Desktop::getInstance().findComponentAt (content->localPointToGlobal (p)), nullptr) << p.toString();
    }
    pointer.up (cell);
    settle();

    const auto& dropped = cellOf (*content, 1, 2);
    ASSERT_EQ (dropped.state, 1);
    EXPECT_EQ (dropped.dbId, libraryId) << "the drop keeps the library link";

    content.reset();
    settle();
}
