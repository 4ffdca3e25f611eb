#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "drummap/view/DrumMappingModal.h"
#include "midi/MidiFileUtils.h"
#include "ui/DialogTestHelpers.h"
#include "ui/TessaroMessageDialog.h"

using namespace DialogTestHelpers;

class DrumMappingModalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library.getFolder();
        for (auto [name, text] : {std::pair ("a.csv", "36,C1,Kick,38,D1,Snare,\n"), std::pair ("b.csv", "42,F#1,Hat,44,G#1,Pedal,\n")})
            library.fileFor (name).replaceWithText (text);
        modal = std::make_unique<DrumMappingModal> (library);
        top.setSize (1400, 900);
        top.addAndMakeVisible (*modal);
    }

    void clickFile (const juce::String& name)
    {
        const auto& files = modal->getVisibleFiles();
        for (int i = 0; i < files.size(); ++i)
            if (files[i].getFileName() == name)
            {
                auto source = juce::Desktop::getInstance().getMainMouseSource();
                const juce::MouseEvent event (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, modal.get(), modal.get(),
                                              juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
                modal->getFileList().getModel()->listBoxItemClicked (i, event);
                return;
            }
        FAIL() << name;
    }

    TessaroMessageDialog* dialog() { return findChild<TessaroMessageDialog> (top); }

    TestHelpers::ScratchFolder scratch;
    DrumMappingLibrary library{scratch / "drum_mappings", scratch / "Presets"};
    juce::Component top;
    std::unique_ptr<DrumMappingModal> modal;
};

TEST_F (DrumMappingModalTest, AListClickAsksBeforeDroppingUnsavedEdits)
{
    ASSERT_TRUE (modal->loadMapping ("a.csv"));
    clickFile ("b.csv"); // nothing edited: loads at once
    EXPECT_EQ (modal->getCurrentFileName(), "b.csv");

    modal->addRow();
    clickFile ("a.csv");
    EXPECT_EQ (modal->getCurrentFileName(), "b.csv");
    ASSERT_NE (dialog(), nullptr);
    click (findButton (*dialog(), "Cancel"));
    TestHelpers::pumpUntil ([this] { return dialog() == nullptr; }, 2000);
    EXPECT_EQ (modal->getRows().size(), 2);

    clickFile ("a.csv");
    ASSERT_NE (dialog(), nullptr);
    click (findButton (*dialog(), "Discard"));
    EXPECT_EQ (modal->getCurrentFileName(), "a.csv");
    EXPECT_FALSE (modal->isModified());
}

TEST_F (DrumMappingModalTest, ACreatedMappingNeverReplacesAnExistingOne)
{
    juce::MidiMessageSequence track;
    for (int pitch : {42, 36, 38, 36})
        track.addEvent (juce::MidiMessage::noteOn (10, pitch, (juce::uint8) 100), pitch * 10.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    const auto source = scratch / "a.mid";
    ASSERT_TRUE (saveMidiFile (midi, source).wasOk());
    const auto before = library.fileFor ("a.csv").loadFileAsString();

    modal->setSourceMidiFile (source.getFullPathName());
    modal->createFromSourceFile();
    EXPECT_EQ (modal->getCurrentFileName(), "a_1.csv");
    EXPECT_EQ (library.fileFor ("a.csv").loadFileAsString(), before);
    ASSERT_EQ (modal->getRows().size(), 3);
    EXPECT_EQ (modal->getRows()[0].sourceNote, 36);
    EXPECT_EQ (modal->getRows()[0].sourceInstrument, "Bass Drum 1");
    EXPECT_EQ (modal->getRows()[2].targetNote, -1);
}

TEST_F (DrumMappingModalTest, StackSendsWriteANewFileEachTimeAndGoToTheDrumsRow)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (10, 36), 100.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    const auto source = scratch / "Funk Beat 01.mid";
    ASSERT_TRUE (saveMidiFile (midi, source).wasOk());

    std::array<std::array<bool, 4>, 4> occupancy{};
    juce::StringArray sent;
    modal->stackFolder = scratch / "drum-mapped";
    modal->getStackOccupancy = [&] { return occupancy; };
    modal->onPushToStack = [&] (const juce::String& path, int row, int column) {
        sent.add (juce::File (path).getFileName() + " " + juce::String (row) + " " + juce::String (column));
        occupancy[(size_t) row][(size_t) column] = true;
    };
    ASSERT_TRUE (modal->loadMapping ("a.csv"));
    modal->setSourceMidiFile (source.getFullPathName());
    modal->sendToStack();
    modal->sendToStack();
    EXPECT_EQ (sent.joinIntoString ("|"), "Funk Beat 01__a.mid 0 0|Funk Beat 01__a_1.mid 0 1");
}

TEST_F (DrumMappingModalTest, RenamingOrDeletingTheLoadedFileFollowsIt)
{
    ASSERT_TRUE (modal->loadMapping ("a.csv"));
    modal->renameFile (library.fileFor ("a.csv"), "kit/new");
    EXPECT_EQ (modal->getCurrentFileName(), "kit_new.csv");
    EXPECT_TRUE (library.fileFor ("kit_new.csv").existsAsFile());

    modal->deleteFile (library.fileFor ("b.csv"));
    EXPECT_EQ (modal->getRows().size(), 1);
    modal->deleteFile (library.fileFor ("kit_new.csv"));
    EXPECT_TRUE (modal->getRows().isEmpty());
    EXPECT_TRUE (modal->getCurrentFileName().isEmpty());
    EXPECT_TRUE (modal->getVisibleFiles().isEmpty());
}
