/*
 * Builds the About panel and runs its update check on demand. The constructor styles the labels
 * and buttons and sets the size, which lays everything out. A press of the update button goes
 * through startUpdateCheck to the launcher handed in, and the launcher's answer comes back to
 * showResult, which sets the status text, the colours and what the button does next. The two flags
 * updateAvailable and checkFailed carry that outcome to paint, and statusBox carries the rectangle
 * from resized to paint. The answer may arrive after the dialog has closed, so a shared flag
 * outlives the component to say so.
 */
#include "AboutDialogContent.h"
#include "BuildInfo.h"

#include "platform/AppPaths.h"
#include "platform/SystemOpener.h"

AboutDialogContent::AboutDialogContent (const juce::String& versionText, UpdateLauncher launcher)
    : logo (loadLogo()), titleLabel ({}, "Tessaro"), descriptionLabel ({}, "Professional MIDI File Manager"),
      versionLabel ({}, "Version " + versionText), buildLabel ({}, juce::String ("Built: ") + BuildInfo::date()),
      creditsLabel ({}, "Built with JUCE Framework\nAbleton Link integration\nGoogle Magenta (AI) integration\n"
                        "VST is a trademark of Steinberg Media Technologies GmbH"),
      updateButton ("Check for Updates"), changelogButton ("Changelog"), updateLauncher (std::move (launcher)),
      destroyed (std::make_shared<std::atomic<bool>> (false)), okButton ("OK")
{
    titleLabel.setFont (juce::Font (24.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    descriptionLabel.setFont (juce::Font (18.0f));
    descriptionLabel.setColour (juce::Label::textColourId, juce::Colour (0xffd3d3d3));
    versionLabel.setFont (juce::Font (16.0f));
    versionLabel.setColour (juce::Label::textColourId, juce::Colour (0xffd3d3d3));
    buildLabel.setFont (juce::Font (14.0f));
    buildLabel.setColour (juce::Label::textColourId, juce::Colour (0xff808080));
    creditsLabel.setFont (juce::Font (13.0f));
    creditsLabel.setColour (juce::Label::textColourId, juce::Colour (0xff808080));
    statusLabel.setFont (juce::Font (13.0f));
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffaaaaaa));

    updateButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
    updateButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    changelogButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    changelogButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff00b4d8));
    okButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    okButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);

    for (auto* child :
         std::initializer_list<juce::Component*>{&titleLabel, &descriptionLabel, &versionLabel, &buildLabel,
                                                 &creditsLabel, &statusLabel, &updateButton, &okButton})
        addAndMakeVisible (child);

    // Added without being shown. resized gives this button room only while it is visible, so until
    // a newer version is found the update button has the row to itself.
    addChildComponent (changelogButton);

    // This is the action for checking. showResult replaces it with opening the download page once
    // a newer version is known, so from then on a press no longer starts a check.
    updateButton.onClick = [this] { startUpdateCheck(); };
    changelogButton.onClick = [] { SystemOpener::getInstance().openUrl (UpdateChecker::kChangelogUrl); };
    okButton.onClick = [this] {
        // The panel does not know its window, so it looks upwards for it. Outside a DialogWindow,
        // as in a test that holds the panel alone, the press does nothing.
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    };

    // Stays last: setting the size calls resized at once, which places the children added above.
    setSize (panelWidth, panelHeight);
}

AboutDialogContent::~AboutDialogContent()
{
    // Set before anything is torn down. The launcher's callback holds its own share of this flag,
    // so it can still read it after the component's memory is gone.
    destroyed->store (true);
    updateButton.onClick = nullptr;
    changelogButton.onClick = nullptr;
    okButton.onClick = nullptr;
}

juce::Image AboutDialogContent::loadLogo()
{
    // A missing or unreadable file gives an invalid image rather than an error, and paint then
    // leaves the logo out.
    return juce::ImageFileFormat::loadFrom (AppPaths::getResourcesFolder().getChildFile ("Parvell_logo.png"));
}

//==============================================================================
void AboutDialogContent::startUpdateCheck()
{
    // Calling an empty std::function would throw, so without a launcher the press changes nothing,
    // not even the status text.
    if (! updateLauncher)
        return;

    statusLabel.setText ("Checking for updates...", juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffaaaaaa));
    // Disabled until showResult enables it again, so that a second press cannot start another
    // check while one is running. The launcher therefore has to call back on failure too, or the
    // button stays grey.
    updateButton.setEnabled (false);
    changelogButton.setVisible (false);
    // Both flags go back to false so the box is outlined in neutral grey during the check, instead
    // of keeping the red of an earlier failure.
    updateAvailable = false;
    checkFailed = false;
    repaint();

    juce::Component::SafePointer<AboutDialogContent> safe (this);
    // The flag is tested before the safe pointer and both before any member is touched. When the
    // dialog has gone, the result is dropped.
    updateLauncher (
        [safe, flag = destroyed] (UpdateChecker::Result result) {
            if (flag->load() || safe == nullptr)
                return;

            safe->showResult (result);
        });
}

