/*
 * Lets code that works on a MainCommandTarget run without a main window. A test sets the public
 * fields, runs the code, then reads calls and messages, which keep their entries in the order they
 * came. Some commands also change the field that a query reads, so later queries see their effect;
 * the others only leave a record. Nothing here empties the lists, so a test that checks in stages
 * clears them itself.
 */
#pragma once

#include "app/MainCommandTarget.h"

/** A main window made of switches: every query answers from a field, every command
    is recorded by name (with its argument where it has one). */
class FakeCommandTarget : public MainCommandTarget
{
public:
    /* Not owned and null until a test sets it; the query passes the null on. */
    ConfigurationManager* config = nullptr;
    /* Holds exact texts, so a change to a recorded name or number format changes what a comparison
       has to expect. */
    juce::StringArray calls;
    /* Kept apart from calls: showMessage adds nothing there. */
    juce::StringArray messages;

    bool leftVisible = true, rightVisible = true;
    /* Whether a panel exists is separate from whether it is visible: with leftPanel false,
       isLeftPanelVisible still answers from leftVisible. */
    bool leftPanel = true, centerPanel = true, rightPanel = true, folderTree = true;
    bool fullScanServices = true, scanning = false, integrator = true;
    bool modal = false, playing = false;
    /* A seek moves position but does not hold it within length. */
    double length = 0.0, position = 0.0;
    bool galaxy = false;
    int selectedFileIndex = -1;
    bool audioOutput = true;
    int pluginCount = 0;
    bool thumbnailIntegrator = true;
    bool learnMode = false, learning = false;
    bool libraryFileLost = false;

    ConfigurationManager* getConfigurationManager() override { return config; }
    void showMessage (const juce::String& title, const juce::String& message) override
    {
        /* The title "Scan" with the message "Done" is kept as "Scan | Done". */
        messages.add (title + " | " + message);
    }

    bool isLeftPanelVisible() const override { return leftVisible; }
    bool isRightPanelVisible() const override { return rightVisible; }
    void setLeftPanelVisible (bool v) override
    {
        /* The field changes along with the record, so code that toggles twice sees the first
           change. */
        leftVisible = v;
        record ("setLeftPanelVisible", v);
    }
    void setRightPanelVisible (bool v) override
    {
        rightVisible = v;
        record ("setRightPanelVisible", v);
    }
    bool hasLeftPanel() const override { return leftPanel; }
    bool hasCenterPanel() const override { return centerPanel; }
    bool hasRightPanel() const override { return rightPanel; }
    /* The call is recorded even when the switch makes it report false. */
    bool repaintFolderTree() override
    {
        calls.add ("repaintFolderTree");
        return folderTree;
    }

    /* The brackets stay when the argument is empty, giving "showSmartCollectionEditor()", while
       commands without an argument are recorded without brackets. */
    void showSmartCollectionEditor (const juce::String& id) override { calls.add ("showSmartCollectionEditor(" + id + ")"); }
    void showGenreEditor (const juce::String& name) override { calls.add ("showGenreEditor(" + name + ")"); }
    void showAudioSettings() override { calls.add ("showAudioSettings"); }
    void showAboutDialog() override { calls.add ("showAboutDialog"); }
    void generateLibraryReport() override { calls.add ("generateLibraryReport"); }
    void clearRecentFiles() override { calls.add ("clearRecentFiles"); }
    void performQuickScan() override { calls.add ("performQuickScan"); }
    void clearAndRebuildThumbnailCache() override { calls.add ("clearAndRebuildThumbnailCache"); }
    void shrinkDatabase() override { calls.add ("shrinkDatabase"); }
    void showRecalculateGalaxyDialog() override { calls.add ("showRecalculateGalaxyDialog"); }
    void createDiagnosticLog() override { calls.add ("createDiagnosticLog"); }
    bool isLibraryFileLost() const override { return libraryFileLost; }
    /* Reports success each time and leaves libraryFileLost as it was, so a test that needs the
       loss to end must reset the field. */
    bool makeNewLibraryFile() override
    {
        calls.add ("makeNewLibraryFile");
        return true;
    }
    void quitApplication() override { calls.add ("quitApplication"); }
    bool canStartFullScan() const override { return fullScanServices; }
    bool isScanInProgress() const override { return scanning; }
    void showFullSpeedScanDialog() override { calls.add ("showFullSpeedScanDialog"); }
    bool hasComponentIntegrator() const override { return integrator; }
    /* Only recorded; no field or query here reflects the setting. */
    void setBackgroundFolderScanEnabled (bool enabled) override { record ("setBackgroundFolderScanEnabled", enabled); }

