#include <gtest/gtest.h>

#include "ui/DialogTestHelpers.h"
#include "ui/DisplayGuard.h"
#include "ui/PixelHelpers.h"
#include "TestHelpers.h"
#include "ui/TessaroMessageDialog.h"

using namespace DialogTestHelpers;

namespace
{
struct Window
{
    Window()
    {
        top.setSize (1000, 700);
        top.addAndMakeVisible (inner);
        inner.setBounds (10, 10, 50, 50);
    }
    juce::Component top, inner;

    TessaroMessageDialog* dialog() { return findChild<TessaroMessageDialog> (top); }
};

void pump()
{
    TestHelpers::pumpUntil ([] { return false; }, 50);
}
} // namespace

TEST (TessaroMessageDialog, SizesFollowTheMessage)
{
    struct Case
    {
        int kind;
        juce::String message;
        int width;
        int height;
    };
    const juce::String ninety = juce::String::repeatedString ("x", 90);
    const Case cases[] = {
        {0, ninety, 400, 170},
        {0, "a\nb\nc\nd", 400, 210},
        {0, juce::String::repeatedString ("y", 1000), 400, 300},
        {0, {}, 400, 150},
        {1, "Delete it?", 400, 150},
        {2, "Name:", 400, 190},
        {3, "Sure?", 400, 178},
    };

    for (const auto& c : cases)
    {
        Window w;
        switch (c.kind)
        {
        case 0:
            TessaroMessageDialog::show (&w.inner, "T", c.message, nullptr);
            break;
        case 1:
            TessaroMessageDialog::showOkCancel (&w.inner, "T", c.message, "Yes", "No", nullptr);
            break;
        case 2:
            TessaroMessageDialog::showInput (&w.inner, "T", c.message, "", "OK", "Cancel", nullptr);
            break;
        default:
            TessaroMessageDialog::showOkCancelWithCheckbox (&w.inner, "T", c.message, "OK", "Cancel", "Again", nullptr);
            break;
        }

        auto* d = w.dialog();
        ASSERT_NE (d, nullptr);
        EXPECT_EQ (d->getWidth(), c.width) << c.kind << " " << c.message.length();
        EXPECT_EQ (d->getHeight(), c.height) << c.kind << " " << c.message.length();

        // Centred on the top-level component, in front, with the focus wanted.
        EXPECT_EQ (d->getX(), (1000 - c.width) / 2);
        EXPECT_EQ (d->getY(), (700 - c.height) / 2);
        EXPECT_TRUE (d->isAlwaysOnTop());
        delete d;
    }
}

TEST (TessaroMessageDialog, LaysOutButtonsFieldAndCheckbox)
{
    Window w;
    TessaroMessageDialog::showInput (&w.inner, "T", "Name:", "", "Save", "Cancel", nullptr);
    auto* d = w.dialog();
    ASSERT_NE (d, nullptr);

    auto* save = findButton (*d, "Save");
    auto* cancel = findButton (*d, "Cancel");
    auto* field = findChild<juce::TextEditor> (*d);
    ASSERT_TRUE (save != nullptr && cancel != nullptr && field != nullptr);

    EXPECT_EQ (save->getBounds(), juce::Rectangle<int> (95, 147, 100, 30));
    EXPECT_EQ (cancel->getBounds(), juce::Rectangle<int> (205, 147, 100, 30));
    EXPECT_EQ (field->getBounds(), juce::Rectangle<int> (20, 103, 360, 29));
    delete d;

    TessaroMessageDialog::show (&w.inner, "T", "m", nullptr);
    d = w.dialog();
    EXPECT_EQ (findButton (*d, "OK")->getBounds(), juce::Rectangle<int> (150, 107, 100, 30));
    delete d;
}

