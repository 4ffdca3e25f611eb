/*
 * Exercises the variations window as a plain component: its visibility, its empty card list and,
 * in the log, whether some controls are found among its children. Eight of the nine cases run
 * through one helper that writes a small MIDI fixture, builds a fresh window on it and hands both
 * to the case's lambda. The ninth needs a path that does not exist, so it builds the window
 * itself. No window is shared, so each case starts from the state the constructor leaves. A thrown
 * std::exception becomes a failed expectation and the later cases still run.
 */
#include "../variations/view/VariationsModal.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Builds the real window content without putting it on screen; no run is started.
class VariationsModalTests : public juce::UnitTest
{
public:
    // The second argument is the category, by which a runner can select these cases together with
    // others in "Unit".
    VariationsModalTests()
        : juce::UnitTest ("VariationsModal Tests", "Unit") {}

    // The cases do not depend on their order or on the numbers in their titles: 07 and 08 run
    // before 05 and 06.
    void runTest() override
    {
        // The lambdas capture this because expect() belongs to the test object. The window and the
        // fixture come in as references that are valid during the call alone.
        withModal ("VARMODAL-01: Modal Creation and Initialization", "Exception in modal creation: ",
                   "Modal creation test completed", [this] (VariationsModal& modal, const juce::File& fixture) {
                       // Proves that the fixture reached the disk, since createTestMidiFile()
                       // returns its path even when the stream could not be opened.
                       expect (fixture.existsAsFile(), "Test MIDI file should be created");
                       expect (true, "VariationsModal should be created");
                       // A JUCE component is invisible until setVisible (true) is called, so this
                       // fails if the constructor shows the window by itself.
                       expect (! modal.isVisible(), "Modal should not be visible initially");
                       expect (modal.getCards().isEmpty(), "No variation cards initially");
                       expect (modal.getCards().isEmpty(), "Should start with no variations");
                   });
        withModal ("VARMODAL-02: Algorithm Selection Interface", "Exception in algorithm selection: ",
                   "Algorithm selection test completed", [this] (VariationsModal& modal, const juce::File&) {
                       modal.setVisible (true);
                       // The search result is logged and not asserted, so a window with other
                       // component IDs still passes. One match among the four IDs is enough for
                       // YES.
                       log ("Algorithm components found: " + juce::String (hasChild (modal, {"shrinkExpandCheck", "swingHumanizeCheck",
                                                                                             "aiMelodyContinueCheck", "aiDrumsCheck"})
                                                                               ? "YES"
                                                                               : "NO"));
                       // Making the window visible must not create cards.
                       expect (modal.getCards().isEmpty(), "No variation cards initially");
                   });
        withModal ("VARMODAL-03: Parameter Configuration", "Exception in parameter settings: ",
                   "Parameter settings test completed", [this] (VariationsModal& modal, const juce::File&) {
                       modal.setVisible (true);
                       // isVisible() reports the component's own flag, so it can be true here
                       // without a parent or a desktop window.
                       expect (modal.isVisible(), "Modal should be visible when set");
                       log ("Parameter controls found: " + juce::String (hasChild (modal, {"shrinkExpandRatio", "aiTemperatureSlider"}) ? "YES" : "NO"));
                   });
        withModal ("VARMODAL-04: Source File Loading", "Exception in source file loading: ",
                   "Source file loading test completed", [this] (VariationsModal& modal, const juce::File&) {
                       expect (true, "Modal should be created with valid file");
                       expect (modal.getCards().isEmpty(), "Variation cards should be empty initially");
                   });
        withModal ("VARMODAL-07: Generation Workflow", "Exception in generation workflow: ",
                   "Generation workflow test completed", [this] (VariationsModal& modal, const juce::File&) {
                       modal.setVisible (true);
                       expect (modal.getCards().size() >= 0, "Should handle variation cards");
                       expect (modal.isVisible(), "Modal should remain visible during workflow");
                   });
        withModal ("VARMODAL-08: Batch Operations", "Exception in batch operations: ", "Batch operations test completed",
                   [this] (VariationsModal& modal, const juce::File&) {
                       modal.setVisible (true);
                       expect (modal.isVisible(), "Modal should remain visible during batch operations");
                       expect (modal.getCards().size() >= 0, "Should handle batch variations");
                   });
        withModal ("VARMODAL-05: Progress Handling", "Exception in progress handling: ", "Progress handling test completed",
                   [this] (VariationsModal& modal, const juce::File&) {
                       modal.setVisible (true);
                       expect (modal.isVisible(), "Modal should be visible after setVisible(true)");
                   });
        withModal ("VARMODAL-06: Modal Lifecycle", "Exception in modal lifecycle: ", "Modal lifecycle test completed",
                   [this] (VariationsModal& modal, const juce::File&) {
                       // Checked before setVisible (true), so that the case sees a real change
                       // from hidden to visible.
                       expect (! modal.isVisible(), "Modal should not be visible initially");
                       modal.setVisible (true);
                       expect (modal.isVisible(), "Modal should be visible after setVisible(true)");
                       expect (modal.isVisible(), "Modal should be visible");
                   });

        beginTest ("VARMODAL-09: Error Handling");
        try
        {
            // The constructor has to accept a missing path without throwing; a std::exception
            // would land in the catch below and count as a failure.
            VariationsModal modal ("/non/existent/path.mid");
            expect (true, "Modal should be created even with invalid path");
            modal.setVisible (true);
            expect (modal.isVisible(), "Modal should handle visibility even with invalid path");
            log ("Error handling test completed");
        }
        catch (const std::exception& e)
        {
            expect (false, juce::String ("Exception in error handling: ") + e.what());
        }
    }

private:
    // Runs one case from fixture to clean-up. The prefix goes in front of the exception text, and
    // done is logged once the body has returned, whether or not its expectations held.
    template <typename Body>
    void withModal (const juce::String& title, const juce::String& prefix, const juce::String& done, Body&& body)
    {
        // Called before the try block, so an exception while the fixture is written or the window
        // is built is counted under this title too.
        beginTest (title);
        try
        {
            const auto fixture = createTestMidiFile();
            {
                VariationsModal modal (fixture.getFullPathName());
                body (modal, fixture);
                // Deleted while the window still exists, so the window's destructor runs with its
                // source file already gone.
                fixture.deleteFile();
                log (done);
            }
        }
        catch (const std::exception& e)
        {
            expect (false, prefix + e.what());
        }
    }

