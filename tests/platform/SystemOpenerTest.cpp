#include <gtest/gtest.h>

#include "platform/SystemOpener.h"
#include "TestHelpers.h"

namespace
{
/** Puts a fake xdg-open first on PATH that records its arguments, one per line. */
class FakeXdgOpen
{
public:
    FakeXdgOpen()
    {
        auto script = scratch / "xdg-open";
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + log.getFullPathName() + "\"; done\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        savedPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        ::setenv ("PATH", (scratch.get().getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
    }

    ~FakeXdgOpen() { ::setenv ("PATH", savedPath.toRawUTF8(), 1); }

    juce::StringArray calls() const
    {
        juce::StringArray lines;
        log.readLines (lines);
        lines.removeEmptyStrings();
        return lines;
    }

private:
    TestHelpers::ScratchFolder scratch;
    juce::File log{scratch / "calls.log"};
    juce::String savedPath;
};
} // namespace

TEST (SystemOpener, PassesThePathAsOneArgumentWithoutAShell)
{
    FakeXdgOpen fake;
    TestHelpers::ScratchFolder files;

    // Quotes, semicolons and $() would do harm in a shell.
    auto nasty = files / "a\"b; touch pwned $(id).mid";
    nasty.replaceWithText ("x");

    XdgSystemOpener opener;
    EXPECT_TRUE (opener.openFile (nasty));
    EXPECT_EQ (fake.calls(), juce::StringArray{nasty.getFullPathName()});
    EXPECT_FALSE (files.get().getChildFile ("pwned").exists());
}

TEST (SystemOpener, RevealOpensTheContainingFolder)
{
    FakeXdgOpen fake;
    TestHelpers::ScratchFolder files;
    auto file = files / "song.mid";
    file.replaceWithText ("x");

    XdgSystemOpener opener;
    EXPECT_TRUE (opener.revealFile (file));
    EXPECT_EQ (fake.calls(), juce::StringArray{files.get().getFullPathName()});
}

TEST (SystemOpener, RefusesMissingFilesAndUnsafeAddresses)
{
    FakeXdgOpen fake;
    XdgSystemOpener opener;

    EXPECT_FALSE (opener.openFile (juce::File ("/nonexistent/file.mid")));

    for (auto url : {"http://example.com", "file:///etc/passwd", "javascript:alert(1)", "https://",
                     "https://example.com/a b", "ftp://example.com"})
        EXPECT_FALSE (opener.openUrl (url)) << url;

    EXPECT_TRUE (opener.openUrl ("https://example.com/downloads/changelog.txt"));
    EXPECT_EQ (fake.calls(), juce::StringArray{"https://example.com/downloads/changelog.txt"});
}

TEST (SystemOpener, RecordingDoubleReplacesTheInstance)
{
    RecordingSystemOpener recorder;
    SystemOpener::setInstanceForTesting (&recorder);
    EXPECT_TRUE (SystemOpener::getInstance().openUrl ("https://example.com"));
    SystemOpener::setInstanceForTesting (nullptr);
    EXPECT_EQ (recorder.opened, juce::StringArray{"url:https://example.com"});
}
