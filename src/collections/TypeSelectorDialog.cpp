/*
 * Lets the user set the types of one or more files at once through a list of three-state rows. The
 * constructor counts how many files carry each type and derives every row's state from that: 0 for
 * off, 1 for on, 2 for some files only. Clicks change only these states; the files' own
 * classifications stay untouched and are read again when OK computes the result. The row for no
 * type has an empty id and must stay last, as computing the result looks for it there.
 */
#include "TypeSelectorDialog.h"

#include "midi/MidiClassification.h"

namespace
{
// An empty classification gives no pieces. Pieces are not trimmed and are compared whole and by
// case, so an id that is merely part of another one does not match.
juce::StringArray piecesOf (const juce::String& classification)
{
    juce::StringArray pieces;
    pieces.addTokens (classification, ";", "");
    return pieces;
}
} // namespace

// Members are initialised in the order of their declaration, so files has to be declared before
// fileCount, which reads its size.
TypeSelectorDialog::TypeSelectorDialog (FileTypes filesAndTypes)
    : files (std::move (filesAndTypes)), fileCount ((int) files.size())
{
    // Rows keep the order of getAllTypes(), because paint() uses a row's index to find its badge
    // text there.
    for (const auto& type : MidiClassification::getAllTypes())
    {
        TypeRow row{type.id, type.displayName, type.accentColour, 0, 0};
        for (const auto& file : files)
            if (piecesOf (file.second).contains (type.id))
                ++row.count;
        rows.push_back (row);
    }

    TypeRow none{{}, "None (-)", 0xff555555, 0, 0};
    for (const auto& file : files)
        if (file.second.isEmpty())
            ++none.count;
    rows.push_back (none);

    // With 4 files, a count of 4 gives 1, a count of 2 gives 2 and a count of 0 gives 0. Zero is
    // tested first, so with no files at all the rows start off and not on.
    for (auto& row : rows)
        row.state = row.count == 0 ? 0 : (row.count == fileCount ? 1 : 2);

    clearButton = std::make_unique<juce::TextButton> ("Clear");
    cancelButton = std::make_unique<juce::TextButton> ("Cancel");
    okButton = std::make_unique<juce::TextButton> ("OK");
    for (auto* button : {clearButton.get(), cancelButton.get(), okButton.get()})
        addAndMakeVisible (button);

    // Also switches the "None" row off. OK then still gives every file an empty classification, as
    // no row adds a type.
    clearButton->onClick = [this] {
        for (auto& row : rows)
            row.state = 0;
        repaint();
    };
    cancelButton->onClick = [this] { closeWindow(); };
    okButton->onClick = [this] { apply(); };

    // Comes last because setting the size calls resized(), which needs the buttons to exist.
    setSize (260, 370);
}

TypeSelectorDialog::~TypeSelectorDialog() = default;

juce::String TypeSelectorDialog::titleFor (int numFiles)
{
    return numFiles >= 2 ? "Set Type for " + juce::String (numFiles) + " Files" : juce::String ("Set Type");
}

void TypeSelectorDialog::launch (std::unique_ptr<TypeSelectorDialog> dialog, std::function<void (FileTypes)> onApply)
{
    dialog->onApply = std::move (onApply);
    // Read before release() below, which hands the dialog to the window and leaves the pointer
    // null.
    const auto title = titleFor (dialog->fileCount);
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (dialog.release());
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colours::lightgrey;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

int TypeSelectorDialog::rowAt (juce::Point<int> position) const
{
    // Must come before the division: it rounds towards zero, so a point just above the first row
    // would otherwise count as row 0. Points below the last row, such as the button strip, also
    // give -1.
    if (position.y < headerHeight)
        return -1;
    const int row = (position.y - headerHeight) / rowHeight;
    return row < (int) rows.size() ? row : -1;
}

// A partial row turns on at the first click and off at the next; it never becomes partial again.
// Turning "None" on switches all other rows off, while turning a type on switches off only "None".
// An index of -1, from a click beside the rows, is ignored.
void TypeSelectorDialog::toggleRow (int index)
{
    if (index < 0 || index >= (int) rows.size())
        return;

    auto& row = rows[(size_t) index];
    if (row.state == 1)
    {
        row.state = 0;
    }
    else
    {
        row.state = 1;
        const bool isNone = row.typeId.isEmpty();
        for (auto& other : rows)
            if (&other != &row && (isNone || other.typeId.isEmpty()))
                other.state = 0;
    }
    repaint();
}

// A row that is on goes to every file, and a partial one only to files that had it already. With A
// on and B partial, files holding "B" and "" become "A;B" and "A". Types are joined in row order,
// not in the file's own. A partial "None" adds nothing, so untyped files stay untyped unless a
// type is on.
TypeSelectorDialog::FileTypes TypeSelectorDialog::computeResult() const
{
    const bool none = ! rows.empty() && rows.back().typeId.isEmpty() && rows.back().state == 1;

    FileTypes result;
    for (const auto& [id, classification] : files)
    {
        juce::StringArray types;
        if (! none)
        {
            const auto own = piecesOf (classification);
            for (const auto& row : rows)
                if (row.typeId.isNotEmpty() && (row.state == 1 || (row.state == 2 && own.contains (row.typeId))))
                    types.add (row.typeId);
        }
        result.emplace_back (id, types.joinIntoString (";"));
    }
    return result;
}

void TypeSelectorDialog::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition());
    if (row != hoveredRow)
    {
        hoveredRow = row;
        repaint();
    }
}

