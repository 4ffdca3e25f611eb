/*
 * Drives a channel mixer without a window: rows come from setChannels, clicks go straight into
 * mouseDown at the centre of a row's mute or solo area, and results are read from the button text,
 * the active count and the callbacks. The mute and solo test is one running sequence on a single
 * mixer, so each expected text depends on the clicks before it. The instrument test covers how
 * programs are named and which channel a choice is reported for.
 */
#include "splitter/view/ChannelMixerComponent.h"

#include <gtest/gtest.h>

namespace
{
std::vector<ChannelInfo> parts (std::initializer_list<int> channels)
{
    std::vector<ChannelInfo> list;
    for (int channel : channels)
    {
        ChannelInfo part;
        part.channel = channel;
        part.name = "Part " + juce::String (channel);
        list.push_back (part);
    }
    return list;
}

// The event names the mixer as its component, so the point is in the mixer's own coordinates.
void clickAt (ChannelMixerComponent& mixer, juce::Point<int> where)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent event (source, where.toFloat(), juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &mixer, &mixer, juce::Time::getCurrentTime(), where.toFloat(),
                                  juce::Time::getCurrentTime(), 1, false);
    mixer.mouseDown (event);
}
} // namespace

TEST (ChannelMixerComponent, MuteAllAndSoloFollowEveryRowAndCountWhatSounds)
{
    ChannelMixerComponent mixer;
    mixer.setSize (400, 300);
    mixer.setChannels (parts ({1, 2, 3}));
    int changes = 0;
    mixer.onMuteSoloChanged = [&changes] { ++changes; };
    auto state = [&mixer] { return mixer.getMuteAllButton().getButtonText() + " / " + mixer.getActiveCountText(); };
    EXPECT_EQ (state(), "Mute All / 3 active");

    clickAt (mixer, mixer.getSoloArea (1).getCentre()); // solo wins over mute
    EXPECT_EQ (mixer.getEffectivelyMutedChannels(), (std::set<int>{0, 2}));
    EXPECT_EQ (state(), "Mute All / 1 active");

    // The button text follows the rows' own mutes and the count follows what sounds: all three
    // rows are muted here, yet the soloed row still counts as 1.
    mixer.getMuteAllButton().onClick(); // every row's own mute, solo left alone
    EXPECT_EQ (state(), "Unmute All / 1 active");
    clickAt (mixer, mixer.getSoloArea (1).getCentre());
    EXPECT_EQ (state(), "Unmute All / 0 active");

    clickAt (mixer, mixer.getMuteArea (2).getCentre());
    EXPECT_EQ (state(), "Mute All / 1 active") << "one row sounds again, so Mute All again";
    mixer.getMuteAllButton().onClick();
    EXPECT_EQ (state(), "Unmute All / 0 active");
    mixer.getMuteAllButton().onClick();
    EXPECT_EQ (state(), "Mute All / 3 active");
    EXPECT_EQ (changes, 6);

    mixer.setChannels (parts ({4})); // new rows start unmuted
    EXPECT_EQ (state(), "Mute All / 1 active");
    mixer.setChannels ({});
    mixer.getMuteAllButton().onClick();
    EXPECT_EQ (state(), "Mute All / 0 active");
    EXPECT_EQ (changes, 7) << "told also for an empty list";
}

TEST (ChannelMixerComponent, InstrumentsAreNamedByNumberAndBelongToTheChannel)
{
    struct Case
    {
        int program;
        const char* name;
    };
    // Programs count from 0 and names from 1, so 7 reads "008"; a number outside 0 to 127 gives
    // dashes.
    for (const auto& c : {Case{0, "001 - Acoustic Grand Piano"}, Case{7, "008 - Clavinet"}, Case{54, "055 - Synth Choir"},
                          Case{99, "100 - FX 4 (atmosphere)"}, Case{127, "128 - Gunshot"}, Case{-1, "---"}, Case{128, "---"},
                          Case{1000, "---"}})
        EXPECT_EQ (ChannelMixerComponent::getInstrumentName (c.program), c.name) << c.program;

    ChannelMixerComponent mixer;
    // Two rows share channel 2, and 17 lies past the 16 MIDI channels.
    mixer.setChannels (parts ({2, 2, 17}));
    std::vector<std::pair<int, int>> told;
    mixer.onInstrumentChanged = [&told] (int channel, int program) { told.emplace_back (channel, program); };
    mixer.chooseInstrument (1, 33);
    mixer.chooseInstrument (2, 5); // no MIDI channel: nothing to choose for
    // Row 1 is on channel 2, which is index 1 of the programs, and the callback reports the
    // channel, not the row.
    EXPECT_EQ (mixer.channelPrograms[1], 33);
    EXPECT_EQ (told, (std::vector<std::pair<int, int>>{{2, 33}}));
}
