/*
 * Drives the cells of the search results table with made-up mouse events and checks what reaches
 * the table's listener, what state the cells keep and which pixels they paint. The tests on
 * CellTest share a table of four rows, and a Recorder turns the table's calls into strings, so one
 * comparison covers kind, arguments, order and number of events. The files of the rows lie in a
 * scratch folder, apart from the last, which is listed but not written. The DragIconButton and
 * StarRatingComponent tests need no table and build their component alone.
 */
#include "TestHelpers.h"
#include "ui/PixelHelpers.h"
#include "library/store/SqliteDatabase.h"
#include "selftest/MidiFixtureKit.h"
#include "table/DragIconButton.h"
#include "table/SearchResultsTable.h"
#include "table/StarRatingComponent.h"
#include "table/TableCellComponents.h"
#include "table/ThumbnailCellComponent.h"
#include "MessageLoopSettle.h"

#include <gtest/gtest.h>

namespace
{
// Without downAt the press point equals the position and the event does not count as a drag. With
// it, at {11, 5} and downAt {5, 5}, the event is a drag of 6 pixels. A negative x in downAt means
// "not given", so a press left of the component cannot be expressed.
juce::MouseEvent mouse (juce::Component& c, juce::Point<int> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                        juce::Point<int> downAt = {-1, -1})
{
    const auto down = downAt.x < 0 ? at : downAt;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), down.toFloat(),
                             juce::Time::getCurrentTime(), 1, at != down);
}

struct Recorder : SearchResultsTable::Listener
{
    // Kept in call order; tests clear it after set-up steps that record events of their own.
    juce::StringArray events;
    void playButtonClicked (int f) override { events.add ("play " + juce::String (f)); }
    void octaveValueChanged (int f, int v) override { events.add ("octave " + juce::String (f) + "=" + juce::String (v)); }
    void thumbnailSeekRequested (float p) override { events.add ("seek " + juce::String (p, 2)); }
    // Pairs paths and ids by index, so both lists must run in the same order. Just the file name
    // is kept, since the scratch folder's path has no place in an expected string.
    void startDragOperation (const juce::StringArray& paths, const juce::Array<int>& ids) override
    {
        juce::StringArray names;
        for (int i = 0; i < paths.size(); ++i)
            names.add (juce::File (paths[i]).getFileName() + "#" + juce::String (ids[i]));
        events.add ("drag " + names.joinIntoString (","));
    }
};

/** A thumbnail source that records requests. */
struct FakeThumbnails : TableThumbnailSource
{
    bool ready = true;
    // Null unless a test sets it, which makes each lookup a cache miss.
    juce::Image image;
    juce::StringArray requests;

    bool isInitialised() const override { return true; }
    bool isReady() const override { return ready; }
    juce::Image getCachedImage (int, const juce::String&) override { return image; }
    void requestImage (int id, const juce::String&) override { requests.add (juce::String (id)); }
    float getPlaybackProgress (int, const juce::String&) override { return -1.0f; }
    void clearAllThumbnails() override {}
};

// Row i holds the file with id i + 1, so a test can tell which of the two an event carries: "play
// 1" names row 1, whose id is 2, while "f2.mid#3" in a drag names id 3.
class CellTest : public ::testing::Test
{
protected:
    TestHelpers::ScratchFolder scratch;
    SearchResultsTable table;
    Recorder recorder;

    void SetUp() override
    {
        table.setBounds (0, 0, 1600, 600);
        table.setVisible (true);
        table.addListener (&recorder);

        juce::Array<MidiFileInfo> files;
        juce::Array<int> rows;

        for (int i = 0; i < 4; ++i)
        {
            MidiFileInfo info;
            info.id = i + 1;
            info.fileName = "f" + juce::String (i) + ".mid";
            info.filePath = (scratch / info.fileName).getFullPathName();
            // Gives unselected rows their type colour in random set mode, which the row background
            // test relies on.
            info.midiClassification = "drums";
            files.add (info);
            rows.add (i);

            if (i != 3) // file 3 was deleted
            {
                juce::MidiMessageSequence s;
                MidiFixtureKit::addNote (s, 1, 60, 0, 480);
                // Links the note-on with its note-off before the sequence is written.
                s.updateMatchedPairs();
                MidiFixtureKit::writeTracks (juce::File (info.filePath), {s});
            }
        }

        table.setDirectFileListAndFilter (files, rows, true);
    }
};
} // namespace

