#pragma once

#include "AboutDialogContent.h"
#include "BuildInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioOutputManager;
class AudioSettingsComponent;
class ConfigurationManager;
class FlexibleCollectionManager;
class SafeLinkManager;
class SmartCollectionEditorModal;
class SqliteDatabase;

/** Opens the editors the main window offers (audio settings, smart-collection editor)
    in dialog windows of their own, and holds the rules those launches share.

    MainComponent calls, for example:

        EditorDialogLaunchers::AudioSettingsCallbacks callbacks;
        callbacks.onSettingsChanged = [this] { updateAutoSelectFirstFile(); };
        EditorDialogLaunchers::showAudioSettings (*this, audioOutputManager.get(), configManager.get(),
                                                  linkManager.get(), callbacks);

    Every window: background 0xff2a2a2a, owns its editor, centred on the main
    component, Escape closes it, native title bar, no corner resizer. Everything runs on
    the message thread.
*/
namespace EditorDialogLaunchers
{
//==============================================================================
// Sizes for a main component of width by height

juce::Rectangle<int> genreEditorSize (int width, int height);
juce::Rectangle<int> collectionEditorSize (int width, int height);
juce::Rectangle<int> audioSettingsSize (bool hasLinkManager);

/** Launches content (owned by the window from now on) in the shared dialog window; the
    main component repaints what the window covered when it closes. The title bar's close
    button and Escape ask the unsaved work inside first, as the editors' Close buttons do. */
juce::DialogWindow* launch (juce::Component* content, const juce::String& title, juce::Component& mainComponent,
                            bool resizable);

//==============================================================================
// Audio settings

struct AudioSettingsCallbacks
{
    std::function<void()> onSettingsChanged;
    std::function<void()> onLinkStateChanged;
    std::function<void()> onDawSyncSettingsChanged;
};

/** Opens "Audio Settings" (500 wide; 680 high with a Link manager, else 560). Each
    service may be null. */
AudioSettingsComponent* showAudioSettings (juce::Component& mainComponent, AudioOutputManager* output,
                                           ConfigurationManager* config, SafeLinkManager* link,
                                           const AudioSettingsCallbacks& callbacks);

//==============================================================================
// Smart-collection editor

/** Opens "Smart Collection Editor" after backing up "config.json"; with a collection
    id that a collection has, that collection is shown instead of the last one edited.
    Nothing opens (null) without the configuration store or the collection manager.
*/
SmartCollectionEditorModal* showSmartCollectionEditor (juce::Component& mainComponent,
                                                       FlexibleCollectionManager* collections,
                                                       ConfigurationManager* config, SqliteDatabase* database,
                                                       const juce::String& collectionId,
                                                       std::function<void()> onCollectionsChanged);

//==============================================================================
// About

/** "V" + the version + "-" + the short commit id: what follows the description's last
    "-g", cut before "-dirty"; the fallback commit for a description without "-g" (a
    checkout without tags describes itself by the bare commit id). */
juce::String aboutVersionText (const juce::String& description = BuildInfo::description(),
                               const juce::String& fallbackCommit = BuildInfo::commit());

/** Opens the About panel in a window without a title bar, centred on the screen. The
    launcher runs the update check on demand; it may be empty. */
AboutDialogContent* showAboutDialog (const juce::String& versionText, AboutDialogContent::UpdateLauncher launcher);

//==============================================================================
// Auto-select of the first file

/** The table selects its first file by itself only for the plug-in output (mode 0)
    with "autoFollowDAWTransport" on. */
bool shouldAutoSelectFirstFile (bool pluginMode, bool autoFollow);

/** The log line that reports the rule's outcome. */
juce::String describeAutoSelect (bool pluginMode, bool autoFollow);
} // namespace EditorDialogLaunchers
