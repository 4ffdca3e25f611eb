/*
 * Draws a one-line status strip, with counts and warnings from the left and connection states from
 * the right. Members hold the state, updateLabels() turns it into text, updateLayout() measures
 * the text and hands out the width, and updateVisibility() shows what applies and has a place.
 * That order matters, since the layout reads the label texts and the visibility reads the flags
 * the layout leaves behind. A running scan puts its progress text in place of the left-hand items.
 */
#include "StatusBarComponent.h"

#include "config/LogManager.h"

#include <cmath>
#include <set>

namespace
{
// The labels draw with this font and wantedWidth() measures with it; if the two differ, the widths
// no longer match the text.
const juce::Font barFont()
{
    return juce::Font (12.0f);
}

// No border and a minimum scale of 1.0: the text starts at the label's left edge and is not
// squeezed, so a label that is too narrow shortens its text instead.
void setUpLabel (juce::Label& label, const juce::String& name, juce::Colour colour)
{
    label.setName (name);
    label.setFont (barFont());
    label.setColour (juce::Label::textColourId, colour);
    label.setBorderSize ({});
    label.setMinimumHorizontalScale (1.0f);
}
} // namespace

StatusBarComponent::StatusBarComponent()
{
    setUpLabel (fileCountLabel, "FileCount", juce::Colours::lightgrey);
    setUpLabel (selectionLabel, "Selection", juce::Colours::lightgrey);
    setUpLabel (lastScanLabel, "LastScan", juce::Colours::lightgrey);
    setUpLabel (progressLabel, "Progress", juce::Colours::lightgrey);
    setUpLabel (pluginStatusLabel, "PluginStatus", juce::Colours::orange);
    setUpLabel (linkStatusLabel, "LinkStatus", juce::Colours::orange);
    setUpLabel (drumMappingLabel, "DrumMapping", juce::Colours::green);

    missingFilesButton.setName ("MissingFiles");
    missingFilesButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    missingFilesButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    missingFilesButton.setColour (juce::TextButton::textColourOffId, juce::Colours::orange);
    missingFilesButton.setColour (juce::TextButton::textColourOnId, juce::Colours::orange);
    missingFilesButton.addListener (this);

    makeNewLibraryFileButton.setName ("MakeNewLibraryFile");
    makeNewLibraryFileButton.setButtonText ("Make New Library File");
    makeNewLibraryFileButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff5a2a2a));
    makeNewLibraryFileButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    makeNewLibraryFileButton.addListener (this);

    for (auto* c : std::initializer_list<juce::Component*>{&fileCountLabel, &selectionLabel, &missingFilesButton, &makeNewLibraryFileButton,
                                                           &lastScanLabel, &progressLabel, &pluginStatusLabel,
                                                           &linkStatusLabel, &drumMappingLabel})
        addAndMakeVisible (c);

    for (int i = 0; i < numSeparators; ++i)
    {
        auto separator = std::make_unique<juce::Label> (juce::String(), " | ");
        setUpLabel (*separator, "Separator", juce::Colours::darkgrey);
        addAndMakeVisible (*separator);
        separators.push_back (std::move (separator));
    }

    // setSize() calls resized(), which lays out the children and the separators, so both must
    // exist by now.
    setSize (800, 24);
    startTimer (30000);
    updateLabels();
    updateVisibility();
}

StatusBarComponent::~StatusBarComponent()
{
    stopTimer();
    missingFilesButton.removeListener (this);
    makeNewLibraryFileButton.removeListener (this);
}

//==============================================================================
juce::String StatusBarComponent::displayablePeerName (const juce::String& name)
{
    // A peer can report anything: keep it to one short line. Only the start can be
    // shown, so only the start is cleaned: a huge name would take seconds char by char.
    const auto start = name.substring (0, 4 * maxPeerNameLength);
    // Control characters become spaces, so a line break in a name cannot add a line to the
    // tooltip.
    juce::String clean;
    for (auto p = start.getCharPointer(); ! p.isEmpty(); ++p)
        clean += (*p < 0x20 || *p == 0x7f) ? juce::juce_wchar (' ') : *p;

    clean = clean.trim();

    // Three characters are given up for the dots, so the result stays within maxPeerNameLength;
    // trimEnd() avoids a gap in front of them.
    if (clean.length() > maxPeerNameLength)
        clean = clean.substring (0, maxPeerNameLength - 3).trimEnd() + "...";

    return clean;
}

