/*
 * Lights the pads of an APC mini mk2 to show which cells are filled, playing or silenced.
 * openLedOutput picks the port, and updateLEDs sends one note-on per mapped note from the
 * coordinator's state; without an open port it does nothing. closeLedOutput darkens the pads
 * before it lets the port go.
 */
#include "MidiInputAdapter.h"

#include "config/LogManager.h"
#include "stack/MidiStackCoordinator.h"

namespace
{
// Note-on channels of the APC mini mk2's light modes and its palette velocities.
constexpr int steadyChannel = 7, pulsingChannel = 8, dimChannel = 1;
constexpr int playingColour = 3;
constexpr int rowColours[4] = {5, 9, 67, 21};
} // namespace

void MidiInputAdapter::openLedOutput (const juce::String& nameText)
{
    closeLedOutput();
    for (const auto& device : ports->availableOutputs())
    {
        // The first port whose name contains the text ends the search, whether or not it can be
        // opened.
        if (! device.name.containsIgnoreCase (nameText))
            continue;

        ledOutput = ports->openOutput (device.identifier);
        if (ledOutput != nullptr)
            LogManager::info ("[MidiAdapter] LED output opened: " + device.name);
        return;
    }
    LogManager::info ("[MidiAdapter] LED output not found for: " + nameText);
}

void MidiInputAdapter::closeLedOutput()
{
    if (ledOutput == nullptr)
        return;

    // Velocity 0 turns a pad off, which has to happen while the port is still open.
    for (int note = 0; note < 128; ++note)
        ledOutput->sendMessageNow (juce::MidiMessage::noteOn (steadyChannel, note, (juce::uint8) 0));
    for (int note = 100; note < 120; ++note)
        ledOutput->sendMessageNow (juce::MidiMessage::noteOn (steadyChannel, note, (juce::uint8) 0));
    ledOutput.reset();
    LogManager::info ("[MidiAdapter] LED output closed");
}

void MidiInputAdapter::updateLEDs()
{
    if (ledOutput == nullptr || (activePresetId != "apc_mini_mk2" && basePresetId != "apc_mini_mk2"))
        return;

    const auto& stack = coordinator;
    const auto& model = stack.model;
    bool anySolo = false;
    for (bool soloed : model.rowSoloed)
        anySolo = anySolo || soloed;

    for (const auto& [key, target] : copyMappings())
    {
        if (key.kind != MappingKey::Note)
            continue;

        // Velocity 0 remains for an empty cell or an idle column, so its pad goes dark.
        int channel = steadyChannel, velocity = 0;
        const int row = target.row, col = target.column;
        const bool inGrid = row >= 0 && row <= 3 && col >= 0 && col <= 3;

        if (target.action == ActionType::Cell && inGrid && ! model.grid[(size_t) row][(size_t) col].isEmpty())
        {
            const bool playing = stack.isCellSounding (row, col);
            // A solo anywhere overrides the mutes: with only row 2 soloed, rows 0, 1 and 3 are
            // dimmed and row 2 is not, even if it is muted. A dimmed cell that is playing goes out
            // on channel 1 but keeps velocity 3.
            const bool dimmed = anySolo ? ! model.rowSoloed[(size_t) row] : model.rowMuted[(size_t) row];
            channel = dimmed ? dimChannel : playing ? pulsingChannel
                                                    : steadyChannel;
            velocity = playing ? playingColour : rowColours[row];
        }
        else if (target.action == ActionType::Column && stack.activeScope == MidiStackCoordinator::PlaybackScope::Column && stack.activeColumn == col)
        {
            channel = pulsingChannel;
            velocity = playingColour;
        }

        ledOutput->sendMessageNow (juce::MidiMessage::noteOn (channel, key.number & 0x7f, (juce::uint8) velocity));
    }
}
