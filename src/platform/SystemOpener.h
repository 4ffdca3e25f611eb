#pragma once

#include "ChildProcessRunner.h"

#include <juce_core/juce_core.h>

/** Opens files, folders and web pages with the desktop's default applications.

    Never goes through a shell: the path or address is handed to the opener as a
    separate argument. Only existing local files and https: addresses are opened.
*/
class SystemOpener
{
public:
    virtual ~SystemOpener() = default;

    /** Opens a file or folder with its default application. */
    virtual bool openFile (const juce::File& fileOrFolder) = 0;

    /** Shows a file in the file manager (opens its folder). */
    virtual bool revealFile (const juce::File& file) = 0;

    /** Opens an https: address in the default browser. */
    virtual bool openUrl (const juce::String& url) = 0;

    //==============================================================================
    /** The opener the application uses; tests may replace it. */
    static SystemOpener& getInstance();
    static void setInstanceForTesting (SystemOpener* replacement);

    /** True for the addresses that may be opened: https: with a host. */
    static bool isOpenableUrl (const juce::String& url);
};

/** Starts xdg-open (found on PATH) with the target as its one argument. Returns as
    soon as xdg-open has started: it never waits for the viewer, and the child is
    reaped when it ends. */
class XdgSystemOpener : public SystemOpener
{
public:
    explicit XdgSystemOpener (ChildProcessRunner& processRunner = ChildProcessRunner::getDefault())
        : runner (processRunner)
    {
    }

    bool openFile (const juce::File& fileOrFolder) override;
    bool revealFile (const juce::File& file) override;
    bool openUrl (const juce::String& url) override;

private:
    bool launch (const juce::String& target);

    ChildProcessRunner& runner;
};

/** Records what would have been opened, for tests. */
class RecordingSystemOpener : public SystemOpener
{
public:
    bool openFile (const juce::File& fileOrFolder) override;
    bool revealFile (const juce::File& file) override;
    bool openUrl (const juce::String& url) override;

    juce::StringArray opened;
};