    bool isModalActive() const override { return modal; }
    bool isPlaying() const override { return playing; }
    double getPlaybackLengthSeconds() const override { return length; }
    double getPlaybackPositionSeconds() const override { return position; }
    /* The position keeps the full value while the record is rounded to three decimals: 1.5 seconds
       at fraction 0.25 gives "seek(1.500,0.250)". The fraction is not stored or checked against
       the seconds. */
    void seekPlayback (double seconds, double fraction) override
    {
        position = seconds;
        calls.add ("seek(" + juce::String (seconds, 3) + "," + juce::String (fraction, 3) + ")");
    }
    void panic() override { calls.add ("panic"); }
    bool isGalaxyViewActive() const override { return galaxy; }
    void setGalaxyViewActive (bool v) override
    {
        galaxy = v;
        record ("setGalaxyViewActive", v);
    }
    /* Leaves playing alone, so isPlaying goes on answering true if the test had set it. */
    void stopPlaybackFromGalaxy() override { calls.add ("stopPlaybackFromGalaxy"); }
    int getFirstSelectedFileIndex() const override { return selectedFileIndex; }
    void reportPlayClick (int index) override { calls.add ("reportPlayClick(" + juce::String (index) + ")"); }

    bool hasAudioOutputManager() const override { return audioOutput; }
    int getConnectedPluginCount() const override { return pluginCount; }
    /* The mode is recorded as a plain number, with no range check and no field to read it back
       from. */
    void setOutputMode (int mode) override { calls.add ("setOutputMode(" + juce::String (mode) + ")"); }
    void explainUnavailableOutput (int mode) override { calls.add ("explainUnavailableOutput(" + juce::String (mode) + ")"); }
    void focusSearchField() override { calls.add ("focusSearchField"); }
    void clearSearch() override { calls.add ("clearSearch"); }
    void findNext() override { calls.add ("findNext"); }
    void showLeftPanelTab (bool collections) override { record ("showLeftPanelTab", collections); }
    void focusLeftPanel() override { calls.add ("focusLeftPanel"); }
    void focusCenterPanel() override { calls.add ("focusCenterPanel"); }
    void startQuickRatingMode() override { calls.add ("startQuickRatingMode"); }
    void startQuickTagMode() override { calls.add ("startQuickTagMode"); }
    bool hasThumbnailIntegrator() const override { return thumbnailIntegrator; }
    void clearAllThumbnails() override { calls.add ("clearAllThumbnails"); }

    bool isControllerLearnModeOn() const override { return learnMode; }
    bool isControllerLearning() const override { return learning; }
    /* Ends only the learning in progress and leaves learnMode on, so the two states can be left
       one after the other and told apart in calls. */
    void cancelControllerLearn() override
    {
        learning = false;
        calls.add ("cancelControllerLearn");
    }
    /* Clears learnMode only; learning keeps its value. */
    void leaveControllerLearnMode() override
    {
        learnMode = false;
        calls.add ("leaveControllerLearnMode");
    }

private:
    /* Writes the flag as a word, for example "setGalaxyViewActive(true)". */
    void record (const juce::String& name, bool value) { calls.add (name + "(" + (value ? "true" : "false") + ")"); }
};