// Each limit belongs to the next step up, and the cast drops the fraction: 59 s is "just now",
// 3599 s is "59 min ago" and 7199 s is "1h ago". A negative age, as after the clock is set back,
// also reads "just now".
juce::String StatusBarComponent::describeScanAge (double seconds)
{
    if (seconds < 60.0)
        return "just now";
    if (seconds < 3600.0)
        return juce::String ((juce::int64) (seconds / 60.0)) + " min ago";
    if (seconds < 86400.0)
        return juce::String ((juce::int64) (seconds / 3600.0)) + "h ago";
    // Means 24 to 48 hours back, not the calendar day, so the day count below starts at 172800 /
    // 86400 = 2.
    if (seconds < 172800.0)
        return "yesterday";
    return juce::String ((juce::int64) (seconds / 86400.0)) + " days ago";
}

// Keeps the first two and the last two parts of a path longer than maxLength. That limit only
// decides whether to shorten; it does not bound the result. With a limit of 20,
// "/Users/me/Music/Midi/Jazz/a.mid" gives "/Users/.../Jazz/a.mid", where the leading slash comes
// from an empty first part.
juce::String StatusBarComponent::truncatePath (const juce::String& path, int maxLength) const
{
    if (path.length() <= maxLength)
        return path;

    juce::StringArray parts;
    for (int start = 0;;)
    {
        const int slash = path.indexOfChar (start, '/');
        parts.add (path.substring (start, slash < 0 ? path.length() : slash));
        if (slash < 0)
            break;
        start = slash + 1;
    }

    if (parts.size() <= 3)
        return path;

    return parts[0] + "/" + parts[1] + "/.../" + parts[parts.size() - 2] + "/" + parts[parts.size() - 1];
}