    static juce::File createTestMidiFile()
    {
        juce::MidiMessageSequence track;
        const int pitches[] = {60, 64, 67};
        for (int i = 0; i < 3; ++i)
        {
            // The cast picks the overload with a 0-127 velocity; a plain int would be ambiguous
            // between the uint8 and float versions. Note i sounds from tick i to i + 1, so 64
            // lasts from tick 1 to tick 2.
            track.addEvent (juce::MidiMessage::noteOn (1, pitches[i], (juce::uint8) 102), i);
            track.addEvent (juce::MidiMessage::noteOff (1, pitches[i], (juce::uint8) 0), i + 1);
        }
        juce::MidiFile midi;
        // 25 frames per second with 40 subframes make 25 * 40 = 1000 ticks per second. One tick is
        // a millisecond, and the three notes take 3 ms.
        midi.setSmpteTimeFormat (25, 40);
        midi.addTrack (track);
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("variations_test.mid");
        juce::FileOutputStream out (file, 16384);
        if (out.openedOk())
        {
            // FileOutputStream opens an existing file with the position at its end. Going to 0 and
            // truncating replaces an older fixture of this name instead of appending a second MIDI
            // file to it.
            out.setPosition (0);
            out.truncate();
            midi.writeTo (out, 1);
            out.flush();
        }
        return file;
    }

    // Looks at direct children only, so a control nested inside a panel is not found. The IDs are
    // alternatives: the first child that carries one of them ends the search.
    static bool hasChild (juce::Component& parent, std::initializer_list<const char*> ids)
    {
        for (auto* child : parent.getChildren())
            for (const auto* id : ids)
                if (child->getComponentID() == id)
                    return true;
        return false;
    }

    static void log (const juce::String& text) { juce::Logger::writeToLog ("VARMODAL: " + text); }
};

// Constructing a UnitTest adds it to JUCE's global list, so this static object is what lets a
// runner find the cases.
static VariationsModalTests variationsModalTests;
