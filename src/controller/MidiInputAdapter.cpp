/*
 * Turns raw MIDI input into stack and browser actions. handleIncomingMidiMessage runs on the MIDI
 * thread and reduces a note or controller move to a mapping key; processTrigger then filters
 * repeats and either hands the key to a waiting learn target or looks up its mapping. The result
 * is posted to the message thread, where dispatchAction drives the coordinator or the browser
 * callback. The spin lock guards the mapping table, trigger times and monitor log. A timer keeps
 * the open inputs in step with the devices present.
 */
#include "MidiInputAdapter.h"

#include "config/LogManager.h"
#include "stack/MidiStackCoordinator.h"

MidiInputAdapter::MidiInputAdapter (MidiStackCoordinator& owner, juce::AudioDeviceManager& deviceManager)
    : MidiInputAdapter (owner, std::make_unique<DeviceManagerPorts> (deviceManager), [] { return juce::Time::currentTimeMillis(); })
{
}

MidiInputAdapter::MidiInputAdapter (MidiStackCoordinator& owner, std::unique_ptr<ControllerPorts> devicePorts,
                                    std::function<juce::int64()> clock)
    : coordinator (owner),
      ports (std::move (devicePorts)),
      clockMs (std::move (clock))
{
    // Each tick runs reconcileDevices. With no device selected and input not disabled, the first
    // tick already opens every available input.
    startTimer (2000);
    LogManager::info ("[MidiAdapter] Created");
}

MidiInputAdapter::~MidiInputAdapter()
{
    stopTimer();
    // Calls already queued by postToMessageThread capture this; they hold their own reference to
    // the flag, so they can still read it after destruction and skip their work.
    destroyedFlag->store (true);
    learnListeners.clear();
    onBrowserAction = nullptr;
    onLearnConflict = nullptr;
    closeLedOutput();
    // Goes to the ports directly because the member closeInput would remove entries from the list
    // being iterated.
    for (const auto& id : openInputs)
        ports->closeInput (id, *this);
    openInputs.clear();
    LogManager::info ("[MidiAdapter] Destroyed");
}

// Drops the call silently when there is no message manager or the application is already quitting.
void MidiInputAdapter::postToMessageThread (std::function<void()> fn) const
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->hasStopMessageBeenSent())
        return;

    juce::MessageManager::callAsync ([flag = destroyedFlag, fn = std::move (fn)] {
        if (! flag->load())
            fn();
    });
}

//==============================================================================
// Devices

void MidiInputAdapter::openInput (const juce::String& identifier)
{
    ports->openInput (identifier, *this);
    openInputs.addIfNotAlreadyThere (identifier);
}

void MidiInputAdapter::closeInput (const juce::String& identifier)
{
    ports->closeInput (identifier, *this);
    openInputs.removeString (identifier);
}

// Listening to all inputs has an empty identifier, so no preset is remembered for that mode.
void MidiInputAdapter::rememberPresetOfCurrentDevice()
{
    if (deviceIdentifier.isNotEmpty())
        devicePresets[deviceIdentifier] = activePresetId;
}

void MidiInputAdapter::selectDevice (const juce::String& id)
{
    // False only when the device in use is selected again: its current mappings then stay as they
    // are instead of being loaded anew.
    const bool restorePreset = ! (id.isNotEmpty() && id == deviceIdentifier && ! inputDisabled);
    inputDisabled = false;
    rememberPresetOfCurrentDevice();

    // Iterates over a copy, since closeInput removes each identifier from openInputs.
    for (const auto& open : juce::StringArray (openInputs))
        closeInput (open);

    // An empty identifier means all inputs; the active preset is left unchanged.
    if (id.isEmpty())
    {
        for (const auto& device : ports->availableInputs())
        {
            openInput (device.identifier);
            LogManager::info ("[MidiAdapter] Listening on: " + device.name);
        }
        deviceIdentifier = {};
        deviceName = {};
        return;
    }

    openInput (id);
    deviceIdentifier = id;
    for (const auto& device : ports->availableInputs())
    {
        if (device.identifier == id)
        {
            deviceName = device.name;
            LogManager::info ("[MidiAdapter] Listening on: " + deviceName);
            break;
        }
    }

    const auto remembered = devicePresets.find (id);
    if (! restorePreset || remembered == devicePresets.end())
        return;

    const auto presetId = remembered->second;
    // User presets carry the five-character prefix "user:", so "user:Live" loads the preset
    // "Live"; other ids go to resetToPreset.
    if (presetId.startsWith ("user:"))
    {
        // When the preset cannot be loaded, its entry is dropped so the next selection of this
        // device does not try it again.
        if (! loadUserPreset (presetId.substring (5)))
        {
            devicePresets.erase (id);
            resetToPreset ("generic");
            LogManager::info ("[MidiAdapter] Missing remembered user preset, falling back to Generic");
        }
    }
    else
    {
        resetToPreset (presetId);
    }
}

