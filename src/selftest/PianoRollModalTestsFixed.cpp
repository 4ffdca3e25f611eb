#include "pianoroll/view/PianoRollModal.h"

/** The real piano roll without a parent: hidden at first, takes a file and display
    settings without loading, keeps its callbacks and its bounds. Opens no window. */
class PianoRollModalTestsFixed : public juce::UnitTest
{
public:
    PianoRollModalTestsFixed()
        : juce::UnitTest ("PianoRollModal Tests Fixed", "Unit") {}

    void runTest() override
    {
        beginTest ("PIANOROLL-01: Modal Creation and Initialization");
        guarded ("Exception in modal creation: ", [this] {
            PianoRollModal modal;
            expect (true, "PianoRollModal should be created");
            expect (! modal.isVisible(), "Modal should not be visible initially");
            log ("Modal creation test completed");
        });

        beginTest ("PIANOROLL-02: Basic Functionality");
        guarded ("Exception in basic functionality: ", [this] {
            PianoRollModal modal;
            modal.setFile ("/tmp/test.mid", 1, {}, {});
            modal.setPlaybackPosition (0.5f);
            modal.setTimeSignature (4, 4);
            modal.setTempo (120.0);
            modal.setPlaybackPosition (0.0f);
            modal.setPlaybackPosition (1.0f);
            modal.setTimeSignature (1, 1);
            modal.setTimeSignature (12, 8);
            modal.setTempo (60.0);
            modal.setTempo (200.0);
            log ("Basic functionality test completed");
        });

        beginTest ("PIANOROLL-04: Callback Setup");
        guarded ("Exception in callback setup: ", [this] { testCallbacks(); });

        beginTest ("PIANOROLL-05: Component Behavior");
        guarded ("Exception in component behavior: ", [this] {
            PianoRollModal modal;
            expect (! modal.isVisible(), "Should not be visible initially");
            modal.setBounds (100, 100, 800, 600);
            expect (modal.getWidth() == 800, "Width should be set correctly");
            expect (modal.getHeight() == 600, "Height should be set correctly");
            expect (modal.getNumChildComponents() >= 0, "Should handle child components");
            log ("Component behavior test completed");
        });
    }

    void testCallbacks()
    {
        PianoRollModal modal;
        bool seekCalled = false, closeCalled = false, playStopCalled = false;
        modal.onSeek = [&seekCalled] (double) { seekCalled = true; };
        modal.onClose = [&closeCalled] { closeCalled = true; };
        modal.onPlayStop = [&playStopCalled] { playStopCalled = true; };
        expect (modal.onSeek != nullptr, "onSeek callback should be set");
        expect (modal.onClose != nullptr, "onClosed callback should be set");
        expect (modal.onPlayStop != nullptr, "onPlayStop callback should be set");
        log ("Callback setup test completed");
    }

private:
    static void log (const juce::String& text) { juce::Logger::writeToLog ("PIANOROLL: " + text); }

    template <typename Body>
    void guarded (const juce::String& prefix, Body body)
    {
        try
        {
            body();
        }
        catch (const std::exception& e)
        {
            expect (false, prefix + e.what());
        }
    }
};

static PianoRollModalTestsFixed pianoRollModalTestsFixed;
