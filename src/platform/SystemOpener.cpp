/*
 * Checks a target and then either starts xdg-open on it through a ChildProcessRunner or, in the
 * recording version, adds it to a list. Both versions make the same checks, so a test sees the
 * same refusals.
 */
#include "SystemOpener.h"

namespace
{
SystemOpener* replacementOpener = nullptr;
}

SystemOpener& SystemOpener::getInstance()
{
    static XdgSystemOpener xdgOpener;
    return replacementOpener != nullptr ? *replacementOpener : xdgOpener;
}

void SystemOpener::setInstanceForTesting (SystemOpener* replacement)
{
    // Only the pointer is kept: the replacement must outlive its use, and nullptr brings the xdg
    // opener back.
    replacementOpener = replacement;
}

bool SystemOpener::isOpenableUrl (const juce::String& url)
{
    if (! url.startsWithIgnoreCase ("https://"))
        return false;

    // The host is what stands between "://" and the next slash, or the whole rest if there is
    // none. A third slash right after the first two leaves it empty, and the address is refused.
    const auto host = url.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
    return host.isNotEmpty() && ! url.containsAnyOf ("\r\n\t ");
}

//==============================================================================
bool XdgSystemOpener::launch (const juce::String& target)
{
    // An argument list is handed straight to exec: no shell sees the target. Called on
    // the message thread, so it must not wait for xdg-open or the viewer it starts.
    return runner.launchDetached (juce::StringArray{"xdg-open", target});
}

bool XdgSystemOpener::openFile (const juce::File& fileOrFolder)
{
    if (! fileOrFolder.exists())
        return false;

    return launch (fileOrFolder.getFullPathName());
}

bool XdgSystemOpener::revealFile (const juce::File& file)
{
    if (! file.exists())
        return false;

    // Given the file itself, xdg-open would start its viewer, so the folder around it is passed:
    // "/music/a.wav" opens "/music". A folder is opened itself.
    return launch (file.isDirectory() ? file.getFullPathName()
                                      : file.getParentDirectory().getFullPathName());
}

bool XdgSystemOpener::openUrl (const juce::String& url)
{
    if (! isOpenableUrl (url))
        return false;

    return launch (url);
}

//==============================================================================
bool RecordingSystemOpener::openFile (const juce::File& fileOrFolder)
{
    if (! fileOrFolder.exists())
        return false;

    opened.add ("open:" + fileOrFolder.getFullPathName());
    return true;
}

bool RecordingSystemOpener::revealFile (const juce::File& file)
{
    if (! file.exists())
        return false;

    // Records the file asked for, not the folder that the xdg version would open.
    opened.add ("reveal:" + file.getFullPathName());
    return true;
}

bool RecordingSystemOpener::openUrl (const juce::String& url)
{
    if (! isOpenableUrl (url))
        return false;

    opened.add ("url:" + url);
    return true;
}
