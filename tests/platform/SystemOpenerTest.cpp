#include <gtest/gtest.h>

#include "platform/SystemOpener.h"
#include "TestHelpers.h"

#include <unistd.h>

namespace
{
/** Puts a fake xdg-open first on PATH that records its arguments, one per line. */
class FakeXdgOpen
{
public:
    FakeXdgOpen()
    {
        auto script = scratch / "xdg-open";
        // The quoted "$@" keeps an argument with spaces on one line. The file is written without a
        // byte order mark and with plain newlines, because the kernel needs #! as the first bytes
        // and a carriage return would become part of the interpreter's name.
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + log.getFullPathName() + "\"; done\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        savedPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        ::setenv ("PATH", (scratch.get().getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
    }

    // Runs before the members are destroyed, so PATH stops naming the scratch folder while that
    // folder still exists.
    ~FakeXdgOpen() { ::setenv ("PATH", savedPath.toRawUTF8(), 1); }

    /** The recorded arguments; waits for the first one, because the opener does not
        wait for xdg-open to finish. */
    juce::StringArray calls() const
    {
        juce::StringArray lines;
        // Up to 500 reads 10 ms apart, about five seconds. If nothing was recorded by then, the
        // result is empty and the caller's comparison fails.
        for (int i = 0; i < 500 && lines.isEmpty(); ++i)
        {
            if (i > 0)
                juce::Thread::sleep (10);
            log.readLines (lines);
            lines.removeEmptyStrings();
        }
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
    // The file has to exist, since openFile refuses a missing one.
    nasty.replaceWithText ("x");

    XdgSystemOpener opener;
    EXPECT_TRUE (opener.openFile (nasty));
    // Split at its spaces, the file name alone would give four recorded lines. A single line equal
    // to the path shows that it arrived whole.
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

    // Covers other schemes, https with no host, and an address with a space in it.
    for (auto url : {"http://example.com", "file:///etc/passwd", "javascript:alert(1)", "https://",
                     "https://example.com/a b", "ftp://example.com"})
        EXPECT_FALSE (opener.openUrl (url)) << url;

    EXPECT_TRUE (opener.openUrl ("https://example.com/downloads/changelog.txt"));
    // The log is shared by all the calls above, so this one entry also shows that the refused
    // addresses started nothing.
    EXPECT_EQ (fake.calls(), juce::StringArray{"https://example.com/downloads/changelog.txt"});
}

TEST (SystemOpener, RecordingDoubleReplacesTheInstance)
{
    RecordingSystemOpener recorder;
    SystemOpener::setInstanceForTesting (&recorder);
    EXPECT_TRUE (SystemOpener::getInstance().openUrl ("https://example.com"));
    // The instance is a bare pointer to a local object, so it must be reset before recorder goes
    // out of scope.
    SystemOpener::setInstanceForTesting (nullptr);
    EXPECT_EQ (recorder.opened, juce::StringArray{"url:https://example.com"});
}

TEST (SystemOpener, StartsXdgOpenWithAnArgumentListAndNeverWaitsForIt)
{
    RecordingChildProcessRunner runner;
    XdgSystemOpener opener (runner);
    EXPECT_TRUE (opener.openUrl ("https://example.com/x"));
    ASSERT_EQ (runner.launched.size(), 1u);
    // The inner parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ (runner.launched[0], (juce::StringArray{"xdg-open", "https://example.com/x"}));
    // The runner records the two ways of starting a child separately; the opener must use only the
    // one that launches and moves on.
    EXPECT_TRUE (runner.started.empty());

    runner.script.failToStart = true;
    EXPECT_FALSE (opener.openUrl ("https://example.com/y"));
}

TEST (SystemOpener, ReturnsWhileTheOpenerStillRunsAndLeavesNoZombie)
{
    TestHelpers::ScratchFolder scratch;
    const auto release = scratch / "release";
    const auto log = scratch / "log";

    // An xdg-open that only ends once the test has seen openUrl return.
    auto script = scratch / "xdg-open";
    // The script notes its process id, then looks for the release file up to 400 times, 0.05 s
    // apart, about 20 seconds. It logs "released" if the file appeared and "timeout" if not. Were
    // openUrl to wait for the script, the file would come too late and the log would say
    // "timeout".
    script.replaceWithText ("#!/bin/sh\necho $$ > \"" + log.getFullPathName() + ".pid\"\n"
                                                                                "i=0; while [ ! -e \"" +
                                release.getFullPathName() + "\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                                                            "[ -e \"" +
                                release.getFullPathName() + "\" ] && echo released > \"" + log.getFullPathName() + "\" || echo timeout > \"" + log.getFullPathName() + "\"\n",
                            false, false, "\n");
    script.setExecutePermission (true);
    const auto savedPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::setenv ("PATH", (scratch.get().getFullPathName() + ":" + savedPath).toRawUTF8(), 1);

    XdgSystemOpener opener;
    const bool opened = opener.openUrl ("https://example.com");
    release.create();
    ::setenv ("PATH", savedPath.toRawUTF8(), 1);
    // Checked only after PATH is restored, so that a failure here does not leave the changed value
    // to later tests.
    ASSERT_TRUE (opened);

    for (int i = 0; i < 1000 && log.loadFileAsString().isEmpty(); ++i)
        juce::Thread::sleep (10);
    EXPECT_EQ (log.loadFileAsString().trim(), "released");

    // Once it has ended it is nobody's zombie child here: another parent reaped it.
    const int pid = log.withFileExtension ("pid").loadFileAsString().trim().getIntValue();
    ASSERT_GT (pid, 0);
    // A zombie keeps its /proc entry until its parent reaps it, so the loop ends early only once
    // the process is really gone.
    for (int i = 0; i < 500 && juce::File ("/proc/" + juce::String (pid)).exists(); ++i)
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        // The program name stands in parentheses and may itself hold spaces or parentheses, so the
        // fields are counted after the last one. From "123 (xdg-open) S 1 ..." this leaves "S" as
        // field 0 and the parent's id, 1, as field 1.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
        // The process may end between the exists check and the read, which leaves no fields to
        // look at.
        if (fields.size() > 1)
        {
            ASSERT_NE (fields[1].getIntValue(), (int) ::getpid()) << "the opener's child hangs on this process";
        }
        juce::Thread::sleep (10);
    }
}