TEST (TessaroMessageDialog, AMessageLongerThanItsAreaScrollsUnderTheWheelAShortOneStays)
{
    // A summary of 30 lines: only the first eight fit the message area.
    juce::StringArray lines;
    for (int i = 1; i <= 30; ++i)
        lines.add ("Removed from the library: folder/file_" + juce::String (i) + ".mid");

    for (const bool isLong : {true, false})
    {
        SCOPED_TRACE (isLong ? "long" : "short");
        Window w;
        TessaroMessageDialog::show (&w.inner, "Quick Scan Complete", isLong ? lines.joinIntoString ("\n") : "Total: 1",
                                    nullptr);
        auto* d = w.dialog();
        ASSERT_NE (d, nullptr);
        juce::Label* message = nullptr;
        for (auto* child : d->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText().isNotEmpty() && label->getText() != "Quick Scan Complete")
                message = label;
        ASSERT_NE (message, nullptr);
        EXPECT_EQ (d->getHeight(), isLong ? 300 : 150);

        const auto top = PixelHelpers::paint (*message);
        const auto wheel = [message] (float deltaY, int times) {
            juce::MouseWheelDetails details{0.0f, deltaY, false, false, false};
            const auto centre = message->getLocalBounds().getCentre().toFloat();
            for (int i = 0; i < times; ++i)
                message->mouseWheelMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                                           {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, message, message,
                                                           juce::Time::getCurrentTime(), centre,
                                                           juce::Time::getCurrentTime(), 1, false),
                                         details);
        };

        wheel (-1.0f, 40);
        const auto bottom = PixelHelpers::paint (*message);
        EXPECT_EQ (PixelHelpers::sameImages (top, bottom), ! isLong);

        wheel (1.0f, 40);
        EXPECT_TRUE (PixelHelpers::sameImages (top, PixelHelpers::paint (*message)));
        delete d;
    }
}

TEST (TessaroMessageDialog, CallbackRunsAfterRemovalAndBeforeDeletion)
{
    Window w;
    bool wasRemoved = false, stillAlive = false;
    juce::Component::SafePointer<TessaroMessageDialog> watched;

    TessaroMessageDialog::showOkCancel (&w.inner, "T", "m", "Yes", "No",
                                        [&] (bool confirmed) {
                                            wasRemoved = watched != nullptr && watched->getParentComponent() == nullptr;
                                            stillAlive = watched != nullptr;
                                            EXPECT_TRUE (confirmed);
                                        });

    watched = w.dialog();
    click (findButton (*watched, "Yes"));

    EXPECT_TRUE (wasRemoved);
    EXPECT_TRUE (stillAlive);
    EXPECT_EQ (w.dialog(), nullptr);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return watched == nullptr; })) << "deletes itself";
}

TEST (TessaroMessageDialog, EscapeAnswersLikeOkOrCancel)
{
    Window w;

    int okCalls = 0;
    TessaroMessageDialog::show (&w.inner, "T", "m", [&] { ++okCalls; });
    EXPECT_TRUE (w.dialog()->keyPressed (escape));
    EXPECT_EQ (okCalls, 1);

    std::optional<bool> answer;
    TessaroMessageDialog::showOkCancel (&w.inner, "T", "m", "Yes", "No", [&] (bool c) { answer = c; });
    auto* d = w.dialog();

    // Escape with a modifier is not the dialog's: it is passed on.
    for (auto mods :
         {juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier})
        EXPECT_FALSE (d->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, mods, 0)));
    EXPECT_FALSE (answer.has_value());
    EXPECT_FALSE (d->keyPressed (juce::KeyPress::createFromDescription ("a")));

    EXPECT_TRUE (d->keyPressed (escape));
    ASSERT_TRUE (answer.has_value());
    EXPECT_FALSE (*answer);

    std::optional<std::pair<bool, bool>> checked;
    TessaroMessageDialog::showOkCancelWithCheckbox (&w.inner, "T", "m", "OK", "Cancel", "Remember",
                                                    [&] (bool c, bool t) {
                                                        checked = {c, t};
                                                    });
    d = w.dialog();
    findChild<juce::ToggleButton> (*d)->setToggleState (true, juce::dontSendNotification);
    d->keyPressed (escape);
    ASSERT_TRUE (checked.has_value());
    EXPECT_EQ (*checked, std::make_pair (false, true));
    pump();
}

