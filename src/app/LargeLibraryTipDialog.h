#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The one-time panel shown over a library of more than a million files. Its owner
    sets the close action, which releases the dialog when the user clicks OK.
*/
class LargeLibraryTipDialog : public juce::Component
{
public:
    LargeLibraryTipDialog();
    ~LargeLibraryTipDialog() override;

    /** Run when the user clicks OK; it may delete this dialog. */
    std::function<void()> closeAction;

    /** True for libraries that get the tip: more than one million files. */
    static bool isLargeLibrary (juce::int64 totalFileCount) noexcept { return totalFileCount > 1000000; }

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton& getOkButton() noexcept { return *okButton; }

    static constexpr int dialogWidth = 420;
    static constexpr int dialogHeight = 220;

private:
    std::shared_ptr<std::atomic<bool>> destroyed;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Label> messageLabel;
    std::unique_ptr<juce::Label> tipsLabel;
    std::unique_ptr<juce::TextButton> okButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LargeLibraryTipDialog)
};
