/*
 * Opens the application's dialogs and works out their sizes and texts. The audio settings and the
 * smart collection editor follow one path: build the content, connect its callbacks, size it, then
 * pass it to launch(), which wraps it in an EditorDialogWindow and returns while the dialog is
 * still open. The about dialog goes through JUCE's own LaunchOptions instead. In each case the
 * window owns the content, so the returned pointers are for access only and dangle once the dialog
 * has closed.
 */
#include "EditorDialogLaunchers.h"

#include "AppInfo.h"

#include "collections/FlexibleCollectionManager.h"
#include "collections/SmartCollectionEditorModal.h"
#include "config/ConfigurationBackup.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "modals/AudioSettingsComponent.h"
#include "ui/ModelessDialogLauncher.h"
#include "ui/UnsavedWork.h"

#include <algorithm>

namespace EditorDialogLaunchers
{
// Half the width and 65% of the height, with a floor for each: 2000 x 1200 gives 1000 x 780, while
// 1200 x 800 gives the minimum, 820 x 600.
juce::Rectangle<int> genreEditorSize (int width, int height)
{
    return {std::max ((int) (width * 0.5), 820), std::max ((int) (height * 0.65), 600)};
}

// The floors apply to each side separately: 1200 x 800 gives 720 x 560, and 900 x 700 gives 600 x
// 550.
juce::Rectangle<int> collectionEditorSize (int width, int height)
{
    return {std::max ((int) (width * 0.6), 600), std::max ((int) (height * 0.7), 550)};
}

juce::Rectangle<int> audioSettingsSize (bool hasLinkManager)
{
    return {500, hasLinkManager ? 680 : 560};
}

namespace
{
    /** The framework's own dialog window, save that its close button and Escape ask the
        unsaved work inside it first. */
    class EditorDialogWindow : public UnsavedWorkWindow
    {
    public:
        EditorDialogWindow (const juce::String& title, juce::Component& mainComponent)
            : UnsavedWorkWindow (title, juce::Colour (0xff2a2a2a), true,
                                 juce::Component::getApproximateScaleFactorForComponent (&mainComponent))
        {
        }

        // Ending the modal state also deletes the window, because launch() asked for deletion on
        // dismissal. The false argument makes the test hold even when another modal component is
        // in front; a window that is not modal is just hidden.
        void closeWithoutAsking() override
        {
            if (isCurrentlyModal (false))
                exitModalState (0);
            else
                setVisible (false);
        }
    };

    // Lets a new dialog join the always-on-top level when a visible window already uses it;
    // otherwise it could open behind that window while blocking its input.
    bool anyWindowAlwaysOnTop()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i); window->isAlwaysOnTop() && window->isShowing())
                return true;
        return false;
    }
} // namespace

// Takes ownership of content, which must be on the heap and already have its size. Does not wait
// for the dialog: the window deletes itself and the content on dismissal, so callers must not
// delete either.
juce::DialogWindow* launch (juce::Component* content, const juce::String& title, juce::Component& mainComponent,
                            bool resizable)
{
    auto* window = new EditorDialogWindow (title, mainComponent);
    // The true argument fits the window to the content's present size, so this has to precede the
    // centring, which reads the window's width and height.
    window->setContentOwned (content, true);
    window->centreAroundComponent (&mainComponent, window->getWidth(), window->getHeight());
    window->setResizable (resizable, false);
    window->setUsingNativeTitleBar (true);
    window->setAlwaysOnTop (anyWindowAlwaysOnTop());
    // Takes keyboard focus, has no completion callback, and deletes the window when the modal
    // state ends.
    window->enterModalState (true, nullptr, true);
    RepaintOwnerWhenHidden::attach (*window, mainComponent);
    return window;
}

//==============================================================================
AudioSettingsComponent* showAudioSettings (juce::Component& mainComponent, AudioOutputManager* output,
                                           ConfigurationManager* config, SafeLinkManager* link,
                                           const AudioSettingsCallbacks& callbacks)
{
    LogManager::debug ("MainComponent::showAudioSettings - Opening audio settings dialog");

    auto* settings = new AudioSettingsComponent (output, config, link);

    // The callback is copied into the lambda because callbacks is only a reference and the dialog
    // outlives this call. Calling an empty std::function throws, hence the test.
    settings->onSettingsChanged = [callback = callbacks.onSettingsChanged] {
        LogManager::debug ("Audio settings changed - updating audio output manager");
        if (callback)
            callback();
    };
    settings->onLinkEnabledChanged = [callback = callbacks.onLinkStateChanged] {
        LogManager::debug ("Link state changed - updating tempo display and toggle state");
        if (callback)
            callback();
    };
    settings->onQuantizationChanged = callbacks.onDawSyncSettingsChanged;

    // The size is set before launch(), which shapes the window from it: 500 x 680 with a link
    // manager, 500 x 560 without.
    settings->setSize (audioSettingsSize (link != nullptr).getWidth(), audioSettingsSize (link != nullptr).getHeight());
    launch (settings, "Audio Settings", mainComponent, false);
    return settings;
}