TEST (TessaroMessageDialog, InputConfirmsTrimmedTextOnReturnAndCancelsOnEscape)
{
    struct Case
    {
        juce::String typed;
        juce::String expected;
    };
    for (const auto& c : {Case{"  Drums  ", "Drums"}, Case{"   ", ""}})
    {
        Window w;
        std::optional<std::pair<bool, juce::String>> answer;
        TessaroMessageDialog::showInput (&w.inner, "Rename", "Name:", "old", "OK", "Cancel",
                                         [&] (bool ok, juce::String text) {
                                             answer = {ok, text};
                                         });
        auto* field = findChild<juce::TextEditor> (*w.dialog());
        EXPECT_EQ (field->getText(), "old");
        field->setText (c.typed);
        field->onReturnKey();

        ASSERT_TRUE (answer.has_value());
        EXPECT_TRUE (answer->first);
        EXPECT_EQ (answer->second, c.expected);
        pump();
    }

    Window w;
    std::optional<std::pair<bool, juce::String>> answer;
    TessaroMessageDialog::showInput (&w.inner, "Rename", "Name:", "typed", "OK", "Cancel",
                                     [&] (bool ok, juce::String text) {
                                         answer = {ok, text};
                                     });
    findChild<juce::TextEditor> (*w.dialog())->onEscapeKey();
    ASSERT_TRUE (answer.has_value());
    EXPECT_FALSE (answer->first);
    EXPECT_EQ (answer->second, juce::String());
    pump();
}

TEST (TessaroMessageDialog, AnswersOnceAndStacksANewDialogFromTheCallback)
{
    Window w;
    int calls = 0;
    TessaroMessageDialog* second = nullptr;

    TessaroMessageDialog::show (&w.inner, "First", "m",
                                [&] {
                                    ++calls;
                                    TessaroMessageDialog::show (&w.inner, "Second", "m", nullptr);
                                    second = w.dialog();
                                });

    juce::Component::SafePointer<TessaroMessageDialog> first (w.dialog());
    auto* ok = findButton (*first, "OK");
    click (ok);
    click (ok); // a second click already on its way

    EXPECT_EQ (calls, 1);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (second, first.getComponent());
    EXPECT_EQ (countChildren<TessaroMessageDialog> (w.top), 1);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return first == nullptr; }));
    delete second;
}

TEST (TessaroMessageDialog, StaysInFrontOfWhatComesForwardWhileItIsOpen)
{
    // A piano roll over the whole window, brought forward again (or a new one opened) while
    // its "Save Successful" is open, hid the dialog until the piano roll went.
    Window w;
    juce::Component roll, later;
    roll.setAlwaysOnTop (true);
    w.top.addAndMakeVisible (roll);
    roll.setBounds (w.top.getLocalBounds());
    TessaroMessageDialog::show (&roll, "Save Successful", "m", nullptr);
    TessaroMessageDialog::show (&roll, "Second", "m", nullptr);
    const auto dialogs = [&] {
        juce::Array<juce::Component*> found;
        for (auto* child : w.top.getChildren())
            if (dynamic_cast<TessaroMessageDialog*> (child) != nullptr)
                found.add (child);
        return found;
    }();
    ASSERT_EQ (dialogs.size(), 2);

    auto inFront = [&] {
        const auto& children = w.top.getChildren();
        return children.size() >= 2 && children.getLast() == dialogs[1] && children[children.size() - 2] == dialogs[0];
    };
    roll.toFront (true);
    EXPECT_TRUE (inFront()) << "brought forward";
    w.top.addAndMakeVisible (later);
    later.setAlwaysOnTop (true);
    later.toFront (false);
    EXPECT_TRUE (inFront()) << "added later";

    // Answered, it is out of the way.
    click (findButton (*dialogs[1], "OK"));
    click (findButton (*dialogs[0], "OK"));
    roll.toFront (false);
    EXPECT_EQ (w.top.getChildren().getLast(), &roll);
    pump();
}

