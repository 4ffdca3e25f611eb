/*
 * Builds the update panel and manages its whole life, from show to its own deletion. show creates
 * the dialog, wires its buttons and Escape to one shared dismiss handler, and adds it as a child
 * of the top-level component. JUCE parents do not own their children, so it is the dismiss handler
 * that frees the dialog. The handlers hold a SafePointer and not a plain pointer, since they may
 * be called or delivered after the dialog is gone.
 */
#include "UpdateNotificationDialog.h"
#include "ui/TessaroMessageDialog.h"
#include "UpdateChecker.h"

#include "platform/SystemOpener.h"

UpdateNotificationDialog::UpdateNotificationDialog (const juce::String& newVersion, const juce::String& currentVersion)
    : titleLabel ({}, "Update Available"),
      versionLabel ({},
                    "Tessaro " + newVersion + juce::String::fromUTF8 ("  \xe2\x80\x94  you have ") + currentVersion),
      messageLabel ({}, "A new version of Tessaro is available for download."), changelogButton ("Changelog"),
      notNowButton ("Not Now"), downloadButton ("Download")
{
    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    versionLabel.setFont (juce::Font (14.0f));
    versionLabel.setColour (juce::Label::textColourId, juce::Colour (0xffaaaaaa));
    messageLabel.setFont (juce::Font (14.0f));
    messageLabel.setColour (juce::Label::textColourId, juce::Colour (0xffb0b0b0));

    // Fully transparent, so Changelog shows as coloured text without a button face.
    changelogButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    changelogButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff00b4d8));
    notNowButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
    notNowButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    downloadButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3d85c6));
    downloadButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);

    for (auto* child : std::initializer_list<juce::Component*>{&titleLabel, &versionLabel, &messageLabel,
                                                               &changelogButton, &notNowButton, &downloadButton})
        addAndMakeVisible (child);

    changelogButton.onClick = [] { SystemOpener::getInstance().openUrl (UpdateChecker::kChangelogUrl); };
}

UpdateNotificationDialog::~UpdateNotificationDialog()
{
    changelogButton.onClick = nullptr;
    notNowButton.onClick = nullptr;
    downloadButton.onClick = nullptr;
    onClose = nullptr;
}

void UpdateNotificationDialog::show (juce::Component* parent, const juce::String& newVersion,
                                     const juce::String& currentVersion,
                                     std::function<void (const juce::String&)> onVersionDismissed,
                                     std::function<void()> onDownload)
{
    if (parent == nullptr)
        return;

    auto* dialog = new UpdateNotificationDialog (newVersion, currentVersion);
    dialog->setSize (dialogWidth, dialogHeight);

    juce::Component::SafePointer<UpdateNotificationDialog> safe (dialog);

    // Shared by Not Now, Escape and Download. The panel leaves the window first, so it is already
    // out of sight when the caller's callback runs.
    std::function<void()> dismiss = [safe, onVersionDismissed, newVersion] {
        if (safe == nullptr)
            return;

        if (auto* owner = safe->getParentComponent())
            owner->removeChildComponent (safe.getComponent());

        if (onVersionDismissed)
            onVersionDismissed (newVersion);

        // This runs inside a click or key handler of the dialog itself, so deleting it here would
        // destroy the object whose code is still running. The deletion waits for a later message,
        // and the SafePointer makes it a delete of null if the dialog has gone by then.
        juce::MessageManager::callAsync ([safe] { delete safe.getComponent(); });
    };

    dialog->notNowButton.onClick = dismiss;
    dialog->onClose = dismiss;
    dialog->downloadButton.onClick = [safe, onDownload, dismiss] {
        if (safe == nullptr)
            return;

        // The address is opened and onDownload runs before the dismissal, so the caller hears of
        // the download first and of the dismissed version second.
        SystemOpener::getInstance().openUrl (UpdateChecker::kDownloadUrl);

        if (onDownload)
            onDownload();

        // Copy: dismissing deletes this handler's owner later, never during the call.
        auto dismissCopy = dismiss;
        dismissCopy();
    };

    auto* top = parent->getTopLevelComponent();
    // The position is relative to the top-level component, which becomes the parent: a window 1000
    // wide puts the panel at x = 280.
    dialog->setBounds ((top->getWidth() - dialogWidth) / 2, (top->getHeight() - dialogHeight) / 2, dialogWidth,
                       dialogHeight);
    dialog->setVisible (true);
    // addChildComponent leaves visibility alone, which is why the dialog was made visible
    // beforehand.
    top->addChildComponent (dialog);
    dialog->setAlwaysOnTop (true);
    dialog->toFront (true);
    dialog->setWantsKeyboardFocus (true);
    // Comes last because a component can take the focus only once it is showing in a window.
    // Without the focus, Escape would not reach keyPressed.
    dialog->grabKeyboardFocus();
}

//==============================================================================
void UpdateNotificationDialog::paint (juce::Graphics& g)
{
    TessaroMessageDialog::paintPanelBackground (g, getLocalBounds());
}

bool UpdateNotificationDialog::keyPressed (const juce::KeyPress& key)
{
    // Escape counts only without modifiers; every other key is left for the parent to handle.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isAnyModifierKeyDown())
    {
        if (onClose)
            onClose();
        return true;
    }

    return false;
}

void UpdateNotificationDialog::resized()
{
    // At 440 by 180 the margins leave 392 by 148. The text rows use 76 of that height and the
    // button row 36, so 36 stay free between them.
    auto area = getLocalBounds().withTrimmedLeft (24).withTrimmedRight (24).withTrimmedTop (16).withTrimmedBottom (16);

    titleLabel.setBounds (area.removeFromTop (28));
    versionLabel.setBounds (area.removeFromTop (22));
    area.removeFromTop (4);
    messageLabel.setBounds (area.removeFromTop (22));

    auto row = area.removeFromBottom (36);
    row.removeFromTop (4);
    auto buttons = row.removeFromTop (30);

    // Buttons are placed from the right edge inwards, so the order here is the reverse of what is
    // seen: Changelog, Not Now, Download.
    downloadButton.setBounds (buttons.removeFromRight (100));
    buttons.removeFromRight (8);
    notNowButton.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (8);
    changelogButton.setBounds (buttons.removeFromRight (90));
}
