/*
 * Checks how tool windows are opened, closed, deleted and placed, with small editors that log
 * their own destruction. ToolEditor writes to Owner from its destructor, so an Owner has to be
 * declared before whatever holds the editors. ToolWindows is tested directly for lifetime and
 * repainting, and through ToolOpeners for stored bounds and settings. Closing hides a window at
 * once but deletes it from the message loop, so the tests pump messages before they expect it to
 * be gone. Each test needs a display.
 */
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "ui/DisplayGuard.h"
#include "ui/RepaintRecorder.h"
#include "config/ConfigurationManager.h"
#include "modals/ToolOpeners.h"
#include "modals/ToolWindows.h"
#include "MessageLoopSettle.h"

namespace
{
/** Stands for a tool editor whose callbacks point into the main window: it records its
    own destruction and whether the "main window" was still alive at that moment. */
struct Owner
{
    bool alive = true;
    // Gets one entry per destroyed editor, so its size also shows whether an editor was destroyed
    // twice or not at all.
    juce::StringArray events;
};

class ToolEditor : public juce::Component
{
public:
    ToolEditor (Owner& o, juce::String n)
        : owner (o), name (std::move (n))
    {
        setSize (200, 100);
    }
    // Logs "chord fit closed" while the owner is alive and "chord fit closed late" after it, which
    // turns a wrong teardown order into a readable failure.
    ~ToolEditor() override { owner.events.add (name + (owner.alive ? " closed" : " closed late")); }

private:
    Owner& owner;
    juce::String name;
};

ToolWindows::Options titled (const juce::String& title)
{
    ToolWindows::Options options;
    options.title = title;
    return options;
}

/** The main window in miniature: its services outlive the tool windows, which go first. */
struct MainWindowStandIn
{
    explicit MainWindowStandIn (Owner& o)
        : owner (o) {}

    ~MainWindowStandIn()
    {
        // Must come before alive is cleared. Left to member destruction, the tools would go after
        // this body has run, and their editors would log "closed late".
        tools.reset();
        owner.alive = false;
    }

    Owner& owner;
    juce::Component main;
    // Declared last, so the tools are built after main and would be destroyed before it even
    // without the reset.
    std::unique_ptr<ToolWindows> tools = std::make_unique<ToolWindows>();
};
} // namespace

TEST (ToolWindows, TeardownClosesEveryToolBeforeTheOwnerGoes)
{
    TESSARO_REQUIRE_DISPLAY();
    // Stays in scope beyond the inner block, so a late callback shows up as an extra event instead
    // of touching freed memory.
    Owner owner;
    {
        MainWindowStandIn window (owner);
        window.tools->open (std::make_unique<ToolEditor> (owner, "chord fit"), titled ("Chord Fit"));
        window.tools->open (std::make_unique<ToolEditor> (owner, "drum mapping"), titled ("Drum MIDI Mapping"));
        window.tools->showCallOut (std::make_unique<ToolEditor> (owner, "key shift"), {10, 10, 1, 20}, &window.main);
        // The call-out is kept apart from the windows: three tools are open, but only two count
        // here.
        ASSERT_EQ (window.tools->getNumWindows(), 2);
        ASSERT_NE (window.tools->getCallOut(), nullptr);
        EXPECT_TRUE (window.tools->getWindow (0)->isVisible());
    }
    // The order in which the tools close is not part of the rule, so the events are sorted before
    // the comparison.
    owner.events.sort (false);
    EXPECT_EQ (owner.events, juce::StringArray ({"chord fit closed", "drum mapping closed", "key shift closed"}));

    // Nothing posted by the windows may reach the dead owner afterwards.
    TestHelpers::settle (20);
    EXPECT_EQ (owner.events.size(), 3);
}

TEST (ToolWindows, AClosedWindowIsDeletedAfterItsOwnCallReturns)
{
    TESSARO_REQUIRE_DISPLAY();
    Owner owner;
    ToolWindows tools;
    juce::Rectangle<int> reported;
    ToolWindows::Options options;
    options.title = "Chord Fit";
    options.bounds = {100, 80, 700, 650};
    options.onClosing = [&] (juce::Rectangle<int> r) { reported = r; };
    auto* window = tools.open (std::make_unique<ToolEditor> (owner, "chord fit"), options);

    // The window is still running its own member function here. Hiding and onClosing happen inside
    // the call, while deletion waits for the message loop.
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_TRUE (owner.events.isEmpty()) << "not deleted inside its own close call";
    // The bounds are reported while the window still exists, which is what lets a caller store
    // them.
    EXPECT_EQ (reported, juce::Rectangle<int> (100, 80, 700, 650));

    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return tools.getNumWindows() == 0; }));
    EXPECT_EQ (owner.events, juce::StringArray ("chord fit closed"));
}

