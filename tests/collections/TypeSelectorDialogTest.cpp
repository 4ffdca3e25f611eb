/*
 * Checks the dialog that sets types for several files at once. It turns (file id, types joined by
 * semicolons) pairs into rows with a shared state, changes rows by toggling, and turns them back
 * into one result per file. Mixed rows keep every file's own value until they are toggled. The
 * last test checks that the result is delivered through the message loop, after the dialog has
 * been destroyed.
 */
#include "collections/TypeSelectorDialog.h"
#include "MessageLoopSettle.h"

#include <gtest/gtest.h>

namespace
{
// Gives -1 for an unknown id. The tests use it as an index, so they must ask for types the dialog
// lists.
int rowOf (const TypeSelectorDialog& dialog, const juce::String& typeId)
{
    for (size_t i = 0; i < dialog.rows.size(); ++i)
        if (dialog.rows[i].typeId == typeId)
            return (int) i;
    return -1;
}

// Drops the file ids and keeps the order, so results can be compared by position.
juce::StringArray texts (const TypeSelectorDialog::FileTypes& result)
{
    juce::StringArray out;
    for (auto& r : result)
        out.add (r.second);
    return out;
}
} // namespace

TEST (TypeSelectorDialog, RowsStatesAndResults)
{
    TypeSelectorDialog dialog ({{1, "bass"}, {2, "bass;pad"}});
    EXPECT_EQ (dialog.rows.size(), 9u);
    EXPECT_EQ (TypeSelectorDialog::titleFor (2), "Set Type for 2 Files");
    // State 1 means that all files have the type, 2 that some do, and 0 that none does. Both files
    // have bass; one of two has pad, hence state 2 with a count of 1.
    EXPECT_EQ (dialog.rows[(size_t) rowOf (dialog, "bass")].state, 1);
    EXPECT_EQ (dialog.rows[(size_t) rowOf (dialog, "pad")].state, 2);
    EXPECT_EQ (dialog.rows[(size_t) rowOf (dialog, "pad")].count, 1);
    EXPECT_EQ (dialog.rows.back().label, "None (-)");
    EXPECT_EQ (dialog.rows.back().state, 0);
    EXPECT_EQ (texts (dialog.computeResult()), (juce::StringArray{"bass", "bass;pad"}));

    // A mixed row becomes checked for all, then unchecked for all.
    dialog.toggleRow (rowOf (dialog, "pad"));
    EXPECT_EQ (texts (dialog.computeResult()), (juce::StringArray{"bass;pad", "bass;pad"}));
    dialog.toggleRow (rowOf (dialog, "pad"));
    EXPECT_EQ (texts (dialog.computeResult()), (juce::StringArray{"bass", "bass"}));

    // "None (-)" clears every type; a type afterwards clears "None (-)".
    dialog.toggleRow ((int) dialog.rows.size() - 1);
    EXPECT_EQ (dialog.rows[(size_t) rowOf (dialog, "bass")].state, 0);
    EXPECT_EQ (texts (dialog.computeResult()), (juce::StringArray{"", ""}));
    dialog.toggleRow (rowOf (dialog, "drums"));
    EXPECT_EQ (dialog.rows.back().state, 0);
    EXPECT_EQ (texts (dialog.computeResult()), (juce::StringArray{"drums", "drums"}));

    dialog.clearButton->onClick();
    EXPECT_EQ (texts (dialog.computeResult()), (juce::StringArray{"", ""}));
}

TEST (TypeSelectorDialog, UnknownPiecesDropAndOrderFollowsTheRows)
{
    TypeSelectorDialog dialog ({{7, "pad;bass;custom"}});
    EXPECT_EQ (TypeSelectorDialog::titleFor (1), "Set Type");
    // "custom" has no row and is dropped, and bass comes before pad because the rows, not the
    // input, decide the order.
    EXPECT_EQ (texts (dialog.computeResult()), juce::StringArray{"bass;pad"});

    // Rows begin at y = 32 and are 30 high. Row 8, the last of nine, covers 272 to 301, so 302 is
    // already outside.
    EXPECT_EQ (dialog.rowAt ({10, 31}), -1);
    EXPECT_EQ (dialog.rowAt ({10, 32}), 0);
    EXPECT_EQ (dialog.rowAt ({10, 32 + 30 * 8 + 29}), 8);
    EXPECT_EQ (dialog.rowAt ({10, 32 + 30 * 9}), -1);
}

TEST (TypeSelectorDialog, OkReportsAfterTheDialogIsGone)
{
    auto* dialog = new TypeSelectorDialog ({{3, "bass;custom"}});
    TypeSelectorDialog::FileTypes reported;
    bool called = false;
    // The captured locals must outlive the message loop run below, since the call comes from
    // there.
    dialog->onApply = [&] (TypeSelectorDialog::FileTypes r) {
        reported = r;
        called = true;
    };
    juce::Component::SafePointer<TypeSelectorDialog> alive (dialog);
    {
        // Destroys the dialog at the end of the block while the report is still waiting. The
        // report must therefore carry its own callback and data and not reach back into the
        // dialog.
        std::unique_ptr<TypeSelectorDialog> owned (dialog);
        owned->okButton->onClick();
        EXPECT_FALSE (called); // posted, not called in place
    }
    EXPECT_EQ (alive, nullptr);
    TestHelpers::settle (50);
    ASSERT_TRUE (called);
    // Stops the test before the first element is read from an empty result.
    ASSERT_EQ (reported.size(), 1u);
    EXPECT_EQ (reported[0].first, 3);
    EXPECT_EQ (reported[0].second, "bass");
}
