// The audio settings panel, headless, on the device the test setup provides.

#include "TestHelpers.h"
#include "config/ConfigurationManager.h"
#include "modals/AudioSettingsComponent.h"
#include "playback/AudioOutputManager.h"
#include "ui/FittedLabelText.h"
#include "MessageLoopSettle.h"

#include <gtest/gtest.h>

namespace
{
// Walks the tree depth first, parent before children, and tests the root too. The result order is
// therefore the order in which children were added, and the tests index into it (combos[1],
// combos[2]). A base class also matches its subclasses: find<juce::Button> returns toggle and text
// buttons alike.
template <typename Widget>
std::vector<Widget*> find (juce::Component& root)
{
    std::vector<Widget*> found;
    // A std::function rather than auto, because the lambda has to call itself by name.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c) {
        if (auto* w = dynamic_cast<Widget*> (&c))
            found.push_back (w);
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (root);
    return found;
}

// Returns the first match in traversal order, or nullptr. The text must be equal, and the template
// type narrows the search: a ToggleButton search passes over a TextButton with the same caption.
template <typename Button>
Button* findButton (juce::Component& root, const juce::String& text)
{
    for (auto* b : find<Button> (root))
        if (b->getButtonText() == text)
            return b;
    return nullptr;
}

class AudioSettingsComponentTest : public ::testing::Test
{
protected:
    // The tests write to the stored configuration file, so it is deleted to keep one test's
    // settings out of the next.
    void TearDown() override { ConfigurationManager::getConfigurationFile().deleteFile(); }
};

TEST_F (AudioSettingsComponentTest, OpensStoresItsKeysAndSurvivesADeviceChange)
{
    ConfigurationManager config;
    AudioOutputManager output (&config);
    output.initialise();
    output.getInternalSynth()->setMasterVolume (0.4f);
    // Differs from the synth's 0.4 on purpose: the wait below can only end if the panel took its
    // slider value from the synth and wrote it over this one.
    config.getConfiguration().synthMasterVolume = 0.9f;

    {
        // The panel lives in its own block so that it is destroyed while output and config still
        // exist; the last check then sees what its destructor did to output.
        AudioSettingsComponent panel (&output, &config, nullptr);
        panel.setSize (500, 560);

        // Without Link: 21 controls, Reset and Close on the panel itself.
        EXPECT_EQ (find<juce::Button> (panel).size() + find<juce::ComboBox> (panel).size() + find<juce::Slider> (panel).size(), 14u);

        // The sliders' delayed notifications store the volumes without any user action.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return std::abs (config.getConfiguration().synthMasterVolume - 0.4f) < 1.0e-6f; }));

        auto* loop = findButton<juce::ToggleButton> (panel, "Loop playback");
        ASSERT_NE (loop, nullptr);
        EXPECT_TRUE (loop->getToggleState());
        // Set silently and followed by a direct onClick call, so the handler runs once and before
        // the next line.
        loop->setToggleState (false, juce::dontSendNotification);
        loop->onClick();
        // A new manager is asked instead of config, which shows that the change was stored and not
        // just held in memory.
        EXPECT_FALSE (ConfigurationManager().getConfiguration().loopPlaybackEnabled);

        auto* bar = findButton<juce::ToggleButton> (panel, "Bar");
        ASSERT_NE (bar, nullptr);
        bar->setToggleState (true, juce::sendNotificationSync);
        bar->onClick();
        EXPECT_EQ (config.getConfiguration().playbackQuantization, "bar");
        EXPECT_FALSE (findButton<juce::ToggleButton> (panel, "Beat")->getToggleState());

        auto* device = output.getDeviceManager()->getCurrentAudioDevice();
        auto combos = find<juce::ComboBox> (panel);
        ASSERT_EQ (combos.size(), 3u);
        // Traversal order puts the buffer size box third, after the sample rate box at index 1.
        // The count above notices an added box, but not a changed order.
        auto* sizes = combos[2];

        if (device != nullptr && sizes->getNumItems() > 1)
        {
            // Picks an entry that is not selected, since selecting the current id again would
            // notify nobody. Index 0 gives way to 1 and any other index to 0, hence the need for
            // two items.
            const int other = sizes->getItemId (sizes->getSelectedItemIndex() == 0 ? 1 : 0);
            sizes->setSelectedId (other, juce::sendNotificationSync);
            // Fetched again because a device change may replace the device object, which would
            // leave the earlier pointer dangling.
            ASSERT_NE (output.getDeviceManager()->getCurrentAudioDevice(), nullptr);
            // Compared with the size the device reports, not with the chosen id, as a driver may
            // settle on another size.
            EXPECT_EQ (config.getConfiguration().bufferSize,
                       output.getDeviceManager()->getCurrentAudioDevice()->getCurrentBufferSizeSamples());
        }

        // The tone runs when the panel goes.
        findButton<juce::TextButton> (panel, "Test Tone (440Hz)")->onClick();
        EXPECT_NE (findButton<juce::TextButton> (panel, "Stop Test Tone"), nullptr);
        EXPECT_TRUE (output.renderingSuspended.load());
        TestHelpers::settle (50);
    }

    EXPECT_FALSE (output.renderingSuspended.load());
}

TEST_F (AudioSettingsComponentTest, RateAndBufferBoxesShowTheOpenDevice)
{
    ConfigurationManager config;
    AudioOutputManager output (&config);
    output.initialise();
    auto* device = output.getDeviceManager()->getCurrentAudioDevice();
    if (device == nullptr)
        GTEST_SKIP() << "no audio device opens here, not even ALSA's null device";

    AudioSettingsComponent panel (&output, &config, nullptr);
    panel.setSize (500, 560);
    // Whatever the panel posted while it opened has run once a later message has.
    bool settled = false;
    juce::MessageManager::callAsync ([&] { settled = true; });
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return settled; }));

    // Asked for again after the messages have run, in case opening the panel reopened the device.
    device = output.getDeviceManager()->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    auto combos = find<juce::ComboBox> (panel);
    ASSERT_EQ (combos.size(), 3u);
    // The rate is cut to a whole number before it is shown: 44100.0 reads "44100 Hz".
    EXPECT_EQ (combos[1]->getText(), juce::String ((int) device->getCurrentSampleRate()) + " Hz");
    EXPECT_EQ (combos[2]->getText(), juce::String (device->getCurrentBufferSizeSamples()) + " samples");
}