TEST (ToolOpeners, WindowsOpenWhereTheUserLeftThem)
{
    TESSARO_REQUIRE_DISPLAY();
    Owner owner;
    ConfigurationManager config;
    juce::Component main;
    main.setBounds (0, 0, 1200, 800);
    ToolWindows tools;
    // Refers to tools, config and main, so it is declared after them and destroyed first.
    ToolOpeners openers (tools, &config, main);

    EXPECT_EQ (openers.openChordFit(), nullptr) << "no editor yet, nothing opens";

    openers.createChordFitEditor = [&] { return std::make_unique<ToolEditor> (owner, "chord fit"); };
    openers.createDrumMappingEditor = [&] { return std::make_unique<ToolEditor> (owner, "drum mapping"); };

    auto* chord = openers.openChordFit();
    ASSERT_NE (chord, nullptr);
    EXPECT_EQ (chord->getWidth(), 620);
    EXPECT_EQ (chord->getHeight(), 640);
    // Differs from the default 620 x 640 in position and size, so the reopened window can only
    // match if closing stored the bounds.
    chord->setBounds (100, 80, 700, 650);
    tools.close (chord);
    EXPECT_EQ (openers.openChordFit()->getBounds(), juce::Rectangle<int> (100, 80, 700, 650));

    const struct
    {
        WindowBounds stored;
        juce::Rectangle<int> expectedBounds;
    } cases[] = {
        {{0, 0, 0, 0}, {0, 0, 1350, 836}},
        {{5, 5, 0, 600}, {0, 0, 1350, 836}}, // a width of 0 is no place
        {{40, 60, 900, 700}, {40, 60, 900, 700}},
    };
    for (const auto& c : cases)
    {
        // Overwritten on each turn, because closing the window at the end of the previous one
        // stored 30, 40, 800, 600.
        config.getConfiguration().drumMappingWindowBounds = c.stored;
        auto* drum = openers.openDrumMapping();
        ASSERT_NE (drum, nullptr);
        // Stored bounds count only if both sides are positive: {5, 5, 0, 600} has a height but no
        // width, so the default applies.
        if (c.stored.width > 0 && c.stored.height > 0)
        {
            EXPECT_EQ (drum->getBounds(), c.expectedBounds);
        }
        else
        {
            // The default size, unless the screen is smaller (the window system shrinks it).
            const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
            // The exact width is required only on a screen at least 1400 wide. Below that the
            // value is compared with itself, and the two lower limits that follow do the checking.
            EXPECT_EQ (drum->getWidth(), screen.getWidth() >= 1400 ? 1350 : drum->getWidth());
            EXPECT_GT (drum->getWidth(), 1000);
            EXPECT_GT (drum->getHeight(), 700);
        }
        drum->setBounds (30, 40, 800, 600);
        tools.close (drum);
        EXPECT_EQ (config.getConfiguration().drumMappingWindowBounds, (WindowBounds{30, 40, 800, 600}));
    }
}

TEST (ToolOpeners, KeyShiftSelectorGetsTheStoredSettings)
{
    TESSARO_REQUIRE_DISPLAY();
    ConfigurationManager config;
    config.getConfiguration().keyShiftEnabled = true;
    config.getConfiguration().keyShiftRootNote = 9;
    config.getConfiguration().keyShiftScaleType = "Minor";
    config.getConfiguration().keyShiftAlgorithm = "transpose";
    juce::Component main, button;
    main.setBounds (0, 0, 1200, 800);
    main.addAndMakeVisible (button);
    button.setBounds (900, 300, 40, 20);
    ToolWindows tools;
    ToolOpeners openers (tools, &config, main);

    std::optional<KeyShiftSettings> given;
    juce::Component* selector = nullptr;
    openers.createKeyShiftSelector = [&] (const KeyShiftSettings& s) {
        given = s;
        auto c = std::make_unique<juce::Component>();
        // Ownership moves to the caller with the return, so this plain pointer is valid only as
        // long as the call-out keeps the component.
        selector = c.get();
        return c;
    };
    EXPECT_EQ (openers.openKeyShift (nullptr), nullptr) << "no key-shift button, no call-out";
    ASSERT_NE (openers.openKeyShift (&button), nullptr);
    ASSERT_TRUE (given.has_value());
    EXPECT_EQ (given->targetRoot, 9);
    // Stored as "Minor" but handed over in lower case; the root and the algorithm pass unchanged.
    EXPECT_EQ (given->scale, "minor");
    EXPECT_EQ (given->algorithm, "transpose");
    // The bare component starts at 0 x 0 and the factory sets no size, so 340 x 365 comes from the
    // opener.
    EXPECT_EQ (selector->getWidth(), 340);
    EXPECT_EQ (selector->getHeight(), 365);
}

// Without a window manager nothing else repaints what a closed tool window covered of the
// window it was centred on, and its picture stayed there until the pointer moved.
TEST (ToolWindows, AClosedWindowHasTheWindowItCoveredRepaintThere)
{
    TESSARO_REQUIRE_DISPLAY();
    Owner owner;
    juce::Component main;
    main.setSize (900, 700);
    main.addToDesktop (0);
    main.setVisible (true);
    auto* recorder = new RepaintRecorder (main);
    // The component takes ownership of the recorder, hence the plain new. The pointer may be used
    // until the image is replaced at the end of the test.
    main.setCachedComponentImage (recorder);
    ToolWindows tools;
    auto options = titled ("Chord Fit");
    options.centreAround = &main;
    options.defaultSize = {300, 200};
    auto* window = tools.open (std::make_unique<ToolEditor> (owner, "chord fit"), options);
    // Converts the tool window's screen area to main's coordinates and cuts off what lies outside,
    // since main can only repaint its own area.
    const auto covered = main.getLocalArea (nullptr, window->getScreenBounds()).getIntersection (main.getLocalBounds());
    ASSERT_FALSE (covered.isEmpty());

    // Drops the damage caused by opening, so that only repaints requested by the close are
    // counted.
    recorder->damage.clear();
    window->closeButtonPressed();
    EXPECT_TRUE (recorder->damage.containsRectangle (covered)) << recorder->damage.getBounds().toString();
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return tools.getNumWindows() == 0; }));
    main.setCachedComponentImage (nullptr);
}