//==============================================================================
void StatusBarComponent::updateLabels()
{
    const auto dontNotify = juce::dontSendNotification;

    fileCountLabel.setText (libraryFileCount < 0    ? juce::String()
                            : libraryFileCount == 1 ? juce::String ("1 file in library")
                                                    : juce::String (libraryFileCount) + " files in library",
                            dontNotify);

    // With nothing selected the old text stays, because updateVisibility() hides the label. The
    // missing-files button and the last-scan label below work the same way.
    if (selectedCount > 0)
        selectionLabel.setText (selectedCount == 1 ? juce::String ("1 file selected")
                                                   : juce::String (selectedCount) + " files selected",
                                dontNotify);

    if (scanning)
    {
        const int c = scanCurrent, t = scanTotal;
        juce::String text;

        // The counters double as a phase: 0 of 1 is a background scan, 0 of 0 the search for
        // files. The t < 1 case also keeps a zero total away from the division.
        if (c == 0 && t == 1)
            text = currentScanFolder.isEmpty() ? juce::String ("Background scan...")
                                               : "Background scan of folder: " + truncatePath (currentScanFolder, 40);
        else if (c == 0 && t == 0)
            text = "Finding MIDI files...";
        else if (t < 1)
            text = "Scanning...";
        else
        {
            const float percent = (float) c / (float) t * 100.0f;
            text = "Background scanning " + juce::String (c) + "/" + juce::String (t) + " (" +
                   juce::String (percent, 1) + "%)";
            if (currentScanFolder.isNotEmpty())
                text << " - " << truncatePath (currentScanFolder, 40);
        }

        progressLabel.setText (text, dontNotify);
    }
    else
    {
        progressLabel.setText (activityText, dontNotify);
    }

    if (missingFiles > 0)
        missingFilesButton.setButtonText ("Warning: " + juce::String (missingFiles) + " files missing");

    // The difference is in milliseconds, and 0.001 turns it into the seconds describeScanAge()
    // takes. A lastScanTime of 0 means there is no scan to report.
    if (lastScanTime != 0)
        lastScanLabel.setText ("Last scan: " + describeScanAge ((double) (clock() - lastScanTime) * 0.001), dontNotify);

    if (pluginConnections.empty() && pluginLinkProblem.isNotEmpty())
    {
        pluginStatusLabel.setText ("Plugin link unavailable: " + pluginLinkProblem + " (retrying)", dontNotify);
        pluginStatusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe06060));
        pluginStatusLabel.setTooltip ("Another program holds the plug-in link's port; plug-ins connect once it is free");
    }
    else if (pluginConnections.empty())
    {
        pluginStatusLabel.setText ("Plugin: Disconnected (auto-reconnecting...)", dontNotify);
        pluginStatusLabel.setColour (juce::Label::textColourId, juce::Colours::orange);
        pluginStatusLabel.setTooltip ("Plugin auto-reconnects every 1-30s when app is running");
    }
    else
    {
        const int n = (int) pluginConnections.size();
        bool anyUnknown = false;
        std::set<juce::String> names;
        juce::StringArray tooltip;

        // Each connection gets its own tooltip line, while the set collects the distinct cleaned
        // names, sorted, for the short text. One connection without a DAW name is enough to set
        // anyUnknown.
        for (const auto& connection : pluginConnections)
        {
            const auto daw = displayablePeerName (connection.dawName);
            anyUnknown = anyUnknown || connection.dawName.isEmpty();
            if (connection.dawName.isNotEmpty())
                names.insert (daw);
            tooltip.add (displayablePeerName (connection.pluginId) + " - " +
                         (connection.dawName.isEmpty() ? juce::String ("Unknown DAW") : daw));
        }

        // The most pressing state wins the label: a hand-over problem hides the outdated notice,
        // which in turn hides the normal list. The tooltip lists the connections in all three
        // cases.
        if (pluginHandOverProblem.isNotEmpty())
        {
            pluginStatusLabel.setText ("Plugin: cannot hand files over", dontNotify);
            pluginStatusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe06060));
            tooltip.insert (0, pluginHandOverProblem);
        }
        else if (anyUnknown)
        {
            pluginStatusLabel.setText ("Plugin: outdated (update required)", dontNotify);
            pluginStatusLabel.setColour (juce::Label::textColourId, juce::Colours::orange);
        }
        else
        {
            juce::String text;
            if (names.size() == 1)
                text = "Plugin: " + *names.begin() + (n > 1 ? " (" + juce::String (n) + " instances)" : juce::String());
            else
            {
                // The number in front counts connections, not names: five connections from A, B, C
                // and D give "Plugin: 5 connected (A, B, C, +1 more)".
                juce::StringArray firstThree;
                for (const auto& name : names)
                    if (firstThree.size() < 3)
                        firstThree.add (name);

                auto list = firstThree.joinIntoString (", ");
                if (names.size() > 3)
                    list << ", +" << juce::String ((int) names.size() - 3) << " more";

                text = "Plugin: " + juce::String (n) + " connected (" + list + ")";
            }

            pluginStatusLabel.setText (text, dontNotify);
            pluginStatusLabel.setColour (juce::Label::textColourId, juce::Colours::lightgreen);
        }

        pluginStatusLabel.setTooltip (tooltip.joinIntoString ("\n"));
    }

    // A refusal shows only while Link is off. With neither, the text is emptied and updateLayout()
    // gives the label no place.
    if (linkEnabled)
    {
        linkStatusLabel.setText ("Ableton Link: Enabled (" + juce::String (linkPeers) + ")", dontNotify);
        linkStatusLabel.setColour (juce::Label::textColourId,
                                   linkPeers > 0 ? juce::Colours::lightgreen : juce::Colours::orange);
    }
    else if (linkRefusal.isNotEmpty())
    {
        linkStatusLabel.setText ("Ableton Link: Off (" + linkRefusal + ")", dontNotify);
        linkStatusLabel.setColour (juce::Label::textColourId, juce::Colours::orange);
    }
    else
    {
        linkStatusLabel.setText ({}, dontNotify);
    }
}

