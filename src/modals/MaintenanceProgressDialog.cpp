/*
 * Shows a modal progress panel and returns handlers through which a running command drives it. The
 * handlers carry text and progress fractions to the panel, and the finishing one closes it, passes
 * the outcome on and may show a result message. Cancel and Escape go the other way, through one
 * path that tells the command to stop but leaves the panel open until the command reports its end.
 * Since the panel can be deleted before the command is done, the handlers reach it only through
 * safe pointers.
 */
#include "modals/MaintenanceProgressDialog.h"

#include "ui/TessaroMessageDialog.h"

MaintenanceProgressDialog::MaintenanceProgressDialog (const juce::String& title, const juce::String& initialText,
                                                      bool cancellable)
{
    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (titleLabel);

    messageLabel.setText (initialText, juce::dontSendNotification);
    messageLabel.setFont (juce::Font (14.0f));
    messageLabel.setJustificationType (juce::Justification::centred);
    messageLabel.setColour (juce::Label::textColourId, juce::Colour (0xffcccccc));
    // A minimum scale of 1.0 stops the label from squeezing long text horizontally.
    messageLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (messageLabel);

    bar.setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xff1e1e1e));
    bar.setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff4a90d9));
    addAndMakeVisible (bar);

    // The button exists only for a command that can be stopped; a null pointer later means "not
    // cancellable".
    if (cancellable)
    {
        cancelButton = std::make_unique<juce::TextButton> ("Cancel");
        cancelButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
        cancelButton->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        cancelButton->onClick = [this] { cancelPressed(); };
        addAndMakeVisible (*cancelButton);
    }

    setWantsKeyboardFocus (true);
    // Comes last because setSize triggers resized(), which places the Cancel button only if it
    // already exists.
    setSize (width, height);
}

MaintenanceProgressDialog::~MaintenanceProgressDialog() = default;

void MaintenanceProgressDialog::setText (const juce::String& text)
{
    // Progress text arriving after Cancel is dropped, or it would overwrite the "Cancelling"
    // message.
    if (! cancelled)
        messageLabel.setText (text, juce::dontSendNotification);
}

void MaintenanceProgressDialog::setProgress (double fraction)
{
    // Clamped because ProgressBar draws values outside 0 to 1 as an indeterminate bar; 1.2 becomes
    // 1.0.
    progress = juce::jlimit (0.0, 1.0, fraction);
    bar.repaint();
}

void MaintenanceProgressDialog::cancelPressed()
{
    if (cancelled || cancelButton == nullptr)
        return;

    // Set before onCancel runs, so a second click or Escape cannot call it again.
    cancelled = true;
    messageLabel.setText ("Cancelling, please wait...", juce::dontSendNotification);
    cancelButton->setEnabled (false);
    if (onCancel)
        onCancel();
}

void MaintenanceProgressDialog::paint (juce::Graphics& g)
{
    TessaroMessageDialog::paintPanelBackground (g, getLocalBounds());
}

void MaintenanceProgressDialog::resized()
{
    // At 500 x 210 the inner area is 460 x 178. Title, bar, button and gaps leave the message 74
    // pixels of height, or 104 without the button.
    auto area = getLocalBounds().reduced (20, 16);
    titleLabel.setBounds (area.removeFromTop (28));
    area.removeFromTop (6);
    if (cancelButton != nullptr)
        cancelButton->setBounds (area.removeFromBottom (30).withSizeKeepingCentre (100, 30));
    area.removeFromBottom (10);
    bar.setBounds (area.removeFromBottom (22));
    area.removeFromBottom (8);
    messageLabel.setBounds (area);
}

bool MaintenanceProgressDialog::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isAnyModifierKeyDown())
    {
        cancelPressed();
        // Escape counts as handled even when the command cannot be cancelled; cancelPressed() then
        // does nothing.
        return true;
    }
    return false;
}

MaintenanceCommands::Handlers MaintenanceProgressDialog::show (juce::Component* parent, const juce::String& title,
                                                               const juce::String& initialText,
                                                               std::function<void()> cancel,
                                                               std::function<void (const MaintenanceCommands::Outcome&)> then)
{
    MaintenanceCommands::Handlers handlers;
    // Without a parent there is no panel: the handlers stay default-constructed, and cancel and
    // then are dropped uncalled.
    if (parent == nullptr)
        return handlers;

    auto* top = parent->getTopLevelComponent();
    // cancel is tested here, before the next line moves it away.
    auto* dialog = new MaintenanceProgressDialog (title, initialText, cancel != nullptr);
    dialog->onCancel = std::move (cancel);
    // The position is relative to the top-level component: in a window 1200 wide, x is (1200 -
    // 500) / 2 = 350.
    dialog->setTopLeftPosition ((top->getWidth() - width) / 2, (top->getHeight() - height) / 2);
    top->addAndMakeVisible (dialog);
    dialog->setAlwaysOnTop (true);
    // Modal and deleted on dismissal: the modal manager owns it, also when the
    // application quits while a command runs.
    dialog->enterModalState (true, nullptr, true);

    juce::Component::SafePointer<MaintenanceProgressDialog> safe (dialog);
    juce::Component::SafePointer<juce::Component> owner (parent);

    handlers.onText = [safe] (const juce::String& text) {
        if (safe != nullptr)
            safe->setText (text);
    };
    handlers.onProgress = [safe] (double fraction) {
        if (safe != nullptr)
            safe->setProgress (fraction);
    };
    handlers.onFinished = [safe, owner, then] (const MaintenanceCommands::Outcome& outcome) {
        if (safe != nullptr)
            safe->exitModalState (0);

        if (then)
            then (outcome);

        // The owner is checked after then has run, since that callback may have deleted it. A
        // cancelled outcome or an empty title shows no message.
        if (owner != nullptr && outcome.kind != MaintenanceCommands::Outcome::Kind::cancelled && outcome.title.isNotEmpty())
            TessaroMessageDialog::show (owner.getComponent(), outcome.title, outcome.message, nullptr);
    };
    return handlers;
}
