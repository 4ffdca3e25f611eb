#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The create-mapping dialog of the drum mapping editor: a new mapping from the loaded
    MIDI file, or from a source and a target drum plug-in preset, each kit shown as a grid
    of the General MIDI drum notes it uses. It only reports the choice; the editor builds
    and saves the mapping.

    Usage:
        auto panel = std::make_unique<CreateMappingPanel> (sourcePath, presets);
        panel->onChoice = [this] (Choice c, int source, int target) { ... };
    Message thread.
*/
class CreateMappingPanel : public juce::Component
{
public:
    enum class Choice
    {
        cancel = 0,
        fromPresets = 1,
        fromMidi = 2
    };

    /** The MIDI button is enabled only with a source path; presets are listed in order. */
    CreateMappingPanel (const juce::String& sourceMidiPath, const juce::Array<juce::File>& presets);
    ~CreateMappingPanel() override;

    /** Preset indices: -1 for "(empty)", else the index in the presets given. */
    std::function<void (Choice, int sourcePreset, int targetPreset)> onChoice;

    /** "Create from 'Groove 1.mid'", long names cut to 37 characters and "...'". */
    static juce::String midiButtonText (const juce::String& sourceMidiPath);

    juce::ComboBox& getPresetBox (bool source) noexcept { return source ? sourcePresetBox : targetPresetBox; }
    juce::TextButton& getMidiButton() noexcept { return midiButton; }
    juce::TextButton& getCreateFromPresetsButton() noexcept { return createFromPresetsButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Escape is "Cancel": it closes this dialog, never the editor's window behind it. */
    bool keyPressed (const juce::KeyPress&) override;

private:
    class KitGrid;

    void choose (Choice choice);

    juce::Array<juce::File> presets;
    juce::Label headingLabel{{}, "Create Drum Mapping"}, midiLabel{{}, "Create from loaded MIDI file:"},
        presetsLabel{{}, "Create from drum plugin presets:"}, sourcePresetLabel{{}, "Source Preset:"},
        targetPresetLabel{{}, "Target Preset:"}, previewLabel{{}, "Note assignment preview:"};
    juce::TextButton midiButton, createFromPresetsButton{"Create from Presets"}, cancelButton{"Cancel"};
    juce::ComboBox sourcePresetBox, targetPresetBox;
    std::unique_ptr<KitGrid> sourceGrid, targetGrid;
    int separatorY = 0;

    JUCE_DECLARE_NON_COPYABLE (CreateMappingPanel)
};