void TypeSelectorDialog::mouseExit (const juce::MouseEvent&)
{
    hoveredRow = -1;
    repaint();
}

void TypeSelectorDialog::mouseUp (const juce::MouseEvent& e)
{
    // On release JUCE still reports the button that was let go, so this lets left clicks through.
    if (! e.mods.isLeftButtonDown())
        return;
    toggleRow (rowAt (e.getPosition()));
}

void TypeSelectorDialog::closeWindow()
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void TypeSelectorDialog::apply()
{
    // Result and callback are taken as local copies first, since closing leads to the deletion of
    // the window and of this dialog with it. The posted call captures only those copies, never
    // this, and runs after the current event is done.
    auto result = computeResult();
    auto callback = onApply;
    closeWindow();
    if (callback)
        juce::MessageManager::callAsync ([callback, result] { callback (result); });
}

void TypeSelectorDialog::paint (juce::Graphics& g)
{
    const int width = getWidth();
    g.fillAll (juce::Colour (0xff2b2b2b));

    g.setColour (juce::Colour (0xff323232));
    g.fillRect (0, 0, width, headerHeight);
    g.setColour (juce::Colour (0xff3a3a3a));
    g.fillRect (0, headerHeight - 1, width, 1);
    g.setColour (juce::Colour (0xffdddddd));
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (titleFor (fileCount), juce::Rectangle<int> (14, 0, width - 28, headerHeight), juce::Justification::centredLeft, true);

    const auto& types = MidiClassification::getAllTypes();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const int top = headerHeight + rowHeight * (int) i;

        if ((int) i == hoveredRow)
        {
            g.setColour (juce::Colour (0xff3a3a3a));
            g.fillRect (0, top, width, rowHeight);
        }

        const juce::Rectangle<float> box (14.0f, (float) top + 7.0f, 16.0f, 16.0f);
        g.setColour (juce::Colour (0xff1e1e1e));
        g.fillRoundedRectangle (box, 3.0f);
        if (row.state == 1)
        {
            g.setColour (juce::Colour (0xff4a90d9));
            g.fillRoundedRectangle (box, 3.0f);
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (12.0f, juce::Font::bold));
            // The sign lies outside ASCII, so it has to go through fromUTF8(); the plain char
            // constructor of juce::String expects ASCII.
            g.drawText (juce::String::fromUTF8 ("\xe2\x9c\x93"), box, juce::Justification::centred, false);
        }
        else if (row.state == 2)
        {
            g.setColour (juce::Colour (0xff4a90d9));
            g.drawRoundedRectangle (box, 3.0f, 1.5f);
            g.setFont (juce::Font (14.0f, juce::Font::bold));
            g.drawText (juce::String::fromUTF8 ("\xe2\x80\x93"), box, juce::Justification::centred, false);
        }
        else
        {
            g.setColour (juce::Colour (0xff666666));
            g.drawRoundedRectangle (box, 3.0f, 1.5f);
        }

        const juce::Rectangle<float> badge (40.0f, (float) top + 6.0f, 48.0f, 18.0f);
        g.setColour (juce::Colour (row.colour));
        g.fillRoundedRectangle (badge, 3.0f);
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        if (row.typeId.isNotEmpty())
        {
            g.setColour (juce::Colours::white);
            // The bounds check covers an index beyond the type list; the id in capitals then
            // stands in for the badge text.
            g.drawText (i < types.size() ? types[i].badgeText : row.typeId.toUpperCase(), badge, juce::Justification::centred, false);
        }
        else
        {
            g.setColour (juce::Colour (0xffaaaaaa));
            g.drawText ("-", badge, juce::Justification::centred, false);
        }

        g.setColour (juce::Colour (0xffcccccc));
        g.setFont (juce::Font (13.0f));
        g.drawText (row.label, juce::Rectangle<int> (96, top, 80, rowHeight), juce::Justification::centredLeft, true);

        if (fileCount >= 2)
        {
            g.setColour (juce::Colour (0xff888888));
            g.setFont (juce::Font (11.0f));
            g.drawText (juce::String (row.count) + "/" + juce::String (fileCount), juce::Rectangle<int> (width - 50, top, 36, rowHeight),
                        juce::Justification::centredRight, false);
        }
    }

    g.setColour (juce::Colour (0xff3a3a3a));
    // The line sits 8 pixels above the buttons. At the fixed height of 370 it is at 330, so header
    // and rows together must not go beyond that.
    g.fillRect (0, getHeight() - 40, width, 1);
}

// At a width of 260, Cancel spans 128 to 188 and OK 196 to 246, which leaves 8 pixels between them
// and the same margin of 14 as on the left.
void TypeSelectorDialog::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    clearButton->setBounds (14, h - 32, 50, 24);
    cancelButton->setBounds (w - 132, h - 32, 60, 24);
    okButton->setBounds (w - 64, h - 32, 50, 24);
}