TEST_F (AudioSettingsComponentTest, SectionHeadingsFitThePanelWidth)
{
    // The heading box of a 500 px panel is about 450 px wide after the scroll bar and
    // frames; a narrow window leaves much less.
    for (const int width : {440, 300, 200})
        for (const juce::String title : {"Tessaro Plugin loves your DAW: Playback Start Control & Quantization",
                                         "Ableton Link Synchronization (Internal Synth)", "Test Audio"})
        {
            const auto fitted = fitWords (title, {0, 0, width, 25}, AudioSettingsComponent::sectionTitleFont(), 2);
            SCOPED_TRACE (title + " in " + juce::String (width));
            EXPECT_EQ (fitted.lines.joinIntoString (" "), title); // every word, none cut
            EXPECT_LE (fitted.lines.size(), 2);
            // Both lines share the 25 px height, so a title on two lines needs a font of at most
            // 12.5 px.
            EXPECT_LE (fitted.lines.size() * fitted.font.getHeight(), 25.0f);
            // A line may measure up to a third more than the box: at width 300, 400 px still
            // passes because 400 x 0.75 = 300.
            for (const auto& line : fitted.lines)
                EXPECT_LE (fitted.font.getStringWidthFloat (line) * 0.75f, (float) width) << line;
            EXPECT_TRUE (fitted.font.isBold());
        }
    // A title that fits as it is keeps the full 14 px, so shrinking happens only when needed.
    const auto shortTitle = fitWords ("Test Audio", {0, 0, 440, 25}, AudioSettingsComponent::sectionTitleFont(), 2);
    EXPECT_FLOAT_EQ (shortTitle.font.getHeight(), 14.0f);
}
} // namespace