void MidiInputAdapter::disableInput()
{
    // Must come before the identifier is cleared below, as the preset is stored under it.
    rememberPresetOfCurrentDevice();
    for (const auto& open : juce::StringArray (openInputs))
        closeInput (open);
    deviceIdentifier = {};
    deviceName = {};
    inputDisabled = true;
    LogManager::info ("[MidiAdapter] Input disabled (no device)");
}

void MidiInputAdapter::reconcileDevices()
{
    // A disabled input stays closed even when devices are plugged in.
    if (inputDisabled)
        return;

    const auto available = ports->availableInputs();
    const auto isAvailable = [&available] (const juce::String& id) {
        for (const auto& d : available)
            if (d.identifier == id)
                return true;
        return false;
    };

    if (deviceIdentifier.isNotEmpty())
    {
        // A lost device is closed but its identifier and name are kept, so a later tick can
        // recognise it and reopen it. The mappings are not touched either way.
        const bool open = openInputs.contains (deviceIdentifier);
        if (open && ! isAvailable (deviceIdentifier))
        {
            closeInput (deviceIdentifier);
            LogManager::info ("[MidiAdapter] Device lost: " + deviceName);
        }
        else if (! open && isAvailable (deviceIdentifier))
        {
            openInput (deviceIdentifier);
            LogManager::info ("[MidiAdapter] Device reconnected: " + deviceName);
        }
    }
    else
    {
        // Counts down because closeInput removes the entry at i, which leaves the lower indexes
        // valid.
        for (int i = openInputs.size(); --i >= 0;)
        {
            const auto id = openInputs[i];
            if (! isAvailable (id))
            {
                closeInput (id);
                LogManager::info ("[MidiAdapter] Device disconnected: " + id);
            }
        }
        for (const auto& d : available)
        {
            if (! openInputs.contains (d.identifier))
            {
                openInput (d.identifier);
                LogManager::info ("[MidiAdapter] Device connected: " + d.name);
            }
        }
    }

    // Tried again on each tick while there is no output, so pads plugged in after the preset was
    // chosen can still be lit.
    if (activePresetId == "apc_mini_mk2" && ledOutput == nullptr)
        openLedOutput ("APC mini");
}

//==============================================================================
// Incoming messages (MIDI thread)

void MidiInputAdapter::appendMonitorEntry (const juce::MidiMessage& m)
{
    // A note-on with velocity 0 is logged as a note-off. Octaves are numbered so that note 60
    // reads "C3". Message kinds not listed here are left out of the log.
    const auto ch = juce::String (m.getChannel());
    juce::String text;
    if (m.isNoteOn (false))
        text = "NoteOn  Ch" + ch + "  " + juce::MidiMessage::getMidiNoteName (m.getNoteNumber(), true, true, 3) + "  vel=" + juce::String (m.getVelocity());
    else if (m.isNoteOff (true))
        text = "NoteOff Ch" + ch + "  " + juce::MidiMessage::getMidiNoteName (m.getNoteNumber(), true, true, 3);
    else if (m.isController())
        text = "CC      Ch" + ch + "  #" + juce::String (m.getControllerNumber()) + "  val=" + juce::String (m.getControllerValue());
    else if (m.isProgramChange())
        text = "PC      Ch" + ch + "  #" + juce::String (m.getProgramChangeNumber());
    else if (m.isPitchWheel())
        text = "Pitch   Ch" + ch + "  " + juce::String (m.getPitchWheelValue());
    else
        return;

    const auto now = juce::Time::currentTimeMillis();
    const juce::SpinLock::ScopedLockType guard (lock);
    monitorLog.push_back ({now, std::move (text)});
    while ((int) monitorLog.size() > monitorLogLimit)
        monitorLog.pop_front();
}

std::vector<MidiInputAdapter::MidiLogEntry> MidiInputAdapter::copyMonitorLog() const
{
    const juce::SpinLock::ScopedLockType guard (lock);
    return {monitorLog.begin(), monitorLog.end()};
}