// Rounded up so that a fraction of a pixel cannot cut off the last letter; the 10 extra pixels are
// spare room.
int StatusBarComponent::wantedWidth (const juce::String& text)
{
    return (int) std::ceil (barFont().getStringWidthFloat (text)) + 10;
}

void StatusBarComponent::updateLayout()
{
    const int w = getWidth();
    const int y = 2;
    const int h = juce::jmax (0, getHeight() - 4);
    int free = juce::jmax (0, w - 8);

    // All items draw on the same remaining width, so the order of the calls is their priority. A
    // request beyond it gets what is left (free 10, wanted 15, gives 10), and free never drops
    // below zero.
    auto take = [&free] (int wanted) {
        const int width = juce::jmin (free, wanted);
        free -= width;
        return width;
    };

    // A scan places only the progress text. The placed flags and the bounds of the other items
    // keep their values from the last idle layout.
    if (scanning)
    {
        progressLabel.setBounds (4, y, take (wantedWidth (progressLabel.getText())), h);
        updateVisibility();
        return;
    }

    // The left group has no minimum width: when space runs out, its later items shrink, down to
    // zero.
    int x = 4;
    auto placeLeft = [&] (juce::Component& item, const juce::String& text) {
        const int width = take (wantedWidth (text));
        item.setBounds (x, y, width, h);
        x += width;
    };
    auto placeLeftSeparator = [&] (SeparatorSlot slot) {
        x += take (4);
        const int width = take (15);
        getSeparator (slot).setBounds (x, y, width, h);
        x += width;
    };

    placeLeft (fileCountLabel, fileCountLabel.getText());

    if (selectedCount > 0)
    {
        placeLeftSeparator (selectionSeparator);
        placeLeft (selectionLabel, selectionLabel.getText());
    }

    if (missingFiles > 0)
    {
        placeLeftSeparator (missingSeparator);
        placeLeft (missingFilesButton, missingFilesButton.getButtonText());
    }

    if (offerNewLibraryFile)
    {
        placeLeftSeparator (newLibrarySeparator);
        placeLeft (makeNewLibraryFileButton, makeNewLibraryFileButton.getButtonText());
    }

    // The progress label also carries the activity text, set off by a 12-pixel gap instead of a
    // separator.
    if (activityText.isNotEmpty())
    {
        x += take (12);
        placeLeft (progressLabel, activityText);
    }

    // Works inwards from the right edge: the item first, then its separator on the left of it.
    int right = w - 4;
    auto placeRight = [&] (juce::Component& item, const juce::String& text, SeparatorSlot slot) {
        const int width = take (wantedWidth (text));
        right -= width;
        item.setBounds (right, y, width, h);
        right -= take (4);
        const int separatorWidth = take (15);
        right -= separatorWidth;
        getSeparator (slot).setBounds (right, y, separatorWidth, h);
    };

    // The 201 pixels are a fixed entry test that ignores the text: with 210 free and a text
    // wanting 260, the label gets 210 and its separator nothing. Link is served before the plug-in
    // and the drum mapping, so of the three the drum mapping loses its place first.
    linkPlaced = free >= 201 && (linkEnabled || linkRefusal.isNotEmpty());
    if (linkPlaced)
        placeRight (linkStatusLabel, linkStatusLabel.getText(), linkSeparator);

    pluginPlaced = free >= 201;
    if (pluginPlaced)
        placeRight (pluginStatusLabel, pluginStatusLabel.getText(), pluginSeparator);

    drumPlaced = drumMappingLabel.getText().isNotEmpty() && free >= 201;
    if (drumPlaced)
        placeRight (drumMappingLabel, drumMappingLabel.getText(), drumSeparator);

    // Comes last, so it reads free without taking from it. A gap of 4 and a separator of 15 make
    // up the 19 taken off, which leaves the text at least 132 of the 151 pixels.
    lastScanPlaced = free >= 151 && lastScanTime != 0;
    if (lastScanPlaced)
    {
        getSeparator (lastScanSeparator).setBounds (x + 4, y, 15, h);
        lastScanLabel.setBounds (x + 19, y, juce::jmax (0, juce::jmin (free - 19, wantedWidth (lastScanLabel.getText()))),
                                 h);
    }

    updateVisibility();
}