TEST (TessaroMessageDialog, TheWindowUnderItIsDrawnAgainWhenItOpens)
{
    TESSARO_REQUIRE_DISPLAY();
    // Opened from a popup menu, the dialog took the focus as the menu went, and the window
    // kept the menu's picture where nothing drew over it.
    struct Counting : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.fillAll (juce::Colours::darkgrey);
        }
        int paints = 0;
    };
    juce::Component top;
    Counting under;
    top.setSize (600, 400);
    top.addAndMakeVisible (under);
    under.setBounds (10, 10, 80, 80); // clear of the centred dialog
    top.addToDesktop (0);
    top.setVisible (true);
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return under.paints > 0; }));
    pump();
    under.paints = 0;

    TessaroMessageDialog::show (&under, "Rename File", "m", nullptr);
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return under.paints > 0; }, 2000));
    delete findChild<TessaroMessageDialog> (top);
}

TEST (TessaroMessageDialog, KeepsTheFocusWhenItsWindowGetsTheFocusBack)
{
    TESSARO_REQUIRE_DISPLAY();
    // A dialog opened from a popup menu appears while the menu still holds the window's
    // focus; when the window gets it back it hands it to what had it before the menu.
    Window w;
    w.top.setSize (600, 400);
    juce::TextEditor behind;
    w.top.addAndMakeVisible (behind);
    behind.setBounds (100, 100, 100, 24);
    w.top.addToDesktop (0);
    w.top.setVisible (true);
    ASSERT_TRUE (takeKeyboardFocus (behind));

    auto* peer = w.top.getPeer();
    peer->handleFocusLoss();
    TessaroMessageDialog::showInput (&w.inner, "Rename File", "Name:", "old", "Rename", "Cancel", nullptr);
    peer->handleFocusGain();

    // Tests running beside this one share the display and may take its focus; a component
    // only takes the focus while its window holds it. The window asks for it back, and
    // the server's focus-in then gives it back as a real one would. The server refuses
    // the request when the other window took the focus later than this one's last event:
    // the check then cannot be made.
    auto* field = findChild<juce::TextEditor> (*w.dialog());
    const bool focused = TestHelpers::pumpUntil (
        [&] {
            if (! peer->isFocused())
                peer->grabFocus();
            return field->hasKeyboardFocus (false);
        },
        5000);
    if (! focused && ! peer->isFocused())
    {
        delete w.dialog();
        GTEST_SKIP() << "another window kept the display's focus";
    }
    EXPECT_TRUE (focused);
    EXPECT_FALSE (behind.hasKeyboardFocus (false));

    // Answered, the dialog hands the focus on to that last owner.
    w.dialog()->keyPressed (escape);
    EXPECT_TRUE (behind.hasKeyboardFocus (false));
    pump();
}

TEST (TessaroMessageDialog, TwoOpenDialogsLeaveTheFocusWhereItIs)
{
    TESSARO_REQUIRE_DISPLAY();
    // A scan summary still open when the library file is replaced: each dialog took the
    // focus back from the other, for ever, and the window answered no click.
    Window w;
    w.top.setSize (600, 400);
    juce::TextEditor behind;
    w.top.addAndMakeVisible (behind);
    behind.setBounds (100, 100, 100, 24);
    w.top.addToDesktop (0);
    w.top.setVisible (true);
    if (! takeKeyboardFocus (behind))
        GTEST_SKIP() << "another window kept the display's focus";

    struct Counter : juce::FocusChangeListener
    {
        void globalFocusChanged (juce::Component*) override { ++changes; }
        int changes = 0;
    } counter;

    TessaroMessageDialog::show (&w.inner, "Quick Scan Complete", "Total: 0", nullptr);
    TessaroMessageDialog::show (&w.inner, "Library File Replaced", "Nothing is saved to it now.", nullptr);
    juce::Desktop::getInstance().addFocusChangeListener (&counter);
    TestHelpers::pumpUntil ([] { return false; }, 300);
    juce::Desktop::getInstance().removeFocusChangeListener (&counter);

    EXPECT_LT (counter.changes, 5);
    for (int i = 0; i < 2; ++i)
        delete w.dialog();
    pump();
}