void AboutDialogContent::showResult (const UpdateChecker::Result& result)
{
    updateButton.setEnabled (true);

    // Compared before the general error case, because this answer also arrives in the error field
    // and would otherwise be shown in red with a Retry button.
    if (result.error == UpdateChecker::kNoServer)
    {
        // Nothing failed: there is nobody to ask, and asking again changes nothing.
        statusLabel.setText (result.error, juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffaaaaaa));
        updateButton.setButtonText ("Check for Updates");
    }
    else if (result.error.isNotEmpty())
    {
        statusLabel.setText (result.error, juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe06060));
        // The click action is left as it was, so Retry runs startUpdateCheck again, which also
        // clears checkFailed.
        updateButton.setButtonText ("Retry");
        checkFailed = true;
    }
    else if (result.updateAvailable)
    {
        statusLabel.setText ("Version " + result.latestVersion + " available!", juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff3d85c6));
        updateButton.setButtonText ("Download");
        updateButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3d85c6));
        updateButton.onClick = [] { SystemOpener::getInstance().openUrl (UpdateChecker::kDownloadUrl); };
        // Made visible before the call to resized below, which reads the visibility to share out
        // the row.
        changelogButton.setVisible (true);
        updateAvailable = true;
    }
    else
    {
        statusLabel.setText ("You are up to date", juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff4caf50));
        updateButton.setButtonText ("Check for Updates");
    }

    // Showing the changelog button does not resize the panel, so the layout is run by hand. The
    // repaint then draws the outline in the colour of the new outcome.
    resized();
    repaint();
}

//==============================================================================
void AboutDialogContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2a2a2a));

    if (logo.isValid())
    {
        const juce::Rectangle<float> box ((float) getWidth() - 180.0f, 10.0f, 160.0f, 80.0f);
        // The smaller of the two ratios keeps the whole logo inside the 160 by 80 box with its
        // proportions intact. A 400 by 100 image gives 0.4 and 0.8, so it is drawn at 160 by 40,
        // centred in the box.
        const auto scale = juce::jmin (160.0f / (float) logo.getWidth(), 80.0f / (float) logo.getHeight());
        const auto drawn = juce::Rectangle<float> ((float) logo.getWidth() * scale, (float) logo.getHeight() * scale)
                               .withCentre (box.getCentre());
        g.drawImage (logo, drawn);
    }

    // The box is empty until resized has run once, and then there is nothing to draw behind the
    // status row.
    if (statusBox.getWidth() > 0)
    {
        const auto box = statusBox.toFloat();
        g.setColour (juce::Colour (0xff252525));
        g.fillRoundedRectangle (box, 8.0f);

        const auto outline = updateAvailable ? 0xff3d85c6u : (checkFailed ? 0xffe06060u : 0xff3a3a3au);
        g.setColour (juce::Colour (outline));
        // Pulled in by half a pixel so that the one pixel line lies fully inside the box and is
        // not cut or blurred at its edge.
        g.drawRoundedRectangle (box.reduced (0.5f), 8.0f, 1.0f);
    }
}

void AboutDialogContent::resized()
{
    // Strips are cut from the top in reading order, so changing one height moves all that follows.
    // At 480 by 450 the margin leaves 432 by 402, and the strips above the status box take 192,
    // which puts the box at y 216 with a height of 42.
    auto area = getLocalBounds().reduced (24);
    const int width = area.getWidth();

    titleLabel.setBounds (area.removeFromTop (30));
    descriptionLabel.setBounds (area.removeFromTop (24));
    area.removeFromTop (12);
    versionLabel.setBounds (area.removeFromTop (22));
    buildLabel.setBounds (area.removeFromTop (20));
    area.removeFromTop (8);
    creditsLabel.setBounds (area.removeFromTop (70));
    area.removeFromTop (6);
    statusBox = area.removeFromTop (42);

    auto inner = statusBox.reduced (12, 6);
    statusLabel.setBounds (inner.removeFromLeft (inner.getWidth() / 2));

    auto buttonRow = inner.withHeight (juce::jmin (28, inner.getHeight()));
    if (changelogButton.isVisible())
    {
        changelogButton.setBounds (buttonRow.removeFromRight (80));
        buttonRow.removeFromRight (6);
    }
    // Taken after the changelog button, from what is left of the row. At the standard size the row
    // is 204 wide: alone, this button gets its 140, and beside the changelog button, which takes
    // 80 and a gap of 6, it is cut to the remaining 118.
    updateButton.setBounds (buttonRow.removeFromRight (140));

    area.removeFromTop (8);
    const auto okStrip = area.removeFromBottom (32);
    okButton.setBounds (juce::Rectangle<int> (juce::jmin (90, width), juce::jmin (32, okStrip.getHeight()))
                            .withCentre ({okStrip.getCentreX(), okStrip.getCentreY()}));
}