void StatusBarComponent::updateVisibility()
{
    const bool idle = ! scanning;

    fileCountLabel.setVisible (idle);
    selectionLabel.setVisible (idle && selectedCount > 0);
    missingFilesButton.setVisible (idle && missingFiles > 0);
    makeNewLibraryFileButton.setVisible (idle && offerNewLibraryFile);
    lastScanLabel.setVisible (idle && lastScanTime != 0 && lastScanPlaced);
    progressLabel.setVisible (scanning || activityText.isNotEmpty());

    // A scan leaves these three labels as they were; the flags are read again once it is over.
    if (idle)
    {
        pluginStatusLabel.setVisible (pluginPlaced);
        linkStatusLabel.setVisible (linkPlaced);
        drumMappingLabel.setVisible (drumPlaced);
    }

    // Separators follow their items, so the items must be set first. isVisible() returns an item's
    // own flag, so this also works before the bar is on screen.
    getSeparator (selectionSeparator).setVisible (selectionLabel.isVisible());
    getSeparator (missingSeparator).setVisible (missingFilesButton.isVisible());
    getSeparator (newLibrarySeparator).setVisible (makeNewLibraryFileButton.isVisible());
    getSeparator (lastScanSeparator).setVisible (lastScanLabel.isVisible());
    getSeparator (linkSeparator).setVisible (linkStatusLabel.isVisible());
    getSeparator (pluginSeparator).setVisible (pluginStatusLabel.isVisible());
    getSeparator (drumSeparator).setVisible (drumMappingLabel.isVisible());
}

//==============================================================================
void StatusBarComponent::setAbletonLinkStatus (bool enabled, int connectedPeers)
{
    // The refusal is part of the test: after one, a report of the same state must still get
    // through to clear the message.
    if (enabled == linkEnabled && connectedPeers == linkPeers && linkRefusal.isEmpty())
        return;

    linkEnabled = enabled;
    linkPeers = connectedPeers;
    linkRefusal.clear();

    if (LogManager::isDebugEnabled())
        LogManager::debug ("StatusBar: Ableton Link status updated - Enabled: " + juce::String (enabled ? "Yes" : "No") +
                           ", Connected peers: " + juce::String (connectedPeers));

    updateLabels();
    updateLayout();
}

void StatusBarComponent::setAbletonLinkRefused (const juce::String& reason)
{
    linkEnabled = false;
    linkRefusal = reason;
    updateLabels();
    updateLayout();
}

void StatusBarComponent::setDrumMappingStatus (bool active, const juce::String& fileName)
{
    juce::String text;

    if (active && fileName.isNotEmpty())
    {
        // Case is ignored and the name is cut at the last ".csv", so "Kit.CSV" gives "Drum
        // Mapping: Kit".
        const int csv = fileName.toLowerCase().lastIndexOf (".csv");
        text = "Drum Mapping: " + (csv >= 0 ? fileName.substring (0, csv) : fileName);
    }

    // updateLabels() never writes this label, so its text is the only record of the mapping;
    // updateLayout() leaves the label out when it is empty.
    drumMappingLabel.setText (text, juce::dontSendNotification);
    updateLayout();
}

//==============================================================================
void StatusBarComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1e1e));
    g.setColour (juce::Colours::darkgrey);
    g.fillRect (0, 0, getWidth(), 1);
}

void StatusBarComponent::resized()
{
    updateLayout();
}

void StatusBarComponent::buttonClicked (juce::Button* button)
{
    if (button == &makeNewLibraryFileButton)
    {
        if (onMakeNewLibraryFileClicked)
            onMakeNewLibraryFileClicked();
        return;
    }
    if (button != &missingFilesButton)
        return;

    if (LogManager::isDebugEnabled())
        LogManager::debug ("GUI: Missing files button clicked");

    if (onMissingFilesClicked)
        onMissingFilesClicked();
}

void StatusBarComponent::timerCallback()
{
    // During a scan the age is hidden, so there is nothing to refresh.
    if (lastScanTime != 0 && ! scanning)
        updateLabels();
}
