#include <gtest/gtest.h>

#include "ui/DisplayGuard.h"
#include "TestCheckout.h"
#include "TestHelpers.h"
#include "link/IpcProtocol.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
/** The built application, started in a home of its own, its standard output read. */
class RunningApp
{
public:
    RunningApp (const juce::File& home, const std::vector<std::pair<std::string, std::string>>& extra = {}, bool withStandardError = false)
    {
        for (auto* sub : {".config", ".local/share", ".local/state", "runtime", "tmp"})
            home.getChildFile (sub).createDirectory();
        // The tests' own sound setting, which sends the sound nowhere.
        juce::File ("~/.asoundrc").copyFileTo (home.getChildFile (".asoundrc"));

        std::vector<std::pair<std::string, std::string>> own = {
            {"HOME", home.getFullPathName().toStdString()},
            {"XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toStdString()},
            {"XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toStdString()},
            {"XDG_STATE_HOME", home.getChildFile (".local/state").getFullPathName().toStdString()},
            {"XDG_RUNTIME_DIR", home.getChildFile ("runtime").getFullPathName().toStdString()},
            {"TMPDIR", home.getChildFile ("tmp").getFullPathName().toStdString()},
            // Says when the window has drawn its table: the start-up is over by then.
            {"TESSARO_REPORT_FIRST_PAINT", "1"},
            // Any free port: another instance may hold the plug-ins' one.
            {IpcProtocol::testPortVariable, "0"},
        };
        own.insert (own.end(), extra.begin(), extra.end());
        for (auto** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text (*entry);
            const auto name = text.substr (0, text.find ('='));
            if (std::none_of (own.begin(), own.end(), [&] (const auto& o) { return o.first == name; }))
                environment.push_back (text);
        }
        for (const auto& [name, value] : own)
            environment.push_back (name + "=" + value);

        int out[2];
        if (::pipe2 (out, O_CLOEXEC) != 0)
            return;
        reader = out[0];

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
        if (withStandardError)
            posix_spawn_file_actions_adddup2 (&actions, out[1], STDERR_FILENO);

        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back (entry.data());
        envp.push_back (nullptr);
        auto path = TestCheckout::application().getFullPathName().toStdString();
        char* argv[] = {path.data(), nullptr};
        if (::posix_spawn (&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        ::close (out[1]);
    }

    ~RunningApp()
    {
        if (pid > 0 && ! exited)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        if (reader >= 0)
            ::close (reader);
    }

    bool started() const { return pid > 0; }

    /** Reads the output until it holds the text or the output ends. */
    bool waitForOutput (const std::string& text)
    {
        const auto limit = juce::Time::getMillisecondCounter() + limitMs;
        while (output.find (text) == std::string::npos && juce::Time::getMillisecondCounter() < limit)
        {
            pollfd p{reader, POLLIN, 0};
            if (::poll (&p, 1, 200) <= 0)
                continue;
            char buffer[4096];
            const auto n = ::read (reader, buffer, sizeof (buffer));
            if (n <= 0)
                break;
            output.append (buffer, (size_t) n);
        }
        return output.find (text) != std::string::npos;
    }

    /** Waits for the process to end; its exit status. */
    std::optional<int> waitForExit()
    {
        const auto limit = juce::Time::getMillisecondCounter() + limitMs;
        while (juce::Time::getMillisecondCounter() < limit)
        {
            int status = 0;
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                exited = true;
                return status;
            }
            juce::Thread::sleep (50);
        }
        return std::nullopt;
    }

    /** The exit status when the process has ended by now, without waiting. */
    std::optional<int> exitStatusNow()
    {
        int status = 0;
        if (pid <= 0 || exited || ::waitpid (pid, &status, WNOHANG) != pid)
            return std::nullopt;
        exited = true;
        return status;
    }

    pid_t pid = -1;
    std::string output;

private:
    // Only a bound for a process that hangs: the waits end at their event.
    static constexpr juce::uint32 limitMs = 120000;
    std::vector<std::string> environment;
    int reader = -1;
    bool exited = false;
};
/** A display server of the test's own, one it can take away. */
class OwnDisplay
{
public:
    OwnDisplay()
    {
        int ready[2];
        if (::pipe2 (ready, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // The server writes the display number to its descriptor 3 once it takes clients.
        posix_spawn_file_actions_adddup2 (&actions, ready[1], 3);
        std::string program = "/usr/bin/Xvfb";
        std::vector<std::string> args = {program, "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        if (::posix_spawn (&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        ::close (ready[1]);

        std::string number;
        char c = 0;
        while (pid > 0 && ::read (ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close (ready[0]);
        if (! number.empty())
            name = ":" + number;
    }

    ~OwnDisplay() { takeAway(); }

    void takeAway()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
        pid = -1;
    }

    static bool available() { return juce::File ("/usr/bin/Xvfb").existsAsFile(); }

    std::string name; // ":N", empty when the server did not start
private:
    pid_t pid = -1;
};
} // namespace

// A session's log-out or a "kill" ends the application through its quit: the log says
// which signal it was, and the quit is the orderly one (exit status 0).
TEST (TessaroApplication, AQuitByASignalSaysWhichInTheLog)
{
    TESSARO_REQUIRE_DISPLAY();
    const auto app = TestCheckout::application();
    ASSERT_TRUE (app.existsAsFile()) << app.getFullPathName();

    const std::pair<int, const char*> signals[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};
    for (const auto& [signal, name] : signals)
    {
        SCOPED_TRACE (name);
        const auto home = juce::File::createTempFile ("quit-home");
        ASSERT_TRUE (home.createDirectory());

        RunningApp running (home);
        ASSERT_TRUE (running.started());
        ASSERT_TRUE (running.waitForOutput ("table painted")) << running.output;
        ASSERT_EQ (::kill (running.pid, signal), 0);
        const auto status = running.waitForExit();
        ASSERT_TRUE (status.has_value()) << "the application did not end";
        EXPECT_TRUE (WIFEXITED (*status) && WEXITSTATUS (*status) == 0) << "status " << *status;

        const auto log = home.getChildFile (".config/Tessaro/logs/Tessaro_Debug.log").loadFileAsString();
        EXPECT_TRUE (log.contains (juce::String ("Quitting: the system sent ") + name)) << log.getLastCharacters (2000);
        home.deleteRecursively();
    }
}

// The display server going away ends the process inside Xlib: the log says why first.
TEST (TessaroApplication, ALostDisplaySaysSoInTheLog)
{
    TESSARO_REQUIRE_DISPLAY();
    if (! OwnDisplay::available())
        GTEST_SKIP() << "no Xvfb here";
    OwnDisplay display;
    ASSERT_FALSE (display.name.empty());

    const auto home = juce::File::createTempFile ("display-home");
    ASSERT_TRUE (home.createDirectory());
    RunningApp running (home, {{"DISPLAY", display.name}});
    ASSERT_TRUE (running.started());
    ASSERT_TRUE (running.waitForOutput ("table painted")) << running.output;

    display.takeAway();
    ASSERT_TRUE (running.waitForExit().has_value()) << "the application did not end";
    const auto log = home.getChildFile (".config/Tessaro/logs/Tessaro_Debug.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("Quitting: the connection to the display was lost")) << log.getLastCharacters (2000);
    home.deleteRecursively();
}

// A start with no display to reach ends at once, saying so, rather than running on with
// no window, holding the library and the single-instance lock that turns every later
// start away.
TEST (TessaroApplication, AStartWithNoDisplayEndsAndHoldsNothing)
{
    const auto app = TestCheckout::application();
    ASSERT_TRUE (app.existsAsFile()) << app.getFullPathName();
    const auto home = juce::File::createTempFile ("no-display-home");
    ASSERT_TRUE (home.createDirectory());

    // A number no server holds: an empty DISPLAY would not do, the framework then tries
    // ":0", which another test's own server (or the machine's) may be.
    int number = 4711;
    while (juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists() || juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
        ++number;
    const auto display = ":" + std::to_string (number);

    RunningApp running (home, {{"DISPLAY", display}});
    ASSERT_TRUE (running.started());
    const auto status = running.waitForExit();
    ASSERT_TRUE (status.has_value()) << "the application ran on without a window";
    EXPECT_TRUE (WIFEXITED (*status) && WEXITSTATUS (*status) == 1) << "status " << *status;
    EXPECT_FALSE (home.getChildFile (".config/Tessaro/db").exists()) << "no library was opened";
    home.deleteRecursively();
}

// Two starts on one home never share the library: the one that comes second (started
// together or after the first's window is up) asks the first to come to the front and
// ends at once, and the first runs on as if alone: no file taken for replaced, no log
// of its library removed, nothing set aside.
TEST (TessaroApplication, ASecondStartOnTheSameHomeHandsOverToTheFirst)
{
    TESSARO_REQUIRE_DISPLAY();
    const auto app = TestCheckout::application();
    ASSERT_TRUE (app.existsAsFile()) << app.getFullPathName();

    for (const bool together : {true, false})
    {
        SCOPED_TRACE (together ? "started together" : "started once the first window was up");
        const auto home = juce::File::createTempFile ("two-starts-home");
        ASSERT_TRUE (home.createDirectory());
        const auto appData = home.getChildFile (".config/Tessaro");

        std::array<std::unique_ptr<RunningApp>, 2> starts;
        starts[0] = std::make_unique<RunningApp> (home);
        if (! together)
        {
            ASSERT_TRUE (starts[0]->waitForOutput ("table painted")) << starts[0]->output;
        }
        starts[1] = std::make_unique<RunningApp> (home);
        ASSERT_TRUE (starts[0]->started() && starts[1]->started());

        // Whichever ends first is the one that came second.
        std::optional<int> status;
        int ended = -1;
        const auto limit = juce::Time::getMillisecondCounter() + 120000;
        while (! status.has_value() && juce::Time::getMillisecondCounter() < limit)
        {
            for (int i = 0; i < 2 && ! status.has_value(); ++i)
                if ((status = starts[(size_t) i]->exitStatusNow()))
                    ended = i;
            juce::Thread::sleep (20);
        }
        ASSERT_TRUE (status.has_value()) << "both starts run on one library";
        EXPECT_TRUE (WIFEXITED (*status) && WEXITSTATUS (*status) == 0) << "status " << *status;
        if (! together)
        {
            EXPECT_EQ (ended, 1);
        }

        auto& survivor = *starts[(size_t) (1 - ended)];
        ASSERT_TRUE (survivor.waitForOutput ("table painted")) << survivor.output;
        const auto logFile = appData.getChildFile ("logs/Tessaro_Debug.log");
        const auto toldToShow = [&] { return logFile.loadFileAsString().contains ("Another start of Tessaro on this library"); };
        for (const auto giveUp = juce::Time::getMillisecondCounter() + 30000; ! toldToShow() && juce::Time::getMillisecondCounter() < giveUp;)
            juce::Thread::sleep (100);
        EXPECT_TRUE (toldToShow()) << logFile.loadFileAsString().getLastCharacters (2000);

        ASSERT_EQ (::kill (survivor.pid, SIGTERM), 0);
        ASSERT_TRUE (survivor.waitForExit().has_value());

        const auto log = logFile.loadFileAsString();
        EXPECT_EQ (log.indexOf ("Tessaro Application Started"), log.lastIndexOf ("Tessaro Application Started")) << "only one start went on";
        for (const auto* words : {"was replaced", "was emptied", "which belonged to the library that was there"})
        {
            EXPECT_FALSE (log.contains (words)) << words << "\n"
                                                << log.getLastCharacters (2000);
        }
        EXPECT_TRUE (appData.getChildFile ("db").findChildFiles (juce::File::findFiles, false, "*.replaced-*").isEmpty());
        home.deleteRecursively();
    }
}

// A second start says what became of its request: the running window came to the front,
// or the running one did not answer (stopped, here), or could not be asked (its folder on
// a disk that takes no writes); in each case it ends at once and never runs beside it.
TEST (TessaroApplication, ASecondStartSaysWhetherTheFirstAnswered)
{
    TESSARO_REQUIRE_DISPLAY();
    const auto app = TestCheckout::application();
    ASSERT_TRUE (app.existsAsFile()) << app.getFullPathName();

    const struct
    {
        const char* name;
        bool stopped, readOnly;
        const char* said;
    } cases[] = {
        {"the first runs", false, false, ": its window was brought to the front"},
        {"the first is stopped", true, false, "but it did not answer within a second (it is stopped or busy)"},
        {"its folder on a read-only disk", false, true, "could not be asked to bring its window to the front"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto home = juce::File::createTempFile ("second-start-home");
        ASSERT_TRUE (home.createDirectory());
        std::optional<TestHelpers::ReadOnlyDisk> disk;
        if (c.readOnly)
        {
            disk.emplace (home.getChildFile (".config/Tessaro"));
            if (! disk->ready())
            {
                disk.reset();
                home.deleteRecursively();
                continue; // no right to mount a disk here
            }
        }

        RunningApp first (home);
        ASSERT_TRUE (first.waitForOutput ("table painted")) << first.output;
        if (c.stopped)
        {
            ASSERT_EQ (::kill (first.pid, SIGSTOP), 0);
        }
        RunningApp second (home, {}, true);
        const auto status = second.waitForExit();
        ASSERT_TRUE (status.has_value()) << "the second start runs on beside the first";
        EXPECT_TRUE (WIFEXITED (*status) && WEXITSTATUS (*status) == 0) << "status " << *status;
        EXPECT_TRUE (second.waitForOutput (c.said)) << second.output;
        EXPECT_EQ (second.output.find ("table painted"), std::string::npos) << second.output;

        if (c.stopped)
        {
            ASSERT_EQ (::kill (first.pid, SIGCONT), 0);
        }
        ASSERT_EQ (::kill (first.pid, SIGTERM), 0);
        ASSERT_TRUE (first.waitForExit().has_value());
        disk.reset();
        home.deleteRecursively();
    }
}