//==============================================================================
SmartCollectionEditorModal* showSmartCollectionEditor (juce::Component& mainComponent,
                                                       FlexibleCollectionManager* collections,
                                                       ConfigurationManager* config, SqliteDatabase* database,
                                                       const juce::String& collectionId,
                                                       std::function<void()> onCollectionsChanged)
{
    LogManager::debug ("MainComponent::showSmartCollectionEditor - Opening smart collection editor");

    // Both are dereferenced below, so nothing opens without them and the caller gets nullptr. The
    // database is passed on unchecked.
    if (config == nullptr || collections == nullptr)
    {
        LogManager::debug ("ConfigManager or FlexibleCollectionManager not available");
        return nullptr;
    }

    // The backup is best effort: the editor opens whether or not it was made.
    if (ConfigurationBackup::copyToBackup (ConfigurationManager::getConfigurationFile(),
                                           ConfigurationManager::getBackupConfigurationFile())
            .wasOk())
        LogManager::debug ("Configuration backup created");

    // The editor shows "lastSmartCollectionId" (or the first collection) by itself.
    auto* editor = new SmartCollectionEditorModal (*collections, *config, database);

    // The editor selects by name, so the id is first looked up among the collections. An empty or
    // unknown id leaves the editor's own choice in place.
    if (collectionId.isNotEmpty())
        for (const auto& collection : collections->getAllCollections())
            if (collection.id == collectionId)
            {
                editor->selectCollectionByName (collection.name);
                break;
            }

    editor->onCollectionsChanged = [callback = std::move (onCollectionsChanged)] {
        LogManager::debug ("Smart collections changed - refreshing left panel");
        if (callback)
            callback();
    };
    editor->onClose = [] { LogManager::debug ("Smart Collection Editor closed"); };

    const auto size = collectionEditorSize (mainComponent.getWidth(), mainComponent.getHeight());
    editor->setSize (size.getWidth(), size.getHeight());

    // Computes where a centred editor lies on the screen: a main component at (100, 100) of 1200 x
    // 800 gives a 720 x 560 editor at (340, 220). The bounds are put in the record in memory; no
    // save is requested here.
    const auto bounds = mainComponent.getScreenBounds().withSizeKeepingCentre (size.getWidth(), size.getHeight());
    config->getConfiguration().smartCollectionEditorWindowBounds = {bounds.getX(), bounds.getY(), bounds.getWidth(),
                                                                    bounds.getHeight()};

    launch (editor, "Smart Collection Editor", mainComponent, true);
    return editor;
}

//==============================================================================
juce::String aboutVersionText (const juce::String& description, const juce::String& fallbackCommit)
{
    // Takes the commit from text in the style of git describe: "v1-5-gabc1234-dirty" yields
    // "abc1234". The last "-g" is used, since a tag name may contain one too. Without that marker
    // the fallback stays, even if the description is a bare hash.
    auto commit = fallbackCommit;
    if (const int marker = description.lastIndexOf ("-g"); marker >= 0)
    {
        commit = description.substring (marker + 2);
        if (const int dirty = commit.indexOf ("-dirty"); dirty >= 0)
            commit = commit.substring (0, dirty);
    }
    return "V" + juce::String (AppInfo::versionMajor) + "." + juce::String (AppInfo::versionMinor) + "." + juce::String (AppInfo::versionPatch) + "-" + commit;
}

AboutDialogContent* showAboutDialog (const juce::String& versionText, AboutDialogContent::UpdateLauncher launcher)
{
    auto* content = new AboutDialogContent (versionText, std::move (launcher));

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (content);
    options.dialogTitle = {};
    options.dialogBackgroundColour = juce::Colour (0xff2a2a2a);
    options.componentToCentreAround = nullptr; // centred on the screen
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;

    // The height can be set only once the window exists. With no title bar there is no visible
    // close button, which is why Escape is enabled above.
    if (auto* window = options.launchAsync())
        window->setTitleBarHeight (0);
    return content;
}

//==============================================================================
bool shouldAutoSelectFirstFile (bool pluginMode, bool autoFollow)
{
    // Both conditions are required; auto-follow has no effect here outside plugin mode.
    return pluginMode && autoFollow;
}

juce::String describeAutoSelect (bool pluginMode, bool autoFollow)
{
    // Calls the rule itself, so the text cannot disagree with the decision: plugin mode without
    // auto-follow reads "disabled (Plugin mode: yes, Auto-follow: no)".
    return juce::String ("Auto-select first file: ") + (shouldAutoSelectFirstFile (pluginMode, autoFollow) ? "enabled" : "disabled") + " (Plugin mode: " + (pluginMode ? "yes" : "no") + ", Auto-follow: " + (autoFollow ? "yes" : "no") + ")";
}
} // namespace EditorDialogLaunchers