void MidiInputAdapter::clearMonitorLog()
{
    const juce::SpinLock::ScopedLockType guard (lock);
    monitorLog.clear();
}

void MidiInputAdapter::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (monitorEnabled.load())
        appendMonitorEntry (message);

    // Note-ons with velocity 0 count as releases and trigger nothing.
    if (message.isNoteOn (false))
        processTrigger ({MappingKey::Note, message.getNoteNumber(), message.getChannel(), MappingKey::None});
    else if (message.isController())
        handleController (message.getControllerNumber(), message.getControllerValue(), message.getChannel());
}

// Reads one controller message in two ways: as a button press (0 to non-zero) and as a movement up
// or down. The previous value of each number and channel pair is kept for this, so the first
// message of an absolute control only sets the starting point.
void MidiInputAdapter::handleController (int number, int value, int channel)
{
    const ControllerId id{number, channel};
    int direction = MappingKey::None;
    bool press = false, directionMapped = false;
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        const bool firstTouch = ! ccSeen[id];
        const int previous = lastCcValue[id];
        lastCcValue[id] = value;
        ccSeen[id] = true;

        // The guess persists until a later message contradicts it. Values 1, 1 mark an encoder;
        // 60, 62 mark a fader, as both lie within 32 to 95. An encoder going from 1 to 127 stays
        // relative because neither value is in that range.
        auto& relative = ccRelative[id];
        if (! firstTouch)
        {
            // An endless encoder repeats its increment; a fader or knob moves through the middle.
            if (value == previous)
                relative = true;
            else if (previous >= 32 && previous <= 95 && value >= 32 && value <= 95)
                relative = false;
        }

        // For an encoder the value itself is the step: 1 means up, 127 means down, and 0 and 64
        // give no direction.
        if (relative)
            direction = value >= 1 && value <= 63 ? MappingKey::Up : value >= 65 ? MappingKey::Down
                                                                                 : MappingKey::None;
        else if (! firstTouch && value != previous)
            direction = value > previous ? MappingKey::Up : MappingKey::Down;

        // Channel 0 in a key stands for any channel. Checking here, under the lock, keeps unmapped
        // movements from reaching processTrigger.
        directionMapped = direction != MappingKey::None && (mappings.count ({MappingKey::CcDirection, number, channel, direction}) > 0 || mappings.count ({MappingKey::CcDirection, number, 0, direction}) > 0);
        press = ! firstTouch && previous == 0 && value != 0 && ! relative;
    }

    // While learning, a controller is offered only as a direction key, never as a button, and a
    // message without a direction leaves the learn target waiting.
    if (learning.load())
    {
        if (direction != MappingKey::None)
            processTrigger ({MappingKey::CcDirection, number, channel, direction});
        return;
    }

    // One message can fire both: going from 0 to 127 is a press and also an upward move if that
    // direction is mapped.
    if (press)
        processTrigger ({MappingKey::CcButton, number, channel, MappingKey::None});
    if (directionMapped)
        processTrigger ({MappingKey::CcDirection, number, channel, direction});
}

void MidiInputAdapter::processTrigger (const MappingKey& key)
{
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        const auto now = clockMs();
        if (key.kind != MappingKey::CcDirection)
        {
            // Ignored repeats do not renew the time: with hits at 0, 30 and 60 ms, the second is
            // dropped and the third passes. Direction keys are exempt, since a turning knob sends
            // messages in quick succession.
            auto last = lastTriggerMs.find (key);
            if (last != lastTriggerMs.end() && now - last->second < debounceMs)
                return;
            lastTriggerMs[key] = now;
        }
    }

    // The exchange lets exactly one trigger take the learn target; the next one is handled as a
    // normal trigger.
    if (learning.exchange (false))
    {
        Mapping target;
        {
            const juce::SpinLock::ScopedLockType guard (lock);
            target = learnTarget;
        }
        const auto generation = learnGeneration.load();
        postToMessageThread ([this, key, target, generation] { captureLearnedTrigger (key, target, generation); });
        return;
    }

    Mapping target;
    {
        // findMapping returns a pointer into the table, so the mapping is copied before the lock
        // is released and the table can change.
        const juce::SpinLock::ScopedLockType guard (lock);
        const auto* found = findMapping (key);
        if (found == nullptr)
            return;
        target = *found;
    }

    // One turn of a knob sends many direction messages, which would otherwise start these actions
    // over and over. The time is kept per action, so two knobs mapped to the same action share the
    // limit; notes and button presses are not held back by it.
    if (key.kind == MappingKey::CcDirection && (target.action == ActionType::RandomFile || target.action == ActionType::PlayStop))
    {
        const int limit = target.action == ActionType::RandomFile ? randomFileLimitMs : playStopLimitMs;
        const juce::SpinLock::ScopedLockType guard (lock);
        const auto now = clockMs();
        auto last = lastActionMs.find (target.action);
        if (last != lastActionMs.end() && now - last->second < limit)
            return;
        lastActionMs[target.action] = now;
    }

    postToMessageThread ([this, target] { dispatchAction (target.action, target.row, target.column); });
}

