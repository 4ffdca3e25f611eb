#include "Main.h"
#include "AppInfo.h"
#include "AppStartup.h"
#include "MainComponent.h"
#include "MainWindow.h"
#include "X11AtomPreparation.h"

#include "config/LogFileWriter.h"
#include "config/LogManager.h"
#include "library/drives/TimedReader.h"

#include "platform/AppPaths.h"
#include "platform/DisplayConnectionWatcher.h"
#include "platform/InstanceLock.h"
#include "platform/QuitSignalWatcher.h"
#include "platform/ScratchEnvironment.h"
#include "selftest/TessaroTestRunner.h"
#include "table/FirstPaintReport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

TessaroApplication::TessaroApplication() = default;
TessaroApplication::~TessaroApplication() = default;

const juce::String TessaroApplication::getApplicationName()
{
    return AppInfo::name;
}
const juce::String TessaroApplication::getApplicationVersion()
{
    return AppInfo::version;
}
bool TessaroApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void TessaroApplication::initialise (const juce::String& commandLine)
{
    if (TessaroTestRunner::isSelfTestCommandLine (commandLine))
    {
        setApplicationReturnValue (TessaroTestRunner::runSelfTestMode (commandLine));
        juce::MessageManager::getInstance()->stopDispatchLoop();
        return;
    }

    // Without a display the framework runs on with no window: such a process would hold
    // the library, and the single-instance lock, with nothing to show or quit it.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        const auto* name = std::getenv ("DISPLAY");
        std::fprintf (stderr, "Tessaro cannot open its window: no display could be reached (DISPLAY=%s)\n", name != nullptr ? name : "");
        setApplicationReturnValue (1);
        juce::MessageManager::getInstance()->stopDispatchLoop();
        return;
    }

    // Before anything reads the library or the settings: the version rule alone may move
    // the library file aside under a running application.
    if (! takeInstanceLock (commandLine))
    {
        juce::MessageManager::getInstance()->stopDispatchLoop();
        return;
    }

    FirstPaintReport::step ("process loaded");
    AppStartup::startServices();
    if (instanceLock->getState() != InstanceLock::State::held)
        LogManager::info ("Running without the single-instance lock: " + instanceLock->getProblem());
    else if (instanceLock->getLockFileProblem().isNotEmpty())
        LogManager::info ("The single-instance lock is held on the settings folder alone: " + instanceLock->getLockFileProblem());
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
    // Both say in the log why the application ends; the framework's own ways out do not.
    quitSignalWatcher = std::make_unique<QuitSignalWatcher> ([this] (const juce::String& signalName) {
        LogManager::info ("Quitting: the system sent " + signalName);
        // The window stops taking edits and keeps what lives only in it, then quits.
        if (mainWindow != nullptr)
            if (auto* content = mainWindow->getMainComponent())
                return content->closeForSignal (signalName, [this] { systemRequestedQuit(); });
        systemRequestedQuit();
    });
    // Xlib ends the process once its handlers return: the line must reach the file first.
    displayConnectionWatcher = std::make_unique<DisplayConnectionWatcher> ([] {
        LogManager::info ("Quitting: the connection to the display was lost");
        LogFileWriter::flush();
    });
}

void TessaroApplication::shutdown()
{
    // Every way out passes here, not only the close button: a system quit (window
    // manager, log-out, Ctrl+Q) stores the layout, collections and genres too.
    if (mainWindow != nullptr && ! mainWindow->hasStoredLayout())
        mainWindow->storeLayout();

    quitSignalWatcher = nullptr;
    displayConnectionWatcher = nullptr;
    mainWindow = nullptr;
    TimedReader::closeIdleReaders();
    LogManager::shutdown();
    instanceLock = nullptr; // the library is closed: another start may have it now
}

namespace
{
/** What a second start says of the running one's answer, after the folder's path. */
const char* describeAnswer (InstanceLock::Answer answer)
{
    switch (answer)
    {
    case InstanceLock::Answer::shown:
        return ": its window was brought to the front";
    case InstanceLock::Answer::noAnswer:
        return ", but it did not answer within a second (it is stopped or busy), so its window was not brought to the front";
    case InstanceLock::Answer::unconfirmed:
        return ": it was asked to bring its window to the front, with no way to hear back (its folder takes no writes)";
    case InstanceLock::Answer::notAsked:
        break;
    }
    return ", and it could not be asked to bring its window to the front";
}
} // namespace

bool TessaroApplication::takeInstanceLock (const juce::String& commandLine)
{
    const auto folder = AppPaths::getAppDataFolder();
    instanceLock = std::make_unique<InstanceLock> (folder);
    if (instanceLock->getState() != InstanceLock::State::taken)
    {
        instanceLock->onOtherStart = [this] (const juce::String& otherCommandLine) { anotherInstanceStarted (otherCommandLine); };
        return true;
    }

    instanceLock = nullptr;
    std::fprintf (stderr, "Tessaro is already running with the settings and library in %s%s\n", folder.getFullPathName().toRawUTF8(),
                  describeAnswer (InstanceLock::askHolderToShow (folder, commandLine)));
    return false;
}

void TessaroApplication::systemRequestedQuit()
{
    quit();
}

void TessaroApplication::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow == nullptr)
        return;

    LogManager::info ("Another start of Tessaro on this library: its window comes to the front");
    if (mainWindow->isMinimised())
        mainWindow->setMinimised (false);
    mainWindow->toFront (true);
}

//==============================================================================
JUCE_CREATE_APPLICATION_DEFINE (TessaroApplication)

int main (int argc, char* argv[])
{
    ScratchEnvironment::useUtf8Locale();

    // The self-test mode never sees the real home folder.
    bool selfTestMode = false;
    for (int i = 1; i < argc; ++i)
        if (std::string (argv[i]).find ("--run-tests") != std::string::npos)
            selfTestMode = true;

    std::string scratch;
    if (selfTestMode)
    {
        scratch = ScratchEnvironment::enter ("tessaro-selftest");

        // Without a scratch folder the self-tests would work in the user's own folders.
        if (scratch.empty())
        {
            std::fprintf (stderr, "cannot create a scratch home folder for the self-tests\n");
            return 1;
        }
    }

    // Before the framework opens its display connection.
    if (! selfTestMode)
        X11AtomPreparation::prepare();

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    const int result = juce::JUCEApplicationBase::main (argc, (const char**) argv);

    ScratchEnvironment::remove (scratch);
    return result;
}