TEST_F (CellTest, PlayCellStartsOnlyOnAReleaseInsideAfterALeftPress)
{
    PlayButtonCellComponent cell (table, 1);
    cell.setBounds (0, 0, 40, 45);

    cell.mouseDown (mouse (cell, {20, 20}, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (cell.isPressed);

    cell.mouseDown (mouse (cell, {20, 20}));
    // The press is also noted in the table, not just in the cell, so a release has to clear it
    // there too.
    EXPECT_TRUE (table.playButtonPressActive);
    // x 60 lies outside the 40 pixel wide cell: the release ends the press but plays nothing.
    cell.mouseUp (mouse (cell, {60, 20}));
    EXPECT_FALSE (table.playButtonPressActive);
    EXPECT_TRUE (recorder.events.isEmpty());

    cell.mouseDown (mouse (cell, {20, 20}));
    cell.mouseUp (mouse (cell, {21, 20}));
    EXPECT_EQ (recorder.events, juce::StringArray ({"play 1"}));
}

TEST_F (CellTest, OctaveCellStepsWithinItsRange)
{
    OctaveCellComponent cell (table, 2);
    cell.setBounds (0, 0, 80, 45);
    // triggerClick posts a message instead of clicking at once, so no event exists until the
    // message loop runs in settle.
    cell.plusButton.triggerClick();
    cell.plusButton.triggerClick();
    TestHelpers::settle (20);
    EXPECT_EQ (recorder.events, juce::StringArray ({"octave 2=1", "octave 2=2"}));
    EXPECT_EQ (cell.valueLabel.getText(), "+2");

    // The value is set directly and updateDisplay then derives the button states from it. At 4
    // there is no step up, at -4 none down; the other direction stays open.
    cell.octaveValue = 4;
    cell.updateDisplay();
    EXPECT_FALSE (cell.plusButton.isEnabled());
    EXPECT_TRUE (cell.minusButton.isEnabled());
    cell.octaveValue = -4;
    cell.updateDisplay();
    EXPECT_FALSE (cell.minusButton.isEnabled());
    EXPECT_EQ (cell.valueLabel.getText(), "-4");
}

TEST_F (CellTest, NotesTooltipOnlyForLongTexts)
{
    NotesEditorCellComponent cell (table, 0);
    // 30 characters is the longest text without a tooltip; at 31 the tooltip carries the whole
    // text.
    cell.setNotesText (juce::String::repeatedString ("a", 30));
    EXPECT_TRUE (cell.getTooltip().isEmpty());
    cell.setNotesText (juce::String::repeatedString ("a", 31));
    EXPECT_EQ (cell.getTooltip().length(), 31);
    // Longer notes are cut to 500 characters when set.
    cell.setNotesText (juce::String::repeatedString ("b", 600));
    EXPECT_EQ (cell.notesText.length(), 500);
}

TEST_F (CellTest, ALongNoteShowsItsBeginning)
{
    // 12 + 30 * 12 = 372 characters: far wider than the cell, yet below the 500 at which notes are
    // cut.
    const auto note = "begins here " + juce::String::repeatedString ("and goes on ", 30);
    // Asks the editor which character is drawn just inside its left indent. 0 means the view is
    // not scrolled; a view left at the end of the text would give a higher index.
    const auto firstShown = [] (NotesEditorCellComponent& cell) {
        auto& editor = *cell.editor;
        return editor.getTextIndexAt (editor.getLeftIndent() + 1, editor.getHeight() / 2);
    };

    // Shown in a cell already laid out, in one laid out afterwards, and after typing.
    NotesEditorCellComponent laidOut (table, 0);
    laidOut.setSize (200, 45);
    laidOut.setNotesText (note);
    EXPECT_EQ (firstShown (laidOut), 0);

    NotesEditorCellComponent sizedLater (table, 0);
    sizedLater.setNotesText (note);
    sizedLater.setSize (200, 45);
    EXPECT_EQ (firstShown (sizedLater), 0);

    laidOut.editor->setText ("", false);
    // Inserting leaves the caret behind the last character, which scrolls the view to the end. The
    // focus handler, called directly here, has to bring the beginning back.
    laidOut.editor->insertTextAtCaret (note);
    laidOut.textEditorFocusLost (*laidOut.editor);
    EXPECT_EQ (firstShown (laidOut), 0);
}

TEST_F (CellTest, ThumbnailCellRequestsOnlyWhenReadyAndSeeksOnlyThePlayingFile)
{
    FakeThumbnails thumbnails;
    table.setThumbnailSource (&thumbnails);
    ThumbnailCellComponent cell (table, 1);
    cell.setBounds (0, 0, 150, 45);
    // Routes a seek through the table, so that it shows up in the recorder.
    cell.onSeek = [this] (float p) { table.notifyThumbnailSeek (p); };

    // No library id (no database): placeholder, no request.
    PixelHelpers::paint (cell);
    EXPECT_TRUE (thumbnails.requests.isEmpty());

    // In the library: a cache miss asks for the image, but not while clearing.
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (scratch / "library.db"));
    WatchedFolder watched;
    watched.folderPath = scratch.get().getFullPathName();
    // Stored in row order, so the rows' ids are their library ids, as in a real list.
    const int folderId = db.addWatchedFolder (watched);
    // Ends up as the id of the last record added, that of row 1, the row the cell shows.
    int id = 0;
    for (int row : {0, 1})
    {
        MidiFileRecord record;
        record.filePath = table.getFileInfoForRow (row)->filePath;
        record.fileName = juce::File (record.filePath).getFileName();
        record.watchedFolderId = folderId;
        id = db.addFile (record);
    }
    ASSERT_EQ (id, table.getFileInfoForRow (1)->id);
    table.setDatabase (&db);

    // The row now has a library id and the image is still missing, so readiness alone decides
    // whether a request is made.
    thumbnails.ready = false;
    PixelHelpers::paint (cell);
    EXPECT_TRUE (thumbnails.requests.isEmpty());
    thumbnails.ready = true;
    PixelHelpers::paint (cell);
    EXPECT_EQ (thumbnails.requests, juce::StringArray ({juce::String (id)}));

    cell.mouseDown (mouse (cell, {0, 10}));
    EXPECT_TRUE (recorder.events.isEmpty()) << "not the playing file";

    // Makes row 1 the playing file. The call records a "play" event itself, hence the clear before
    // the clicks.
    table.notifyPlayButtonClicked (1);
    recorder.events.clear();
    cell.mouseDown (mouse (cell, {0, 10}));
    // The cell is 150 wide and x 140 falls on the drag handle, so this press must not seek. The
    // one event expected comes from x 0, the start of the file.
    cell.mouseDown (mouse (cell, {140, 10})); // the handle's strip
    EXPECT_EQ (recorder.events, juce::StringArray ({"seek 0.00"}));
    // The table belongs to the fixture and outlives this test's source and database, so both
    // pointers are taken back before the locals go.
    table.setThumbnailSource (nullptr);
    table.setDatabase (nullptr);
    db.closeDatabase();
}

TEST_F (CellTest, DragHandleDragsTheSelectionPlusItsRowAndSkipsMissingFiles)
{
    juce::SparseSet<int> rows;
    // The end of a range is exclusive: {2, 4} holds two rows.
    rows.addRange ({2, 4}); // rows 2 and 3 (file 3 is missing)
    table.setSelectedRows (rows, juce::dontSendNotification);
    // Gives row 0 an octave shift, which must show in the name of the dragged file, "f0 -1
    // octave.mid", while its id stays 1.
    table.onOctaveValueChanged (0, -1);
    recorder.events.clear();

    // Row 0 is outside the selection and joins it, making rows 0, 2 and 3. Row 3 has no file on
    // disk and drops out, which leaves ids 1 and 3.
    table.startDragFromRow (0);
    ASSERT_EQ (recorder.events.size(), 1);
    EXPECT_EQ (recorder.events[0], "drag f0 -1 octave.mid#1,f2.mid#3");
    EXPECT_TRUE (table.isRowSelected (0));
}

TEST (DragIconButton, StartsOncePerPressFromSixPixels)
{
    int started = 0;
    DragIconButton button ([&started] { ++started; });
    button.setBounds (0, 0, 24, 24);
    button.mouseDown (mouse (button, {5, 5}));
    // From x 5 to 10 is 5 pixels, one short of a drag. The next event, at 11, reaches 6 and starts
    // it; the one at 20 belongs to the same press and must not start another.
    button.mouseDrag (mouse (button, {10, 5}, juce::ModifierKeys::leftButtonModifier, {5, 5}));
    EXPECT_EQ (started, 0);
    button.mouseDrag (mouse (button, {11, 5}, juce::ModifierKeys::leftButtonModifier, {5, 5}));
    button.mouseDrag (mouse (button, {20, 5}, juce::ModifierKeys::leftButtonModifier, {5, 5}));
    EXPECT_EQ (started, 1);
    // A new press arms the button again, and 7 pixels straight down count as well as sideways
    // movement.
    button.mouseDown (mouse (button, {5, 5}));
    button.mouseDrag (mouse (button, {5, 12}, juce::ModifierKeys::leftButtonModifier, {5, 5}));
    EXPECT_EQ (started, 2);
}

TEST (StarRatingComponent, ClicksSetClearAndReport)
{
    StarRatingComponent stars;
    stars.setSize (120, 24);
    EXPECT_EQ (stars.getStarSize(), 24);

    std::vector<int> reported;
    stars.onRatingChanged = [&reported] (int r) { reported.push_back (r); };

    // Each star takes 24 pixels, so x 60 hits index 60 / 24 = 2, the third star. Clicking the star
    // that equals the rating clears it: 3 becomes 0. x 200 is beyond the five stars (120 pixels)
    // and also clears, but reports nothing when the rating is 0 already.
    const struct
    {
        int rating, x;
        int expected; // -1: nothing reported
    } cases[] = {{3, 60, 0}, {3, 110, 5}, {0, 200, -1}, {2, 200, 0}, {0, 0, 1}};

    for (const auto& c : cases)
    {
        reported.clear();
        stars.setRating (c.rating);
        stars.mouseDown (mouse (stars, {c.x, 5}));
        if (c.expected < 0)
            EXPECT_TRUE (reported.empty()) << c.rating << "@" << c.x;
        else
            EXPECT_EQ (reported, std::vector<int> ({c.expected})) << c.rating << "@" << c.x;
    }

    reported.clear();
    stars.setRating (2);
    // A rating above 5 is ignored, not clamped, and setting a rating from code does not call
    // onRatingChanged.
    stars.setRating (6);
    EXPECT_EQ (stars.getRating(), 2);
    EXPECT_TRUE (reported.empty());

    // 4 pixels shared by five stars round down to a size of 0, which a click position cannot be
    // divided by.
    stars.setSize (4, 24);
    EXPECT_EQ (stars.getStarSize(), 0);
    stars.mouseDown (mouse (stars, {1, 1}));
    EXPECT_EQ (stars.getRating(), 0) << "with no slots a click counts as beside the stars";
}

TEST (StarRatingComponent, HoverPaintsUpToTheHoveredStar)
{
    StarRatingComponent stars;
    stars.setSize (120, 24);
    stars.setRating (0);
    // Hover counts from 0: 30 / 24 = 1 is the second star.
    stars.mouseMove (mouse (stars, {30, 10}));
    EXPECT_EQ (stars.getHoveredStar(), 1);

    const auto image = PixelHelpers::paint (stars);
    // The points tested are star centres: 24 * 1 + 12 = 36 for the second, 12 for the first, 60
    // for the third.
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (36, 12), 0xffffa500, 20));
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (12, 12), 0xffffa500, 20));
    EXPECT_EQ (image.getPixelAt (60, 12).getAlpha(), 0) << "third star only outlined";

    stars.mouseExit (mouse (stars, {200, 10}));
    EXPECT_EQ (stars.getHoveredStar(), -1);
}