//==============================================================================
// Actions (message thread)

void MidiInputAdapter::dispatchAction (ActionType action, int row, int col)
{
    if (destroyedFlag->load())
        return;

    // The grid is four by four. A learn target or mapping may hold -1 for a row or column, which
    // must not be used as an index.
    const auto inGrid = [] (int v) { return v >= 0 && v <= 3; };
    auto& stack = coordinator;

    switch (action)
    {
    case ActionType::Cell:
        if (! inGrid (row) || ! inGrid (col))
            return;
        if (stack.onControllerTrigger)
            stack.onControllerTrigger (row, col);
        if (stack.playing)
            stack.requestToggleLiveCell (row, col);
        else
            stack.playCellImmediate (row, col);
        updateLEDs();
        return;

    case ActionType::Column:
        if (! inGrid (col))
            return;
        // Row -1 reports the whole column rather than one cell.
        if (stack.onControllerTrigger)
            stack.onControllerTrigger (-1, col);
        // When stopped, the column starts at once. During playback, triggering the column that is
        // already playing requests its stop, and any other column is requested as the next launch.
        if (! stack.playing)
            stack.playColumnImmediate (col, 0.0f);
        else if (stack.activeScope == MidiStackCoordinator::PlaybackScope::Column && stack.activeColumn == col)
            stack.requestStop (col);
        else
            stack.requestLaunchColumn (col);
        updateLEDs();
        return;

    case ActionType::RowMute:
    case ActionType::RowSolo:
        if (inGrid (row))
            toggleRowFlag (row, action == ActionType::RowSolo);
        return;

    case ActionType::ColFill:
        if (inGrid (col))
            fillColumn (col);
        return;

    case ActionType::Stop:
        stack.requestStop (-1);
        return;

    case ActionType::PrevFile:
    case ActionType::NextFile:
    case ActionType::RandomFile:
    case ActionType::PlayStop:
        if (onBrowserAction)
            onBrowserAction (action);
        return;
    }
}

void MidiInputAdapter::toggleRowFlag (int row, bool solo)
{
    auto& model = coordinator.model;
    auto& flag = solo ? model.rowSoloed[(size_t) row] : model.rowMuted[(size_t) row];
    flag = ! flag;
    // A row is never left both muted and soloed by this toggle: soloing a muted row clears its
    // mute. Switching a flag off leaves the other one alone.
    if (flag)
        (solo ? model.rowMuted : model.rowSoloed)[(size_t) row] = false;
    model.dirty = true;

    if (coordinator.onStateChanged)
        coordinator.onStateChanged();
    coordinator.clearAllPending();

    // While playing the refresh relights the pads; while stopped nothing else would.
    if (coordinator.playing)
        coordinator.refreshLivePlaybackImmediate (coordinator.getPlaybackProgress());
    else
        updateLEDs();
}

// One control steps through three cases: a column with all four cells loaded is cleared, otherwise
// active suggestions are discarded, otherwise the column is auto-filled. Three loaded cells and
// one suggestion therefore lose only the suggestion.
void MidiInputAdapter::fillColumn (int col)
{
    const auto& grid = coordinator.model.grid;
    bool full = true, suggested = false;
    for (int r = 0; r < 4; ++r)
    {
        const auto& cell = grid[(size_t) r][(size_t) col];
        full = full && ! cell.isEmpty();
        suggested = suggested || coordinator.suggestions[(size_t) r][(size_t) col].active;
    }

    if (full)
    {
        // Clearing four loaded cells is undoable, as it is from the drawer.
        coordinator.pushUndoSnapshot();
        coordinator.clearColumn (col);
    }
    else if (suggested)
    {
        coordinator.clearSuggestions (col);
    }
    else
    {
        coordinator.autoFill (col);
    }
}
