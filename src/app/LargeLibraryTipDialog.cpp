/*
 * Builds a fixed-size panel of three labels and an OK button, and takes it off its parent when OK
 * is clicked or the dialog is destroyed. The click handler then runs the owner's closeAction,
 * which may delete the dialog, so the handler holds its own share of the destroyed flag and
 * touches no member after that call.
 */
#include "LargeLibraryTipDialog.h"
#include "ui/TessaroMessageDialog.h"

LargeLibraryTipDialog::LargeLibraryTipDialog()
    : destroyed (std::make_shared<std::atomic<bool>> (false))
{
    titleLabel = std::make_unique<juce::Label> (juce::String(), "Wow, you have a massive library!");
    titleLabel->setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel->setJustificationType (juce::Justification::centred);
    titleLabel->setColour (juce::Label::textColourId, juce::Colours::white);

    messageLabel = std::make_unique<juce::Label> (juce::String(), "More than 1 million files - that's a lot.");
    messageLabel->setFont (juce::Font (14.0f));
    messageLabel->setJustificationType (juce::Justification::centred);
    messageLabel->setColour (juce::Label::textColourId, juce::Colour (0xffaaaaaa));

    tipsLabel =
        std::make_unique<juce::Label> (juce::String(), "To improve performance:\n"
                                                       "  - Disable 'Show subfolder counts' in menu 'Advanced'\n"
                                                       "  - Wait a few minutes after startup for caching\n"
                                                       "  - Use 'Shrink Database' periodically (in menu 'Advanced')");
    tipsLabel->setFont (juce::Font (13.0f));
    tipsLabel->setJustificationType (juce::Justification::centredLeft);
    tipsLabel->setColour (juce::Label::textColourId, juce::Colour (0xffcccccc));

    okButton = std::make_unique<juce::TextButton> ("OK");
    okButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
    okButton->setColour (juce::TextButton::textColourOffId, juce::Colours::white);

    addAndMakeVisible (*titleLabel);
    addAndMakeVisible (*messageLabel);
    addAndMakeVisible (*tipsLabel);
    addAndMakeVisible (*okButton);

    okButton->onClick = [this, flag = destroyed] {
        if (flag->load())
            return;

        // Leaves the screen even when no closeAction is set; the object itself then lives on until
        // its owner releases it.
        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);

        // Last step: the close action may delete this dialog and this handler with it.
        if (closeAction)
        {
            // A local copy, because deleting the dialog destroys the closeAction member while the
            // call is still running.
            auto action = closeAction;
            action();
        }
    };

    // Comes last because setSize calls resized(), which dereferences the labels and the button.
    setSize (dialogWidth, dialogHeight);
}

LargeLibraryTipDialog::~LargeLibraryTipDialog()
{
    // Set before anything is torn down, so a handler that still runs returns before it uses the
    // dialog.
    destroyed->store (true);
    okButton->onClick = nullptr;

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    okButton = nullptr;
    tipsLabel = nullptr;
    messageLabel = nullptr;
    titleLabel = nullptr;
}

void LargeLibraryTipDialog::paint (juce::Graphics& g)
{
    TessaroMessageDialog::paintPanelBackground (g, getLocalBounds());
}

void LargeLibraryTipDialog::resized()
{
    auto area = getLocalBounds().reduced (20);
    const int width = area.getWidth();

    titleLabel->setBounds (area.removeFromTop (30));
    area.removeFromTop (5);
    messageLabel->setBounds (area.removeFromTop (24));
    area.removeFromTop (15);
    tipsLabel->setBounds (area.removeFromTop (80));
    area.removeFromTop (10);

    // At 420 by 220 the rows above leave 16 pixels, y 184 to 200, so the strip is 16 high and not
    // 35. The 30-high button centred on it spans 177 to 207: into the margin, but clear of the
    // tips, which end at 174.
    const auto strip = area.removeFromBottom (35);
    okButton->setBounds (
        juce::Rectangle<int> (juce::jmin (100, width), 30).withCentre ({strip.getCentreX(), strip.getCentreY()}));
}
