#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The progress dialog of a generation run: phrase, count, bar with percentage, Cancel. */
class GenerationProgressDialog : public juce::Component
{
public:
    GenerationProgressDialog();
    ~GenerationProgressDialog() override;

    void setVariationCount (int completed, int total);
    void setStatus (const juce::String& text) { statusLabel.setText (text, juce::dontSendNotification); }
    juce::String getStatus() const { return statusLabel.getText(); }

    std::function<void()> onCancel;
    double progress = 0.0; // the owner limits it to 0..1 and repaints

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** A random one of the twenty status phrases. */
    static juce::String randomPhrase();

private:
    juce::Label titleLabel{{}, "Generating Variations"}, statusLabel, countLabel{{}, "0 of 0 variations"};
    juce::TextButton cancelButton{"Cancel"};
};

/** The help overlay: a dark veil with a panel explaining each method. */
class VariationsHelpModal : public juce::Component
{
public:
    VariationsHelpModal();
    ~VariationsHelpModal() override;

    std::function<void()> onClose;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    juce::Rectangle<int> panel() const;

    juce::Label titleLabel{{}, "MIDI Generation Help"};
    juce::TextButton closeButton{"Close"};
    juce::Component content;
    juce::Viewport viewport;
    juce::OwnedArray<juce::Label> labels;
    std::vector<std::pair<int, int>> placements; // y and height of each label
};