TEST (TessaroMessageDialog, GivesTheFocusBackToWhatHadItWhenAnswered)
{
    TESSARO_REQUIRE_DISPLAY();
    // The rating stars of quick rating mode, or the results table: keys typed after the
    // answer must reach them, not the window's first control.
    Window w;
    w.top.setSize (600, 400);
    juce::TextEditor first, behind;
    for (auto* editor : {&first, &behind})
        w.top.addAndMakeVisible (editor);
    first.setBounds (100, 50, 100, 24);
    behind.setBounds (100, 100, 100, 24);
    w.top.addToDesktop (0);
    w.top.setVisible (true);

    if (! takeKeyboardFocus (behind))
        GTEST_SKIP() << "another window kept the display's focus";

    // Tests run side by side on one display, where another's window may take the focus
    // at any moment: a step that lost it is tried again before its outcome counts.
    const auto tried = [&] (const std::function<bool()>& step) {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const bool ok = takeKeyboardFocus (behind) && step();
            pump();
            if (ok)
                return true;
        }
        return false;
    };

    struct Case
    {
        const char* name;
        std::function<void (TessaroMessageDialog&)> answer;
    };
    const Case cases[] = {
        {"OK", [] (TessaroMessageDialog& d) { click (findButton (d, "OK")); }},
        {"Escape", [] (TessaroMessageDialog& d) { d.keyPressed (escape); }},
    };

    for (const auto& c : cases)
        EXPECT_TRUE (tried ([&] {
            TessaroMessageDialog::show (&w.inner, "Quick Rating Mode", "m", nullptr);
            const bool taken = w.dialog()->hasKeyboardFocus (true);
            c.answer (*w.dialog());
            return taken && behind.hasKeyboardFocus (false);
        })) << c.name;

    // A callback that moves the focus itself keeps its choice.
    EXPECT_TRUE (tried ([&] {
        TessaroMessageDialog::showOkCancel (&w.inner, "T", "m", "Yes", "No", [&] (bool) { first.grabKeyboardFocus(); });
        click (findButton (*w.dialog(), "No"));
        return first.hasKeyboardFocus (false);
    })) << "a callback's choice";

    // Shown while a popup menu held the focus: the window hands it back to its last
    // owner, the dialog takes it, and the answer gives it to that owner.
    EXPECT_TRUE (tried ([&] {
        juce::Component::unfocusAllComponents();
        TessaroMessageDialog::show (&w.inner, "Invalid BPM", "m", nullptr);
        behind.grabKeyboardFocus();
        const bool taken = TestHelpers::pumpUntil ([&] { return w.dialog()->hasKeyboardFocus (true); });
        w.dialog()->keyPressed (escape);
        return taken && behind.hasKeyboardFocus (false);
    })) << "after a popup menu";

    // What had the focus and has gone since is left alone.
    if (! takeKeyboardFocus (behind))
        GTEST_SKIP() << "another window kept the display's focus";
    TessaroMessageDialog::show (&w.inner, "T", "m", nullptr);
    behind.setVisible (false);
    click (findButton (*w.dialog(), "OK"));
    EXPECT_FALSE (behind.hasKeyboardFocus (false));
    pump();
}

TEST (TessaroMessageDialog, WithoutAParentNothingShowsAndNothingIsCalled)
{
    bool called = false;
    TessaroMessageDialog::show (nullptr, "T", "m", [&] { called = true; });
    TessaroMessageDialog::showOkCancel (nullptr, "T", "m", "a", "b", [&] (bool) { called = true; });
    pump();
    EXPECT_FALSE (called);
}

TEST (TessaroMessageDialog, PaintsTheGradientPanel)
{
    Window w;
    TessaroMessageDialog::show (&w.inner, "T", "m", nullptr);
    auto* d = w.dialog();
    const auto image = PixelHelpers::paint (*d);

    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);                            // rounded corner
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (200, 0), 0xff4a4a4a, 30)); // border
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (5, 20), 0xff292929, 4));   // top of the gradient
    EXPECT_TRUE (PixelHelpers::near (image.getPixelAt (5, d->getHeight() - 20), 0xff1c1c1c, 4));
    delete d;
}