// A click its owner takes back (the library refused it) shows the rating set, not the
// hovered stars still under the pointer.
TEST (StarRatingComponent, ARatingTakenBackAfterAClickShowsAsSet)
{
    StarRatingComponent stars;
    stars.setSize (120, 24);
    stars.setRating (2);
    // Runs while mouseDown is still working, so nothing after the callback may put the clicked
    // rating back.
    stars.onRatingChanged = [&stars] (int) { stars.setRating (2); };
    stars.mouseMove (mouse (stars, {110, 10}));
    stars.mouseDown (mouse (stars, {110, 10}));

    EXPECT_EQ (stars.getRating(), 2);
    const auto image = PixelHelpers::paint (stars);
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (36, 12), 0xffffd700, 20)) << "the second star filled";
    EXPECT_EQ (image.getPixelAt (108, 12).getAlpha(), 0) << "the fifth, under the pointer, only outlined";

    // One pixel further is still the fifth star (111 / 24 = 4), so hovering has to resume on
    // movement within a star, not just on a change of star.
    stars.mouseMove (mouse (stars, {111, 10}));
    EXPECT_EQ (stars.getHoveredStar(), 4) << "the pointer moving shows the hover again";
}

TEST_F (CellTest, RowBackgroundsFollowSelectionAndRandomSetMode)
{
    // Paints one row's background into a small transparent image and samples its middle.
    auto rowColour = [this] (int row, bool selected) {
        juce::Image image (juce::Image::ARGB, 10, 10, true);
        juce::Graphics g (image);
        table.paintRowBackground (g, row, 10, 10, selected);
        return image.getPixelAt (5, 5);
    };

    EXPECT_TRUE (PixelHelpers::near (rowColour (1, true), 0xff1e2830));
    EXPECT_NE (rowColour (0, false), rowColour (1, false)) << "odd rows tinted";

    table.randomSetMode = true;
    table.randomSetReferenceRow = 0;
    EXPECT_TRUE (PixelHelpers::near (rowColour (0, false), 0xff2a2520));
    // Selection outranks the type colour: row 2 shows the latter once it is unselected.
    EXPECT_TRUE (PixelHelpers::near (rowColour (2, true), 0xff1e2830));
    EXPECT_TRUE (PixelHelpers::near (rowColour (2, false), 0xff2a2025)) << "the drums type colour";
    // Rows 8 and 9 lie beyond the four files. Row 9 is odd but gets no tint.
    EXPECT_EQ (rowColour (9, false), rowColour (8, false)) << "no record: plain background, no tint";
}
